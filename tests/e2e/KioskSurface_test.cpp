// The whole client on a kiosk surface, asked for on X11 by the setting ([Kiosk] OnX11=1), the
// way it runs wherever windows cannot be placed: one full-screen window that holds the layout page
// and, on top, the played content at the layout's place. A playlist of a red picture, a green
// page, a blue clip and a yellow picture over a violet layout page; every showing is judged from a
// screen grab 3 s into its PLAYING record, at the centre and near the corners of the layout's
// rectangle, with the layout page around it, and nothing of the operator's anywhere (the
// controller would otherwise stand at the top left). The service's reload (SIGHUP) then shows the
// operator's overlay there and hides it again while the playlist plays on.
#include "support/LoopbackHttpServer.h"

#include "EndToEnd.h"
#include "LayoutScreen.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

namespace {

using EndToEnd::Minute;
using EndToEnd::WaitUntil;

using LayoutScreen::Blue;
using LayoutScreen::Green;
using LayoutScreen::Red;
using LayoutScreen::Yellow;

class KioskSurface : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Root.isValid() && Media.isValid());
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
            file.write(EndToEnd::Png(colour, {1920, 1080}));
        }
        const std::string base = Http.Url("/");
        LayoutScreen::Serve(Http.Server(), base, QDir(Media.path()), [](const std::string &base) {
            return EndToEnd::Playlist({
                EndToEnd::Item({.MediaId = "red", .Url = base + "media/red.png", .Order = 1, .Duration = 5}),
                EndToEnd::Item({.MediaId = "green",
                                .Url = base + "pages/green.html",
                                .Order = 2,
                                .Type = "text/html",
                                .Duration = 6}),
                EndToEnd::Item({.MediaId = "blue",
                                .Url = base + "media/blue.mp4",
                                .Order = 3,
                                .Type = "video/mp4",
                                .Duration = 0}),
                EndToEnd::Item(
                    {.MediaId = "yellow", .Url = base + "media/yellow.png", .Order = 4, .Duration = 5}),
            });
        });
        Http.Start();

        ASSERT_TRUE(EndToEnd::StartPlayer(
            Player, Root,
            QStringLiteral("[Server]\r\nAPIBaseUrl=%1\r\nSendEventFrequency=600000\r\n"
                           "PlaylistPollFrequency=60000\r\n[Player]\r\nPlayVideos=1\r\nEnableBackground=1\r\n"
                           "[Debug]\r\nDoFileLog=1\r\nLogFileName=%2\r\n[Kiosk]\r\nOnX11=1\r\n")
                .arg(QString::fromStdString(base), Root.filePath(QStringLiteral("debug.log"))),
            QString::fromStdString(base)));
    }

    void TearDown() override
    {
        EndToEnd::Stop(Player);
        Http.Stop();
    }

    QString DiagnosticLog() const
    {
        QFile log(Root.filePath(QStringLiteral("debug.log")));
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }

    QTemporaryDir Root;
    QTemporaryDir Media;
    LoopbackHttpServer Http;
    QProcess Player;
};

