// The whole client against a content server that fails it: the picture's first two downloads break
// off half-way and the first two uploads answer 500. The client keeps running, fetches the picture
// on a later poll (no partial file left), plays it, and the records of that play reach the server
// once it takes uploads again.
#include "support/LoopbackHttpServer.h"

#include "EndToEnd.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <mutex>

namespace {

using EndToEnd::Minute;
using EndToEnd::WaitUntil;

QByteArray picture()
{
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(QColor(250, 120, 10));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class FaultRecovery : public ::testing::Test {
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
            res.set_content(EndToEnd::OnePicturePlaylist("P1", "M1", base + "media/fault.png"),
                            "application/json");
        });
        s.Get("/media/fault.png", [this](const httplib::Request &, httplib::Response &res) {
            const std::string body = Picture.toStdString();
            if (++MediaRequests <= 2) {
                // The length promises the whole picture; half of it comes, then the connection drops.
                res.set_content_provider(body.size(), "image/png",
                                         [body](size_t offset, size_t, httplib::DataSink &sink) {
                                             if (offset == 0)
                                                 sink.write(body.data(), body.size() / 2);
                                             return false;
                                         });
                return;
            }
            res.set_content(body, "image/png");
        });
        s.Post("/postevents.php", [this](const httplib::Request &req, httplib::Response &res) {
            if (++UploadRequests <= 2) {
                res.status = 500;
                res.set_content("database away", "text/plain");
                return;
            }
            std::lock_guard lock(UploadsMutex);
            Uploads.append(QString::fromStdString(req.get_file_value("log").content));
            res.set_content("ok", "text/plain");
        });
        Http.Start();

        ASSERT_TRUE(EndToEnd::StartPlayer(
            Player, Root,
            QStringLiteral(
                "[Server]\r\nAPIBaseUrl=%1\r\nSendEventFrequency=10000\r\n"
                "PlaylistPollFrequency=10000\r\n[Debug]\r\nDoLog=1\r\nDoFileLog=1\r\nLogFileName=%2\r\n")
                .arg(QString::fromStdString(base), Root.filePath(QStringLiteral("debug.log"))),
            QString::fromStdString(base)));
    }

    void TearDown() override
    {
        EndToEnd::Stop(Player);
        Http.Stop();
    }

    QString MediaFile(const QString &name) const
    {
        return Root.filePath(QStringLiteral("xdg/Orvanta/") + name);
    }

    QString UploadWith(const QString &text)
    {
        std::lock_guard lock(UploadsMutex);
        for (const QString &upload : Uploads)
            if (upload.contains(text))
                return upload;
        return QString();
    }

    QTemporaryDir Root;
    const QByteArray Picture = picture();
    LoopbackHttpServer Http;
    std::atomic<int> MediaRequests{0};
    std::atomic<int> UploadRequests{0};
    std::mutex UploadsMutex;
    QStringList Uploads;
    QProcess Player;
};

TEST_F(FaultRecovery, BrokenDownloadsAndRefusedUploadsAreOvercome)
{
    // Two broken transfers, then the whole picture in place and no partial file beside it.
    ASSERT_TRUE(WaitUntil(
        [&] {
            QFile file(MediaFile(QStringLiteral("fault.png")));
            return file.open(QIODevice::ReadOnly) && file.readAll() == Picture;
        },
        2 * Minute));
    EXPECT_EQ(MediaRequests.load(), 3);
    EXPECT_FALSE(QFile::exists(MediaFile(QStringLiteral("fault.png.dl"))));

    // The picture is played, and once the server takes uploads again its records arrive.
    ASSERT_TRUE(WaitUntil([&] { return !UploadWith(QStringLiteral(",fault.png,")).isEmpty(); }, 2 * Minute));
    EXPECT_GE(UploadRequests.load(), 3);
    EXPECT_TRUE(UploadWith(QStringLiteral(",fault.png,")).contains(QStringLiteral("PLAYING,")));
    EXPECT_EQ(Player.state(), QProcess::Running);

    QFile log(Root.filePath(QStringLiteral("debug.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    EXPECT_EQ(text.count("FileManagementForm Error "), 2) << "each broken transfer is reported";
}

} // namespace
