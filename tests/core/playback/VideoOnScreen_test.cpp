// The decisions about the video on screen: its length on the play timer, and a failure to play,
// reported once and ending the video. Played out over the real scheduler and a clock that stands
// still, each step carried out as the player window does (VideoStep), with the media player's
// reports scripted.
#include "PlaySchedulerFixture.h"

#include "playback/PlayerPresentation.h"
#include "playback/TVideoOnScreen.h"
#include "playback/VideoStep.h"

#include <QCoreApplication>

namespace {

using TStatus = TVideoOnScreen::TMediaStatus;
using TNext = TVideoOnScreen::TNext;

const QString noStreams = QStringLiteral("This file contains no playable streams.");

class VideoOnScreenTest : public PlaySchedulerTest {
protected:
    void SetUp() override
    {
        PlaySchedulerTest::SetUp();
        scheduler.installEventFilter(&queuedCalls);
        // As the player window: a video goes through the decisions, any other surface takes its place.
        presenter.onShow = [this](const TElementPtr &element) {
            if (element->PlayerType() != TPlayerType::ptVideo) {
                video.Leave();
                return;
            }
            video.Start(element->LocalLocation(), element->Duration());
            video.Opened(player.prerolled);
            if (player.whileOpening)
                player.whileOpening();
            apply(video.Shown(player.lengthMs));
            apply(video.Played(player.status));
        };
    }

    // What the window does with a step: the media player's part is the test's.
    void apply(const TVideoOnScreen::TStep &step)
    {
        VideoStep::Apply(
            step, video.File(), &scheduler,
            [this] {
                ++reports;
                return noStreams;
            },
            [this] {
                ++stops;
                video.Leave();
            });
    }
    // Runs the steps queued to the scheduler; how many ran.
    int runQueued()
    {
        const int before = queuedCalls.count;
        QCoreApplication::sendPostedEvents(&scheduler, QEvent::MetaCall);
        return queuedCalls.count - before;
    }

    TElementPtr addVideo(const QString &name, int duration)
    {
        return add(QStringLiteral("P1"), name, duration, true, QStringLiteral("video/mp4"));
    }
    // Field `index` (1-based) of the PLAYINGEND records for `file`.
    QStringList endField(const QString &file, int index) const
    {
        QStringList values;
        for (const QString &line : eventLines()) {
            const QStringList f = line.split(u',');
            if (f.value(0) == QStringLiteral("PLAYINGEND") && f.value(6).trimmed() == file)
                values.append(f.value(index - 1));
        }
        return values;
    }
    qsizetype errorLines(const TElementPtr &element) const
    {
        return diag.count(QStringLiteral("Error playing video ") + element->LocalLocation() +
                          QStringLiteral(": ") + noStreams);
    }