TEST_F(KioskSurface, EveryShowingIsInTheLayoutsPlaceOverTheLayoutPageWithNothingOfTheOperators)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);

    const std::map<QString, QColor> colours{{QStringLiteral("red.png"), Red},
                                            {QStringLiteral("green.html"), Green},
                                            {QStringLiteral("blue.mp4"), Blue},
                                            {QStringLiteral("yellow.png"), Yellow}};
    LayoutScreen::TPlayingRecords records(Root.filePath(QStringLiteral("xdg/Orvanta/playerevent.log")));
    QStringList failures;
    std::map<QString, int> judged;
    int showings = 0;
    // Two rounds of the playlist: each new PLAYING record is judged 3 s on.
    WaitUntil(
        [&] {
            if (Player.state() == QProcess::NotRunning)
                return true;
            const auto item = records.Next(colours);
            if (!item)
                return false;
            QThread::msleep(3000);
            const QImage shot = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
            ++showings;
            ++judged[item->first];
            if (const QString wrong =
                    LayoutScreen::Judge(shot, item->second, LayoutScreen::AroundThePlace(shot.size()));
                !wrong.isEmpty()) {
                failures << item->first + QStringLiteral(": ") + wrong;
                // Kept for a look where ORV_TEST_SHOTS names a folder.
                if (const QString folder = qEnvironmentVariable("ORV_TEST_SHOTS"); !folder.isEmpty())
                    shot.save(QDir(folder).filePath(QStringLiteral("kiosk-%1.png").arg(showings)));
            }
            // The record read, the rest of the file is what came during the wait: judged by their time.
            records.SkipToEnd();
            return showings >= 8;
        },
        3 * Minute);
    EXPECT_EQ(Player.state(), QProcess::Running) << "the kiosk ended during the run";
    EXPECT_GE(showings, 8) << "showings judged";
    for (const auto &[name, colour] : colours)
        EXPECT_GE(judged[name], 1) << name.toStdString() << " never judged";
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QStringLiteral("\n")).toStdString();

    EndToEnd::Stop(Player);
    EXPECT_EQ(Player.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(Player.exitCode(), 0);
    QFile log(Root.filePath(QStringLiteral("debug.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray diagnostic = log.readAll();
    EXPECT_TRUE(diagnostic.contains("Kiosk surface on output")) << "the program said where it showed";
    EXPECT_TRUE(diagnostic.contains("Program stopping at")) << "a clean stop";
}

// `systemctl reload` sends SIGHUP: the first shows the controller over the layout page at the
// output's top left, the second takes it away, and the playlist goes on through both.
TEST_F(KioskSurface, TheReloadSignalShowsAndHidesTheOperatorsOverlayWhilePlayGoesOn)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const std::map<QString, QColor> colours{{QStringLiteral("red.png"), Red},
                                            {QStringLiteral("green.html"), Green},
                                            {QStringLiteral("blue.mp4"), Blue},
                                            {QStringLiteral("yellow.png"), Yellow}};
    LayoutScreen::TPlayingRecords records(Root.filePath(QStringLiteral("xdg/Orvanta/playerevent.log")));
    ASSERT_TRUE(WaitUntil([&] { return records.Next(colours).has_value(); }, 2 * Minute)) << "nothing played";
    // Near the top left, inside the controller's place when it is shown, on the layout page otherwise.
    const QPoint corner(screen->geometry().width() / 16, screen->geometry().height() / 16);
    const auto layoutPageAtCorner = [&] {
        return EndToEnd::Near(screen->grabWindow(0).toImage().pixel(corner), LayoutScreen::Violet);
    };
    ASSERT_TRUE(WaitUntil(layoutPageAtCorner, 20000)) << "the layout page never at the top left";

    const auto pid = static_cast<pid_t>(Player.processId());
    ASSERT_EQ(::kill(pid, SIGHUP), 0);
    EXPECT_TRUE(WaitUntil([&] { return DiagnosticLog().contains(QLatin1String("Operator's overlay shown")); },
                          20000));
    EXPECT_TRUE(WaitUntil([&] { return !layoutPageAtCorner(); }, 20000)) << "no overlay on the screen";
    ASSERT_EQ(Player.state(), QProcess::Running) << "the reload signal ended the program";

    ASSERT_EQ(::kill(pid, SIGHUP), 0);
    EXPECT_TRUE(WaitUntil(
        [&] { return DiagnosticLog().contains(QLatin1String("Operator's overlay hidden")); }, 20000));
    EXPECT_TRUE(WaitUntil(layoutPageAtCorner, 20000)) << "the overlay stayed on the screen";

    // Play went on: a showing starts after both signals.
    records.SkipToEnd();
    EXPECT_TRUE(WaitUntil([&] { return records.Next(colours).has_value(); }, Minute))
        << "no showing after the reloads";
    ASSERT_EQ(Player.state(), QProcess::Running);
    EndToEnd::Stop(Player);
    EXPECT_EQ(Player.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(Player.exitCode(), 0);
}

} // namespace
