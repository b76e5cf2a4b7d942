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
#include "support/TestFiles.h"
#include "support/WithoutFileOverride.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

    // The store turns read-only: the rotated file is kept beside the event log under a second
    // name, and the event log goes on rotating.
    storeWritable(false);
    writer.Log(QStringLiteral("PLAYING,d"));
    upload.SendEventLog();
    ASSERT_EQ(content.Requests.size(), 5u);
    EXPECT_TRUE(posted(4).startsWith(QStringLiteral("PLAYING,d\r\n")));
    EXPECT_EQ(upload.UnsentCount(), 1);
    writer.Log(QStringLiteral("PLAYING,e"));
    upload.SendEventLog(); // while d is on its way
    EXPECT_EQ(upload.UnsentCount(), 2);
    ASSERT_TRUE(content.Fail(4, QStringLiteral("Connection refused")));
    upload.SendEventLog();
    ASSERT_EQ(content.Requests.size(), 6u);
    EXPECT_EQ(posted(5), posted(4)) << "the same copy again";
    ASSERT_TRUE(accept(5));
    for (const std::size_t i : {6u, 7u}) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return content.Requests.size() == i + 1; }, 5000));
        ASSERT_TRUE(accept(i));
    }
    EXPECT_TRUE(posted(6).startsWith(QStringLiteral("PLAYING,e\r\n")));
    EXPECT_FALSE(posted(7).contains(QStringLiteral("PLAYING,")));
    EXPECT_EQ(upload.UnsentCount(), 0);
    EXPECT_TRUE(
        QFileInfo(writer.EventLog().LogFileName()).dir().entryList({QStringLiteral("*.unsent.*")}).isEmpty())
        << "a delivered copy leaves no name behind";
    EXPECT_EQ(log.Lines.filter(QStringLiteral("Cannot keep")).size(), 1)
        << log.Lines.join(u'\n').toStdString();

    // A delivered copy that cannot be removed is not sent again.
    storeWritable(true);
    writer.Log(QStringLiteral("PLAYING,g"));
    upload.SendEventLog();
    ASSERT_EQ(content.Requests.size(), 9u);
    EXPECT_TRUE(posted(8).startsWith(QStringLiteral("PLAYING,g\r\n")));
    storeWritable(false);
    ASSERT_TRUE(accept(8));
    writer.Log(QStringLiteral("PLAYING,h"));
    upload.SendEventLog();
    ASSERT_EQ(content.Requests.size(), 10u);
    EXPECT_TRUE(posted(9).startsWith(QStringLiteral("PLAYING,h\r\n")));
    ASSERT_TRUE(accept(9));
    EXPECT_EQ(content.Requests.size(), 10u);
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

