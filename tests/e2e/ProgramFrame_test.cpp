// The program as a whole: copied into an empty folder with a settings file, started, ended by a
// signal; it must write its stop line to the diagnostic log and all its settings. A SIGHUP (the
// service's reload) first, outside a kiosk, must leave it running.
#include "config/TIniFile.h"
#include "group/SyncMessage.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QNetworkDatagram>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <csignal>

#ifndef ORV_PLAYER_BINARY
#error "ORV_PLAYER_BINARY must name the program under test"
#endif

namespace {

// Section and key joined by a slash and split at the first one below, so "Server/APIBaseUrl" is
// looked up as key APIBaseUrl in [Server]. The test's settings file starts with two of these keys,
// so finding the rest afterwards shows the run itself wrote them. A setting missing from this list
// goes unchecked.
const char *const allKeys[] = {
    "Server/APIBaseUrl",
    "Server/ProxyServer",
    "Server/ProxyPort",
    "Server/SendEventFrequency",
    "Server/PlaylistPollFrequency",
    "Player/Left",
    "Player/Top",
    "Player/Width",
    "Player/Height",
    "Player/ID",
    "Player/EnableBackground",
    "Player/PlayVideos",
    "Debug/DoLog",
    "Debug/DoFileLog",
    "Debug/LogFileName",
    "Debug/MaxLogs",
    "Debug/MaxLogFileSize",
};

// The parameter is the signal number handed to kill().
class ProgramFrame : public ::testing::TestWithParam<int> {};

TEST_P(ProgramFrame, SignalEndsTheRunLikeClosingThePlayerWindow)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString program = dir.filePath(QStringLiteral("orvanta-player"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ORV_PLAYER_BINARY), program));
    const QString logName = dir.filePath(QStringLiteral("diagnostic.log"));
    const QString iniName = dir.filePath(QStringLiteral("playerconfig.ini"));
    {
        QFile ini(iniName);
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Debug]\nDoFileLog=1\nLogFileName=" + logName.toUtf8() + "\n\n[Notes]\nKeep=yes\n");
    }

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Everything the run might touch stays in the test's folder and on loopback.
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("ORV_CONTENT_SERVER_URL"), QStringLiteral("http://127.0.0.1:9"));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(dir.path());
    process.setReadChannel(QProcess::StandardError);
    process.start(program, {});
    ASSERT_TRUE(process.waitForStarted(30000));

    // The start line goes to the live output only: the settings are not loaded yet.
    QByteArray live;
    while (!live.contains("info:Program starting at ") && process.waitForReadyRead(30000))
        live += process.readAllStandardError();
    ASSERT_TRUE(live.contains("info:Program starting at ")) << live.constData();

    // Its default would end the program; here it says what it did and the run goes on.
    ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), SIGHUP), 0);
    const QByteArray reloaded = "->Reload signal: no kiosk surface, the windows stay as they are\r\n";
    for (int waited = 0; !readAll(logName).contains(reloaded) && waited < 300; ++waited)
        process.waitForFinished(100);
    EXPECT_TRUE(readAll(logName).contains(reloaded)) << readAll(logName).constData();
    EXPECT_FALSE(process.waitForFinished(2000)) << "the reload signal ended the program";
    ASSERT_EQ(process.state(), QProcess::Running);

    ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), GetParam()), 0);
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);

    const QByteArray log = readAll(logName);
    EXPECT_TRUE(log.contains(": Start->Program stopping at ")) << log.constData();
    EXPECT_TRUE(log.endsWith("\r\n"));
    EXPECT_FALSE(log.contains("Program starting at"));

    const TIniFile ini(iniName);
    for (const char *key : allKeys) {
        const QString name = QString::fromLatin1(key);
        EXPECT_TRUE(ini.ValueExists(name.section(u'/', 0, 0), name.section(u'/', 1))) << key;
    }
    EXPECT_EQ(ini.ReadString(QStringLiteral("Debug"), QStringLiteral("LogFileName"), QString()), logName);
    EXPECT_EQ(ini.ReadString(QStringLiteral("Debug"), QStringLiteral("DoFileLog"), QString()),
              QStringLiteral("1"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Server"), QStringLiteral("APIBaseUrl"), QString()),
              QStringLiteral("http://127.0.0.1:9/"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Notes"), QStringLiteral("Keep"), QString()),
              QStringLiteral("yes"));
}

INSTANTIATE_TEST_SUITE_P(TermAndInt, ProgramFrame, ::testing::Values(SIGTERM, SIGINT));

} // namespace

