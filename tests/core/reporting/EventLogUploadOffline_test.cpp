// The upload against a content server that the test answers by hand: copies kept through failed
// exchanges and refusals, the back-off, copies that cannot be read or removed, and a store that
// takes no copy.
#include "config/TDataModuleConfig.h"
#include "diagnostics/TLogging.h"
#include "platform/TLocaleFormats.h"
#include "reporting/TEventLogUpload.h"
#include "reporting/TEventLogWriter.h"
#include "reporting/TMachineRecords.h"
#include "support/FakeContentServer.h"
#include "support/FixedQueueStatus.h"
#include "support/FixedSystemFacts.h"
#include "support/ManualClock.h"
#include "support/MediaTestSupport.h"
#include "support/WithoutFileOverride.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

using namespace std::chrono_literals;

namespace {

// Uploads that need no real exchange: the request is recorded and never answered.
class EventLogUploadOfflineTest : public ::testing::Test {
protected:
    EventLogUploadOfflineTest()
    {
        TLocaleFormats::OverrideSystem(QStringLiteral("en_US"));
        config.SetPlayerID(QStringLiteral("0123456789abcdef"));
        config.SetConfigUrl(QStringLiteral("http://content.invalid/api/"));
        // The lines these tests look for go out through the live log, which may have been left off.
        TLogging::SetDoLog(true);
    }

    QTemporaryDir root;
    ManualClock clock;
    TDataModuleConfig config{root.path()};
    TEventLogWriter writer{root.filePath(QStringLiteral("Orvanta")), 10, clock};
    FixedQueueStatus queue;
    FixedSystemFacts facts;
    TMachineRecords records{writer, config, queue, facts, clock, clock.Now()};
    FakeContentServer content;
    TEventLogUpload upload{writer, records, config, content, root.filePath(QStringLiteral("unsent"))};
    QSignalSpy sent{&upload, &TEventLogUpload::EventLogSent};
};

TEST_F(EventLogUploadOfflineTest, UnansweredUploadsKeepEveryCopyPastTheRotation)
{
    upload.SetUploadInterval(20ms); // a short pause between the copies of the backlog
    // Eleven uploads while the first one's exchange never ends: one exchange at a time, and the
    // rotation's ten numbered copies no longer hold everything, but the unsent copies do.
    for (int i = 1; i <= 11; ++i) {
        writer.Log(QStringLiteral("PLAYING,upload %1").arg(i));
        upload.SendEventLog();
    }
    ASSERT_EQ(content.Requests.size(), 1u);
    EXPECT_FALSE(QFile::exists(writer.EventLog().LogFileName() + QStringLiteral(".11")));
    EXPECT_EQ(upload.UnsentCount(), 11);
    EXPECT_EQ(sent.size(), 0);

    // Each answer sends the next copy after the pause, oldest first.
    for (int i = 1; i <= 11; ++i) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return content.Requests.size() == std::size_t(i); }, 5000)) << i;
        EXPECT_TRUE(content.Requests.back().Fields.at(2).Value.startsWith(
            QStringLiteral("PLAYING,upload %1\r\n").arg(i)));
        ASSERT_TRUE(content.Deliver(i - 1, FakeContentServer::Response(200, QStringLiteral("OK"), "OK")));
    }
    EXPECT_EQ(upload.UnsentCount(), 0);
    EXPECT_EQ(sent.size(), 11);
}

TEST_F(EventLogUploadOfflineTest, AFailedExchangeLeavesItsCopyForTheNextUpload)
{
    writer.Log(QStringLiteral("PLAYING,one"));
    upload.SendEventLog();
    ASSERT_TRUE(content.Fail(0, QStringLiteral("Connection refused")));
    EXPECT_EQ(upload.UnsentCount(), 1);
    EXPECT_FALSE(upload.RetryTimer().isActive()) << "no answer is no refusal: the next upload tries again";
    writer.Log(QStringLiteral("PLAYING,two"));
    upload.SendEventLog();
    ASSERT_EQ(content.Requests.size(), 2u);
    EXPECT_TRUE(content.Requests[1].Fields.at(2).Value.startsWith(QStringLiteral("PLAYING,one\r\n")));
    ASSERT_TRUE(content.Deliver(1, FakeContentServer::Response(503, QStringLiteral("Busy"), "")));
    EXPECT_EQ(upload.UnsentCount(), 2);
    EXPECT_EQ(sent.size(), 0);
}

