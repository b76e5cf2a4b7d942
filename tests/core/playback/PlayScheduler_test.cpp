/*
 * Steps the play scheduler by hand and checks what it shows, logs and records. A test fills the
 * catalogue with add, moves a settable clock and calls ShowNext, which ends the current element if
 * its time is up and then looks for the next one. The outcome is read from the presenter's lists,
 * the lines in diag and the records from eventLines. Time has to be moved before the call, since
 * an element ends inside a step and not by itself. Catalogue and playlist cursors advance before
 * they are read, so a fresh catalogue of several playlists begins with the second, and a fresh
 * playlist likewise with its second item.
 */
#include "PlaySchedulerFixture.h"

#include "platform/DayTime.h"
#include "playback/UnitUnixTime.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// A search that finds nothing is an ordinary step: it logs one line per call, writes no event
// record, renews the watchdog time and leaves the timer running at 1000 ms, so that a later tick
// searches again.
TEST_F(PlaySchedulerTest, EmptyCatalogueFindsNothingAndReenablesTheTimer)
{
    scheduler.ShowNext();
    scheduler.ShowNext();
    EXPECT_EQ(diagCount(QStringLiteral("Valid element not found")), 2);
    EXPECT_TRUE(presenter.shown.isEmpty());
    EXPECT_EQ(scheduler.CurrentElement(), nullptr);
    EXPECT_TRUE(scheduler.PlayTimerEnabled());
    EXPECT_TRUE(scheduler.PlayTimerActive());
    EXPECT_EQ(scheduler.PlayTimerInterval(), 1000);
    EXPECT_EQ(scheduler.WatchDogTime(), clock.Now());
    EXPECT_TRUE(eventLines().isEmpty());
}

// The two copies differ in one character: the event copy of PLAYINGEND has a space before the file
// name and the diag copy has none, while PLAYING is the same in both. Code that reads the records
// has to allow for it.
TEST_F(PlaySchedulerTest, RecordsInBothCopies)
{
    add(QStringLiteral("P1"), QStringLiteral("a.jpg"), 10);
    add(QStringLiteral("P1"), QStringLiteral("b.mp4"), 7);
    scheduler.ShowNext(); // a fresh playlist hands out index 1 first

    // Field 6 is "-1" before anything has played; field 9 is the wrapped DateTimeToUnix(0).
    const QString firstStart =
        QStringLiteral("PLAYING,2025/03/02 12:00:00,disp1,P1,m-b.mp4,-1,b.mp4,7000,2085805696");
    // The 2085805696 in field 9 comes from day 0 lying 25569 days before 1970: that is -2209161600
    // seconds, and adding 2^32 gives the number.
    EXPECT_TRUE(diag.contains(QStringLiteral("Checking element b.mp4")));
    EXPECT_TRUE(diag.contains(firstStart));
    EXPECT_TRUE(diag.contains(QStringLiteral("Playing b.mp4 order 1 for 7 seconds")));
    EXPECT_EQ(presenter.shown, QStringList{QStringLiteral("b.mp4")});
    EXPECT_EQ(presenter.nowPlaying, QStringList{QStringLiteral("b.mp4")});
    EXPECT_EQ(presenter.locations, 1);
    EXPECT_EQ(scheduler.PlayTimerInterval(), 500);

    advanceMs(7000);
    scheduler.ShowNext();
    // The 200 ms do not reach the records: 12:00:00.200 becomes 1740916800, which is 12:00:00 read
    // as UTC.
    const qint32 started = UnitUnixTime::DateTimeToUnix(
        DayTime::FromDateTime(QDateTime(QDate(2025, 3, 2), QTime(12, 0, 0, 200))));
    ASSERT_EQ(started, 1740916800);
    const QString end =
        QStringLiteral("PLAYINGEND,2025/03/02 12:00:07,disp1,P1,m-b.mp4,-1,b.mp4,7000,1740916800");
    const QString endEvent =
        QStringLiteral("PLAYINGEND,2025/03/02 12:00:07,disp1,P1,m-b.mp4,-1, b.mp4,7000,1740916800");
    // Field 9 of a PLAYING record is the start of the element before it: a.jpg starts at 12:00:07
    // yet carries b.mp4's 1740916800, so the record must be made before the last start time moves
    // on. Field 6 names the previous element too, while b.mp4's own end keeps the -1 of its start.
    const QString secondStart =
        QStringLiteral("PLAYING,2025/03/02 12:00:07,disp1,P1,m-a.jpg,m-b.mp4,a.jpg,10000,1740916800");
    EXPECT_TRUE(diag.contains(end));
    // indexOf gives -1 for a line that is absent, so without the contains check above a missing
    // end would pass as coming first.
    EXPECT_TRUE(diag.indexOf(end) < diag.indexOf(secondStart));
    EXPECT_EQ(eventLines(), (QStringList{firstStart, endEvent, secondStart}));
}

