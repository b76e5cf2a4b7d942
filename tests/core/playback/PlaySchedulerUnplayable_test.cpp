// Media that cannot play: passed over without a record when it is known before its turn, ended at
// once with the time it really showed when it fails on screen, and never claimed as a full showing.
#include "PlaySchedulerFixture.h"

#include "monitoring/TErrorTally.h"

namespace {

const QString noStreams = QStringLiteral("This file contains no playable streams.");

class PlaySchedulerUnplayableTest : public PlaySchedulerTest {
protected:
    // Field `index` (1-based) of the records that start with `kind` and name `file`.
    QStringList fields(const QString &kind, const QString &file, int index) const
    {
        QStringList values;
        for (const QString &line : eventLines()) {
            const QStringList f = line.split(u',');
            if (f.value(0) == kind && f.value(6).trimmed() == file)
                values.append(f.value(index - 1));
        }
        return values;
    }
    qsizetype errorLines(const QString &path) const
    {
        return diag.count(QStringLiteral("Error playing video ") + path + QStringLiteral(": ") + noStreams);
    }
};

TEST_F(PlaySchedulerUnplayableTest, KnownBeforeItsTurnIsPassedOverWithoutARecord)
{
    add(QStringLiteral("P1"), QStringLiteral("c.html"), 3);
    add(QStringLiteral("P1"), QStringLiteral("a.html"), 3); // a fresh playlist starts at index 1
    const TElementPtr bad =
        add(QStringLiteral("P1"), QStringLiteral("bad.mp4"), 10, true, QStringLiteral("video/mp4"));
    scheduler.ShowNext();
    ASSERT_EQ(presenter.shown, QStringList{QStringLiteral("a.html")});
    ASSERT_EQ(presenter.prepared.last(), QStringLiteral("bad.mp4"));

    // The pre-roll of the next video fails while a.html plays.
    const TErrorTally tally;
    scheduler.MediaFailed(bad->LocalLocation(), noStreams);
    ASSERT_EQ(errorLines(bad->LocalLocation()), 1);
    EXPECT_EQ(tally.Errors(TErrorKind::playback), 1) << "counted as a playback error";
    advanceMs(500);
    scheduler.ShowNext();
    EXPECT_EQ(presenter.prepared.last(), QStringLiteral("c.html")) << "the one after it is made ready";

    // Its turn: c.html follows a.html at once, in the same step, with no "Valid element not found".
    advanceMs(2500);
    scheduler.ShowNext();
    EXPECT_EQ(presenter.shown, (QStringList{QStringLiteral("a.html"), QStringLiteral("c.html")}));
    EXPECT_EQ(diagCount(QStringLiteral("Valid element not found")), 0);

    // Round after round for more than ten minutes: never a record, the error summed up once.
    for (int round = 0; round < 250; ++round) {
        advanceMs(3000);
        scheduler.ShowNext();
    }
    EXPECT_TRUE(fields(QStringLiteral("PLAYING"), QStringLiteral("bad.mp4"), 1).isEmpty());
    EXPECT_TRUE(fields(QStringLiteral("PLAYINGEND"), QStringLiteral("bad.mp4"), 1).isEmpty());
    EXPECT_FALSE(presenter.shown.contains(QStringLiteral("bad.mp4")));
    EXPECT_EQ(errorLines(bad->LocalLocation()), 1);
    const QStringList summaries = diag.filter(QStringLiteral(" times since "));
    ASSERT_EQ(summaries.size(), 1);
    EXPECT_TRUE(summaries.first().startsWith(QStringLiteral("Error playing video ") + bad->LocalLocation()))
        << summaries.first().toStdString();

    // A new file in its place (a new version downloaded) is tried again.
    QFile file(bad->LocalLocation());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("a new version");
    file.close();
    for (int round = 0; round < 3 && !presenter.shown.contains(QStringLiteral("bad.mp4")); ++round) {
        advanceMs(3000);
        scheduler.ShowNext();
    }
    EXPECT_TRUE(presenter.shown.contains(QStringLiteral("bad.mp4")));
    EXPECT_EQ(fields(QStringLiteral("PLAYING"), QStringLiteral("bad.mp4"), 1).size(), 1);
}

TEST_F(PlaySchedulerUnplayableTest, FailingOnScreenEndsAtOnceWithTheTimeItShowed)
{
    // As the player window does: a failure while the video opens ends it from inside ShowElement; a
    // later one (decoding stopped partway) is reported from the media player's signal.
    const TElementPtr late =
        add(QStringLiteral("P1"), QStringLiteral("late.mp4"), 10, true, QStringLiteral("video/mp4"));
    const TElementPtr bad =
        add(QStringLiteral("P1"), QStringLiteral("bad.mp4"), 10, true, QStringLiteral("video/mp4"));
    add(QStringLiteral("P1"), QStringLiteral("next.html"), 3);
    presenter.onShow = [&](const TElementPtr &element) {
        if (element == bad) {
            scheduler.MediaFailed(element->LocalLocation(), noStreams);
            scheduler.ShowNext();
        }
    };
    scheduler.ShowNext();
    EXPECT_EQ(presenter.shown, (QStringList{QStringLiteral("bad.mp4"), QStringLiteral("next.html")}));
    EXPECT_EQ(presenter.nowPlaying.last(), QStringLiteral("next.html"));
    EXPECT_EQ(fields(QStringLiteral("PLAYING"), QStringLiteral("bad.mp4"), 8),
              QStringList{QStringLiteral("10000")});
    EXPECT_EQ(fields(QStringLiteral("PLAYINGEND"), QStringLiteral("bad.mp4"), 8),
              QStringList{QStringLiteral("0")})
        << "its end says it showed for no time, not its ten seconds";
    EXPECT_EQ(errorLines(bad->LocalLocation()), 1);

    advanceMs(3000);
    scheduler.ShowNext(); // late.mp4 starts and shows for 1.2 s before it fails
    ASSERT_EQ(presenter.shown.last(), QStringLiteral("late.mp4"));
    advanceMs(1200);
    scheduler.MediaFailed(late->LocalLocation(), noStreams);
    EXPECT_EQ(scheduler.PlayTimerInterval(), TPlayScheduler::ElementInterval);
    scheduler.ShowNext();
    EXPECT_EQ(fields(QStringLiteral("PLAYINGEND"), QStringLiteral("late.mp4"), 8),
              QStringList{QStringLiteral("1200")});
    EXPECT_EQ(fields(QStringLiteral("PLAYINGEND"), QStringLiteral("late.mp4"), 2),
              QStringList{QStringLiteral("2025/03/02 12:00:04")});
    // bad.mp4 is known by now: next.html follows late.mp4 directly.
    EXPECT_EQ(presenter.shown.last(), QStringLiteral("next.html"));
    EXPECT_EQ(presenter.shown.count(QStringLiteral("bad.mp4")), 1);
}

TEST_F(PlaySchedulerUnplayableTest, NothingButABrokenFileEndsItOnceAndShowsItNoMore)
{
    const TElementPtr bad =
        add(QStringLiteral("P1"), QStringLiteral("bad.mp4"), 10, true, QStringLiteral("video/mp4"));
    scheduler.ShowNext();
    scheduler.MediaFailed(bad->LocalLocation(), noStreams);
    for (int tick = 0; tick < 5; ++tick) {
        advanceMs(500);
        scheduler.ShowNext();
    }
    EXPECT_EQ(presenter.shown, QStringList{QStringLiteral("bad.mp4")}) << "not shown again to fail again";
    EXPECT_EQ(fields(QStringLiteral("PLAYINGEND"), QStringLiteral("bad.mp4"), 1).size(), 1);
    EXPECT_EQ(fields(QStringLiteral("PLAYING"), QStringLiteral("bad.mp4"), 1).size(), 1);
    EXPECT_EQ(diagCount(QStringLiteral("Valid element not found")), 5);
    EXPECT_TRUE(scheduler.PlayTimerActive());
}

} // namespace
