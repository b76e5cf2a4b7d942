#include "config/TDataModuleConfig.h"
#include "platform/TLocaleFormats.h"
#include "platform/TPeriodJitter.h"
#include "reporting/TReporting.h"
#include "support/FakeContentServer.h"
#include "support/FixedQueueStatus.h"
#include "support/FixedSystemFacts.h"
#include "support/ManualClock.h"
#include "support/MediaTestSupport.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

// The reporting object without any window: its event log, its upload timer and what it reports.
namespace {

class ReportingTest : public ::testing::Test {
protected:
    // Runs before each test body, so the locale is fixed before Create builds anything and the
    // results do not depend on the machine's own settings. The fixture does not set it back.
    ReportingTest() { TLocaleFormats::OverrideSystem(QStringLiteral("en_US")); }

    void WriteSettings(const QByteArray &text) const
    {
        QFile file(QDir(root.path()).filePath(QStringLiteral("playerconfig.ini")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    void Create()
    {
        config = std::make_unique<TDataModuleConfig>(root.path());
        reporting = std::make_unique<TReporting>(*config, media, root.filePath(QStringLiteral("unsent")),
                                                 queue, server, facts, clock);
    }

    // Members are destroyed in reverse order: reporting goes first, while the objects passed to it
    // still exist, and the folder goes last.
    QTemporaryDir root;
    QString media = root.filePath(QStringLiteral("Orvanta"));
    ManualClock clock{QDateTime(QDate(2025, 1, 3), QTime(9, 5, 7))};
    FixedQueueStatus queue;
    FixedSystemFacts facts;
    FakeContentServer server;
    std::unique_ptr<TDataModuleConfig> config;
    std::unique_ptr<TReporting> reporting;
};

TEST_F(ReportingTest, CreationOpensTheEventLogAndStartsTheUploadTimer)
{
    const struct {
        const char *settings;
        int maxLogFiles;
    } cases[] = {{"[EventLog]\nMaxLogFiles=3\n", 3},
                 {"[Other]\nMaxLogFiles=3\n", TEventLog::DefaultMaxLogFiles}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.settings);
        WriteSettings(c.settings);
        Create();
        EXPECT_EQ(reporting->EventLogWriter().EventLog().MaxLogFiles(), c.maxLogFiles);
        EXPECT_EQ(reporting->EventLogWriter().EventLog().LogFileName(),
                  QDir(media).filePath(QStringLiteral("playerevent.log")));
        EXPECT_EQ(reporting->StartTime(), clock.Now());
        const QTimer &timer = reporting->TimerSendEventLog();
        EXPECT_EQ(timer.objectName(), QStringLiteral("TimerSendEventLog"));
        EXPECT_TRUE(timer.isActive());
        // The first upload comes one interval after the start, at this display's phase of the
        // next (TPeriodJitter).
        EXPECT_EQ(
            timer.interval(),
            TPeriodJitter::FirstAfterStart(config->PlayerID(), std::chrono::milliseconds(300000)).count());
        EXPECT_GE(timer.interval(), 300000);
        reporting.reset();
    }
}

TEST_F(ReportingTest, TheUploadIntervalComesFromTheSettings)
{
    // A core without windows uploads at its settings' interval, not at a built-in one.
    WriteSettings("[Server]\nSendEventFrequency=60000\n");
    Create();
    EXPECT_TRUE(reporting->TimerSendEventLog().isActive());
    EXPECT_EQ(reporting->TimerSendEventLog().interval(),
              TPeriodJitter::FirstAfterStart(config->PlayerID(), std::chrono::milliseconds(60000)).count());
    // The controller's Update passes the same interval on: the countdown runs on.
    reporting->ApplyUploadInterval(60000);
    EXPECT_EQ(reporting->TimerSendEventLog().interval(),
              TPeriodJitter::FirstAfterStart(config->PlayerID(), std::chrono::milliseconds(60000)).count());
    reporting.reset();

    WriteSettings("[Server]\nSendEventFrequency=0\n");
    Create();
    EXPECT_FALSE(reporting->TimerSendEventLog().isActive()) << "an interval of 0 must not spin";
}

TEST_F(ReportingTest, UploadIntervalNeverSpins)
{
    Create();
    reporting->ApplyUploadInterval(0);
    EXPECT_FALSE(reporting->TimerSendEventLog().isActive())
        << "an interval of 0 must not fire on every loop pass";
    reporting->ApplyUploadInterval(-5);
    EXPECT_FALSE(reporting->TimerSendEventLog().isActive());
    // A new interval counts down to this display's phase of it, as the first one did: displays
    // switched on together stay spread whatever interval their settings give.
    for (const char *id : {"0123456789abcdef", "fedcba9876543210"}) {
        config->SetPlayerID(QString::fromLatin1(id));
        reporting->ApplyUploadInterval(0);
        reporting->ApplyUploadInterval(60000);
        EXPECT_TRUE(reporting->TimerSendEventLog().isActive());
        EXPECT_EQ(reporting->TimerSendEventLog().interval(),
                  TPeriodJitter::FirstDelay(config->PlayerID(), std::chrono::milliseconds(60000)).count())
            << id;
    }
}

// The timer's tick is the whole upload: records, rotation and POST; the time of sending and the
// server's answer are reported when the answer comes.
TEST_F(ReportingTest, TheTimerUploadsAndReportsTheAnswer)
{
    Create();
    QSignalSpy sent(reporting.get(), &TReporting::EventLogSent);
    QSignalSpy answers(reporting.get(), &TReporting::ServerAnswer);
    // Set only after Create, yet expected in the request below, so the upload has to use the
    // current ID and not one remembered from creation.
    config->SetPlayerID(QStringLiteral("00aa11bb22cc33dd"));
    queue.Status = QStringLiteral("p1 1 a.jpg 0 ;");
    reporting->EventLogWriter().Log(QStringLiteral("PLAYING,x"));

    reporting->ApplyUploadInterval(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.Requests.empty(); }, 10000));
    // Stops the timer, so no further tick adds a request while the first one is examined and
    // answered.
    reporting->ApplyUploadInterval(0);

