// The player window in a sync group, on the real clock: how late a prepared picture and a
// pre-rolled video reach the screen after their instant, and a video kept at the leader's position
// by a seek and by a nudge of its playback rate. Media are made by ffmpeg.
#include "PlayerFixture.h"

#include "playback/VideoPace.h"
#include "player/TVideoDeck.h"
#include "player/TVideoView.h"
#include "support/FakeSyncTimeline.h"

#include <QMediaPlayer>
#include <QProcess>

#include <cstdio>

namespace {

constexpr int generous = 30000;

// A clip of `seconds` at 50 frames a second whose picture moves (ffmpeg's test pattern).
bool makeMovingClip(const QString &path, int seconds)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                  QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("testsrc2=size=320x180:rate=50:duration=%1").arg(seconds),
                  QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                  QStringLiteral("ultrafast"), QStringLiteral("-g"), QStringLiteral("50"),
                  QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), path});
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitStatus() == QProcess::NormalExit &&
           ffmpeg.exitCode() == 0;
}

class PlayerSyncTest : public PlayerWindowTest {
protected:
    // As PlayerWindowTest::open, with the system's clock: the group's timers run in real time.
    void openInGroup()
    {
        player = std::make_unique<TPlayer>(config, TSystemClock::Instance());
        scheduler =
            std::make_unique<TPlayScheduler>(TSystemClock::Instance(), lists, config, writer, *player);
        player->SetScheduler(scheduler.get());
        scheduler->SetSyncTimeline(&timeline);
        player->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(player.get()));
    }
    static qint64 now() { return TSystemClock::Instance().MonotonicMs(); }
    void announce(const TElementPtr &element, qint64 localStartMs)
    {
        emit timeline.SwitchAnnounced({element->PlaylistID(), element->MediaID(), element->FileName()},
                                      timeline.LeaderFromLocal(localStartMs));
    }
    // Waits for the switch reports to reach `count`; the last one's lateness.
    qint64 lateness(size_t count)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return timeline.Done.size() >= count; }, generous));
        return timeline.Done.size() >= count ? timeline.Done[count - 1].LateMs : -1;
    }
    // How far the video on screen is from where the group wants it (positive: ahead).
    qint64 videoError() const
    {
        const std::optional<qint64> target = scheduler->SyncVideoTargetMs();
        const std::optional<qint64> position = player->MediaPlayerControl()->FramePositionMs();
        return target && position ? *position - *target : 1'000'000;
    }

    FakeSyncTimeline timeline{TSyncRole::Follower};
};

TEST_F(PlayerSyncTest, PreparedPictureAndPrerolledVideoGoOnScreenAtTheirInstant)
{
    ASSERT_TRUE(makeMovingClip(QDir(media).filePath(QStringLiteral("clip.mp4")), 4));
    config.SetPlayVideos(true);
    const TElementPtr green =
        addPicture(QStringLiteral("A"), QStringLiteral("green.png"), {640, 480}, Qt::green, 2);
    const TElementPtr video =
        add(QStringLiteral("A"), QStringLiteral("clip.mp4"), QStringLiteral("video/mp4"), 2);
    openInGroup();

    announce(green, now() + 600);
    const qint64 pictureLate = lateness(1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(near(screenPixel(320, 240), Qt::green));

    // The next one announced, the lead ahead: pre-rolled on the standby player meanwhile.
    announce(video, now() + 1500);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return player->VideoDeck()->Prerolled(QUrl::fromLocalFile(video->LocalLocation())); },
        generous));
    QMediaPlayer *standby = nullptr;
    const qint64 videoLate = lateness(2);
    standby = player->MediaPlayer();
    EXPECT_EQ(standby->playbackState(), QMediaPlayer::PlayingState) << "play() at the instant";
    QCoreApplication::processEvents();
    EXPECT_FALSE(near(screenPixel(320, 240), Qt::green)) << "the video's first frame is up";
    std::printf("switch lateness: prepared picture %lld ms, pre-rolled video %lld ms\n",
                static_cast<long long>(pictureLate), static_cast<long long>(videoLate));
    // Bounds for a shared, loaded machine; the figures printed are what counts.
    EXPECT_LT(pictureLate, 100);
    EXPECT_LT(videoLate, 100);
}

TEST_F(PlayerSyncTest, VideoIsKeptAtTheLeadersPosition)
{
    ASSERT_TRUE(makeMovingClip(QDir(media).filePath(QStringLiteral("long.mp4")), 24));
    config.SetPlayVideos(true);
    const TElementPtr video =
        add(QStringLiteral("A"), QStringLiteral("long.mp4"), QStringLiteral("video/mp4"), 24);
    openInGroup();

    // Announced 2 s late: it starts at once where the leader's is.
    announce(video, now() - 2000);
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(videoError()) <= 80; }, 3000)) << videoError();
    const qsizetype seeks = diag.filter(QStringLiteral("Sync: video ")).size();

    // Worked off by a nudge of the rate, which then goes back to normal.
    const auto settled = [&] {
        return player->MediaPlayer()->playbackRate() == 1.0 &&
               std::abs(videoError()) <= VideoPace::KeepWithinMs;
    };
    EXPECT_TRUE(QTest::qWaitFor(settled, 8000)) << videoError();

    // The leader's clock is found 120 ms further on: a nudge, no seek, and back to the normal rate
    // once the error is worked off.
    timeline.OffsetMs += 120;
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->MediaPlayer()->playbackRate() > 1.0; }, 2000))
        << videoError();
    EXPECT_TRUE(QTest::qWaitFor(settled, 8000)) << videoError();
    EXPECT_EQ(diag.filter(QStringLiteral("Sync: video ")).size(), seeks)
        << diag.filter(QStringLiteral("Sync: ")).join(u'\n').toStdString();
}

} // namespace
