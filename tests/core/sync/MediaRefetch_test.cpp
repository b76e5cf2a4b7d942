// The media module fetching a file on disk again: when its item's version changes (the old copy
// plays until the new one is complete) and, at most hourly, when the copy is a picture that cannot
// be decoded. Real transfers to a loopback server, so the rename over the old copy is the real one.
#include "config/TDataModuleConfig.h"
#include "diagnostics/TLogging.h"
#include "download/TCurlFetcher.h"
#include "support/FakeContentServer.h"
#include "support/Gate.h"
#include "support/LoopbackHttpServer.h"
#include "support/ManualClock.h"
#include "support/TestFiles.h"
#include "sync/TDataModuleMedia.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace {

QByteArray Png(Qt::GlobalColor colour)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class MediaRefetchTest : public ::testing::Test {
protected:
    MediaRefetchTest() : FConfig(FDir.path())
    {
        FConfig.SetConfigUrl(QStringLiteral("http://content.test/api/"));
        FConfig.SetPlayerID(QStringLiteral("00000000000000aa"));
        FHttp.Server().Get("/media/pic.png", [this](const httplib::Request &, httplib::Response &res) {
            ++FRequests;
            std::string body;
            bool stall = false;
            {
                std::lock_guard lock(FServed);
                body = FBody.toStdString();
                stall = FStall;
            }
            if (!stall) {
                res.set_content(body, "image/png");
                return;
            }
            // A part of the body, then nothing until the gate opens, then the connection drops.
            res.set_content_provider(body.size(), "image/png",
                                     [this, body](size_t, size_t, httplib::DataSink &sink) {
                                         sink.write(body.data(), body.size() / 2);
                                         FGate.Wait();
                                         return false;
                                     });
        });
        FHttp.Start();
        TLogging::TSinks sinks = TLogging::DefaultSinks();
        sinks.LiveText = [this](const QString &line) {
            std::lock_guard lock(FLogMutex);
            FLog << line;
        };
        TLogging::SetSinks(sinks);
        TLogging::SetDoLog(true);
    }
    ~MediaRefetchTest() override
    {
        TLogging::SetSinks(TLogging::DefaultSinks());
        FGate.Open();
        FHttp.Stop();
    }

    std::unique_ptr<TDataModuleMedia> MakeModule()
    {
        auto module = std::make_unique<TDataModuleMedia>(FConfig, FServer, FFetcher, FClock, MediaFolder());
        module->UseVersionRecord(FDir.filePath(QStringLiteral("state/media-versions.json")));
        return module;
    }
    QString MediaFolder() const { return FDir.filePath(QStringLiteral("data/Orvanta")); }
    QString Picture() const { return MediaFolder() + QStringLiteral("/pic.png"); }

    void Serve(const QByteArray &body, bool stall = false)
    {
        std::lock_guard lock(FServed);
        FBody = body;
        FStall = stall;
    }

    // Polls and answers with one picture item of `version`; waits for the download run to end
    // unless told not to.
    void Poll(TDataModuleMedia &module, const QString &version, bool waitForTheRun = true)
    {
        const QByteArray document =
            QStringLiteral(R"({"media":[{"playlistid":"p1","mediaid":"m1","order":"1","duration":"5",)"
                           R"("volume":"0","type":"image/png","mediaversion":"%1","url":"%2"}]})")
                .arg(version, QString::fromStdString(FHttp.Url("/media/pic.png")))
                .toUtf8();
        const std::size_t index = FServer.Requests.size();
        module.TimerRefreshPlaylistTimer();
        ASSERT_EQ(FServer.Requests.size(), index + 1);
        FServer.Deliver(index, FakeContentServer::Response(200, QStringLiteral("OK"), document));
        if (waitForTheRun) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !module.DownloadActive(); }, 20000));
        }
    }

    static TMediaElement &Element(TDataModuleMedia &module)
    {
        return *module.MediaLists().List().front()->List().front();
    }

    qsizetype Logged(const QString &start)
    {
        std::lock_guard lock(FLogMutex);
        qsizetype count = 0;
        for (const QString &line : FLog)
            count += line.mid(line.indexOf(u':') + 1).startsWith(start) ? 1 : 0;
        return count;
    }

    QTemporaryDir FDir;
    TDataModuleConfig FConfig;
    FakeContentServer FServer;
    ManualClock FClock;
    TCurlFetcher FFetcher;
    LoopbackHttpServer FHttp;
    Gate FGate;
    std::atomic<int> FRequests{0};
    std::mutex FServed;
    QByteArray FBody;
    bool FStall = false;
    std::mutex FLogMutex;
    QStringList FLog;
};