// The backlog an outage leaves drains at one copy per half interval after each acceptance, whatever
// the upload timer does meanwhile: at most two uploads per interval reach the server.
TEST_F(EventLogUploadOfflineTest, ABacklogGoesAtMostTwoCopiesPerInterval)
{
    for (int i = 0; i < 3; ++i) {
        writer.Log(QStringLiteral("PLAYING,%1").arg(i));
        upload.SendEventLog();
        ASSERT_TRUE(content.Fail(i, QStringLiteral("Connection refused")));
    }
    upload.SendEventLog();
    ASSERT_EQ(content.Requests.size(), 4u);
    ASSERT_TRUE(content.Deliver(3, FakeContentServer::Response(200, QStringLiteral("OK"), "OK")));
    EXPECT_EQ(upload.UnsentCount(), 3);
    ASSERT_TRUE(upload.RetryTimer().isActive());
    EXPECT_GE(upload.RetryTimer().interval(), 135000);
    EXPECT_LT(upload.RetryTimer().interval(), 165000);
    writer.Log(QStringLiteral("PLAYING,tick"));
    upload.SendEventLog();
    EXPECT_EQ(content.Requests.size(), 4u) << "a tick during the pause only keeps its copy";
    EXPECT_EQ(upload.UnsentCount(), 4);
    EXPECT_TRUE(upload.Refusals().empty());
}

// A refusal holds uploads back, not records: the upload timer still writes and rotates at its
// interval, and when the back-off ends the copies go oldest first, one answer after the other.
TEST_F(EventLogUploadOfflineTest, BackOffHoldsUploadsButNotTheirRecords)
{
    upload.SetUploadInterval(1ms); // the back-off's floor decides
    writer.Log(QStringLiteral("PLAYING,one"));
    upload.SendEventLog();
    ASSERT_TRUE(content.Deliver(0, FakeContentServer::Response(404, QStringLiteral("Not Found"), "")));
    ASSERT_TRUE(upload.RetryTimer().isActive());
    EXPECT_EQ(upload.RetryTimer().interval(), 1000);

    writer.Log(QStringLiteral("PLAYING,two"));
    upload.SendEventLog();
    EXPECT_EQ(content.Requests.size(), 1u) << "nothing goes during the back-off";
    EXPECT_EQ(upload.UnsentCount(), 2);
    EXPECT_FALSE(QFile::exists(writer.EventLog().LogFileName())) << "the records were rotated all the same";

    ASSERT_TRUE(QTest::qWaitFor([&] { return content.Requests.size() == 2; }, 5000));
    EXPECT_TRUE(content.Requests[1].Fields.at(2).Value.startsWith(QStringLiteral("PLAYING,one\r\n")));
    ASSERT_TRUE(content.Deliver(1, FakeContentServer::Response(201, QStringLiteral("Created"), "")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return content.Requests.size() == 3; }, 5000))
        << "an acceptance sends the next copy after the pause";
    EXPECT_TRUE(content.Requests[2].Fields.at(2).Value.startsWith(QStringLiteral("PLAYING,two\r\n")));
    ASSERT_TRUE(content.Deliver(2, FakeContentServer::Response(200, QStringLiteral("OK"), "")));
    EXPECT_EQ(upload.UnsentCount(), 0);
    EXPECT_EQ(sent.size(), 2);
    EXPECT_EQ(upload.Refusals(), (std::map<int, qint64>{{404, 1}}));
}

