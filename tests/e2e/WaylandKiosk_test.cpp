// The whole client as a Wayland kiosk runs it: under a wlroots compositor (sway) on its headless
// backend, as an account that is not root, once on native Wayland and once through the
// compositor's XWayland (QT_QPA_PLATFORM=xcb, as a user who forces it would). A playlist of a red
// picture, a green page, a blue clip and a yellow picture over a violet layout page; every showing
// is judged from a grim shot of the output (the compositor's screen copy) between 2 and 4 s into
// its PLAYING record, at the centre and near the corners of the layout's rectangle, with the layout
// page around it. sway is told to make every window full screen, the newest on top, as cage does,
// so a controller or any other window of the operator's on the public screen covers all of it.
// Then a SIGTERM must stop the program cleanly. (cage 0.1.4's headless output shows a Qt window's
// first frame only: Qt waits for frame callbacks that never come, so it cannot be judged there.)
#include "support/LoopbackHttpServer.h"

#include "EndToEnd.h"
#include "LayoutScreen.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <optional>
#include <unistd.h>

namespace {

using EndToEnd::Minute;
using EndToEnd::WaitUntil;

// The account sway runs as when the test runs as root.
const QString KioskAccount = QStringLiteral("orvkiosk");

using LayoutScreen::Blue;
using LayoutScreen::Green;
using LayoutScreen::Red;
using LayoutScreen::Yellow;

// Runs `program` to its end; its standard output, or nothing when it fails.
std::optional<QByteArray> RunTool(const QString &program, const QStringList &arguments,
                                  const QProcessEnvironment &env = {})
{
    QProcess process;
    if (!env.isEmpty())
        process.setProcessEnvironment(env);
    process.start(program, arguments);
    if (!process.waitForFinished(Minute) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

class WaylandKiosk : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("sway")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("grim")).isEmpty())
            GTEST_SKIP() << "sway and grim are not installed (scripts/bootstrap installs them)";
        if (QString::fromLatin1(GetParam()) == QLatin1String("xcb") &&
            QStandardPaths::findExecutable(QStringLiteral("Xwayland")).isEmpty())
            GTEST_SKIP() << "Xwayland is not installed (scripts/bootstrap installs it)";
        ASSERT_TRUE(Root.isValid() && Media.isValid());
        AsRoot = ::geteuid() == 0;
        if (AsRoot && !RunTool(QStringLiteral("id"), {KioskAccount})) {
            ASSERT_TRUE(
                RunTool(QStringLiteral("useradd"),
                        {QStringLiteral("--system"), QStringLiteral("--no-create-home"),
                         QStringLiteral("--shell"), QStringLiteral("/usr/sbin/nologin"), KioskAccount}))
                << "could not make the account " << KioskAccount.toStdString();
        }