TEST_F(PlaySchedulerTest, DurationBoundaryCountsWholeSeconds)
{
    add(QStringLiteral("P1"), QStringLiteral("a.html"), 10);
    scheduler.ShowNext(); // starts at 12:00:00.200
    ASSERT_EQ(eventLines().size(), 1);
    for (int ms = 500; ms <= 9500; ms += 500) {
        clock.Set(QDateTime(QDate(2025, 3, 2), QTime(12, 0, 0, 200)).addMSecs(ms));
        scheduler.ShowNext();
    }
    // 12:00:10.199 is 9.999 seconds after the start and must not be rounded up to ten;
    // 12:00:10.200 is exactly ten and ends the element.
    clock.Set(QDateTime(QDate(2025, 3, 2), QTime(12, 0, 10, 199)));
    scheduler.ShowNext();
    EXPECT_EQ(eventLines().size(), 1) << "ended before its ten seconds";
    EXPECT_EQ(presenter.shown.size(), 1);
    clock.Set(QDateTime(QDate(2025, 3, 2), QTime(12, 0, 10, 200)));
    scheduler.ShowNext();
    // The third record is a new start of the same element, because a playlist with one item wraps
    // round to it.
    ASSERT_EQ(eventLines().size(), 3);
    EXPECT_TRUE(eventLines()[1].startsWith(QLatin1String("PLAYINGEND,")));
    EXPECT_EQ(scheduler.WatchDogTime(), clock.Now());
}

// Starting an element with a duration sets the interval to 500. One with duration 0 leaves the
// interval it finds, be it 1000, 500 or 12340, so a length set for a video is not overwritten.
TEST_F(PlaySchedulerTest, ZeroDurationEndsAtNextTickAndKeepsTheInterval)
{
    add(QStringLiteral("P1"), QStringLiteral("zero.html"), 0);
    add(QStringLiteral("P2"), QStringLiteral("five.html"), 5);
    add(QStringLiteral("P1"), QStringLiteral("zero2.html"), 0);
    // The catalogue cursor goes to P2 first: five.html, then zero2.html (P1 index 1), ...
    lists.SetCurrentElement(1); // ... so start with P1 instead.
    scheduler.ShowNext();
    EXPECT_EQ(presenter.shown.last(), QStringLiteral("zero2.html"));
    EXPECT_EQ(scheduler.PlayTimerInterval(), 1000);
    EXPECT_EQ(diagCount(QStringLiteral("Playing ")), 0);

    scheduler.ShowNext(); // no time has passed, yet Duration 0 is over
    EXPECT_EQ(presenter.shown.last(), QStringLiteral("five.html"));
    EXPECT_EQ(scheduler.PlayTimerInterval(), 500);

    advanceMs(5000);
    scheduler.ShowNext();
    EXPECT_EQ(presenter.shown.last(), QStringLiteral("zero.html"));
    EXPECT_EQ(scheduler.PlayTimerInterval(), 500);

    scheduler.SetPlayTimerInterval(12340); // as a video does when shown
    scheduler.ShowNext();
    EXPECT_EQ(presenter.shown.last(), QStringLiteral("five.html"));
    EXPECT_EQ(scheduler.PlayTimerInterval(), 500);
    advanceMs(5000);
    scheduler.SetPlayTimerInterval(12340);
    scheduler.ShowNext();
    EXPECT_EQ(presenter.shown.last(), QStringLiteral("zero2.html"));
    EXPECT_EQ(scheduler.PlayTimerInterval(), 12340);
}

