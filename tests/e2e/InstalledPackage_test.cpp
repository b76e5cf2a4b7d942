// The Debian package as a new user gets it: packed by CPack from this build and installed with the
// commands of the "Installing" section of the operator's manual (docs/operating.md), word for word,
// in a mount namespace whose /usr, /etc and /var are thrown away afterwards. The installed program is then
// started as the user service would start it (its ExecStart, a notification socket with a watchdog period,
// the account's home as working folder) for an account that is not root, against a loopback content server.
// It must run from /usr, play, upload, answer the watchdog, write valid metrics, and save its settings on
// SIGTERM in the account's ~/.config/orvanta-player, with no program in the home.
#include "config/TIniFile.h"
#include "support/LoopbackHttpServer.h"
#include "support/NotifySocket.h"
#include "support/PromParser.h"
#include "support/TestFiles.h"

#include "EndToEnd.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QProcess>

#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

#ifndef ORV_CPACK_CONFIG
#error                                                                                                       \
    "ORV_CPACK_COMMAND and ORV_CPACK_CONFIG must name CPack and this build's configuration of it, ORV_MANUAL the operator's manual"
#endif

namespace {

using EndToEnd::Minute;
using EndToEnd::WaitUntil;

QByteArray picture()
{
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(QColor(20, 160, 90));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Runs a tool to its end; its standard output, or a failure naming what went wrong.
::testing::AssertionResult run(const QString &program, const QStringList &arguments,
                               QByteArray *output = nullptr, int timeoutMs = 4 * Minute)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return ::testing::AssertionFailure()
               << program.toStdString() << ' ' << arguments.join(u' ').toStdString() << " failed:\n"
               << process.readAllStandardError().toStdString();
    if (output)
        *output = process.readAllStandardOutput();
    return ::testing::AssertionSuccess();
}

// The commands of the manual's "Installing" section, as an operator copies them: the indented lines,
// one command each.
struct TManualInstall {
    QString Install; // as root, in the folder of the package
    QString Enable;  // as the account
    QString Edit;    // the drop-in for the display initialisation's server
    QStringList DropIn;
};

TManualInstall ManualInstall()
{
    const QString text = QString::fromUtf8(readAll(QStringLiteral(ORV_MANUAL)));
    const qsizetype from = text.indexOf(QLatin1String("\n## Installing\n"));
    TManualInstall commands;
    if (from < 0)
        return commands;
    const QStringList lines =
        text.mid(from, text.indexOf(QLatin1String("\n## "), from + 1) - from).split(u'\n');
    for (const QString &line : lines) {
        if (!line.startsWith(QLatin1String("    ")))
            continue;
        const QString command = line.mid(4);
        if (command.startsWith(QLatin1String("apt install ")))
            commands.Install = command;
        else if (command.startsWith(QLatin1String("systemctl --user enable")))
            commands.Enable = command;
        else if (command.startsWith(QLatin1String("systemctl --user edit")))
            commands.Edit = command;
        else if (command.startsWith(u'[') || command.startsWith(QLatin1String("Environment=")))
            commands.DropIn.append(command);
    }
    return commands;
}

// Run in a mount namespace of its own: /usr, /etc and /var become overlays on a tmpfs, so the
// install lasts as long as the namespace. The manual's install command runs as written, then the
// unit's ExecStart as the account, in its home, in this very process (as systemd would start it).
// Arguments: the test's folder, the install command, the account's user and group ID.
constexpr const char *InstallAndStart = R"(set -e
root=$1
mkdir -p "$root/sandbox"
mount -t tmpfs -o mode=755 tmpfs "$root/sandbox"
for d in usr etc var; do
    mkdir "$root/sandbox/$d" "$root/sandbox/$d.work"
    mount -t overlay overlay -o "lowerdir=/$d,upperdir=$root/sandbox/$d,workdir=$root/sandbox/$d.work" "/$d"
done
# No network in here: apt takes the dependencies the machine has and leaves out the recommended
# packages it would have to fetch.
mount -t tmpfs tmpfs /var/lib/apt/lists
mkdir -p /etc/orvanta-player
cp "$root/seed.ini" /etc/orvanta-player/playerconfig.ini
cd "$root/packages"
eval "$2" </dev/null >"$root/apt.log" 2>&1
start=$(sed -n 's/^ExecStart=//p' /usr/lib/systemd/user/orvanta-player.service)
cd "$HOME"
exec setpriv --reuid="$3" --regid="$3" --clear-groups $start
)";

