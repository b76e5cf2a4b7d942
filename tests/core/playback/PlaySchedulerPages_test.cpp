// Web pages in the schedule: a page's PLAYING is written when it comes up on screen and its time
// counts from then; a page that cannot load, or is not up within its load time, gets no record at
// all, is logged and counted, lets the next element start at once and is tried again at its turn.
#include "PlaySchedulerFixture.h"

#include "monitoring/TErrorTally.h"

namespace {

class PlaySchedulerPagesTest : public PlaySchedulerTest {
protected:
    void SetUp() override
    {
        PlaySchedulerTest::SetUp();
        presenter.pagesShownBy = nullptr; // each test says when its page comes up
        config.SetWebLoadTimeoutSeconds(10);
    }
    // The records naming `file`, as "KIND field8" (field 8: the milliseconds credited).
    QStringList records(const QString &file) const
    {
        QStringList found;
        for (const QString &line : eventLines()) {
            const QStringList f = line.split(u',');
            if (f.value(6).trimmed() == file)
                found << f.value(0) + u' ' + f.value(7);
        }
        return found;
    }
};

TEST_F(PlaySchedulerPagesTest, ALatePageIsCreditedFromWhenItCameUp)
{
    add(QStringLiteral("P1"), QStringLiteral("b.html"), 5);
    add(QStringLiteral("P1"), QStringLiteral("pic.html"), 5); // a fresh playlist starts here
    scheduler.ShowNext();
    scheduler.ElementShown();
    advanceMs(5000);
    scheduler.ShowNext(); // b.html is handed over; the page before it stays up, uncredited
    ASSERT_EQ(presenter.shown.last(), QStringLiteral("b.html"));
    EXPECT_TRUE(scheduler.CurrentPending());
    EXPECT_TRUE(records(QStringLiteral("b.html")).isEmpty());
    EXPECT_EQ(records(QStringLiteral("pic.html")),
              (QStringList{QStringLiteral("PLAYING 5000"), QStringLiteral("PLAYINGEND 5000")}));

    advanceMs(3000);
    scheduler.ShowNext(); // still loading: nothing ends
    EXPECT_EQ(presenter.shown.size(), 2);
    scheduler.ElementShown(); // up 3 s late
    const QStringList playing = eventLines().filter(QStringLiteral("PLAYING,"));
    ASSERT_EQ(playing.size(), 2);
    EXPECT_TRUE(playing.last().startsWith(
        QStringLiteral("PLAYING,2025/03/02 12:00:08,disp1,P1,m-b.html,m-pic.html,b.html,5000,")))
        << "written when it came up, 3 s after its start: " << playing.last().toStdString();

    advanceMs(4900);
    scheduler.ShowNext();
    EXPECT_EQ(records(QStringLiteral("b.html")), QStringList{QStringLiteral("PLAYING 5000")})
        << "its five seconds run from 12:00:08";
    advanceMs(100);
    scheduler.ShowNext();
    EXPECT_EQ(records(QStringLiteral("b.html")),
              (QStringList{QStringLiteral("PLAYING 5000"), QStringLiteral("PLAYINGEND 5000")}));
    EXPECT_TRUE(eventLines().last().contains(QStringLiteral("2025/03/02 12:00:13")))
        << eventLines().last().toStdString();
}

TEST_F(PlaySchedulerPagesTest, APageThatCannotLoadGetsNoRecordAndIsTriedAgainAtItsTurn)
{
    const TElementPtr gone = add(QStringLiteral("P1"), QStringLiteral("gone.html"), 5);
    add(QStringLiteral("P1"), QStringLiteral("pic.html"), 5);
    scheduler.ShowNext();
    scheduler.ElementShown();
    const TErrorTally tally;
    for (int turn = 1; turn <= 3; ++turn) {
        advanceMs(5000);
        scheduler.ShowNext();
        ASSERT_EQ(scheduler.CurrentElement(), gone) << turn;
        // As the player does: the failure, then the step at once.
        scheduler.MediaFailed(gone->LocalLocation(), QStringLiteral("HTTP status 404"));
        scheduler.ShowNext();
        ASSERT_EQ(presenter.shown.last(), QStringLiteral("pic.html")) << "the next element starts at once";
        scheduler.ElementShown();
    }
    EXPECT_TRUE(records(QStringLiteral("gone.html")).isEmpty())
        << "no record for a showing that never happened";
    EXPECT_EQ(presenter.shown.count(QStringLiteral("gone.html")), 3) << "tried at each of its turns";
    EXPECT_EQ(
        diagCount(QStringLiteral("Error loading web page http://127.0.0.1/media/gone.html: HTTP status 404")),
        1)
        << "repeats are summed up, not logged each turn";
    EXPECT_EQ(tally.Errors(TErrorKind::playback), 1);
    EXPECT_EQ(diagCount(QStringLiteral("Valid element not found")), 0);

    // The server is back: shown and credited as any page.
    advanceMs(5000);
    scheduler.ShowNext();
    scheduler.ElementShown();
    EXPECT_EQ(records(QStringLiteral("gone.html")), QStringList{QStringLiteral("PLAYING 5000")});
}

TEST_F(PlaySchedulerPagesTest, APageNotUpWithinItsLoadTimeIsGivenUpAndAPageOnItsOwnIsRetriedNextTick)
{
    const TElementPtr slow = add(QStringLiteral("P1"), QStringLiteral("slow.html"), 30);
    scheduler.ShowNext();
    ASSERT_TRUE(scheduler.CurrentPending());
    advanceMs(9500);
    scheduler.ShowNext();
    EXPECT_TRUE(scheduler.CurrentPending()) << "within its ten seconds";
    advanceMs(500);
    scheduler.ShowNext();
    EXPECT_EQ(diagCount(QStringLiteral(
                  "Error loading web page http://127.0.0.1/media/slow.html: not on screen within 10 s")),
              1);
    EXPECT_EQ(presenter.shown.size(), 1) << "not taken again in the step that gave it up";
    EXPECT_EQ(diagCount(QStringLiteral("Valid element not found")), 1);
    EXPECT_TRUE(eventLines().isEmpty());

    advanceMs(500);
    scheduler.ShowNext();
    EXPECT_EQ(presenter.shown.size(), 2) << "tried again at the next tick";
    scheduler.ElementShown();
    EXPECT_EQ(records(QStringLiteral("slow.html")), QStringList{QStringLiteral("PLAYING 30000")});
    // A page that broke on screen ends with the time it showed.
    advanceMs(2000);
    scheduler.MediaFailed(slow->LocalLocation(), QStringLiteral("renderer ended (killed)"));
    scheduler.ShowNext();
    EXPECT_EQ(records(QStringLiteral("slow.html")),
              (QStringList{QStringLiteral("PLAYING 30000"), QStringLiteral("PLAYINGEND 2000")}));
}

} // namespace
