// The whole client as a Wayland kiosk runs it: under a wlroots compositor (sway) on its headless
// backend, as an account that is not root, once on native Wayland and once through the
// compositor's XWayland (QT_QPA_PLATFORM=xcb, as a user who forces it would). A playlist of a red
// picture, a green page, a blue clip and a yellow picture over a violet layout page; every showing
// is judged from a grim shot of the output (the compositor's screen copy) between 2 and 4 s into
// its PLAYING record, at the centre and near the corners of the layout's rectangle, with the layout
// page around it. sway is told to make every window full screen, the newest on top, as cage does,
// so a controller or any other window of the operator's on the public screen covers all of it.
// Then a SIGTERM must stop the program cleanly. Further down: the screen watch on sway, a change of
// the output's mode mid-run, and weston's kiosk shell, which offers no screen copy.
//
// Not cage: cage 0.1.4 (Debian 12's) puts a full-screen client's buffer on its output directly
// (direct scan-out, which its headless output always accepts) and, while a screen copy is asked
// for, composites instead without marking its own buffer out of date, so every copy (grim's, and
// the program's screen watch) shows the last frame cage composited itself, the program's first.
// The program's frames and frame callbacks flow all the while; only the copy is stale.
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
        if (QStandardPaths::findExecutable(CompositorProgram()).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("grim")).isEmpty())
            GTEST_SKIP() << CompositorProgram().toStdString()
                         << " and grim are not installed (scripts/bootstrap installs them)";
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

    // The compositor: its program, its arguments (after writing what it reads) to run `script` on
    // its headless backend, and the script's last line, which ends it. sway here, told to make
    // every window full screen, the newest on top, as cage does.
    virtual QString CompositorProgram() const { return QStringLiteral("sway"); }
    virtual QString CompositorExit() const { return QStringLiteral("swaymsg exit\n"); }
    virtual QStringList CompositorArguments(const QString &script)
    {
        Write(QStringLiteral("sway.conf"),
              QStringLiteral("default_border none\ndefault_floating_border none\n"
                             "for_window [title=\".*\"] fullscreen enable\n"
                             "for_window [app_id=\".*\"] fullscreen enable\n"
                             "for_window [class=\".*\"] fullscreen enable\n"
                             "exec '%1'\n")
                  .arg(script));
        return {QStringLiteral("-c"), Root.filePath(QStringLiteral("sway.conf"))};
    }

    // A copy of the program beside its settings, all of it the kiosk account's, and the
    // compositor on its headless backend running it through a script that notes the program's id
    // and exit status.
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
        // bash, not dash: weston starts the script with SIGCHLD blocked, and dash's wait then
        // never returns.
        Write(QStringLiteral("kiosk.sh"),
              QStringLiteral("#!/bin/bash\ncd '%1' || exit 1\n./orvanta-player &\necho $! > '%2'\nwait $!\n"
                             "echo $? > '%3'\n%4")
                  .arg(Root.filePath(QStringLiteral("player")), Root.filePath(QStringLiteral("pid")),
                       Root.filePath(QStringLiteral("status")), CompositorExit()));
        QFile::setPermissions(Root.filePath(QStringLiteral("kiosk.sh")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QStringList compositor = CompositorArguments(Root.filePath(QStringLiteral("kiosk.sh")));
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
            CompositorProgram(),
        };
        arguments += compositor;
        if (AsRoot)
            arguments =
                QStringList{QStringLiteral("-u"), KioskAccount, QStringLiteral("--"), QStringLiteral("env")} +
                arguments;
        Compositor.setProcessEnvironment(env);
        Compositor.setStandardOutputFile(Root.filePath(QStringLiteral("compositor.log")));
        Compositor.setStandardErrorFile(Root.filePath(QStringLiteral("compositor.log")), QIODevice::Append);
        Compositor.start(AsRoot ? QStringLiteral("runuser") : QStringLiteral("env"), arguments);
        ASSERT_TRUE(Compositor.waitForStarted());
        ASSERT_TRUE(
            WaitUntil([&] { return !Socket().isEmpty() || Compositor.state() == QProcess::NotRunning; },
                      Minute) &&
            !Socket().isEmpty())
            << CompositorProgram().toStdString() << " made no Wayland socket";
    }

    void Write(const QString &name, const QString &text)
    {
        QFile file(Root.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0) << name.toStdString();
    }

    // The path of the compositor's Wayland socket, or empty while there is none.
    QString Socket() const
    {
        const QStringList sockets = QDir(Root.filePath(QStringLiteral("run")))
                                        .entryList({QStringLiteral("wayland-?")}, QDir::System | QDir::Files);
        return sockets.isEmpty() ? QString() : Root.filePath(QStringLiteral("run/")) + sockets.first();
    }

    // swaymsg with `arguments` on this sway's socket; false when it fails.
    bool Sway(const QStringList &arguments) const
    {
        const QStringList sockets =
            QDir(Root.filePath(QStringLiteral("run")))
                .entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System | QDir::Files);
        return !sockets.isEmpty() &&
               RunTool(QStringLiteral("swaymsg"),
                       QStringList{QStringLiteral("-s"),
                                   Root.filePath(QStringLiteral("run/")) + sockets.first()} +
                           arguments)
                   .has_value();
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

    // The program's id, as the script in the compositor noted it; 0 before.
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