// Two seconds into ten, a step must leave the record, the screen and the start time as they are.
// The watchdog time still moves, otherwise a long element would look like a scheduler that has
// stopped.
TEST_F(PlaySchedulerTest, EarlyNextItemOnlyRenewsTheWatchdog)
{
    add(QStringLiteral("P1"), QStringLiteral("a.html"), 10);
    add(QStringLiteral("P1"), QStringLiteral("b.html"), 10);
    scheduler.ShowNext();
    const double started = scheduler.LastStartTime();
    advanceMs(2000);
    scheduler.ShowNext();
    EXPECT_EQ(presenter.shown.size(), 1);
    EXPECT_EQ(eventLines().size(), 1);
    EXPECT_EQ(scheduler.LastStartTime(), started);
    EXPECT_EQ(scheduler.WatchDogTime(), clock.Now());
    EXPECT_TRUE(scheduler.PlayTimerActive());
}

// An element runs for its duration in time that really passed: a wall clock set back an hour or
// stepped forward by NTP two seconds in neither cuts it nor stretches it. The records still carry
// the wall clock: the end's time stamp after the step, its field 9 the start before it.
TEST_F(PlaySchedulerTest, WallClockStepsNeitherCutNorStretchAnElement)
{
    add(QStringLiteral("P1"), QStringLiteral("a.html"), 10);
    scheduler.ShowNext(); // 12:00:00.200; the one element starts again after each end
    const struct {
        qint64 stepMs;
        const char *endStamp;
    } cases[] = {{-3600 * 1000, "PLAYINGEND,2025/03/02 11:00:10,"},     // started 12:00:00.2
                 {3 * 3600 * 1000, "PLAYINGEND,2025/03/02 14:00:20,"}}; // started 11:00:10.2
    for (const auto &c : cases) {
        const QDateTime startWall = clock.Now();
        const qsizetype lines = eventLines().size();
        advanceMs(2000);
        // Measured by the wall clock, the step back would hold the element for an hour too long
        // and the step forward would end it at the first tick. In the first case the end stamp is
        // 12:00:00.2 plus 2 s, minus 1 h, plus the 8 s of ticks: 11:00:10.2.
        clock.StepWallMs(c.stepMs);
        // The last check inside the loop is at 9.5 seconds; the advance after it brings the clock
        // to exactly ten for the call below.
        for (int tick = 0; tick < 16; ++tick) { // 2.0 to 9.5 seconds in
            scheduler.ShowNext();
            advanceMs(500);
        }
        EXPECT_EQ(eventLines().size(), lines) << "ended before its ten seconds, step " << c.stepMs;
        scheduler.ShowNext(); // ten seconds in
        ASSERT_EQ(eventLines().size(), lines + 2) << "not ended after its ten seconds, step " << c.stepMs;
        const QString end = eventLines()[lines];
        EXPECT_TRUE(end.startsWith(QLatin1String(c.endStamp))) << end.toStdString();
        EXPECT_TRUE(end.endsWith(
            QStringLiteral(",10000,%1").arg(UnitUnixTime::DateTimeToUnix(DayTime::FromDateTime(startWall)))))
            << end.toStdString();
    }
}

// A search tries one candidate per playlist, so the missing file uses up the whole step. The
// element that just ended is then shown again, with no PLAYING record and with its old start time,
// and the next tick therefore finds it over already: 3.5 seconds against 3.
TEST_F(PlaySchedulerTest, OnePlaylistWithItsNextFileMissing)
{
    add(QStringLiteral("P1"), QStringLiteral("missing.html"), 3, false);
    add(QStringLiteral("P1"), QStringLiteral("here.html"), 3);
    scheduler.ShowNext();
    ASSERT_EQ(presenter.shown, QStringList{QStringLiteral("here.html")});
    const double started = scheduler.LastStartTime();

    advanceMs(3000);
    // Clearing drops the PLAYING line of the first start, so the counts below cover the later
    // steps alone. The two ends counted last are those at 3.0 and 3.5 seconds.
    diag.clear();
    scheduler.ShowNext();
    EXPECT_EQ(diagCount(QStringLiteral("Returning element")), 1) << "one playlist, one candidate";
    EXPECT_EQ(diagCount(QStringLiteral("Valid element not found")), 1);
    EXPECT_EQ(presenter.shown, (QStringList{QStringLiteral("here.html"), QStringLiteral("here.html")}));
    EXPECT_EQ(diagCount(QStringLiteral("PLAYING,")), 0);
    EXPECT_EQ(scheduler.LastStartTime(), started);

    advanceMs(500); // the next tick ends the same element once more
    scheduler.ShowNext();
    EXPECT_EQ(diagCount(QStringLiteral("PLAYINGEND,")), 2);
}