// Copies that cannot be read or removed, and a store that takes no new copy: nothing is posted twice
// for that reason, no record is rotated away, nothing loops, and each fault is one log line.
TEST_F(EventLogUploadOfflineTest, StuckCopiesAndAStoreThatTakesNoneLoseAndRepeatNothing)
{
    upload.SetUploadInterval(1ms); // no pause between the copies of a backlog
    const WithoutFileOverride heldToPermissions;
    ASSERT_TRUE(heldToPermissions.Active());
    LogCapture log;
    const QString store = root.filePath(QStringLiteral("unsent"));
    const auto posted = [&](std::size_t i) { return content.Requests.at(i).Fields.at(2).Value; };
    const auto accept = [&](std::size_t i) {
        return content.Deliver(i, FakeContentServer::Response(200, QStringLiteral("OK"), "OK"));
    };
    const auto storeWritable = [&](bool writable) {
        const QFileDevice::Permissions write = QFileDevice::WriteOwner | QFileDevice::WriteUser;
        const QFileDevice::Permissions now = QFile::permissions(store);
        ASSERT_TRUE(QFile::setPermissions(store, writable ? now | write : now & ~write));
    };

    // An unreadable copy is moved aside once; the one behind it goes.
    writer.Log(QStringLiteral("PLAYING,a"));
    upload.SendEventLog();
    ASSERT_TRUE(content.Fail(0, QStringLiteral("Connection refused")));
    writer.Log(QStringLiteral("PLAYING,b"));
    upload.SendEventLog();
    ASSERT_TRUE(content.Fail(1, QStringLiteral("Connection refused")));
    const QString first = *TUnsentEventLogs(store).Oldest();
    ASSERT_TRUE(QFile::setPermissions(first, QFileDevice::Permissions()));
    writer.Log(QStringLiteral("PLAYING,c"));
    upload.SendEventLog();
    ASSERT_EQ(content.Requests.size(), 3u);
    EXPECT_TRUE(posted(2).startsWith(QStringLiteral("PLAYING,b\r\n")));
    EXPECT_TRUE(QFile::exists(first + QStringLiteral(".unreadable")));
    ASSERT_TRUE(accept(2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return content.Requests.size() == 4; }, 5000));
    EXPECT_TRUE(posted(3).startsWith(QStringLiteral("PLAYING,c\r\n")));
    ASSERT_TRUE(accept(3));
    EXPECT_EQ(upload.UnsentCount(), 0);

    // The store turns read-only: the rotated file goes from where it is, and the event log is not
    // rotated again until it has been accepted.
    storeWritable(false);
    writer.Log(QStringLiteral("PLAYING,d"));
    upload.SendEventLog();
    ASSERT_EQ(content.Requests.size(), 5u);
    EXPECT_TRUE(posted(4).startsWith(QStringLiteral("PLAYING,d\r\n")));
    EXPECT_EQ(upload.UnsentCount(), 1);
    writer.Log(QStringLiteral("PLAYING,e"));
    upload.SendEventLog(); // while d is on its way
    ASSERT_TRUE(content.Fail(4, QStringLiteral("Connection refused")));
    upload.SendEventLog();
    ASSERT_EQ(content.Requests.size(), 6u);
    EXPECT_EQ(posted(5), posted(4)) << "the same file again, not one rotated over it";
    ASSERT_TRUE(accept(5));
    writer.Log(QStringLiteral("PLAYING,f"));
    upload.SendEventLog();
    ASSERT_EQ(content.Requests.size(), 7u);
    EXPECT_TRUE(posted(6).startsWith(QStringLiteral("PLAYING,e\r\n")));
    EXPECT_TRUE(posted(6).contains(QStringLiteral("PLAYING,f\r\n")));
    ASSERT_TRUE(accept(6));
    EXPECT_EQ(log.Lines.filter(QStringLiteral("Cannot keep")).size(), 1)
        << log.Lines.join(u'\n').toStdString();

    // A delivered copy that cannot be removed is not sent again.
    storeWritable(true);
    writer.Log(QStringLiteral("PLAYING,g"));
    upload.SendEventLog();
    ASSERT_EQ(content.Requests.size(), 8u);
    EXPECT_TRUE(posted(7).startsWith(QStringLiteral("PLAYING,g\r\n")));
    storeWritable(false);
    ASSERT_TRUE(accept(7));
    writer.Log(QStringLiteral("PLAYING,h"));
    upload.SendEventLog();
    ASSERT_EQ(content.Requests.size(), 9u);
    EXPECT_TRUE(posted(8).startsWith(QStringLiteral("PLAYING,h\r\n")));
    ASSERT_TRUE(accept(8));
    EXPECT_EQ(content.Requests.size(), 9u);
    EXPECT_EQ(upload.UnsentCount(), 0);
    EXPECT_EQ(log.Lines.filter(QStringLiteral("Error cannot remove delivered event log copy")).size(), 1);
    storeWritable(true);
}

