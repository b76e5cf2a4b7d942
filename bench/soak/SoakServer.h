#pragma once

// The soak's content server on a fixed loopback port: the layout page, a playlist answer that is
// different at every poll, the media files of a folder, a page, and uploads, each kept on disk as it
// came. Down() and Up() take the whole server away and bring it back on the same port, so the
// client meets refused connections in between, as it would when a server or a network goes. With
// `refuseEvery` N > 0 every Nth upload is answered 429 with a Retry-After and not kept, as a load
// balancer's rate limit would.
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

class TSoakServer final {
public:
    // `media` holds picture01.jpg .. pictureNN.jpg and the clip; uploads land in `uploads`.
    TSoakServer(const QString &media, int pictureCount, const QString &clip, const QString &uploads,
                int refuseEvery = 0)
        : FMedia(media), FPictureCount(pictureCount), FClip(clip), FUploads(uploads),
          FRefuseEvery(refuseEvery)
    {
        if (!Up())
            throw std::runtime_error("no free loopback port");
    }
    ~TSoakServer() { Down(); }
    TSoakServer(const TSoakServer &) = delete;
    TSoakServer &operator=(const TSoakServer &) = delete;

    QString BaseUrl() const { return QStringLiteral("http://127.0.0.1:%1/").arg(FPort); }

    // The first call takes a free port, later ones the same port again. False when that port cannot
    // be taken (then the outage simply lasts longer).
    bool Up()
    {
        if (FServer)
            return true;
        auto server = std::make_unique<httplib::Server>();
        Route(*server);
        if (FPort == 0)
            FPort = server->bind_to_any_port("127.0.0.1");
        else if (!server->bind_to_port("127.0.0.1", FPort))
            return false;
        if (FPort <= 0)
            return false;
        FServer = std::move(server);
        FThread = std::thread([this] { FServer->listen_after_bind(); });
        while (!FServer->is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    }

    void Down()
    {
        if (!FServer)
            return;
        FServer->stop();
        FThread.join();
        FServer.reset();
    }

    bool IsUp() const { return FServer != nullptr; }
    int Polls() const { return FPolls; }
    int Uploads() const { return FUploadCount; }
    int Refused() const { return FRefusedCount; }

private:
    void Route(httplib::Server &s)
    {
        s.Get("/displayInit.php", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("<html><body><script>\nmoveVideo(160,120,1600,900);\n</script></body></html>",
                            "text/html");
        });
        s.Get("/getPlaylistFlatJson.php", [this](const httplib::Request &, httplib::Response &res) {
            res.set_content(Playlist(++FPolls), "application/json");
        });
        s.Get("/page.html", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("<!DOCTYPE html><html><body style=\"margin:0;background:#246\"><h1 "
                            "style=\"color:#fff\">soak</h1><p id=t></p><script>setInterval(()=>"
                            "{t.textContent=new Date()},500)</script></body></html>",
                            "text/html");
        });
        s.Get(R"(/media/([^/]+))", [this](const httplib::Request &req, httplib::Response &res) {
            QFile file(QDir(FMedia).filePath(QString::fromStdString(req.matches[1])));
            if (!file.open(QIODevice::ReadOnly)) {
                res.status = 404;
                return;
            }
            res.set_content(file.readAll().toStdString(), "application/octet-stream");
        });
        s.Post("/postevents.php", [this](const httplib::Request &req, httplib::Response &res) {
            std::lock_guard lock(FUploadLock);
            if (FRefuseEvery > 0 && ++FUploadAttempts % FRefuseEvery == 0) {
                ++FRefusedCount;
                res.status = 429;
                res.set_header("Retry-After", "5");
                res.set_content("slow down", "text/plain");
                return;
            }
            QFile file(QDir(FUploads).filePath(
                QStringLiteral("%1.log").arg(++FUploadCount, 5, 10, QLatin1Char('0'))));
            const std::string body = req.get_file_value("log").content;
            if (!file.open(QIODevice::WriteOnly) || file.write(body.data(), qint64(body.size())) < 0) {
                res.status = 500; // not kept, so not acknowledged: the client sends it again
                return;
            }
            res.set_content("OK", "text/plain");
        });
    }

    // Poll n lists six of the pictures, a window that moves on by one at every poll (so one file
    // leaves the catalogue and another comes in), and a second playlist with the page and the clip.
    // The window's first picture carries a version that rises every fifth poll, so it is downloaded
    // again.
    std::string Playlist(int n) const
    {
        QStringList media;
        const auto item = [&](const QString &playlist, const QString &id, int order, int version,
                              const QString &url, int duration, const QString &type) {
            media << QStringLiteral(
                         R"({"playlistid":"%1","playlistversion":"%2","playlistdescription":"soak",)"
                         R"("mediaid":"%3","order":"%4","mediaversion":"%5","url":"%6","duration":%7,)"
                         R"("volume":0,"type":"%8","description":"","startdate":null,"starttime":null,)"
                         R"("enddate":null,"endtime":null,"days":"1111111","displaytags":"",)"
                         R"("mediatags":"","mediadags":""})")
                         .arg(playlist)
                         .arg(n)
                         .arg(id)
                         .arg(order)
                         .arg(version)
                         .arg(url)
                         .arg(duration)
                         .arg(type);
        };
        for (int k = 0; k < 6; ++k) {
            const int picture = (n + k) % FPictureCount + 1;
            const QString name = QStringLiteral("picture%1.jpg").arg(picture, 2, 10, QLatin1Char('0'));
            const int version = picture == n % FPictureCount + 1 ? n / 5 + 1 : 1;
            item(QStringLiteral("P1"), QStringLiteral("pic%1").arg(picture), k + 1, version,
                 BaseUrl() + QStringLiteral("media/") + name, 2, QStringLiteral("image/jpeg"));
        }
        item(QStringLiteral("P2"), QStringLiteral("page"), 1, 1, BaseUrl() + QStringLiteral("page.html"), 5,
             QStringLiteral("text/html"));
        item(QStringLiteral("P2"), QStringLiteral("clip"), 2, 1, BaseUrl() + QStringLiteral("media/") + FClip,
             0, QStringLiteral("video/mp4"));
        return (QStringLiteral(R"({"media":[)") + media.join(u',') + QStringLiteral("]}")).toStdString();
    }

    QString FMedia;
    int FPictureCount;
    QString FClip;
    QString FUploads;
    int FPort = 0;
    std::unique_ptr<httplib::Server> FServer;
    std::thread FThread;
    std::atomic<int> FPolls{0};
    std::mutex FUploadLock;
    int FUploadCount = 0;
    int FRefuseEvery;
    int FUploadAttempts = 0;
    int FRefusedCount = 0;
};
