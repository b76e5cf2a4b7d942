// The player window with videos and web pages: a real clip through the media player, a page from a
// loopback server through the browser, and videos passed over while they are not to be played.
#include "PlayerFixture.h"

#include "playback/PlayerPresentation.h"
#include "player/TVideoDeck.h"
#include "player/TVideoView.h"
#include "player/TWebDeck.h"

#include <QMediaPlayer>
#include <QProcess>
#include <QSignalSpy>
#include <QWebEngineView>

#include "support/LoopbackHttpServer.h"

#include <algorithm>
#include <atomic>

namespace {

constexpr int generous = 30000;

QByteArray clip()
{
    QFile file(qEnvironmentVariable("ORV_TEST_DATA") + QStringLiteral("/player-clip.ogv"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A 3-second H.264/AAC clip of one colour, as ffmpeg makes it.
bool makeClip(const QString &path, const char *colour, const QSize &size)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"),
                                            QStringLiteral("error"),
                                            QStringLiteral("-y"),
                                            QStringLiteral("-f"),
                                            QStringLiteral("lavfi"),
                                            QStringLiteral("-i"),
                                            QStringLiteral("color=c=%1:s=%2x%3:r=25:d=3")
                                                .arg(QLatin1String(colour))
                                                .arg(size.width())
                                                .arg(size.height()),
                                            QStringLiteral("-f"),
                                            QStringLiteral("lavfi"),
                                            QStringLiteral("-i"),
                                            QStringLiteral("sine=duration=3"),
                                            QStringLiteral("-c:v"),
                                            QStringLiteral("libx264"),
                                            QStringLiteral("-preset"),
                                            QStringLiteral("ultrafast"),
                                            QStringLiteral("-pix_fmt"),
                                            QStringLiteral("yuv420p"),
                                            QStringLiteral("-c:a"),
                                            QStringLiteral("aac"),
                                            QStringLiteral("-shortest"),
                                            path});
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitStatus() == QProcess::NormalExit &&
           ffmpeg.exitCode() == 0;
}

} // namespace

TEST_F(PlayerWindowTest, VideoPlaysAndSetsThePlayTimerToItsLength)
{
    const QByteArray data = clip();
    ASSERT_FALSE(data.isEmpty()) << "tests/data/player-clip.ogv (10 s of red) missing";
    config.SetPlayVideos(true);
    open();
    const TElementPtr video =
        add(QStringLiteral("A"), QStringLiteral("clip.ogv"), QStringLiteral("video/ogg"), 1);
    writeFile(video, data);
    QMediaPlayer *media = player->MediaPlayer();

    player->ShowNext();
    ASSERT_EQ(player->Scheduler()->CurrentElement(), video);
    EXPECT_TRUE(player->MediaPlayerControl()->isVisible());
    EXPECT_FALSE(player->ImageViewer()->isVisible());
    EXPECT_FALSE(player->WebBrowser()->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return media->duration() > 0; }, generous));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return media->playbackState() == QMediaPlayer::PlayingState; }, generous));
    EXPECT_NEAR(double(media->duration()), 10000.0, 100.0);
    EXPECT_EQ(player->Scheduler()->PlayTimerInterval(), int(media->duration()));
    // What reaches the screen: the clip's red in the player's rectangle.
    EXPECT_TRUE(QTest::qWaitFor([&] { return near(screenPixel(320, 240), Qt::red, 40); }, generous));

    QSignalSpy details(player.get(), &TPlayer::PlayerDetailsChanged);
    ASSERT_TRUE(details.wait(20000));
    const QString text = details.last().at(0).toString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Duration 12:00:10 AM Time 12:00:")) &&
                text.endsWith(QStringLiteral(" Timer %1").arg(media->duration())))
        << text.toStdString();

    // A picture in its place stops the video.
    const TElementPtr picture =
        addPicture(QStringLiteral("A"), QStringLiteral("p.png"), {8, 8}, Qt::white, 5);
    ASSERT_TRUE(picture->Exists());
    player->ShowElement(picture);
    EXPECT_EQ(media->playbackState(), QMediaPlayer::StoppedState);
    EXPECT_TRUE(player->ImageViewer()->isVisible());
    EXPECT_FALSE(player->MediaPlayerControl()->isVisible());
}