        QProcess ffmpeg;
        ffmpeg.setProcessChannelMode(QProcess::ForwardedChannels);
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                      QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                      QStringLiteral("color=c=0x0000dc:s=640x360:r=25:d=5"), QStringLiteral("-c:v"),
                      QStringLiteral("libx264"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                      Media.filePath(QStringLiteral("blue.mp4"))});
        ASSERT_TRUE(ffmpeg.waitForFinished(2 * Minute) && ffmpeg.exitCode() == 0);
        for (const auto &[name, colour] : {std::pair{"red.png", Red}, {"yellow.png", Yellow}}) {
            QFile file(Media.filePath(QString::fromLatin1(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(EndToEnd::Png(colour, {1920, 1080}));
        }
        Serve();
        Launch();
    }

    void TearDown() override
    {
        Stop();
        EndToEnd::Stop(Compositor);
        Http.Stop();
    }

    virtual void Serve()
    {
        LayoutScreen::Serve(Http.Server(), Http.Url("/"), QDir(Media.path()), [](const std::string &base) {
            return EndToEnd::Playlist({
                EndToEnd::Item({.MediaId = "red", .Url = base + "media/red.png", .Order = 1, .Duration = 4}),
                EndToEnd::Item({.MediaId = "green",
                                .Url = base + "pages/green.html",
                                .Order = 2,
                                .Type = "text/html",
                                .Duration = 5}),
                EndToEnd::Item({.MediaId = "blue",
                                .Url = base + "media/blue.mp4",
                                .Order = 3,
                                .Type = "video/mp4",
                                .Duration = 0}),
                EndToEnd::Item(
                    {.MediaId = "yellow", .Url = base + "media/yellow.png", .Order = 4, .Duration = 4}),
            });
        });
        Http.Start();
    }

    // A copy of the program beside its settings, all of it the kiosk account's, and sway on its
    // headless backend running it through a script that notes the program's id and exit status
    // and then ends sway. sway makes every window full screen, the newest on top, as cage does.
    void Launch()
    {
        const QDir folder(Root.path());
        ASSERT_TRUE(folder.mkpath(QStringLiteral("player")) && folder.mkpath(QStringLiteral("xdg")) &&
                    folder.mkpath(QStringLiteral("state")) && folder.mkpath(QStringLiteral("home")) &&
                    folder.mkpath(QStringLiteral("run")));
        ASSERT_TRUE(QFile::copy(QStringLiteral(ORV_PLAYER_BINARY),
                                Root.filePath(QStringLiteral("player/orvanta-player"))));
        Write(
            QStringLiteral("player/playerconfig.ini"),
            QStringLiteral("[Server]\r\nAPIBaseUrl=%1\r\nSendEventFrequency=600000\r\n"
                           "PlaylistPollFrequency=60000\r\n[Player]\r\nPlayVideos=1\r\nEnableBackground=1\r\n"
                           "[Debug]\r\nDoFileLog=1\r\nLogFileName=%2\r\n[Monitoring]\r\nMetricsFolder=%3\r\n")
                .arg(QString::fromStdString(Http.Url("/")), Root.filePath(QStringLiteral("debug.log")),
                     Root.filePath(QStringLiteral("metrics"))));
        Write(
            QStringLiteral("kiosk.sh"),
            QStringLiteral("cd '%1' || exit 1\n./orvanta-player &\necho $! > '%2'\nwait $!\necho $? > '%3'\n"
                           "swaymsg exit\n")
                .arg(Root.filePath(QStringLiteral("player")), Root.filePath(QStringLiteral("pid")),
                     Root.filePath(QStringLiteral("status"))));
        Write(QStringLiteral("sway.conf"),
              QStringLiteral("default_border none\ndefault_floating_border none\n"
                             "for_window [title=\".*\"] fullscreen enable\n"
                             "for_window [app_id=\".*\"] fullscreen enable\n"
                             "for_window [class=\".*\"] fullscreen enable\n"
                             "exec sh '%1'\n")
                  .arg(Root.filePath(QStringLiteral("kiosk.sh"))));
        QFile::setPermissions(Root.filePath(QStringLiteral("run")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        if (AsRoot) {
            ASSERT_TRUE(
                RunTool(QStringLiteral("chown"), {QStringLiteral("-R"), KioskAccount + u':', Root.path()}));
        }

        QProcessEnvironment env = EndToEnd::ProgramEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "SWAYSOCK"})
            env.remove(QString::fromLatin1(name));
        QStringList arguments{
            QStringLiteral("HOME=") + Root.filePath(QStringLiteral("home")),
            QStringLiteral("XDG_RUNTIME_DIR=") + Root.filePath(QStringLiteral("run")),
            QStringLiteral("XDG_DATA_HOME=") + Root.filePath(QStringLiteral("xdg")),
            QStringLiteral("XDG_STATE_HOME=") + Root.filePath(QStringLiteral("state")),
            QStringLiteral("ORV_CONTENT_SERVER_URL=") + QString::fromStdString(Http.Url("/")),
            QStringLiteral("WLR_BACKENDS=headless"),
            QStringLiteral("WLR_RENDERER=pixman"),
            QStringLiteral("WLR_LIBINPUT_NO_DEVICES=1"),
            QStringLiteral("QT_QPA_PLATFORM=") + QString::fromLatin1(GetParam()),
            QStringLiteral("sway"),
            QStringLiteral("-c"),
            Root.filePath(QStringLiteral("sway.conf")),
        };
        if (AsRoot)
            arguments =
                QStringList{QStringLiteral("-u"), KioskAccount, QStringLiteral("--"), QStringLiteral("env")} +
                arguments;
        Compositor.setProcessEnvironment(env);
        Compositor.setStandardOutputFile(Root.filePath(QStringLiteral("sway.log")));
        Compositor.setStandardErrorFile(Root.filePath(QStringLiteral("sway.log")), QIODevice::Append);
        Compositor.start(AsRoot ? QStringLiteral("runuser") : QStringLiteral("env"), arguments);
        ASSERT_TRUE(Compositor.waitForStarted());
        ASSERT_TRUE(
            WaitUntil([&] { return !Socket().isEmpty() || Compositor.state() == QProcess::NotRunning; },
                      Minute) &&
            !Socket().isEmpty())
            << "sway made no Wayland socket";
    }

    void Write(const QString &name, const QString &text)
    {
        QFile file(Root.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0) << name.toStdString();
    }

    // The path of sway's Wayland socket, or empty while there is none.
    QString Socket() const
    {
        const QStringList sockets = QDir(Root.filePath(QStringLiteral("run")))
                                        .entryList({QStringLiteral("wayland-?")}, QDir::System | QDir::Files);
        return sockets.isEmpty() ? QString() : Root.filePath(QStringLiteral("run/")) + sockets.first();
    }

    // The output as it is now, by the compositor's screen copy.
    QImage Shot() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), Socket());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Root.filePath(QStringLiteral("run")));
        const std::optional<QByteArray> png = RunTool(QStringLiteral("grim"), {QStringLiteral("-")}, env);
        return png ? QImage::fromData(*png).convertToFormat(QImage::Format_RGB32) : QImage();
    }

    // The program's id, as the script in sway noted it; 0 before.
    pid_t ProgramId() const
    {
        QFile file(Root.filePath(QStringLiteral("pid")));
        return file.open(QIODevice::ReadOnly) ? pid_t(file.readAll().trimmed().toInt()) : 0;
    }

    // SIGTERM to the program, as a service manager sends it, and the compositor's end with it.
    void Stop()
    {
        if (Compositor.state() == QProcess::NotRunning)
            return;
        if (const pid_t id = ProgramId(); id > 0)
            ::kill(id, SIGTERM);
        Compositor.waitForFinished(30000);
    }

    QTemporaryDir Root;
    QTemporaryDir Media;
    LoopbackHttpServer Http;
    QProcess Compositor;
    bool AsRoot = false;
};