TEST_F(EventLogUploadOfflineTest, SettingsAreTakenAtEachUpload)
{
    config.SetProxyServer(QStringLiteral("proxy.local"));
    config.SetProxyPort(3128);
    upload.SendEventLog();
    ASSERT_TRUE(content.Fail(0, QStringLiteral("Proxy refused")));
    config.SetProxyServer(QString());
    config.SetProxyPort(0);
    config.SetConfigUrl(QStringLiteral("http://other.invalid/"));
    config.SetPlayerID(QStringLiteral("fedcba9876543210"));
    upload.SendEventLog();
    ASSERT_EQ(content.Requests.size(), 2u);
    const auto &first = content.Requests[0];
    EXPECT_EQ(first.Method, QStringLiteral("POST"));
    EXPECT_EQ(first.BaseUrl, QStringLiteral("http://content.invalid/api/"));
    EXPECT_EQ(first.Proxy.Host, QStringLiteral("proxy.local"));
    EXPECT_EQ(first.Proxy.Port, 3128);
    const auto &second = content.Requests[1];
    EXPECT_EQ(second.BaseUrl, QStringLiteral("http://other.invalid/"));
    EXPECT_TRUE(second.Proxy.Host.isEmpty());
    EXPECT_EQ(second.Resource,
              QStringLiteral("postevents.php?displayid=fedcba9876543210&codeversion=DODARI2020"));
    ASSERT_EQ(second.Fields.size(), 3);
    EXPECT_EQ(second.Fields[0].Value, QStringLiteral("fedcba9876543210"));
}

TEST_F(EventLogUploadOfflineTest, SystemFailureDoesNotStopTheUpload)
{
    LogCapture log;
    facts.Screen = QSize(-1, -1);
    upload.SendEventLog();
    ASSERT_EQ(content.Requests.size(), 1u);
    const QStringList lines = content.Requests[0].Fields.at(2).Value.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 4); // QUEUE, BUILD, DISK and the empty rest after the last line end
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("DISK,")));
    EXPECT_TRUE(log.Lines.contains(QStringLiteral("Error in LogSystemInfo No screen")));
}

TEST_F(EventLogUploadOfflineTest, FailureBeforeSendingIsLoggedAndSendsNothingNew)
{
    LogCapture log;
    // Appends into a folder that is not there are lost, so there is no file to set aside.
    writer.EventLog().SetLogFileName(root.filePath(QStringLiteral("gone/playerevent.log")));
    upload.SendEventLog();
    EXPECT_TRUE(content.Requests.empty());
    EXPECT_EQ(sent.size(), 0);
    const QString expected = QStringLiteral("Error in SendEventLog Cannot keep ") +
                             root.filePath(QStringLiteral("gone/playerevent.log.1"));
    EXPECT_TRUE(std::any_of(log.Lines.begin(), log.Lines.end(), [&](const QString &line) {
        return line.startsWith(expected);
    })) << log.Lines.join(u'\n').toStdString();
}

} // namespace