TEST_F(PlayerWindowTest, VideoWithoutTimeOfItsOwnIsNotCutBeforeItsLengthIsKnown)
{
    const QByteArray data = clip();
    ASSERT_FALSE(data.isEmpty());
    config.SetPlayVideos(true);
    open();
    const TElementPtr video =
        add(QStringLiteral("A"), QStringLiteral("clip.ogv"), QStringLiteral("video/ogg"), 0);
    writeFile(video, data);

    // Loading can take longer than a tick; a tick before the length is known would end the video
    // at once and open it anew, again and again on a slow machine.
    player->ShowNext();
    EXPECT_EQ(player->Scheduler()->PlayTimerInterval(), PlayerPresentation::UnknownLengthInterval);
    QMediaPlayer *media = player->MediaPlayer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return media->duration() > 0; }, generous));
    EXPECT_EQ(player->Scheduler()->PlayTimerInterval(), int(media->duration()));
    EXPECT_EQ(diag.filter(QStringLiteral("PLAYINGEND")).size(), 0);
}

TEST_F(PlayerWindowTest, VideoThatCannotPlayFallsThroughToTheNextElement)
{
    config.SetPlayVideos(true);
    open();
    // The catalogue serves playlist B first, then A.
    const TElementPtr picture =
        addPicture(QStringLiteral("A"), QStringLiteral("p.png"), {8, 8}, Qt::white, 5);
    // Given half a minute, which a broken file must not take up.
    const TElementPtr broken =
        add(QStringLiteral("B"), QStringLiteral("broken.ogv"), QStringLiteral("video/ogg"), 30);
    writeFile(broken, QByteArray(4096, 'x'));
    // Only the failure can move playback on: the play timer keeps this interval.
    player->Scheduler()->SetPlayTimerInterval(3600 * 1000);

    player->ShowNext();
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->Scheduler()->CurrentElement() == picture; }, generous));
    EXPECT_TRUE(player->ImageViewer()->isVisible());
    EXPECT_FALSE(player->MediaPlayerControl()->isVisible());
    EXPECT_EQ(diagCount(QStringLiteral("Showing image element p.png")), 1);
    // Named with the media framework's reason, and its end says it showed for under a second.
    const QString named =
        QStringLiteral("Error playing video ") + broken->LocalLocation() + QStringLiteral(": ");
    EXPECT_EQ(std::count_if(diag.begin(), diag.end(), [&](const QString &l) { return l.startsWith(named); }),
              1)
        << diag.join(u'\n').toStdString();
    const QStringList ends = diag.filter(QStringLiteral("PLAYINGEND"));
    ASSERT_EQ(ends.size(), 1);
    EXPECT_LT(ends.first().section(u',', 7, 7).toInt(), 1000) << ends.first().toStdString();
}

TEST_F(PlayerWindowTest, VideosArePassedOverWhilePlayVideosIsOff)
{
    ASSERT_FALSE(config.PlayVideos());
    open();
    const TElementPtr picture = addPicture(QStringLiteral("A"), QStringLiteral("p.png"), {8, 8}, Qt::red, 0);
    const TElementPtr video =
        add(QStringLiteral("B"), QStringLiteral("v0.ogv"), QStringLiteral("video/ogg"), 30);
    writeFile(video, clip());

    // Whatever its length, the video is never started: the picture plays on, and no record or
    // surface is the video's.
    for (int turn = 0; turn < 3; ++turn) {
        player->ShowNext();
        EXPECT_EQ(player->Scheduler()->CurrentElement(), picture);
        EXPECT_TRUE(player->ImageViewer()->isVisible());
        EXPECT_FALSE(player->MediaPlayerControl()->isVisible());
        EXPECT_TRUE(player->MediaPlayer()->source().isEmpty());
        EXPECT_TRUE(near(grab().pixel(320, 240), Qt::red));
    }
    EXPECT_EQ(diagCount(QStringLiteral("Showing element v0.ogv")), 0);
    EXPECT_TRUE(diag.filter(QStringLiteral("PLAYING")).filter(QStringLiteral("v0.ogv")).isEmpty())
        << diag.join(u'\n').toStdString();
}

TEST_F(PlayerWindowTest, WebPageFollowedByAVideoShowsTheVideo)
{
    LoopbackHttpServer http;
    http.Server().Get("/page.html", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("<html><body style=\"margin:0;background:#0000c0\"></body></html>", "text/html");
    });
    http.Start();
    config.SetPlayVideos(true);
    open();
    // The catalogue serves playlist B first, then A.
    const TElementPtr video =
        add(QStringLiteral("A"), QStringLiteral("clip.ogv"), QStringLiteral("video/ogg"), 0);
    writeFile(video, clip());
    const TElementPtr page =
        add(QStringLiteral("B"), QStringLiteral("page.html"), QStringLiteral("text/html"), 10);
    page->SetUrl(QString::fromStdString(http.Url("/page.html")));
    writeFile(page, "placeholder");

    player->ShowNext();
    ASSERT_EQ(player->Scheduler()->CurrentElement(), page);
    ASSERT_TRUE(QTest::qWaitFor([&] { return near(screenPixel(320, 240), QColor(0, 0, 0xc0)); }, generous));
    // The step from a page straight into a video once brought the program down.
    player->Scheduler()->SetPlayTimerInterval(3600 * 1000);
    clock.AdvanceMs(11000);
    player->ShowNext();
    ASSERT_EQ(player->Scheduler()->CurrentElement(), video);
    EXPECT_TRUE(QTest::qWaitFor([&] { return near(screenPixel(320, 240), Qt::red, 40); }, generous));
    EXPECT_FALSE(player->WebBrowser()->isVisible());
}

TEST_F(PlayerWindowTest, WebElementShowsThePageAtItsUrl)
{
    LoopbackHttpServer http;
    std::atomic<int> requests{0};
    http.Server().Get("/page.html", [&](const httplib::Request &, httplib::Response &res) {
        ++requests;
        res.set_content("<html><body style=\"margin:0;background:#00c000\"></body></html>", "text/html");
    });
    http.Start();

    open();
    const TElementPtr page =
        add(QStringLiteral("A"), QStringLiteral("page.html"), QStringLiteral("text/html"), 10);
    page->SetUrl(QString::fromStdString(http.Url("/page.html")));
    writeFile(page, "placeholder"); // a page plays once its file is present, like every element
    QSignalSpy shown(player->WebDeck(), &TWebDeck::pageShown);

    player->ShowNext();
    // On screen once loaded: the picture surface stays until then.
    ASSERT_TRUE(shown.count() > 0 || shown.wait(generous));
    EXPECT_EQ(shown.last().at(0).toUrl(), QUrl(page->Url()));
    EXPECT_TRUE(player->WebBrowser()->isVisible());
    EXPECT_FALSE(player->ImageViewer()->isVisible());
    EXPECT_GE(requests.load(), 1);
    // What reaches the screen, not what the widget would paint.
    EXPECT_TRUE(QTest::qWaitFor([&] { return near(screenPixel(320, 240), QColor(0, 0xc0, 0)); }, generous));
    // The page's pointer stays hidden too.
    for (QWidget *widget : player->findChildren<QWidget *>())
        EXPECT_EQ(widget->cursor().shape(), Qt::BlankCursor) << widget->metaObject()->className();
}

TEST_F(PlayerWindowTest, NextVideoIsPrerolledAndItsFirstFrameShowsWithTheSwitch)
{
    ASSERT_TRUE(makeClip(QDir(media).filePath(QStringLiteral("red.mp4")), "red", {640, 360}));
    ASSERT_TRUE(makeClip(QDir(media).filePath(QStringLiteral("blue.mp4")), "blue", {640, 360}));
    config.SetPlayVideos(true);
    open();
    const TElementPtr red =
        add(QStringLiteral("A"), QStringLiteral("red.mp4"), QStringLiteral("video/mp4"), 3);
    const TElementPtr blue =
        add(QStringLiteral("A"), QStringLiteral("blue.mp4"), QStringLiteral("video/mp4"), 3);

    player->ShowNext(); // a fresh playlist starts at its second element
    ASSERT_EQ(player->Scheduler()->CurrentElement(), blue);
    QMediaPlayer *first = player->MediaPlayer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return near(screenPixel(320, 240), Qt::blue, 40); }, generous));
    // Looked ahead: red is opened on the standby player while blue plays.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return player->VideoDeck()->Prerolled(QUrl::fromLocalFile(red->LocalLocation())); }, generous));

    clock.AdvanceMs(3000);
    player->ShowNext();
    ASSERT_EQ(player->Scheduler()->CurrentElement(), red);
    EXPECT_NE(player->MediaPlayer(), first) << "swapped, not reopened";
    // One paint later red is on screen: the first frame was decoded before the switch. Reopening
    // would leave blue's last frame there until the new file had loaded.
    QCoreApplication::processEvents();
    EXPECT_TRUE(near(screenPixel(320, 240), Qt::red, 40));
    // The player swapped out is the standby now, opening what comes after red.
    EXPECT_EQ(first->source(), QUrl::fromLocalFile(blue->LocalLocation()));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return player->MediaPlayer()->playbackState() == QMediaPlayer::PlayingState; }, generous));
    EXPECT_EQ(player->Scheduler()->PlayTimerInterval(), int(player->MediaPlayer()->duration()));
}

// Beside a video larger than 1920x1080 the standby player stays empty (a second decoder would
// nearly double the memory); the next video opens at its turn and still reaches the screen, and
// beside that small one the large one is looked ahead again.
TEST_F(PlayerWindowTest, BesideAVideoLargerThan1080pTheNextOneOpensAtItsTurn)
{
    ASSERT_TRUE(makeClip(QDir(media).filePath(QStringLiteral("red.mp4")), "red", {640, 360}));
    ASSERT_TRUE(makeClip(QDir(media).filePath(QStringLiteral("wide.mp4")), "blue", {2048, 1152}));
    config.SetPlayVideos(true);
    open();
    const TElementPtr red =
        add(QStringLiteral("A"), QStringLiteral("red.mp4"), QStringLiteral("video/mp4"), 3);
    const TElementPtr wide =
        add(QStringLiteral("A"), QStringLiteral("wide.mp4"), QStringLiteral("video/mp4"), 3);
    const QUrl redUrl = QUrl::fromLocalFile(red->LocalLocation());

    player->ShowNext(); // a fresh playlist starts at its second element
    ASSERT_EQ(player->Scheduler()->CurrentElement(), wide);
    ASSERT_TRUE(QTest::qWaitFor([&] { return near(screenPixel(320, 240), Qt::blue, 40); }, generous));
    // Many times what opening a small clip takes.
    QTest::qWait(2000);
    EXPECT_FALSE(player->VideoDeck()->Prerolled(redUrl));

    clock.AdvanceMs(3000);
    player->ShowNext();
    ASSERT_EQ(player->Scheduler()->CurrentElement(), red);
    EXPECT_TRUE(QTest::qWaitFor([&] { return near(screenPixel(320, 240), Qt::red, 40); }, generous));
    EXPECT_EQ(player->MediaPlayer()->source(), redUrl);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return player->VideoDeck()->Prerolled(QUrl::fromLocalFile(wide->LocalLocation())); },
        generous));
}
