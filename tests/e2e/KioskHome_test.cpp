// A kiosk's hardened home: the program, run from a folder it cannot write (as an installed program
// is), against the bundled demo content server, with the home folder mounted noexec, read-only or
// full in a mount namespace of its own. Each time it must start, show the demo on the screen and
// write PLAYING records, find its settings (moved from where earlier packages kept them, or the
// fleet's seed file, read where they lie when they cannot be copied), say in its diagnostic log
// what it did with them, and end normally on SIGTERM.
#include "EndToEnd.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

namespace {

using EndToEnd::Minute;
using EndToEnd::WaitUntil;

bool isDemoColour(QRgb pixel)
{
    static const QList<QColor> colours{{211, 47, 47}, {21, 101, 192}, {249, 168, 37}, {46, 125, 50}};
    for (const QColor &c : colours)
        if (EndToEnd::Near(pixel, c, 16))
            return true;
    return false;
}

// Arguments: the test's folder and the kind of home. The program's folder becomes read-only for
// root too; the home is remounted, or replaced by a tmpfs that is filled to the last byte.
constexpr const char *MountAndStart = R"(set -e
root=$1
mount --bind "$root/program" "$root/program"
mount -o remount,bind,ro "$root/program"
case "$2" in
noexec|ro)
    mount --bind "$HOME" "$HOME"
    mount -o "remount,bind,$2" "$HOME" ;;
full)
    mount -t tmpfs -o size=256k tmpfs "$HOME"
    cat /dev/zero >"$HOME/filler" 2>/dev/null || true ;;
esac
cd "$HOME"
exec "$root/program/orvanta-player"
)";

struct THome {
    const char *Kind;
    // Where the settings start from: the earlier packages' file in the home, or the seed file.
    bool Earlier;
    // Whether the media, the event log and the state live in the home (a writable one only).
    bool DataInHome;
    // Parts of the diagnostic log's lines about the settings, with <earlier>, <seed> and <config>
    // for the three files and <folder> for the settings folder.
    QStringList Notes;
};

class KioskHome : public ::testing::TestWithParam<THome> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Root.isValid());
        if (QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("true")}) != 0)
            GTEST_SKIP() << "unshare -m is not available (needs root and mount namespaces): no hardened home "
                            "can be mounted";
        ServerUrl = EndToEnd::StartDemoServer(Server, Path("server"));
        ASSERT_FALSE(ServerUrl.isEmpty()) << "the demo content server did not start";
    }

    void TearDown() override
    {
        EndToEnd::Stop(Player);
        EndToEnd::Stop(Server);
    }

    QString Path(const char *relative) const { return Root.filePath(QString::fromLatin1(relative)); }

    QImage GrabScreen() const
    {
        const QString path = Path("screen.png");
        QProcess::execute(QStringLiteral("import"),
                          {QStringLiteral("-window"), QStringLiteral("root"), path});
        return QImage(path);
    }

    QTemporaryDir Root;
    QProcess Server;
    QProcess Player;
    QString ServerUrl;
};