// Which refusals set a copy aside, and after how many in a row: a status that speaks of the copy,
// repeated; never a time-out, a rate limit, a server out of service or a redirect. Set aside, the
// copy stays on disk under a name that says so, is counted and logged once, and the copy behind it
// goes next. Each case runs with its own store and server, all at once (each retry waits 1 s).
TEST_F(EventLogUploadOfflineTest, ACopyRefusedTheSameWayTimeAfterTimeIsSetAsideAndTheNextGoesOn)
{
    LogCapture log;
    struct TCase {
        int status;
        int setAsideAfter; // refusals in a row; 0: never
        FakeContentServer server;
        std::unique_ptr<TEventLogUpload> upload;
        QString store;
        int refusals = 0;
        bool done = false;
    };
    const std::pair<int, int> table[] = {{400, 3}, {403, 3}, {404, 3}, {413, 3}, {500, 8},
                                         {502, 8}, {408, 0}, {429, 0}, {503, 0}, {301, 0}};
    std::vector<std::unique_ptr<TCase>> cases;
    for (const auto &[status, after] : table) {
        auto c = std::make_unique<TCase>();
        c->status = status;
        c->setAsideAfter = after;
        c->store = root.filePath(QStringLiteral("unsent-%1").arg(status));
        c->upload = std::make_unique<TEventLogUpload>(writer, records, config, c->server, c->store);
        c->upload->SetUploadInterval(1ms);
        writer.Log(QStringLiteral("PLAYING,blocked %1").arg(status));
        c->upload->SendEventLog();
        writer.Log(QStringLiteral("PLAYING,behind %1").arg(status));
        c->upload->SendEventLog(); // waits for the first one's answer
        cases.push_back(std::move(c));
    }
    const auto posted = [](TCase &c) { return c.server.Requests.back().Fields.at(2).Value; };
    // Up to one refusal more than the most any status takes.
    for (int round = 0; round <= TEventLogUpload::ServerErrorsBeforeSetAside; ++round) {
        for (auto &c : cases) {
            if (c->done)
                continue;
            ASSERT_TRUE(posted(*c).startsWith(QStringLiteral("PLAYING,blocked %1").arg(c->status)));
            const std::size_t before = c->server.Requests.size();
            ASSERT_TRUE(c->server.Deliver(
                before - 1, FakeContentServer::Response(c->status, QStringLiteral("No"), "no")));
            ++c->refusals;
        }
        for (auto &c : cases) {
            if (c->done)
                continue;
            const std::size_t expected = std::size_t(c->refusals) + 1;
            ASSERT_TRUE(QTest::qWaitFor([&] { return c->server.Requests.size() == expected; }, 5000))
                << c->status;
            c->done = posted(*c).startsWith(QStringLiteral("PLAYING,behind %1").arg(c->status));
        }
    }
    for (auto &c : cases) {
        SCOPED_TRACE(c->status);
        const QStringList aside = QDir(c->store).entryList({QStringLiteral("*.refused-*")}, QDir::Files);
        EXPECT_EQ(log.Lines.filter(QStringLiteral("Error event log copy "))
                      .filter(QStringLiteral("status %1;").arg(c->status))
                      .size(),
                  c->setAsideAfter > 0 ? 1 : 0);
        EXPECT_EQ(c->upload->Refusals(), (std::map<int, qint64>{{c->status, c->refusals}}));
        if (c->setAsideAfter == 0) {
            EXPECT_FALSE(c->done) << "set aside";
            EXPECT_TRUE(aside.isEmpty());
            EXPECT_TRUE(c->upload->SetAside().empty());
            EXPECT_EQ(c->upload->UnsentCount(), 2);
            continue;
        }
        EXPECT_TRUE(c->done);
        EXPECT_EQ(c->refusals, c->setAsideAfter);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_TRUE(aside[0].endsWith(QStringLiteral(".log.refused-%1").arg(c->status)))
            << aside[0].toStdString();
        EXPECT_TRUE(readAll(QDir(c->store).filePath(aside[0]))
                        .startsWith(QStringLiteral("PLAYING,blocked %1").arg(c->status).toUtf8()));
        EXPECT_EQ(c->upload->SetAside(), (std::map<int, qint64>{{c->status, 1}}));
        EXPECT_EQ(c->upload->SetAsideCount(), 1);
        EXPECT_EQ(c->upload->UnsentCount(), 1) << "the copy behind, on its way";
        ASSERT_TRUE(c->server.Deliver(c->server.Requests.size() - 1,
                                      FakeContentServer::Response(200, QStringLiteral("OK"), "OK")));
        EXPECT_EQ(c->upload->UnsentCount(), 0);
        EXPECT_EQ(c->upload->SetAsideCount(), 1) << "accepting the others deletes nothing";
    }
}

// Set-aside copies are offered again after the others, at the first upload of a run, after a
// change of the server's address and once a period; a refusal leaves them aside and holds nothing
// back, a 2xx takes them out.
TEST_F(EventLogUploadOfflineTest, SetAsideCopiesAreOfferedAgainAtASlowPace)
{
    const QString store = root.filePath(QStringLiteral("unsent"));
    const auto posted = [&](std::size_t i) { return content.Requests.at(i).Fields.at(2).Value; };
    const auto answer = [&](std::size_t i, int status) {
        return content.Deliver(i, FakeContentServer::Response(status, QStringLiteral("-"), ""));
    };
    upload.SetUploadInterval(1ms);
    writer.Log(QStringLiteral("PLAYING,too big"));
    upload.SendEventLog();
    for (std::size_t i = 0; i < std::size_t(TEventLogUpload::RefusalsBeforeSetAside); ++i) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return content.Requests.size() == i + 1; }, 5000));
        ASSERT_TRUE(answer(i, 413));
    }
    ASSERT_EQ(upload.SetAsideCount(), 1);
    const QString aside = TUnsentEventLogs(store).RefusedCopies().value(0);
    EXPECT_FALSE(upload.RetryTimer().isActive()) << "nothing waits behind it";

    // The same address within the period: only the fresh copy goes.
    upload.SendEventLog();
    ASSERT_EQ(content.Requests.size(), 4u);
    ASSERT_TRUE(answer(3, 200));
    QTest::qWait(50);
    EXPECT_EQ(content.Requests.size(), 4u);

    // A new address: the fresh copy, then the set-aside one, which the server still refuses.
    config.SetConfigUrl(QStringLiteral("http://mended.invalid/api/"));
    upload.SendEventLog();
    ASSERT_EQ(content.Requests.size(), 5u);
    EXPECT_FALSE(posted(4).contains(QStringLiteral("too big")));
    ASSERT_TRUE(answer(4, 200));
    ASSERT_TRUE(QTest::qWaitFor([&] { return content.Requests.size() == 6; }, 5000));
    EXPECT_TRUE(posted(5).startsWith(QStringLiteral("PLAYING,too big\r\n")));
    EXPECT_EQ(content.Requests[5].BaseUrl, QStringLiteral("http://mended.invalid/api/"));
    ASSERT_TRUE(answer(5, 413));
    EXPECT_TRUE(QFile::exists(aside));
    EXPECT_FALSE(upload.RetryTimer().isActive()) << "a refusal of a set-aside copy holds nothing back";
    EXPECT_EQ(upload.SetAside(), (std::map<int, qint64>{{413, 1}})) << "set aside once";

    // The period passes and the server takes it.
    upload.SetReofferPeriod(1ms);
    QTest::qWait(5);
    upload.SendEventLog();
    ASSERT_EQ(content.Requests.size(), 7u);
    ASSERT_TRUE(answer(6, 200));
    ASSERT_TRUE(QTest::qWaitFor([&] { return content.Requests.size() == 8; }, 5000));
    EXPECT_TRUE(posted(7).startsWith(QStringLiteral("PLAYING,too big\r\n")));
    ASSERT_TRUE(answer(7, 200));
    EXPECT_FALSE(QFile::exists(aside));
    EXPECT_EQ(upload.SetAsideCount(), 0);

    // A restart offers what is aside at its first upload.
    writer.Log(QStringLiteral("PLAYING,aside before the restart"));
    upload.SendEventLog();
    for (std::size_t i = 8; i < 8 + std::size_t(TEventLogUpload::RefusalsBeforeSetAside); ++i) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return content.Requests.size() == i + 1; }, 5000));
        ASSERT_TRUE(answer(i, 400));
    }
    ASSERT_EQ(upload.SetAsideCount(), 1);
    FakeContentServer again;
    TEventLogUpload restarted{writer, records, config, again, store};
    restarted.SetUploadInterval(1ms);
    restarted.SendEventLog();
    ASSERT_EQ(again.Requests.size(), 1u);
    ASSERT_TRUE(again.Deliver(0, FakeContentServer::Response(200, QStringLiteral("OK"), "")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return again.Requests.size() == 2; }, 5000));
    EXPECT_TRUE(again.Requests[1].Fields.at(2).Value.startsWith(
        QStringLiteral("PLAYING,aside before the restart\r\n")));
}