    // The media player on screen, as the window finds it when it starts a video.
    struct {
        bool prerolled = false; // pre-rolled or started over: its length known
        qint64 lengthMs = 0;
        TStatus status = TStatus::Other;
        std::function<void()> whileOpening; // what it reports while its source is set
    } player;
    // Counts the calls queued to the scheduler as they are delivered.
    struct TQueuedCalls final : QObject {
        bool eventFilter(QObject *, QEvent *event) override
        {
            count += event->type() == QEvent::MetaCall ? 1 : 0;
            return false;
        }
        int count = 0;
    } queuedCalls;
    TVideoOnScreen video;
    int reports = 0;
    int stops = 0;
};

TEST_F(VideoOnScreenTest, OpenedAnewItRunsOnAStandInUntilItsLengthComes)
{
    // A fresh playlist starts at its second element.
    addVideo(QStringLiteral("own.mp4"), 7);
    addVideo(QStringLiteral("none.mp4"), 0);
    struct Case {
        QString name;
        int standIn;
    };
    for (const Case &c : {Case{QStringLiteral("none.mp4"), PlayerPresentation::UnknownLengthInterval},
                          Case{QStringLiteral("own.mp4"), 7000}}) {
        SCOPED_TRACE(c.name.toStdString());
        scheduler.ShowNext();
        ASSERT_EQ(presenter.shown.last(), c.name);
        EXPECT_EQ(scheduler.PlayTimerInterval(), c.standIn);

        // Loading, or a source dropped: nothing about its length yet.
        apply(video.StatusChanged(TStatus::Other, 0));
        apply(video.DurationChanged(0));
        EXPECT_EQ(scheduler.PlayTimerInterval(), c.standIn);
        apply(video.DurationChanged(12340));
        EXPECT_EQ(scheduler.PlayTimerInterval(), 12340);
        // Applied once: what the player says afterwards leaves the timer alone.
        apply(video.DurationChanged(5000));
        apply(video.StatusChanged(TStatus::Loaded, 0));
        EXPECT_EQ(scheduler.PlayTimerInterval(), 12340);
        EXPECT_EQ(stops + runQueued(), 0);
        advanceMs(12340);
    }
}

TEST(VideoOnScreen, LoadedWithoutALengthTakesTheStandInOnceAndALengthStillWins)
{
    for (const TStatus status : {TStatus::Loaded, TStatus::Buffered}) {
        SCOPED_TRACE(int(status));
        TVideoOnScreen video;
        video.Start(QStringLiteral("stream.mp4"), 3);
        video.Opened(false);
        EXPECT_FALSE(video.StatusChanged(TStatus::Other, 0).Interval) << "still loading";
        EXPECT_EQ(video.StatusChanged(status, 0).Interval, std::optional<int>(3000));
        EXPECT_FALSE(video.StatusChanged(status, 0).Interval) << "once";
        EXPECT_EQ(video.DurationChanged(9000).Interval, std::optional<int>(9000));
        EXPECT_FALSE(video.DurationChanged(9500).Interval);

        // Loaded with its length: that comes as the length itself.
        video.Start(QStringLiteral("measured.mp4"), 3);
        video.Opened(false);
        EXPECT_FALSE(video.StatusChanged(status, 8000).Interval);
        EXPECT_EQ(video.DurationChanged(8000).Interval, std::optional<int>(8000));
    }
}

TEST_F(VideoOnScreenTest, PrerolledOrStartedOverItTakesItsLengthAtOnce)
{
    player.prerolled = true;
    player.lengthMs = 8000;
    addVideo(QStringLiteral("ready.mp4"), 30);
    scheduler.ShowNext();
    EXPECT_EQ(scheduler.PlayTimerInterval(), 8000);
    apply(video.StatusChanged(TStatus::Loaded, 0));
    apply(video.DurationChanged(4000));
    EXPECT_EQ(scheduler.PlayTimerInterval(), 8000);

    // Its time runs on in steps of its length while the finished video stays on screen.
    advanceMs(8000);
    scheduler.ShowNext();
    EXPECT_EQ(presenter.shown, QStringList{QStringLiteral("ready.mp4")});
    EXPECT_TRUE(endField(QStringLiteral("ready.mp4"), 1).isEmpty());
}

TEST_F(VideoOnScreenTest, FailureWhileItOpensFallsThroughToTheNextElementInTheSameStep)
{
    add(QStringLiteral("P1"), QStringLiteral("next.html"), 5);
    const TElementPtr bad = addVideo(QStringLiteral("bad.mp4"), 30);
    // Error and status both come while the source is set, and the start takes a moment.
    player.whileOpening = [&] {
        advanceMs(150);
        apply(video.Failed());
        apply(video.StatusChanged(TStatus::Invalid, 0));
        EXPECT_EQ(stops, 0) << "the start falls through itself";
    };
    scheduler.ShowNext();
    EXPECT_EQ(presenter.shown, (QStringList{QStringLiteral("bad.mp4"), QStringLiteral("next.html")}));
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(errorLines(bad), 1);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(runQueued(), 0);
    EXPECT_EQ(endField(QStringLiteral("bad.mp4"), 8), QStringList{QStringLiteral("150")});
    EXPECT_EQ(scheduler.PlayTimerInterval(), TPlayScheduler::ElementInterval);
}

TEST_F(VideoOnScreenTest, InvalidOnceToldToPlayEndsItAtOnce)
{
    add(QStringLiteral("P1"), QStringLiteral("next.html"), 5);
    const TElementPtr bad = addVideo(QStringLiteral("bad.mp4"), 30);
    player.status = TStatus::Invalid;
    scheduler.ShowNext();
    EXPECT_EQ(presenter.shown, (QStringList{QStringLiteral("bad.mp4"), QStringLiteral("next.html")}));
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(errorLines(bad), 1);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(endField(QStringLiteral("bad.mp4"), 8), QStringList{QStringLiteral("0")});
}

TEST_F(VideoOnScreenTest, FailureOnScreenStopsItAndTheQueuedStepEndsItWithItsRealTime)
{
    add(QStringLiteral("P1"), QStringLiteral("next.html"), 5);
    const TElementPtr clip = addVideo(QStringLiteral("clip.mp4"), 30);
    scheduler.ShowNext();
    apply(video.DurationChanged(20000));
    advanceMs(2300);

    apply(video.Failed());
    apply(video.StatusChanged(TStatus::Invalid, 20000));
    apply(video.Failed());
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(errorLines(clip), 1);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(presenter.shown, QStringList{QStringLiteral("clip.mp4")}) << "not inside the player's signal";

    ASSERT_EQ(runQueued(), 1);
    EXPECT_EQ(presenter.shown, (QStringList{QStringLiteral("clip.mp4"), QStringLiteral("next.html")}));
    EXPECT_EQ(endField(QStringLiteral("clip.mp4"), 8), QStringList{QStringLiteral("2300")});
}

TEST_F(VideoOnScreenTest, OnceAnotherSurfaceIsOnScreenWhatThePlayerSaysCountsNoMore)
{
    add(QStringLiteral("P1"), QStringLiteral("next.html"), 5);
    addVideo(QStringLiteral("clip.mp4"), 3);
    scheduler.ShowNext();
    ASSERT_EQ(presenter.shown.last(), QStringLiteral("clip.mp4"));
    advanceMs(3000);
    scheduler.ShowNext();
    ASSERT_EQ(presenter.shown.last(), QStringLiteral("next.html"));
    const int interval = scheduler.PlayTimerInterval();

    for (const TVideoOnScreen::TStep &step :
         {video.DurationChanged(3000), video.StatusChanged(TStatus::Loaded, 0), video.Failed(),
          video.StatusChanged(TStatus::Invalid, 0)}) {
        EXPECT_FALSE(step.Interval || step.ReportFailure || step.Stop || step.Next != TNext::None);
        apply(step);
    }
    EXPECT_EQ(scheduler.PlayTimerInterval(), interval);
    EXPECT_EQ(diagCount(QStringLiteral("Error playing video")), 0);

    // Started again, it is on screen anew: its own failure counts.
    advanceMs(5000);
    scheduler.ShowNext();
    ASSERT_EQ(presenter.shown.last(), QStringLiteral("clip.mp4"));
    const TVideoOnScreen::TStep failed = video.Failed();
    EXPECT_TRUE(failed.ReportFailure && failed.Stop && failed.Next == TNext::Queued);
}

} // namespace