// A display in a sync group: it joins with the key from its settings, signs what it sends, names
// its role in the metrics, keeps the file that holds the key from other users and never logs the
// key. The test's socket is its only peer.
TEST(ProgramFrameSync, AGroupIsJoinedAndItsKeyStaysSecret)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString program = dir.filePath(QStringLiteral("orvanta-player"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ORV_PLAYER_BINARY), program));
    const QString logName = dir.filePath(QStringLiteral("diagnostic.log"));
    const QString iniName = dir.filePath(QStringLiteral("playerconfig.ini"));
    const QByteArray key = "e2e group key, long enough";
    QUdpSocket peer;
    ASSERT_TRUE(peer.bind(QHostAddress::LocalHost, 0));
    quint16 port = 0;
    {
        QUdpSocket probe;
        ASSERT_TRUE(probe.bind(QHostAddress::AnyIPv4, 0));
        port = probe.localPort();
    }
    {
        QFile ini(iniName);
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(
            "[Debug]\nDoFileLog=1\nLogFileName=" + logName.toUtf8() +
            "\n[Monitoring]\nMetricsFolder=metrics\n[Player]\nID=e2e-display\n[Sync]\nGroup=e2e wall\nKey=" +
            key + "\nAddress=\nPort=" + QByteArray::number(port) +
            "\nPeers=127.0.0.1:" + QByteArray::number(peer.localPort()) + "\n");
    }
    ASSERT_TRUE(QFile::setPermissions(iniName, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("ORV_CONTENT_SERVER_URL"), QStringLiteral("http://127.0.0.1:9"));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(dir.path());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, {});
    ASSERT_TRUE(process.waitForStarted(30000));

    // Its beacons arrive, signed with the key, from the display's ID.
    std::optional<SyncMessage::TMessage> beacon;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            while (peer.hasPendingDatagrams()) {
                const auto decoded =
                    SyncMessage::Decode(peer.receiveDatagram().data(), key, QStringLiteral("e2e wall"));
                if (decoded.Message && decoded.Message->Kind == SyncMessage::TKind::Beacon)
                    beacon = decoded.Message;
            }
            return beacon.has_value();
        },
        30000));
    EXPECT_EQ(beacon->Sender, QStringLiteral("e2e-display"));
    EXPECT_EQ(beacon->Role, TSyncRole::Alone);
    EXPECT_FALSE(QFile::permissions(iniName) & QFile::ReadOther) << "the file with the key, at the start";
    const QString metrics = dir.filePath(QStringLiteral("metrics/orvanta_player.prom"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(metrics); }, 30000));
    EXPECT_TRUE(readAll(metrics).contains("\norvanta_sync_role 0\n")) << readAll(metrics).constData();

    ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), SIGTERM), 0);
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0);
    const QByteArray output = process.readAll();
    const QByteArray log = readAll(logName);
    EXPECT_TRUE(log.contains("Sync group e2e wall: display e2e-display on UDP port")) << log.constData();
    EXPECT_FALSE(log.contains(key));
    EXPECT_FALSE(output.contains(key));
    EXPECT_FALSE(readAll(metrics).contains(key));
    EXPECT_FALSE(QFile::permissions(iniName) & QFile::ReadOther) << "and after the save";
    EXPECT_EQ(TIniFile(iniName).ReadString(QStringLiteral("Sync"), QStringLiteral("Key"), QString()),
              QString::fromUtf8(key));
}