class InstalledPackage : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Root.isValid());
        const std::string base = Http.Url("/");
        auto &s = Http.Server();
        s.Get("/displayInit.php", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("<html><body><script>moveVideo(0,0,640,480);</script></body></html>",
                            "text/html");
        });
        s.Get("/getPlaylistFlatJson.php", [base](const httplib::Request &, httplib::Response &res) {
            res.set_content(EndToEnd::OnePicturePlaylist("P7", "M7", base + "media/install.png"),
                            "application/json");
        });
        s.Get("/media/install.png", [this](const httplib::Request &, httplib::Response &res) {
            res.set_content(Picture.toStdString(), "image/png");
        });
        s.Post("/postevents.php", [this](const httplib::Request &req, httplib::Response &res) {
            std::lock_guard lock(UploadsMutex);
            Uploads.append(QString::fromStdString(req.get_file_value("log").content));
            res.set_content("OK", "text/plain");
        });
        Http.Start();
    }

    void TearDown() override
    {
        EndToEnd::Stop(Player);
        Http.Stop();
    }

    QString Path(const QString &relative) const { return Root.filePath(relative); }

    bool PlayingUploaded()
    {
        std::lock_guard lock(UploadsMutex);
        for (const QString &upload : Uploads)
            if (upload.contains(QLatin1String("PLAYING,")) && upload.contains(QLatin1String(",install.png,")))
                return true;
        return false;
    }

    PromParser::TExposition Metrics() const
    {
        return PromParser::Parse(
            QString::fromUtf8(readAll(Path(QStringLiteral("metrics/orvanta_player.prom")))));
    }

    static double Value(const PromParser::TExposition &metrics, const QString &name)
    {
        const auto found = metrics.Find(name);
        return found.size() == 1 ? found[0].Value : -1;
    }

    // The display's account: nobody, which every Debian system has.
    static constexpr uint Account = 65534;
    QTemporaryDir Root;
    const QByteArray Picture = picture();
    LoopbackHttpServer Http;
    std::mutex UploadsMutex;
    QStringList Uploads;
    QProcess Player;
};