TEST_F(PlaySchedulerTest, WebPagesOnlyFromHttpOrHttps)
{
    // Whatever else a server names as a page is passed over like a missing file, with an error.
    int list = 0;
    for (const char *url : {"file:///etc/passwd", "data:text/html,<h1>x</h1>", "javascript:alert(1)"}) {
        ++list;
        add(QStringLiteral("P%1").arg(list), QStringLiteral("bad%1.html").arg(list), 3)
            ->SetUrl(QString::fromLatin1(url));
    }
    // The scheme is compared without regard to case, so HTTPS in capitals is accepted.
    add(QStringLiteral("P4"), QStringLiteral("good.html"), 3)
        ->SetUrl(QStringLiteral("HTTPS://example.test/good.html"));
    // Each search goes on past the refused pages within the same call: the first tries P2, P3 and
    // P4, the next ones P1 to P4. That is why three rounds give three showings.
    for (int round = 0; round < 3; ++round) {
        scheduler.ShowNext();
        advanceMs(3000);
    }
    EXPECT_EQ(presenter.shown, QStringList(3, QStringLiteral("good.html")));
    EXPECT_GE(diagCount(QStringLiteral("Error web address not allowed, passed over: ")), 3);
    EXPECT_EQ(diagCount(QStringLiteral("PLAYING,")), 3);
}

TEST_F(PlaySchedulerTest, TwoPlaylistsTakeTurns)
{
    for (const char *name : {"a0", "a1", "a2"})
        add(QStringLiteral("A"), QString::fromLatin1(name), 1);
    for (const char *name : {"b0", "b1"})
        add(QStringLiteral("B"), QString::fromLatin1(name), 1);
    for (int i = 0; i < 8; ++i) {
        scheduler.ShowNext();
        advanceMs(1000);
    }
    // The turn alternates, beginning with B, and each playlist keeps its own cursor: B's two items
    // run 1, 0, 1, 0 and A's three run 1, 2, 0, 1.
    EXPECT_EQ(presenter.shown, (QStringList{QStringLiteral("b1"), QStringLiteral("a1"), QStringLiteral("b0"),
                                            QStringLiteral("a2"), QStringLiteral("b1"), QStringLiteral("a0"),
                                            QStringLiteral("b0"), QStringLiteral("a1")}));
}

TEST_F(PlaySchedulerTest, MergeLeavingOneUndownloadedPlaylistMakesOnePass)
{
    add(QStringLiteral("A"), QStringLiteral("a"), 1);
    add(QStringLiteral("B"), QStringLiteral("b"), 1);
    add(QStringLiteral("C"), QStringLiteral("c0"), 1, false);
    add(QStringLiteral("C"), QStringLiteral("c1"), 1, false);
    lists.SetCurrentElement(2);
    lists.ResetUsed();
    // Marking the items of C is enough to keep that playlist; A and B, left unmarked, go away with
    // theirs.
    for (const auto &element : lists.MediaListByID(QStringLiteral("C"))->List())
        element->SetUsed(true);
    lists.ClearNotUsed();
    ASSERT_EQ(lists.List().size(), 1u);
    ASSERT_EQ(lists.CurrentElement(), 2); // a merge moves no cursor

    // Cursor 2 now lies outside a catalogue of one playlist. The search has to be bounded by the
    // playlists there are now, since a loop waiting for the cursor to come back to 2 would not
    // end.
    scheduler.ShowNext();
    EXPECT_EQ(diagCount(QStringLiteral("Returning element")), 1);
    EXPECT_EQ(diagCount(QStringLiteral("Valid element not found")), 1);
    EXPECT_TRUE(presenter.shown.isEmpty());
}