// The output's mode changes mid-run (a panel swapped for another, a resolution set by hand): the
// kiosk surface follows it, every later showing judged on a shot of the new size with the content
// at the layout's place scaled to it, and the screen watch grabs the new size: the blank alarm
// fires for a black clip shown after the change and for nothing else.
class WaylandModeChange : public WaylandKiosk {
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
                EndToEnd::Item({.MediaId = "red", .Url = base + "media/red.png", .Order = 1, .Duration = 6}),
                EndToEnd::Item({.MediaId = "green",
                                .Url = base + "pages/green.html",
                                .Order = 2,
                                .Type = "text/html",
                                .Duration = 5}),
                EndToEnd::Item({.MediaId = "black",
                                .Url = base + "media/black.mp4",
                                .Order = 3,
                                .Type = "video/mp4",
                                .Duration = 0}),
                EndToEnd::Item(
                    {.MediaId = "yellow", .Url = base + "media/yellow.png", .Order = 4, .Duration = 4}),
            });
        });
        Http.Start();
    }
};

TEST_P(WaylandModeChange, TheSurfaceAndTheScreenWatchFollowTheOutputsNewMode)
{
    const std::map<QString, QColor> colours{{QStringLiteral("red.png"), Red},
                                            {QStringLiteral("green.html"), Green},
                                            {QStringLiteral("black.mp4"), QColor(Qt::black)},
                                            {QStringLiteral("yellow.png"), Yellow}};
    LayoutScreen::TPlayingRecords records(Root.filePath(QStringLiteral("xdg/Orvanta/playerevent.log")));
    std::optional<std::pair<QString, QColor>> first;
    ASSERT_TRUE(WaitUntil([&] { return (first = records.Next(colours)).has_value(); }, Minute))
        << "nothing played";
    QElapsedTimer since;
    since.start();
    const QImage before = Shot();
    ASSERT_FALSE(before.isNull());
    const QSize mode = before.width() == 1280 ? QSize(1600, 900) : QSize(1280, 720);
    ASSERT_TRUE(Sway({QStringLiteral("output"), QStringLiteral("HEADLESS-1"), QStringLiteral("mode"),
                      QStringLiteral("%1x%2").arg(mode.width()).arg(mode.height())}))
        << "sway refused the mode";
    // The showing under way follows the change too, not only those that start after it.
    QThread::msleep(1500);
    const QImage changed = Shot();
    ASSERT_EQ(changed.size(), mode);
    ASSERT_LT(since.elapsed(), 5000) << "the shot came too late for the showing under way";
    const QString underWay = LayoutScreen::Judge(changed, first->second, LayoutScreen::AroundThePlace(mode));
    EXPECT_TRUE(underWay.isEmpty()) << first->first.toStdString()
                                    << ", under way at the change: " << underWay.toStdString();
    records.SkipToEnd();

    QStringList failures;
    std::map<QString, int> judged;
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
            ++judged[item->first];
            QString wrong = shot.isNull() ? QStringLiteral("no shot")
                            : shot.size() != mode
                                ? QStringLiteral("a shot of %1x%2").arg(shot.width()).arg(shot.height())
                                : LayoutScreen::Judge(shot, item->second, LayoutScreen::AroundThePlace(mode));
            if (since.elapsed() > 4000)
                wrong += QStringLiteral(" shot %1 ms into the record").arg(since.elapsed());
            if (!wrong.isEmpty())
                failures << item->first + QStringLiteral(": ") + wrong;
            records.SkipToEnd();
            return judged.size() == colours.size();
        },
        Minute + Minute / 2);
    EXPECT_EQ(Compositor.state(), QProcess::Running) << "the kiosk ended during the run";
    for (const auto &[name, colour] : colours)
        EXPECT_GE(judged[name], 1) << name.toStdString() << " never judged after the change";
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QStringLiteral("\n")).toStdString();

    Stop();
    QFile file(Root.filePath(QStringLiteral("debug.log")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(
        log.contains(QRegularExpression(QStringLiteral("Screen blank \\(black\\) for 1[0-2] s while playing "
                                                       "video black\\.mp4 \\(playlist P1, media black\\)"))))
        << log.right(3000).toStdString();
    for (const char *item : {" red.png (playlist", " yellow.png (playlist", " green.html (playlist"})
        EXPECT_FALSE(log.contains(QLatin1String(item))) << "a false alarm: " << log.right(3000).toStdString();
    EXPECT_FALSE(log.contains(QLatin1String("Screen watch cannot read")));
    EXPECT_TRUE(log.contains(QLatin1String("Program stopping at"))) << "a clean stop";
}

INSTANTIATE_TEST_SUITE_P(Native, WaylandModeChange, ::testing::Values("wayland"));

// A compositor without the wlroots screen copy: weston's kiosk shell on its headless backend. The
// watch says once that it is unavailable and the metric says 0; a black clip longer than the
// alarm's threshold raises no alarm; the playlist plays on round after round and a SIGTERM stops
// the program cleanly. The content is not judged here: weston 10's headless output, with its
// kiosk shell, shows nothing of any client (its screenshooter reads black even for
// weston-simple-shm) and sends no frame callback after a client's first frame.
class WestonKiosk : public WaylandScreenWatch {
protected:
    QString CompositorProgram() const override { return QStringLiteral("weston"); }
    QString CompositorExit() const override { return {}; } // weston ends with the script (watch=true)
    QStringList CompositorArguments(const QString &script) override
    {
        Write(QStringLiteral("weston.ini"),
              QStringLiteral("[autolaunch]\npath=%1\nwatch=true\n").arg(script));
        return {QStringLiteral("--backend=headless-backend.so"),
                QStringLiteral("--shell=kiosk-shell.so"),
                QStringLiteral("--use-pixman"),
                QStringLiteral("--width=1920"),
                QStringLiteral("--height=1080"),
                QStringLiteral("--config=") + Root.filePath(QStringLiteral("weston.ini"))};
    }
};

TEST_P(WestonKiosk, TheWatchIsUnavailableWithoutAFalseAlarmAndPlayGoesOn)
{
    const std::map<QString, QColor> items{{QStringLiteral("black.mp4"), QColor(Qt::black)},
                                          {QStringLiteral("red.png"), Red}};
    LayoutScreen::TPlayingRecords records(Root.filePath(QStringLiteral("xdg/Orvanta/playerevent.log")));
    // The clip, the picture and the clip again: a whole round and the start of the next.
    int showings = 0;
    WaitUntil(
        [&] {
            while (records.Next(items))
                ++showings;
            return showings >= 3 || Compositor.state() == QProcess::NotRunning;
        },
        Minute + Minute / 2);
    const auto read = [this](const QString &name) {
        QFile file(Root.filePath(name));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    const QString metrics = read(QStringLiteral("metrics/orvanta_player.prom"));
    EXPECT_GE(showings, 3) << "showings seen";
    EXPECT_EQ(Compositor.state(), QProcess::Running)
        << "the kiosk ended during the run: "
        << read(QStringLiteral("compositor.log")).right(2000).toStdString();

    Stop();
    EXPECT_EQ(Compositor.state(), QProcess::NotRunning) << "weston still up 30 s after the program's SIGTERM";
    EXPECT_EQ(read(QStringLiteral("status")).trimmed(), QStringLiteral("0")) << "the program's exit status";
    const QString log = read(QStringLiteral("debug.log"));
    EXPECT_TRUE(log.contains(QLatin1String("Kiosk surface on output"))) << log.right(3000).toStdString();
    EXPECT_EQ(log.count(QLatin1String(
                  "Screen watch unavailable: this Wayland session lets the player read no screen")),
              1);
    EXPECT_FALSE(log.contains(QLatin1String("Screen blank"))) << log.right(3000).toStdString();
    EXPECT_FALSE(log.contains(QLatin1String("Screen frozen"))) << log.right(3000).toStdString();
    EXPECT_TRUE(metrics.contains(QRegularExpression(QStringLiteral("^orvanta_screen_watch_available 0$"),
                                                    QRegularExpression::MultilineOption)))
        << metrics.toStdString();
    EXPECT_FALSE(metrics.contains(QLatin1String("orvanta_screen_blank_seconds_total")))
        << metrics.toStdString();
    EXPECT_TRUE(log.contains(QLatin1String("Program stopping at"))) << "a clean stop";
}

INSTANTIATE_TEST_SUITE_P(Native, WestonKiosk, ::testing::Values("wayland"));

} // namespace
