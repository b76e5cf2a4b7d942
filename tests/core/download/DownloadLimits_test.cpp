// What keeps one download from hurting the display: the disk reserve, the proxy of the settings,
// and the rule that a trickle counts as a stall.
#include "download/TDownloadAzure.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestFiles.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;
using DiskSpace::MiB;

namespace {

class DownloadLimitsTest : public ::testing::Test {
protected:
    DownloadLimitsTest()
    {
        FTarget = FDir.filePath(QStringLiteral("clip.mp4"));
        // A body of 3 MiB, with its length ...
        FOrigin.Server().Get("/sized", [](const httplib::Request &, httplib::Response &res) {
            res.set_content(std::string(3 * MiB, 'v'), "video/mp4");
        });
        // ... and one without a length that never ends.
        FOrigin.Server().Get("/endless", [](const httplib::Request &, httplib::Response &res) {
            res.set_chunked_content_provider("video/mp4", [](size_t, httplib::DataSink &sink) {
                return sink.write(std::string(64 * 1024, 'e').data(), 64 * 1024);
            });
        });
        FOrigin.Start();
    }
    ~DownloadLimitsTest() override { FOrigin.Stop(); }

    // Downloads `path` on a disk of 1 GiB whose free space is `freeMiB` less what the temporary
    // file holds, keeping `reserveMB` free.
    bool Download(const std::string &path, qint64 freeMiB, qint64 reserveMB)
    {
        TDownloadAzure fetcher;
        fetcher.OnLogMessage = [this](const QString &m, TLogSeverity) { FLines << m; };
        fetcher.OnWork = [this](qint64 n) { FWorkCounts.push_back(n); };
        fetcher.SetLowSpeedLimit(1, 5s);
        fetcher.SetDiskReserveMB(reserveMB);
        fetcher.SetSpaceProbe([this, freeMiB](int fd) {
            struct stat info {};
            EXPECT_EQ(::fstat(fd, &info), 0);
            ++FProbes;
            return DiskSpace::TSpace{1024 * MiB, freeMiB * MiB - qint64(info.st_size)};
        });
        return fetcher.DownloadFile(QString::fromStdString(FOrigin.Url(path)), FTarget);
    }

    QTemporaryDir FDir;
    QString FTarget;
    LoopbackHttpServer FOrigin;
    QStringList FLines;
    std::vector<qint64> FWorkCounts;
    int FProbes = 0;
};

} // namespace

TEST_F(DownloadLimitsTest, ALengthThatWouldCutIntoTheReserveIsRefusedBeforeTheFirstByte)
{
    // 3 MiB to come on 4 MiB free would leave 1 MiB: short of a 2 MiB reserve.
    EXPECT_FALSE(Download("/sized", 4, 2));
    EXPECT_EQ(FLines.last(), QStringLiteral("Error Not enough disk space for %1.dl: 4 MiB free, 3 MiB still "
                                            "to come, 2 MiB kept in reserve")
                                 .arg(FTarget));
    EXPECT_TRUE(FWorkCounts.empty()) << "not one block was written";
    EXPECT_FALSE(QFile::exists(FTarget));
    EXPECT_FALSE(QFile::exists(FTarget + QStringLiteral(".dl")));

    // Leaving the reserve exactly is fine; the free space is looked at once per progress block.
    FLines.clear();
    EXPECT_TRUE(Download("/sized", 5, 2)) << FLines.join(u'\n').toStdString();
    EXPECT_EQ(QFile(FTarget).size(), 3 * MiB);
    EXPECT_GE(FProbes, 2);
    EXPECT_LE(FProbes, 1 + 6 + 1) << "about once per 512 KiB block, not once per piece curl hands over";
}