TEST_F(MediaRefetchTest, ANewVersionIsFetchedAgainAndTheRecordOutlivesARestart)
{
    const QByteArray red = Png(Qt::red);
    const QByteArray green = Png(Qt::green);
    Serve(red);
    auto module = MakeModule();
    Poll(*module, QStringLiteral("1"));
    EXPECT_EQ(FRequests, 1);
    EXPECT_EQ(readAll(Picture()), red);
    ASSERT_TRUE(Element(*module).Exists());

    Poll(*module, QStringLiteral("1"));
    EXPECT_EQ(FRequests, 1) << "an unchanged version is not fetched again";

    // The operator replaces the picture under the same address and the server says so.
    Serve(green);
    Poll(*module, QStringLiteral("2"));
    EXPECT_EQ(FRequests, 2);
    EXPECT_EQ(readAll(Picture()), green);
    EXPECT_FALSE(QFile::exists(Picture() + QStringLiteral(".dl")));
    EXPECT_EQ(Logged(QStringLiteral("Fetching ") + Picture() +
                     QStringLiteral(" again: version 2 is listed, the copy on disk is version 1")),
              1);

    // A restart remembers which version the copy is.
    module.reset();
    module = MakeModule();
    Poll(*module, QStringLiteral("2"));
    EXPECT_EQ(FRequests, 2);
    Poll(*module, QStringLiteral("3"));
    EXPECT_EQ(FRequests, 3);
}

TEST_F(MediaRefetchTest, AFileOnDiskWithoutARecordIsAdoptedNotFetched)
{
    // A copy fetched before the record existed: an upgrade must not fetch every file again.
    ASSERT_TRUE(QDir().mkpath(MediaFolder()));
    writeFile(Picture(), Png(Qt::blue));
    Serve(Png(Qt::green));
    auto module = MakeModule();
    Poll(*module, QStringLiteral("7"));
    EXPECT_EQ(FRequests, 0);
    ASSERT_TRUE(module->MediaVersions().Find(QStringLiteral("pic.png")));
    EXPECT_EQ(module->MediaVersions().Find(QStringLiteral("pic.png"))->Version, QStringLiteral("7"));
    Poll(*module, QStringLiteral("8"));
    EXPECT_EQ(FRequests, 1);
    EXPECT_EQ(readAll(Picture()), Png(Qt::green));
}

TEST_F(MediaRefetchTest, TheOldCopyStaysUntilTheNewOneIsCompleteAndAfterAFailedFetch)
{
    const QByteArray red = Png(Qt::red);
    const QByteArray green = Png(Qt::green);
    Serve(red);
    auto module = MakeModule();
    Poll(*module, QStringLiteral("1"));
    ASSERT_EQ(readAll(Picture()), red);

    // Half of the new copy has come, and the transfer hangs.
    Serve(green, true);
    Poll(*module, QStringLiteral("2"), false);
    const QString partial = Picture() + QStringLiteral(".dl");
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(partial).size() > 0; }, 20000));
    EXPECT_EQ(readAll(Picture()), red);
    EXPECT_TRUE(Element(*module).Exists()) << "the old copy still plays";

    // The connection drops: the old copy is untouched and the try is repeated at the next poll.
    FGate.Open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !module->DownloadActive(); }, 20000));
    EXPECT_EQ(readAll(Picture()), red);
    EXPECT_EQ(module->MediaVersions().Find(QStringLiteral("pic.png"))->Version, QStringLiteral("1"));

    Serve(green);
    Poll(*module, QStringLiteral("2"));
    EXPECT_EQ(FRequests, 3);
    EXPECT_EQ(readAll(Picture()), green);
    EXPECT_EQ(module->MediaVersions().Find(QStringLiteral("pic.png"))->Version, QStringLiteral("2"));
}

TEST_F(MediaRefetchTest, AnUndecodablePictureIsFetchedAgainHourlyOrOnANewVersion)
{
    Serve("<html><body>not a picture</body></html>");
    auto module = MakeModule();
    Poll(*module, QStringLiteral("1"));
    ASSERT_EQ(FRequests, 1);
    // The scheduler's turn: passed over, named once, kept on disk.
    EXPECT_FALSE(Element(*module).Exists());
    EXPECT_FALSE(Element(*module).Exists());
    EXPECT_TRUE(QFile::exists(Picture()));
    const QString named = QStringLiteral("Error Cannot decode picture ") + Picture();
    EXPECT_EQ(Logged(named), 1);

    const struct {
        qint64 afterMinutes; // since the start of the test
        const char *version;
        int requests; // after the poll
    } polls[] = {{10, "1", 1}, {59, "1", 1}, {61, "1", 2}, {90, "1", 2}, {100, "2", 3}, {130, "2", 3}};
    const QDateTime start = FClock.Now();
    for (const auto &poll : polls) {
        FClock.Set(start.addSecs(poll.afterMinutes * 60));
        Poll(*module, QString::fromUtf8(poll.version));
        EXPECT_EQ(FRequests, poll.requests) << poll.afterMinutes << " min";
        // Every copy fetched is checked and named once.
        EXPECT_FALSE(Element(*module).Exists());
        EXPECT_EQ(Logged(named), poll.requests) << poll.afterMinutes << " min";
    }
    EXPECT_EQ(Logged(QStringLiteral("Fetching ") + Picture() + QStringLiteral(" again, last fetched ")), 1);

    // A good copy at last (a new version) plays.
    Serve(Png(Qt::red));
    FClock.Set(start.addSecs(140 * 60));
    Poll(*module, QStringLiteral("3"));
    EXPECT_TRUE(Element(*module).Exists());
    EXPECT_FALSE(Element(*module).Undecodable());
}

} // namespace