TEST_F(InstalledPackage, ManualCommandsInstallAPlayerThatRunsFromUsrWithItsSettingsInTheHome)
{
    if (!run(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("true")}, nullptr, 10000))
        GTEST_SKIP() << "unshare -m is not available (needs root and mount namespaces): the install "
                        "commands cannot run in a throw-away /usr";
    const TManualInstall manual = ManualInstall();
    ASSERT_TRUE(manual.Install.startsWith(QLatin1String("apt install ./"))) << qPrintable(manual.Install);
    ASSERT_EQ(manual.Enable, QStringLiteral("systemctl --user enable --now orvanta-player"));
    ASSERT_EQ(manual.Edit, QStringLiteral("systemctl --user edit orvanta-player"));
    ASSERT_EQ(manual.DropIn.value(0), QStringLiteral("[Service]"));
    const QString environment = manual.DropIn.value(1).section(u'=', 1, 1);
    ASSERT_TRUE(manual.DropIn.value(1).startsWith(QLatin1String("Environment=")))
        << qPrintable(manual.DropIn.join(u'\n'));
    EXPECT_EQ(environment, QStringLiteral("ORV_CONTENT_SERVER_URL"));

    // Both packages, their dependencies computed from the libraries the programs link.
    ASSERT_TRUE(run(QStringLiteral(ORV_CPACK_COMMAND),
                    {QStringLiteral("--config"), QStringLiteral(ORV_CPACK_CONFIG), QStringLiteral("-G"),
                     QStringLiteral("DEB"), QStringLiteral("-B"), Path(QStringLiteral("packages"))}));
    const QStringList debs =
        QDir(Path(QStringLiteral("packages"))).entryList({QStringLiteral("*.deb")}, QDir::Files);
    ASSERT_EQ(debs.size(), 2) << qPrintable(debs.join(u' '));
    const QString debName = debs.filter(QStringLiteral("orvanta-player_")).value(0);
    const QString deb = Path(QStringLiteral("packages/") + debName);
    EXPECT_EQ(manual.Install, QStringLiteral("apt install ./") + debName)
        << "the manual names the package built";
    EXPECT_EQ(debs.filter(QStringLiteral("orvanta-demo-server_")).size(), 1);
    QByteArray depends;
    ASSERT_TRUE(
        run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb, QStringLiteral("Depends")}, &depends));
    for (const char *needed : {"libqt6core6", "libqt6webenginewidgets6", "libcurl4", "libsystemd0", "libc6",
                               "qt6-qpa-plugins", "libqt6webenginecore6-bin"})
        EXPECT_TRUE(depends.contains(needed)) << needed << " missing from: " << depends.constData();

    // What the package holds, unpacked aside: the unit that the manual's systemctl commands name.
    const QString unpacked = Path(QStringLiteral("unpacked"));
    ASSERT_TRUE(run(QStringLiteral("dpkg"), {QStringLiteral("-x"), deb, unpacked}));
    const QString unit =
        QString::fromUtf8(readAll(unpacked + QStringLiteral("/usr/lib/systemd/user/orvanta-player.service")));
    for (const char *line : {"Type=notify", "WatchdogSec=", "Restart=on-failure", "KillSignal=SIGTERM",
                             "ExecStart=/usr/bin/orvanta-player\n", "WantedBy=graphical-session.target"})
        EXPECT_TRUE(unit.contains(QLatin1String(line))) << line;
    EXPECT_TRUE(
        QFileInfo::exists(unpacked + QStringLiteral("/usr/share/applications/orvanta-player.desktop")));
    EXPECT_FALSE(QFileInfo::exists(unpacked + QStringLiteral("/usr/lib/orvanta-player")))
        << "no second program";

    // A fleet's settings, as an installer leaves them for every account.
    writeFile(Path(QStringLiteral("seed.ini")),
              QStringLiteral("[Server]\nAPIBaseUrl=%1\nSendEventFrequency=3000\nPlaylistPollFrequency=3000\n"
                             "[Debug]\nDoFileLog=1\nLogFileName=debug.log\n[Monitoring]\nMetricsFolder=%2\n")
                  .arg(QString::fromStdString(Http.Url("/")), Path(QStringLiteral("metrics")))
                  .toUtf8());

    // The account: not root, a home of its own, the display and the service manager's socket.
    const QString home = Path(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkpath(home) && QDir().mkpath(Path(QStringLiteral("metrics"))));
    NotifySocket manager(Path(QStringLiteral("notify")));
    ASSERT_TRUE(manager.Bound());
    ASSERT_EQ(::chmod(QFile::encodeName(Root.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(manager.Path().constData(), 0666), 0);
    QProcessEnvironment env = EndToEnd::ProgramEnvironment();
    if (env.contains(QStringLiteral("XAUTHORITY"))) {
        ASSERT_TRUE(
            QFile::copy(env.value(QStringLiteral("XAUTHORITY")), home + QStringLiteral("/.Xauthority")));
        env.insert(QStringLiteral("XAUTHORITY"), home + QStringLiteral("/.Xauthority"));
    }
    for (const QString &path :
         {home, home + QStringLiteral("/.Xauthority"), Path(QStringLiteral("metrics"))}) {
        if (QFileInfo::exists(path)) {
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), Account, Account), 0) << qPrintable(path);
        }
    }
    for (const char *name :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR", "ORV_SETTINGS_SEED"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("HOME"), home);
    // The drop-in's variable, naming this test's server.
    env.insert(environment, QString::fromStdString(Http.Url("")));
    env.insert(QStringLiteral("NOTIFY_SOCKET"), QString::fromLocal8Bit(manager.Path()));
    env.insert(QStringLiteral("WATCHDOG_USEC"), QStringLiteral("4000000"));
    Player.setProcessEnvironment(env);
    Player.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    Player.start(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
                                             QString::fromLatin1(InstallAndStart), QStringLiteral("sh"),
                                             Root.path(), manual.Install, QString::number(Account)});
    ASSERT_TRUE(Player.waitForStarted());

    ASSERT_TRUE(
        WaitUntil([&] { return PlayingUploaded() || Player.state() == QProcess::NotRunning; }, 4 * Minute));
    ASSERT_TRUE(PlayingUploaded()) << "no PLAYING record uploaded; apt said:\n"
                                   << readAll(Path(QStringLiteral("apt.log"))).constData();
    // The process the service manager watches is the installed program itself, run by the account.
    const QString proc = QStringLiteral("/proc/%1/").arg(Player.processId());
    EXPECT_EQ(QFileInfo(proc + QStringLiteral("exe")).symLinkTarget(),
              QStringLiteral("/usr/bin/orvanta-player"));
    EXPECT_TRUE(readAll(proc + QStringLiteral("status"))
                    .contains(QByteArray("\nUid:\t") + QByteArray::number(Account)));

    QStringList notified;
    ASSERT_TRUE(WaitUntil(
        [&] {
            notified += manager.Take();
            return notified.contains(QStringLiteral("WATCHDOG=1"));
        },
        Minute));
    EXPECT_EQ(notified.value(0), QStringLiteral("READY=1\nSTATUS=Playing"));
    // The metrics are rewritten at every upload answer; wait for one after the first accepted upload.
    ASSERT_TRUE(WaitUntil(
        [&] { return Value(Metrics(), QStringLiteral("orvanta_last_upload_timestamp_seconds")) > 0; },
        Minute));

    // The service manager's stop: the signal reaches the player itself.
    Player.terminate();
    ASSERT_TRUE(Player.waitForFinished(30000));
    EXPECT_EQ(Player.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(Player.exitCode(), 0);
    notified += manager.Take();
    EXPECT_EQ(notified.last(), QStringLiteral("STOPPING=1"));

    // The settings in ~/.config/orvanta-player, started from the fleet's and saved in full; the
    // relative log file in the service's working folder, the home; no program anywhere in the home.
    const QString folder = home + QStringLiteral("/.config/orvanta-player");
    const TIniFile ini(folder + QStringLiteral("/playerconfig.ini"));
    for (const char *key :
         {"Server/ProxyServer", "Player/Left", "Player/ID", "Debug/MaxLogs", "Monitoring/MetricsFolder"}) {
        const QString name = QString::fromLatin1(key);
        EXPECT_TRUE(ini.ValueExists(name.section(u'/', 0, 0), name.section(u'/', 1))) << key;
    }
    EXPECT_EQ(ini.ReadString(QStringLiteral("Monitoring"), QStringLiteral("MetricsFolder"), QString()),
              Path(QStringLiteral("metrics")));
    EXPECT_EQ(QFileInfo(folder + QStringLiteral("/playerconfig.ini")).ownerId(), Account);
    const QByteArray log = readAll(home + QStringLiteral("/debug.log"));
    EXPECT_TRUE(log.contains("Settings started from /etc/orvanta-player/playerconfig.ini"))
        << log.constData();
    EXPECT_TRUE(log.contains("Program stopping at "));
    EXPECT_FALSE(QFileInfo::exists(home + QStringLiteral("/.local/share/orvanta-player")));
    for (QDirIterator it(home, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString file = it.next();
        QFile f(file);
        EXPECT_FALSE(f.open(QIODevice::ReadOnly) && f.read(4) == "\x7f"
                                                                 "ELF")
            << qPrintable(file);
    }

    const PromParser::TExposition metrics = Metrics();
    EXPECT_TRUE(metrics.Errors.isEmpty()) << qPrintable(metrics.Errors.join(u'\n'));
    const double now = double(QDateTime::currentSecsSinceEpoch());
    EXPECT_EQ(Value(metrics, QStringLiteral("orvanta_catalogue_items")), 1);
    EXPECT_EQ(Value(metrics, QStringLiteral("orvanta_downloads_pending")), 0);
    EXPECT_NEAR(Value(metrics, QStringLiteral("orvanta_last_playlist_poll_timestamp_seconds")), now, 3 * 60);
    EXPECT_NEAR(Value(metrics, QStringLiteral("orvanta_last_upload_timestamp_seconds")), now, 3 * 60);
    EXPECT_GE(Value(metrics, QStringLiteral("orvanta_uptime_seconds")), 0);
    EXPECT_EQ(Value(metrics, QStringLiteral("orvanta_player_advancing")), 1);
    EXPECT_EQ(Value(metrics, QStringLiteral("orvanta_player_stalls_total")), 0);
    const auto playing = metrics.Find(QStringLiteral("orvanta_now_playing_info"));
    ASSERT_EQ(playing.size(), 1);
    EXPECT_EQ(playing[0].Labels.value(QStringLiteral("file")), QStringLiteral("install.png"));
    EXPECT_EQ(playing[0].Labels.value(QStringLiteral("playlist_id")), QStringLiteral("P7"));
    EXPECT_EQ(
        metrics.Find(QStringLiteral("orvanta_build_info")).value(0).Labels.value(QStringLiteral("version")),
        QStringLiteral("1.0.0"));
    EXPECT_EQ(metrics.Find(QStringLiteral("orvanta_errors_total")).size(), 5);
}

} // namespace