TEST_F(PlaySchedulerTest, CurrentElementDroppedByAMergeEndsWithItsOwnFields)
{
    add(QStringLiteral("P1"), QStringLiteral("gone.html"), 2);
    scheduler.ShowNext();
    // A weak pointer keeps nothing alive, so when it has not expired after the catalogue is
    // emptied, the element still has another owner. Its end record needs that, as its fields can
    // no longer be looked up in the catalogue.
    std::weak_ptr<TMediaElement> watched = scheduler.CurrentElement();
    lists.ResetUsed();
    lists.ClearNotUsed();
    ASSERT_TRUE(lists.List().empty());
    ASSERT_FALSE(watched.expired());

    advanceMs(2000);
    scheduler.ShowNext();
    EXPECT_EQ(
        eventLines().value(1),
        QStringLiteral("PLAYINGEND,2025/03/02 12:00:02,disp1,P1,m-gone.html,-1, gone.html,2000,1740916800"));
    EXPECT_EQ(diagCount(QStringLiteral("Valid element not found")), 1);
}

TEST_F(PlaySchedulerTest, FailuresAreLoggedAndTheTimerComesBack)
{
    // A URL with a character that cannot stand in a path fails inside GetNextElement (TP1); a
    // picture that cannot be decoded is no failure of the step: it is passed over.
    auto bad = add(QStringLiteral("A"), QStringLiteral("bad"), 1);
    bad->SetUrl(QStringLiteral("http://127.0.0.1/x|y"));
    add(QStringLiteral("A"), QStringLiteral("unused"), 1, false);
    add(QStringLiteral("B"), QStringLiteral("broken.jpg"), 1, true, QStringLiteral("image/jpeg"));
    lists.SetCurrentElement(1);                                     // the next advance goes to A,
    lists.MediaListByID(QStringLiteral("A"))->SetCurrentElement(1); // whose cursor wraps to "bad"

    // One call must log both errors: the failure on A's item does not stop the search, which goes
    // on to B's picture before it gives up.
    scheduler.ShowNext();
    EXPECT_EQ(diagCount(QStringLiteral("Error TP1 Illegal character")), 1);
    EXPECT_EQ(diagCount(QStringLiteral("Error Cannot decode picture")), 1);
    EXPECT_EQ(diagCount(QStringLiteral("Error TP2")), 0);
    EXPECT_EQ(diagCount(QStringLiteral("Valid element not found")), 1);
    EXPECT_EQ(scheduler.CurrentElement(), nullptr);
    EXPECT_TRUE(scheduler.PlayTimerEnabled());
    EXPECT_TRUE(scheduler.PlayTimerActive());
}

TEST_F(PlaySchedulerTest, UndecodablePictureIsPassedOverAndTheOtherItemsPlay)
{
    add(QStringLiteral("P1"), QStringLiteral("page.html"), 2);
    const TElementPtr broken =
        add(QStringLiteral("P1"), QStringLiteral("broken.png"), 2, true, QStringLiteral("image/png"));
    // With a single playlist the broken picture is the one candidate of this step, so nothing is
    // shown until the next call reaches page.html at index 0.
    scheduler.ShowNext(); // index 1 first: the broken picture
    // Passing the picture over leaves its file on disk.
    EXPECT_TRUE(QFile::exists(broken->LocalLocation()));
    EXPECT_EQ(diagCount(QStringLiteral("Error Cannot decode picture ") + broken->LocalLocation()), 1);
    EXPECT_TRUE(presenter.shown.isEmpty());

    scheduler.ShowNext();
    EXPECT_EQ(presenter.shown, QStringList{QStringLiteral("page.html")});
    for (int tick = 0; tick < 4; ++tick) { // its turns come again: passed over without a word
        advanceMs(2000);
        scheduler.ShowNext();
    }
    EXPECT_EQ(presenter.shown.last(), QStringLiteral("page.html"));
    // The count covers the whole test: the picture's turn comes in the first step and again in the
    // first and third ticks of the loop, yet the error is logged once.
    EXPECT_EQ(diagCount(QStringLiteral("Error")), 1) << "named once, never an Error TP2";
    EXPECT_TRUE(scheduler.PlayTimerActive());
}

