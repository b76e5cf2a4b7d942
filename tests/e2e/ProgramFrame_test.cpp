// The program as a whole: copied into an empty folder with a settings file, started, ended by a
// signal; it must write its stop line to the diagnostic log and all its settings. A SIGHUP (the
// service's reload) first, outside a kiosk, must leave it running.
#include "config/TIniFile.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#ifndef ORV_PLAYER_BINARY
#error "ORV_PLAYER_BINARY must name the program under test"
#endif

namespace {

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