TEST_P(KioskHome, StartsPlaysAndSaysWhereItsSettingsAre)
{
    const THome &home = GetParam();
    // Where earlier packages kept the settings: in XDG_DATA_HOME (the home's own, or elsewhere).
    const QString earlier = home.DataInHome ? Path("home/.local/share/orvanta-player/playerconfig.ini")
                                            : Path("data/orvanta-player/playerconfig.ini");
    const QString seed = Path("seed.ini");
    const QString config = Path("home/.config/orvanta-player/playerconfig.ini");
    ASSERT_TRUE(QDir().mkpath(Path("program")) && QDir().mkpath(QFileInfo(earlier).path()) &&
                QDir().mkpath(Path("home")) && QDir().mkpath(Path("log")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ORV_PLAYER_BINARY), Path("program/orvanta-player")));
    writeFile(home.Earlier ? earlier : seed,
              QStringLiteral("[Server]\r\nAPIBaseUrl=%1/\r\n[Debug]\r\nDoFileLog=1\r\nLogFileName=%2\r\n")
                  .arg(ServerUrl, Path("log/debug.log"))
                  .toUtf8());

    QProcessEnvironment env = EndToEnd::ProgramEnvironment();
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("HOME"), Path("home"));
    env.insert(QStringLiteral("ORV_CONTENT_SERVER_URL"), ServerUrl);
    env.insert(QStringLiteral("ORV_SETTINGS_SEED"), seed);
    if (!home.DataInHome) {
        env.insert(QStringLiteral("XDG_DATA_HOME"), Path("data"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), Path("state"));
    }
    Player.setProcessEnvironment(env);
    Player.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    Player.start(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
                                             QString::fromLatin1(MountAndStart), QStringLiteral("sh"),
                                             Root.path(), QString::fromLatin1(home.Kind)});
    ASSERT_TRUE(Player.waitForStarted());

    // The demo's layout puts the player at 160,120 1600x900 on this 1920x1080 screen.
    const bool shown = WaitUntil(
        [&] {
            if (Player.state() == QProcess::NotRunning)
                return true;
            const QImage screen = GrabScreen();
            return !screen.isNull() && isDemoColour(screen.pixel(160 + 40, 120 + 40)) &&
                   isDemoColour(screen.pixel(160 + 1600 - 40, 120 + 900 - 40));
        },
        2 * Minute);
    ASSERT_EQ(Player.state(), QProcess::Running) << "the program ended";
    EXPECT_TRUE(shown) << "no demo picture on the screen";
    const QString events = home.DataInHome ? Path("home/.local/share/Orvanta/playerevent.log")
                                           : Path("data/Orvanta/playerevent.log");
    EXPECT_TRUE(WaitUntil([&] { return readAll(events).contains("PLAYING,"); }, Minute))
        << "no PLAYING record";
    ASSERT_EQ(Player.state(), QProcess::Running);

    Player.terminate();
    ASSERT_TRUE(Player.waitForFinished(30000));
    EXPECT_EQ(Player.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(Player.exitCode(), 0);

    const QString log = QString::fromUtf8(readAll(Path("log/debug.log")));
    for (QString note : home.Notes) {
        note.replace(QLatin1String("<earlier>"), earlier)
            .replace(QLatin1String("<seed>"), seed)
            .replace(QLatin1String("<config>"), config)
            .replace(QLatin1String("<folder>"), QFileInfo(config).path());
        EXPECT_TRUE(log.contains(note)) << qPrintable(note) << "\nnot in:\n" << qPrintable(log);
    }
    EXPECT_TRUE(log.contains(QLatin1String("Program stopping at ")));
    if (home.DataInHome) {
        // A writable home: the settings moved once and saved there at the end.
        EXPECT_FALSE(QFileInfo::exists(earlier));
        EXPECT_TRUE(readAll(config).contains("APIBaseUrl=" + ServerUrl.toUtf8()));
        EXPECT_TRUE(readAll(config).contains("PlayVideos=0"));
    } else {
        EXPECT_TRUE(log.contains(QLatin1String("Error in DataModuleDestroy"))) << "the failed save is logged";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Homes, KioskHome,
    ::testing::Values(
        THome{"noexec",
              true,
              true,
              {QStringLiteral("Settings moved from <earlier> to <config>; the program copy beside them is no "
                              "longer used")}},
        THome{"ro",
              false,
              false,
              {QStringLiteral("Error creating the settings folder <folder>\r\n"),
               QStringLiteral("Error copying settings <seed> to <config>: ")}},
        THome{"full",
              true,
              false,
              {QStringLiteral("Error moving settings <earlier> to <config>: "),
               QStringLiteral("; they are read where they are")}}),
    [](const ::testing::TestParamInfo<THome> &info) { return std::string(info.param.Kind); });

} // namespace