TEST_F(PlaySchedulerTest, PlayTimerTicksDriveShowNextAndZeroIntervalStopsIt)
{
    EXPECT_TRUE(scheduler.PlayTimerActive());
    // Enabled and active are separate states: interval 0 stops the ticks but leaves the timer
    // enabled, so setting a non-zero interval is enough to start it again.
    scheduler.SetPlayTimerInterval(0);
    EXPECT_TRUE(scheduler.PlayTimerEnabled());
    EXPECT_FALSE(scheduler.PlayTimerActive());
    scheduler.SetPlayTimerInterval(1);
    // Nothing here calls ShowNext. Waiting runs the event loop, and the watchdog time becomes
    // valid once a real tick has made a step. More ticks may follow, hence the lower bound below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return scheduler.WatchDogTime().isValid(); }, 5000));
    EXPECT_GE(diagCount(QStringLiteral("Valid element not found")), 1);
}

} // namespace

namespace {

// The look-ahead has to follow the same cursors and refusals as the real search, without moving or
// logging anything. For the first start the turn goes to B, whose index 1 is the forbidden
// b1.html, then to C's missing c0.html, then to A's a1.html.
TEST_F(PlaySchedulerTest, LookAheadNamesWhatTheNextStartTakesAndChangesNothing)
{
    // A always has a playable candidate, so every search starts something; B and C hold what the
    // search passes over: a page from a forbidden address, files not downloaded yet.
    for (const char *name : {"a0.html", "a1.html", "a2.html"})
        add(QStringLiteral("A"), QString::fromLatin1(name), 1);
    add(QStringLiteral("B"), QStringLiteral("b0.html"), 1);
    add(QStringLiteral("B"), QStringLiteral("b1.html"), 1)->SetUrl(QStringLiteral("file:///etc/passwd"));
    const TElementPtr late = add(QStringLiteral("B"), QStringLiteral("b2.html"), 1, false);
    add(QStringLiteral("C"), QStringLiteral("c0.html"), 1, false);

    scheduler.ShowNext();
    for (int step = 0; step < 12; ++step) {
        SCOPED_TRACE(step);
        ASSERT_FALSE(presenter.prepared.isEmpty());
        const QString foreseen = presenter.prepared.last();
        if (step == 5) { // a download completes while an element plays: the next tick sees it
            QFile file(late->LocalLocation());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        // A tick before the element's time is up only looks ahead: no line, no record, no cursor.
        const QStringList diagBefore = diag;
        const qsizetype events = eventLines().size();
        const qint32 cursor = lists.CurrentElement();
        // No time has passed since the last start, so this call cannot end the element and
        // whatever it changes comes from looking ahead.
        scheduler.ShowNext();
        EXPECT_EQ(diag.join(u'\n').toStdString(), diagBefore.join(u'\n').toStdString());
        EXPECT_EQ(eventLines().size(), events);
        EXPECT_EQ(lists.CurrentElement(), cursor);

        const QString expected = presenter.prepared.last();
        // In step 5 the file arrives between the two look-aheads, so they are allowed to differ;
        // the later one must still match what starts.
        if (step != 5) {
            EXPECT_EQ(expected.toStdString(), foreseen.toStdString());
        }
        advanceMs(1000);
        scheduler.ShowNext();
        EXPECT_EQ(presenter.shown.last().toStdString(), expected.toStdString());
    }
    // The file created in step 5 is played when B's cursor comes round to it again, without any
    // call to announce it.
    EXPECT_TRUE(presenter.shown.contains(QStringLiteral("b2.html")));
    EXPECT_FALSE(presenter.prepared.contains(QStringLiteral("b1.html")));
    EXPECT_FALSE(presenter.prepared.contains(QStringLiteral("c0.html")));
}

} // namespace