    const auto &post = server.Requests.front();
    EXPECT_EQ(post.Method, QStringLiteral("POST"));
    EXPECT_EQ(post.Resource,
              QStringLiteral("postevents.php?displayid=00aa11bb22cc33dd&codeversion=DODARI2020"));
    ASSERT_EQ(post.Fields.size(), 3);
    EXPECT_TRUE(post.Fields[2].Value.startsWith(
        QStringLiteral("PLAYING,x\r\nQUEUE,2025/01/03 09:05:07,00aa11bb22cc33dd,p1 1 a.jpg 0 ;\r\n")));
    EXPECT_EQ(sent.count(), 0) << "nothing counts as sent before the server answers";

    ASSERT_TRUE(
        server.Deliver(0, FakeContentServer::Response(200, QStringLiteral("OK"), "OK", "text/plain")));
    ASSERT_EQ(sent.count(), 1);
    EXPECT_EQ(sent.at(0).at(0).toString(), QStringLiteral("2025/01/03 09:05:07"));
    ASSERT_EQ(answers.count(), 1);
    EXPECT_EQ(answers.at(0).at(0).toString(), QStringLiteral("OK"));
}

// A count below 1 would rotate nothing: the same rotated file would go at every upload while the
// event log grew without end. It is taken as 1, and the log says so once.
TEST_F(ReportingTest, MaxLogFilesBelowOneIsTakenAsOne)
{
    LogCapture log;
    TLogging::SetDoLog(true);
    WriteSettings("[EventLog]\nMaxLogFiles=0\n");
    Create();
    EXPECT_EQ(reporting->EventLogWriter().EventLog().MaxLogFiles(), 1);
    const QString logFile = reporting->EventLogWriter().EventLog().LogFileName();
    // The second round is the real check: its upload must start with record two and hold a single
    // PLAYING record, which fails if the copy from round one is sent again.
    for (const char *record : {"PLAYING,one", "PLAYING,two"}) {
        reporting->EventLogWriter().Log(QString::fromLatin1(record));
        reporting->SendEventLog();
        EXPECT_FALSE(QFile::exists(logFile)) << "rotated away at each upload";
        const QString sent = server.Requests.back().Fields.at(2).Value;
        EXPECT_TRUE(sent.startsWith(QString::fromLatin1(record) + QStringLiteral("\r\n")))
            << sent.toStdString();
        EXPECT_EQ(sent.count(QStringLiteral("PLAYING,")), 1) << sent.toStdString();
        ASSERT_TRUE(
            server.Deliver(server.Requests.size() - 1,
                           FakeContentServer::Response(200, QStringLiteral("OK"), "OK", "text/plain")));
    }
    EXPECT_EQ(log.Lines.filter(QStringLiteral("MaxLogFiles")),
              QStringList{QStringLiteral("Error [EventLog] MaxLogFiles=0 is below 1; 1 is used")});
}

} // namespace
