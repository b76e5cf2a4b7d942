// The whole client through the faults a display meets unattended: a restart while the content
// server cannot be reached plays the media it already has, and uploads that get no answer are
// delivered later, so the server ends up with every play record written meanwhile.
#include "support/LoopbackHttpServer.h"

#include "EndToEnd.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>

#include <memory>
#include <mutex>

namespace {

using EndToEnd::Amber;
using EndToEnd::Minute;
using EndToEnd::Near;
using EndToEnd::Png;
using EndToEnd::Teal;
using EndToEnd::WaitUntil;

// When a record was written: "PLAYING,<date> <time>,..." with the time as hh:mm:ss, today.
QDateTime TimeOf(const QString &record)
{
    const QTime time =
        QTime::fromString(record.section(u',', 1, 1).section(u' ', 1, 1), QStringLiteral("HH:mm:ss"));
    return time.isValid() ? QDateTime(QDate::currentDate(), time) : QDateTime();
}

class KeepPlaying : public ::testing::Test {
protected:
    // Serves the layout (the player in the lower right quarter, away from the controller), a
    // playlist of two pictures of two seconds each, the pictures, and uploads, which it keeps.
    void Serve(LoopbackHttpServer &http)
    {
        const std::string base = http.Url("/");
        auto &s = http.Server();
        s.Get("/displayInit.php", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("<html><script>\nmoveVideo(960,540,640,360)\n</script></html>", "text/html");
        });
        s.Get("/getPlaylistFlatJson.php", [base](const httplib::Request &, httplib::Response &res) {
            std::string media;
            for (const char *name : {"teal", "amber"})
                media += std::string(media.empty() ? "" : ",") +
                         R"({"playlistid":"P1","playlistversion":"1","playlistdescription":"keep",)"
                         R"("mediaid":")" +
                         name + R"(","order":")" + (name[0] == 't' ? "1" : "2") +
                         R"(","mediaversion":"1","url":")" + base + "media/" + name +
                         R"(.png","duration":2,"volume":0,"type":"image/png","description":"",)"
                         R"("startdate":null,"starttime":null,"enddate":null,"endtime":null,)"
                         R"("days":"1111111","displaytags":"","mediatags":"","mediadags":""})";
            res.set_content(R"({"media":[)" + media + "]}", "application/json");
        });
        s.Get("/media/(teal|amber).png", [](const httplib::Request &req, httplib::Response &res) {
            res.set_content(Png(req.matches[1] == "teal" ? Teal : Amber).toStdString(), "image/png");
        });
        s.Post("/postevents.php", [this](const httplib::Request &req, httplib::Response &res) {
            std::lock_guard lock(UploadsMutex);
            Uploads.append(QString::fromStdString(req.get_file_value("log").content));
            res.set_content("ok", "text/plain");
        });
        http.Start();
    }

    bool Start(LoopbackHttpServer &http, int uploadEveryMs)
    {
        const QString base = QString::fromStdString(http.Url("/"));
        return EndToEnd::StartPlayer(
            Player, Root,
            QStringLiteral(
                "[Server]\r\nAPIBaseUrl=%1\r\nSendEventFrequency=%2\r\nPlaylistPollFrequency=10000\r\n"
                "[Debug]\r\nDoFileLog=1\r\nLogFileName=%3\r\n")
                .arg(base)
                .arg(uploadEveryMs)
                .arg(Root.filePath(QStringLiteral("debug.log"))),
            base);
    }

    void TearDown() override { EndToEnd::Stop(Player); }

    // A picture's colour in the middle of the player's place.
    static bool OnScreen(QColor colour)
    {
        const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        return Near(screen.pixel(960 + 320, 540 + 180), colour, 24);
    }

    QString DebugLog() const
    {
        QFile file(Root.filePath(QStringLiteral("debug.log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
    }

    QStringList Received(const QString &prefix)
    {
        std::lock_guard lock(UploadsMutex);
        QStringList lines;
        for (const QString &upload : Uploads)
            for (const QString &line : upload.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
                if (line.startsWith(prefix))
                    lines << line;
        return lines;
    }

    QTemporaryDir Root;
    QProcess Player;
    std::mutex UploadsMutex;
    QStringList Uploads;
};

TEST_F(KeepPlaying, RestartWithTheServerDownPlaysTheCachedMedia)
{
    {
        LoopbackHttpServer http;
        Serve(http);
        ASSERT_TRUE(Start(http, 600000));
        ASSERT_TRUE(WaitUntil([&] { return OnScreen(Teal) || OnScreen(Amber); }, 2 * Minute));
        EndToEnd::Stop(Player);
        ASSERT_TRUE(QFile::exists(Root.filePath(QStringLiteral("state/Orvanta/playlist.json"))));
    } // the server is gone for good

    ASSERT_TRUE(EndToEnd::RunPlayer(Player, Root, QStringLiteral("http://127.0.0.1:9/")));
    // Both pictures come round while nothing answers.
    EXPECT_TRUE(WaitUntil([&] { return OnScreen(Teal); }, Minute));
    EXPECT_TRUE(WaitUntil([&] { return OnScreen(Amber); }, Minute));
    EXPECT_EQ(Player.state(), QProcess::Running);
    const QString log = DebugLog();
    EXPECT_TRUE(log.contains(QStringLiteral("Starting from the last good playlist")));
    EXPECT_TRUE(log.contains(QStringLiteral("Error getPlaylistFlatJson.php failed: ")));
}

TEST_F(KeepPlaying, UploadsWithoutAnswerAreDeliveredOnceTheServerIsBack)
{
    auto http = std::make_unique<LoopbackHttpServer>();
    const int port = http->Port();
    Serve(*http);
    ASSERT_TRUE(Start(*http, 4000));
    ASSERT_TRUE(WaitUntil([&] { return Received(QStringLiteral("PLAYING,")).size() >= 2; }, 2 * Minute));

    // Away for a while: uploads meet a closed port, and plays go on.
    http.reset();
    const QDateTime away = QDateTime::currentDateTime();
    QTest::qWait(15000);
    http = std::make_unique<LoopbackHttpServer>(port);
    Serve(*http);
    const QDateTime back = QDateTime::currentDateTime();

    // Once back, the records of the outage arrive too: from the first play on, no gap longer than
    // an item and a tick, and none twice.
    ASSERT_TRUE(WaitUntil(
        [&] {
            const QStringList plays = Received(QStringLiteral("PLAYING,"));
            return !plays.isEmpty() && TimeOf(plays.last()) > back;
        },
        Minute));
    const QStringList plays = Received(QStringLiteral("PLAYING,"));
    QSet<QString> unique(plays.begin(), plays.end());
    EXPECT_EQ(unique.size(), plays.size()) << "a record arrived twice";
    int during = 0;
    QDateTime previous;
    for (const QString &play : plays) {
        const QDateTime at = TimeOf(play);
        ASSERT_TRUE(at.isValid()) << play.toStdString();
        if (previous.isValid()) {
            EXPECT_LE(previous.secsTo(at), 5) << "records missing before " << play.toStdString();
        }
        if (at > away && at < back)
            ++during;
        previous = at;
    }
    EXPECT_GE(during, 4) << "the plays of the outage were delivered";
    EXPECT_TRUE(DebugLog().contains(QStringLiteral("Error postevents.php failed: ")));
}

} // namespace