// With a store that takes no copy, the rotated copies wait beside the event log under names of
// their own: a restart sends them, oldest first, though the rotation (one numbered copy kept here)
// has moved on over them, and the event log never stops rotating.
TEST_F(EventLogUploadOfflineTest, CopiesKeptBesideTheEventLogSurviveARestartAndTheRotation)
{
    const WithoutFileOverride heldToPermissions;
    ASSERT_TRUE(heldToPermissions.Active());
    const QString store = root.filePath(QStringLiteral("readonly-unsent"));
    ASSERT_TRUE(QDir().mkpath(store));
    ASSERT_TRUE(QFile::setPermissions(store, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    TEventLogWriter oneCopy{root.filePath(QStringLiteral("one")), 1, clock};
    TMachineRecords oneRecords{oneCopy, config, queue, facts, clock, clock.Now()};
    {
        FakeContentServer down;
        TEventLogUpload before{oneCopy, oneRecords, config, down, store};
        for (const char *play : {"PLAYING,first", "PLAYING,second", "PLAYING,third"}) {
            oneCopy.Log(QString::fromLatin1(play));
            before.SendEventLog();
            EXPECT_FALSE(QFile::exists(oneCopy.EventLog().LogFileName())) << "rotated at every upload";
            ASSERT_TRUE(down.Fail(down.Requests.size() - 1, QStringLiteral("Connection refused")));
        }
        EXPECT_EQ(before.UnsentCount(), 3);
    }
    EXPECT_FALSE(QFile::exists(oneCopy.EventLog().LogFileName() + QStringLiteral(".2")));

    FakeContentServer up;
    TEventLogUpload after{oneCopy, oneRecords, config, up, store};
    after.SetUploadInterval(1ms);
    EXPECT_EQ(after.UnsentCount(), 3) << "read from the folder, not remembered";
    oneCopy.Log(QStringLiteral("PLAYING,fourth"));
    after.SendEventLog();
    for (std::size_t i = 0; i < 4; ++i) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return up.Requests.size() == i + 1; }, 5000));
        const char *plays[] = {"PLAYING,first", "PLAYING,second", "PLAYING,third", "PLAYING,fourth"};
        EXPECT_TRUE(up.Requests[i].Fields.at(2).Value.startsWith(QString::fromLatin1(plays[i]) +
                                                                 QStringLiteral("\r\n")));
        ASSERT_TRUE(up.Deliver(i, FakeContentServer::Response(200, QStringLiteral("OK"), "")));
    }
    EXPECT_EQ(after.UnsentCount(), 0);
    EXPECT_EQ(QDir(root.filePath(QStringLiteral("one"))).entryList(QDir::Files),
              QStringList({QStringLiteral("playerevent.log.1")}));
    QFile::setPermissions(store, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace
