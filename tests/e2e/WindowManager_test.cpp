// The whole client under a stacking window manager (openbox), the way it runs on a desktop
// session: the window manager, not the program, has the last word on which window is on top. A
// playlist of a red picture, a blue clip and a yellow picture over a violet layout page shown
// behind the player (EnableBackground on); every showing is judged from screen grabs 2 s and 4 s
// into its PLAYING record, at the centre and near the corners of the layout's rectangle, with the
// layout page around it; then once more after a restart. At the end the window manager's own
// stacking list must hold the background at the bottom and the player on top.
#include "support/LoopbackHttpServer.h"

#include "EndToEnd.h"
#include "LayoutScreen.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <map>

namespace {

using EndToEnd::Minute;
using EndToEnd::WaitUntil;

using LayoutScreen::Blue;
using LayoutScreen::Red;
using LayoutScreen::Yellow;

// Points of the layout page around the player's place where the controller (at the top left) does
// not stand.
QList<QPoint> AwayFromTheController(QSize screen)
{
    const int w = screen.width();
    const int h = screen.height();
    return {QPoint(w - w / 16, h / 2), QPoint(w / 2, h - h / 16), QPoint(w - w / 16, h - h / 16)};
}

QString Output(const QString &program, const QStringList &args)
{
    QProcess process;
    process.start(program, args);
    process.waitForFinished(10000);
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

// The window manager's stacking list, bottom first, as the windows' titles.
QStringList Stacking()
{
    QStringList titles;
    const QString list = Output(QStringLiteral("xprop"),
                                {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    for (const auto &match : QRegularExpression(QStringLiteral("0x[0-9a-f]+")).globalMatch(list)) {
        const QString name = Output(QStringLiteral("xprop"),
                                    {QStringLiteral("-id"), match.captured(), QStringLiteral("WM_NAME")});
        titles << QRegularExpression(QStringLiteral("\"(.*)\"")).match(name).captured(1);
    }
    return titles;
}

class WindowManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (openbox.isEmpty())
            GTEST_SKIP()
                << "openbox is not installed (scripts/bootstrap installs it): the client under a window "
                   "manager is not tested";
        ASSERT_TRUE(Root.isValid() && Media.isValid());
        MakeMedia();
        Serve();

        // Its settings and cache in the test's folder; without a configuration of its own it takes
        // the system's, as on a fresh desktop.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), Root.filePath(QStringLiteral("wm-config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), Root.filePath(QStringLiteral("wm-cache")));
        Openbox.setProcessEnvironment(env);
        Openbox.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        Openbox.setStandardOutputFile(QProcess::nullDevice());
        Openbox.start(openbox, {});
        ASSERT_TRUE(Openbox.waitForStarted());
        ASSERT_TRUE(WaitUntil(
            [&] {
                return Openbox.state() != QProcess::Running ||
                       Output(QStringLiteral("xprop"),
                              {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                           .contains(QLatin1String("window id"));
            },
            Minute));
        ASSERT_EQ(Openbox.state(), QProcess::Running) << "openbox did not start (another window manager?)";

        ASSERT_TRUE(EndToEnd::StartPlayer(
            Player, Root,
            QStringLiteral("[Server]\r\nAPIBaseUrl=%1\r\nSendEventFrequency=600000\r\n"
                           "PlaylistPollFrequency=60000\r\n[Player]\r\nPlayVideos=1\r\nEnableBackground=1\r\n"
                           "[Debug]\r\nDoFileLog=1\r\nLogFileName=%2\r\n")
                .arg(Base(), Root.filePath(QStringLiteral("debug.log"))),
            Base()));
    }

    void TearDown() override
    {
        EndToEnd::Stop(Player);
        EndToEnd::Stop(Openbox);
        Http.Stop();
    }

    QString Base() const { return QString::fromStdString(Http.Url("/")); }

    void MakeMedia()
    {
        QProcess ffmpeg;
        ffmpeg.setProcessChannelMode(QProcess::ForwardedChannels);
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                      QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                      QStringLiteral("color=c=0x0000dc:s=640x360:r=25:d=6"), QStringLiteral("-c:v"),
                      QStringLiteral("libx264"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                      Media.filePath(QStringLiteral("blue.mp4"))});
        ASSERT_TRUE(ffmpeg.waitForFinished(2 * Minute) && ffmpeg.exitCode() == 0);
        for (const auto &[name, colour] : {std::pair{"red.png", Red}, {"yellow.png", Yellow}}) {
            QFile file(Media.filePath(QString::fromLatin1(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(EndToEnd::Png(colour, {1280, 720}));
        }
    }

    void Serve()
    {
        // The layout's own box where the player goes, as the demo's page draws it: what shows
        // when the page covers the player.
        LayoutScreen::Serve(
            Http.Server(), Http.Url("/"), QDir(Media.path()),
            [](const std::string &base) {
                return EndToEnd::Playlist({
                    EndToEnd::Item(
                        {.MediaId = "red", .Url = base + "media/red.png", .Order = 1, .Duration = 6}),
                    EndToEnd::Item({.MediaId = "blue",
                                    .Url = base + "media/blue.mp4",
                                    .Order = 2,
                                    .Type = "video/mp4",
                                    .Duration = 0}),
                    EndToEnd::Item(
                        {.MediaId = "yellow", .Url = base + "media/yellow.png", .Order = 3, .Duration = 6}),
                });
            },
            QStringLiteral(
                "<div style=\"width:100%;height:100%;background:black;color:#555\">player area</div>"));
        Http.Start();
    }

    // Judges the next `count` showings, each from grabs 2 s and 4 s into its PLAYING record, and
    // adds what was wrong to Failures. The number judged.
    int JudgeShowings(int count)
    {
        QScreen *screen = QGuiApplication::primaryScreen();
        int showings = 0;
        WaitUntil(
            [&] {
                if (Player.state() == QProcess::NotRunning)
                    return true;
                const auto item = Records.Next(Colours);
                if (!item)
                    return false;
                ++showings;
                ++Judged[item->first];
                for (const int second : {2, 4}) {
                    QThread::msleep(2000);
                    const QImage shot = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
                    if (const QString wrong =
                            LayoutScreen::Judge(shot, item->second, AwayFromTheController(shot.size()));
                        !wrong.isEmpty()) {
                        Failures << QStringLiteral("%1 at %2 s: %3").arg(item->first).arg(second).arg(wrong);
                        // Kept for a look where ORV_TEST_SHOTS names a folder.
                        if (const QString folder = qEnvironmentVariable("ORV_TEST_SHOTS"); !folder.isEmpty())
                            shot.save(QDir(folder).filePath(
                                QStringLiteral("wm-%1-%2s.png").arg(Failures.size()).arg(second)));
                    }
                }
                // What came during the grabs is skipped: the next showing is judged from its start.
                Records.SkipToEnd();
                return showings >= count;
            },
            Minute);
        return showings;
    }

    const std::map<QString, QColor> Colours{{QStringLiteral("red.png"), Red},
                                            {QStringLiteral("blue.mp4"), Blue},
                                            {QStringLiteral("yellow.png"), Yellow}};
    QTemporaryDir Root;
    QTemporaryDir Media;
    LoopbackHttpServer Http;
    QProcess Openbox;
    QProcess Player;
    LayoutScreen::TPlayingRecords Records{Root.filePath(QStringLiteral("xdg/Orvanta/playerevent.log"))};
    QStringList Failures;
    std::map<QString, int> Judged;
};

TEST_F(WindowManager, EveryShowingIsOverTheLayoutPageBeforeAndAfterARestart)
{
    EXPECT_EQ(JudgeShowings(3), 3) << "showings judged in the first run";
    EXPECT_EQ(Player.state(), QProcess::Running) << "the client ended during the first run";

    EndToEnd::Stop(Player);
    ASSERT_TRUE(EndToEnd::RunPlayer(Player, Root, Base()));
    EXPECT_EQ(JudgeShowings(3), 3) << "showings judged after the restart";
    EXPECT_EQ(Player.state(), QProcess::Running) << "the client ended after the restart";

    for (const auto &[name, colour] : Colours)
        EXPECT_GE(Judged[name], 2) << name.toStdString() << " judged in both runs";
    EXPECT_TRUE(Failures.isEmpty()) << Failures.join(QStringLiteral("\n")).toStdString();

    // The window manager's own order, bottom first: the background under the controller, the
    // player on top, as an element start leaves them.
    const QStringList stacking = Stacking();
    const auto at = [&](const QString &title) {
        return stacking.indexOf(QRegularExpression(QRegularExpression::escape(title) + QStringLiteral(".*")));
    };
    const qsizetype background = at(QStringLiteral("Wrapper Browser"));
    const qsizetype controller = at(QStringLiteral("ORV Controller"));
    const qsizetype player = at(QStringLiteral("Player"));
    EXPECT_TRUE(background >= 0 && background < controller && controller < player)
        << stacking.join(QStringLiteral(" | ")).toStdString();
}

} // namespace