TEST_F(DownloadLimitsTest, ABodyWithoutLengthIsAbortedWhenItReachesTheReserve)
{
    EXPECT_FALSE(Download("/endless", 10, 8));
    ASSERT_FALSE(FLines.isEmpty());
    EXPECT_TRUE(
        FLines.last().startsWith(QStringLiteral("Error Not enough disk space for %1.dl: 7 MiB free, 0 MiB "
                                                "still to come, 8 MiB kept in reserve")
                                     .arg(FTarget)))
        << FLines.last().toStdString();
    EXPECT_FALSE(QFile::exists(FTarget + QStringLiteral(".dl"))) << "the partial body gives its room back";
    EXPECT_FALSE(QFile::exists(FTarget));
}

TEST_F(DownloadLimitsTest, TheConfiguredProxyCarriesEveryRequestAndNoneComesFromTheEnvironment)
{
    LoopbackHttpServer proxy;
    std::mutex mutex;
    std::vector<std::string> targets;
    proxy.Server().Get(".*", [&](const httplib::Request &req, httplib::Response &res) {
        std::lock_guard lock(mutex);
        targets.push_back(req.target);
        res.set_content("through the proxy", "image/jpeg");
    });
    proxy.Start();

    // A port nothing listens on: only the proxy can answer for it.
    const QString uri = QStringLiteral("http://127.0.0.1:1/poster.jpg");
    const auto download = [&](const QString &host, int port) {
        TDownloadAzure fetcher;
        fetcher.OnLogMessage = [this](const QString &m, TLogSeverity) { FLines << m; };
        fetcher.SetProxy(host, port);
        return fetcher.DownloadFile(uri, FTarget);
    };
    EXPECT_TRUE(download(QStringLiteral("127.0.0.1"), proxy.Port())) << FLines.join(u'\n').toStdString();
    EXPECT_EQ(readAll(FTarget), QByteArray("through the proxy"));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(targets, std::vector<std::string>{"http://127.0.0.1:1/poster.jpg"});
    }

    // Without a configured proxy the request goes straight out, whatever the environment says.
    ASSERT_TRUE(QFile::remove(FTarget));
    const std::string proxyUrl = proxy.Url("/");
    ::setenv("http_proxy", proxyUrl.c_str(), 1);
    ::setenv("HTTP_PROXY", proxyUrl.c_str(), 1);
    const bool direct = download(QString(), 0);
    ::unsetenv("http_proxy");
    ::unsetenv("HTTP_PROXY");
    EXPECT_FALSE(direct);
    EXPECT_FALSE(QFile::exists(FTarget));
    std::lock_guard lock(mutex);
    EXPECT_EQ(targets.size(), 1u);
}

TEST_F(DownloadLimitsTest, ATrickleAboveOneBytePerSecondCountsAsAStall)
{
    // Ten bytes a second would never have tripped a rule of one byte a second; the stall rule
    // asks for a kibibyte. Its time is shortened here; the program waits StallTime.
    LoopbackHttpServer trickle;
    std::atomic<bool> done{false};
    trickle.Server().Get("/trickle", [&](const httplib::Request &, httplib::Response &res) {
        // Breaks off after six seconds, so a rule that lets the trickle be fails with another error
        // instead of waiting for ever.
        res.set_chunked_content_provider("video/mp4", [&](size_t offset, httplib::DataSink &sink) {
            std::this_thread::sleep_for(100ms);
            return !done && offset < 60 && sink.write("t", 1);
        });
    });
    trickle.Start();
    TDownloadAzure fetcher;
    fetcher.OnLogMessage = [this](const QString &m, TLogSeverity) { FLines << m; };
    fetcher.SetLowSpeedLimit(TDownloadAzure::StallBytesPerSecond, 2s);
    EXPECT_FALSE(fetcher.DownloadFile(QString::fromStdString(trickle.Url("/trickle")), FTarget));
    done = true;
    EXPECT_TRUE(FLines.last().startsWith(QStringLiteral("Error Operation too slow")))
        << FLines.last().toStdString();
    EXPECT_FALSE(QFile::exists(FTarget));
}
