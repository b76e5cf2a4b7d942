// The Debian package as an installer gets it: packed by CPack from this build, unpacked into a
// scratch root with dpkg -x, and started through its launcher as a service manager would start
// it (a notification socket with a watchdog period), against a loopback content server. It must
// play, upload, answer the watchdog, write valid metrics, and save its settings on SIGTERM in
// the account's own program folder.
#include "config/TIniFile.h"
#include "support/LoopbackHttpServer.h"
#include "support/NotifySocket.h"
#include "support/PromParser.h"
#include "support/TestFiles.h"

#include "EndToEnd.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QProcess>

#include <mutex>

#ifndef ORV_CPACK_CONFIG
#error "ORV_CPACK_COMMAND and ORV_CPACK_CONFIG must name CPack and this build's configuration of it"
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
            res.set_content(EndToEnd::OnePicturePlaylist("P7", "M7", base + "media/install.png"), "application/json");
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

    QTemporaryDir Root;
    const QByteArray Picture = picture();
    LoopbackHttpServer Http;
    std::mutex UploadsMutex;
    QStringList Uploads;
    QProcess Player;
};

TEST_F(InstalledPackage, InstalledPlayerPlaysReportsAndSavesItsSettings)
{
    // Both packages, their dependencies computed from the libraries the programs link.
    ASSERT_TRUE(run(QStringLiteral(ORV_CPACK_COMMAND),
                    {QStringLiteral("--config"), QStringLiteral(ORV_CPACK_CONFIG), QStringLiteral("-G"),
                     QStringLiteral("DEB"), QStringLiteral("-B"), Path(QStringLiteral("packages"))}));
    const QStringList debs =
        QDir(Path(QStringLiteral("packages"))).entryList({QStringLiteral("*.deb")}, QDir::Files);
    ASSERT_EQ(debs.size(), 2) << qPrintable(debs.join(u' '));
    const QString deb =
        Path(QStringLiteral("packages/") + debs.filter(QStringLiteral("orvanta-player_")).value(0));
    EXPECT_EQ(debs.filter(QStringLiteral("orvanta-demo-server_")).size(), 1);
    QByteArray depends;
    ASSERT_TRUE(
        run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb, QStringLiteral("Depends")}, &depends));
    for (const char *needed : {"libqt6core6", "libqt6webenginewidgets6", "libcurl4", "libsystemd0", "libc6",
                               "qt6-qpa-plugins", "libqt6webenginecore6-bin"})
        EXPECT_TRUE(depends.contains(needed)) << needed << " missing from: " << depends.constData();

    const QString root = Path(QStringLiteral("root"));
    ASSERT_TRUE(run(QStringLiteral("dpkg"), {QStringLiteral("-x"), deb, root}));
    const QString unit =
        QString::fromUtf8(readAll(root + QStringLiteral("/usr/lib/systemd/user/orvanta-player.service")));
    for (const char *line : {"Type=notify", "WatchdogSec=", "Restart=on-failure", "KillSignal=SIGTERM",
                             "ExecStart=/usr/bin/orvanta-player", "WantedBy=graphical-session.target"})
        EXPECT_TRUE(unit.contains(QLatin1String(line))) << line;
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/usr/share/applications/orvanta-player.desktop")));

    // The account's settings, as an installer's script would leave them before the first start.
    const QString folder = Path(QStringLiteral("xdg/orvanta-player"));
    ASSERT_TRUE(QDir().mkpath(folder));
    writeFile(folder + QStringLiteral("/playerconfig.ini"),
              QStringLiteral("[Server]\nAPIBaseUrl=%1\nSendEventFrequency=3000\nPlaylistPollFrequency=3000\n"
                             "[Debug]\nDoFileLog=1\nLogFileName=debug.log\n[Monitoring]\nMetricsFolder=%2\n")
                  .arg(QString::fromStdString(Http.Url("/")), Path(QStringLiteral("metrics")))
                  .toUtf8());

    ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("home"))));
    NotifySocket manager(Path(QStringLiteral("notify")));
    ASSERT_TRUE(manager.Bound());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), Path(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), Path(QStringLiteral("xdg")));
    env.insert(QStringLiteral("ORV_CONTENT_SERVER_URL"), QString::fromStdString(Http.Url("")));
    env.insert(QStringLiteral("NOTIFY_SOCKET"), QString::fromLocal8Bit(manager.Path()));
    env.insert(QStringLiteral("WATCHDOG_USEC"), QStringLiteral("4000000"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    Player.setProcessEnvironment(env);
    Player.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    Player.setWorkingDirectory(Root.path());
    Player.start(root + QStringLiteral("/usr/bin/orvanta-player"), {});
    ASSERT_TRUE(Player.waitForStarted());

    ASSERT_TRUE(WaitUntil([&] { return PlayingUploaded(); }, 2 * Minute)) << "no PLAYING record uploaded";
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

    // The service manager's stop: the launcher gave its process to the player, so the signal is
    // the player's own.
    Player.terminate();
    ASSERT_TRUE(Player.waitForFinished(30000));
    EXPECT_EQ(Player.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(Player.exitCode(), 0);
    notified += manager.Take();
    EXPECT_EQ(notified.last(), QStringLiteral("STOPPING=1"));

    // The account's copy of the program, beside its saved settings and its relative log file.
    const QFileInfo program(folder + QStringLiteral("/orvanta-player"));
    EXPECT_TRUE(program.isFile() && !program.isSymLink() && program.isExecutable());
    EXPECT_EQ(readAll(program.filePath()),
              readAll(root + QStringLiteral("/usr/lib/orvanta-player/orvanta-player")));
    const TIniFile ini(folder + QStringLiteral("/playerconfig.ini"));
    for (const char *key :
         {"Server/ProxyServer", "Player/Left", "Player/ID", "Debug/MaxLogs", "Monitoring/MetricsFolder"}) {
        const QString name = QString::fromLatin1(key);
        EXPECT_TRUE(ini.ValueExists(name.section(u'/', 0, 0), name.section(u'/', 1))) << key;
    }
    EXPECT_EQ(ini.ReadString(QStringLiteral("Monitoring"), QStringLiteral("MetricsFolder"), QString()),
              Path(QStringLiteral("metrics")));
    EXPECT_TRUE(readAll(folder + QStringLiteral("/debug.log")).contains("Program stopping at "));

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