TEST_P(WaylandKiosk, EveryShowingIsInTheLayoutsPlaceOverTheLayoutPageWithNothingOfTheOperators)
{
    const std::map<QString, QColor> colours{{QStringLiteral("red.png"), Red},
                                            {QStringLiteral("green.html"), Green},
                                            {QStringLiteral("blue.mp4"), Blue},
                                            {QStringLiteral("yellow.png"), Yellow}};
    LayoutScreen::TPlayingRecords records(Root.filePath(QStringLiteral("xdg/Orvanta/playerevent.log")));
    QStringList failures;
    std::map<QString, int> judged;
    int showings = 0;
    // One round of the playlist: each new PLAYING record is judged 2.5 s on, and the shot must be
    // in before 4 s.
    WaitUntil(
        [&] {
            if (Compositor.state() == QProcess::NotRunning)
                return true;
            const auto item = records.Next(colours);
            if (!item)
                return false;
            QElapsedTimer since;
            since.start();
            QThread::msleep(2500);
            const QImage shot = Shot();
            ++showings;
            ++judged[item->first];
            QString wrong = shot.isNull() ? QStringLiteral("no shot")
                                          : LayoutScreen::Judge(shot, item->second,
                                                                LayoutScreen::AroundThePlace(shot.size()));
            if (since.elapsed() > 4000)
                wrong += QStringLiteral(" shot %1 ms into the record").arg(since.elapsed());
            if (!wrong.isEmpty()) {
                failures << item->first + QStringLiteral(": ") + wrong;
                // Kept for a look where ORV_TEST_SHOTS names a folder.
                if (const QString folder = qEnvironmentVariable("ORV_TEST_SHOTS"); !folder.isEmpty())
                    shot.save(QDir(folder).filePath(
                        QStringLiteral("wayland-%1-%2.png").arg(QLatin1String(GetParam())).arg(showings)));
            }
            // The record read, the rest of the file is what came during the wait: judged by their time.
            records.SkipToEnd();
            return judged.size() == colours.size();
        },
        Minute + Minute / 2);
    EXPECT_EQ(Compositor.state(), QProcess::Running) << "the kiosk ended during the run";
    for (const auto &[name, colour] : colours)
        EXPECT_GE(judged[name], 1) << name.toStdString() << " never judged";
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QStringLiteral("\n")).toStdString();

    Stop();
    EXPECT_EQ(Compositor.state(), QProcess::NotRunning) << "sway still up 30 s after the program's SIGTERM";
    QFile status(Root.filePath(QStringLiteral("status")));
    ASSERT_TRUE(status.open(QIODevice::ReadOnly)) << "the program's end was not seen";
    EXPECT_EQ(status.readAll().trimmed(), "0") << "the program's exit status";
    QFile log(Root.filePath(QStringLiteral("debug.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray diagnostic = log.readAll();
    EXPECT_TRUE(diagnostic.contains("Kiosk surface on output")) << "the program said where it showed";
    EXPECT_EQ(diagnostic.contains("through XWayland"), QByteArray(GetParam()) == "xcb")
        << "the program knew whether it ran through XWayland";
    EXPECT_TRUE(diagnostic.contains("Program stopping at")) << "a clean stop";
}

INSTANTIATE_TEST_SUITE_P(NativeAndXWayland, WaylandKiosk, ::testing::Values("wayland", "xcb"));

// The same kiosk with a playlist of a black clip and a picture: the screen watch reads the output
// through sway's screen copy, so it is available, finds the clip blank and the picture not.
class WaylandScreenWatch : public WaylandKiosk {
protected:
    void Serve() override
    {
        QProcess ffmpeg;
        ffmpeg.setProcessChannelMode(QProcess::ForwardedChannels);
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                      QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                      QStringLiteral("color=c=black:s=640x360:r=10:d=14"), QStringLiteral("-c:v"),
                      QStringLiteral("libx264"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                      Media.filePath(QStringLiteral("black.mp4"))});
        ASSERT_TRUE(ffmpeg.waitForFinished(2 * Minute) && ffmpeg.exitCode() == 0);
        LayoutScreen::Serve(Http.Server(), Http.Url("/"), QDir(Media.path()), [](const std::string &base) {
            return EndToEnd::Playlist({
                EndToEnd::Item({.MediaId = "black",
                                .Url = base + "media/black.mp4",
                                .Order = 1,
                                .Type = "video/mp4",
                                .Duration = 0}),
                EndToEnd::Item({.MediaId = "red", .Url = base + "media/red.png", .Order = 2, .Duration = 14}),
            });
        });
        Http.Start();
    }
};

TEST_P(WaylandScreenWatch, TheBlankAlarmFiresForABlackClipAndNotForAPicture)
{
    const auto read = [this](const QString &name) {
        QFile file(Root.filePath(name));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    const QRegularExpression blankClip(QStringLiteral("Screen blank \\(black\\) for 1[0-2] s while playing "
                                                      "video black\\.mp4 \\(playlist P1, media black\\)"));
    // The alarm, then the picture shown for 12 s after it: long enough for an alarm of its own.
    const QRegularExpression redStart(QStringLiteral("PLAYING,[^\\n]*,red\\.png,"));
    qint64 redSince = -1;
    QElapsedTimer clock;
    clock.start();
    const bool done = WaitUntil(
        [&] {
            if (Compositor.state() == QProcess::NotRunning)
                return true;
            if (redSince < 0) {
                const QString log = read(QStringLiteral("debug.log"));
                const qsizetype alarm = log.indexOf(blankClip);
                if (alarm >= 0 && log.indexOf(redStart, alarm) > alarm)
                    redSince = clock.elapsed();
            }
            return redSince >= 0 && clock.elapsed() - redSince >= 12000;
        },
        Minute);
    const QString metrics = read(QStringLiteral("metrics/orvanta_player.prom"));
    Stop();
    const QString log = read(QStringLiteral("debug.log"));
    EXPECT_TRUE(done) << "no alarm and then the picture for 12 s: " << log.toStdString();
    EXPECT_TRUE(log.contains(blankClip)) << log.right(3000).toStdString();
    EXPECT_FALSE(log.contains(QLatin1String(" red.png (playlist"))) << log.right(3000).toStdString();
    EXPECT_FALSE(log.contains(QLatin1String("Screen watch unavailable")));
    EXPECT_FALSE(log.contains(QLatin1String("Screen watch cannot read")));
    EXPECT_TRUE(metrics.contains(QRegularExpression(QStringLiteral("^orvanta_screen_watch_available 1$"),
                                                    QRegularExpression::MultilineOption)))
        << metrics.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Native, WaylandScreenWatch, ::testing::Values("wayland"));

} // namespace
