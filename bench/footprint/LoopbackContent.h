#pragma once

// A content server on 127.0.0.1 for the footprint benchmark: the layout page that puts the player
// at 160,120 1600x900 (as the bundled demo server does for a 1920x1080 screen), a playlist of the
// items it is given, every file of a media folder, a plain page for the bare browser, and an
// upload answer. It runs on a thread of its own until it is destroyed.
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <httplib.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

class TLoopbackContent final {
public:
    struct TItem {
        QString FileName;
        QString Type; // "image/jpeg", "video/mp4"
        int Duration; // seconds; 0 for a video: its own length
    };

    explicit TLoopbackContent(const QString &mediaFolder) : FMediaFolder(mediaFolder)
    {
        FServer.Get("/displayInit.php", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("<html><body><script>\nmoveVideo(160,120,1600,900);\n</script></body></html>",
                            "text/html");
        });
        FServer.Get("/getPlaylistFlatJson.php", [this](const httplib::Request &, httplib::Response &res) {
            res.set_content(FPlaylist, "application/json");
        });
        FServer.Post("/postevents.php", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("OK", "text/plain");
        });
        FServer.Get("/page.html", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("<!DOCTYPE html><html><body style=\"margin:0;background:#123\"><h1 "
                            "style=\"color:#fff\">page</h1></body></html>",
                            "text/html");
        });
        FServer.Get(R"(/media/([^/]+))", [this](const httplib::Request &req, httplib::Response &res) {
            QFile file(QDir(FMediaFolder).filePath(QString::fromStdString(req.matches[1])));
            if (!file.open(QIODevice::ReadOnly)) {
                res.status = 404;
                return;
            }
            res.set_content(file.readAll().toStdString(), "application/octet-stream");
        });
        FPort = FServer.bind_to_any_port("127.0.0.1");
        if (FPort <= 0)
            throw std::runtime_error("cannot bind a loopback port");
        FThread = std::thread([this] { FServer.listen_after_bind(); });
    }
    ~TLoopbackContent()
    {
        FServer.stop();
        FThread.join();
    }
    TLoopbackContent(const TLoopbackContent &) = delete;
    TLoopbackContent &operator=(const TLoopbackContent &) = delete;

    QString BaseUrl() const { return QStringLiteral("http://127.0.0.1:%1/").arg(FPort); }

    // The playlist answered from now on: one playlist holding `items` in order. Set it before the
    // player starts; the server thread only reads it.
    void SetPlaylist(const std::vector<TItem> &items)
    {
        QStringList media;
        int order = 0;
        for (const TItem &item : items) {
            ++order;
            media
                << QStringLiteral(
                       R"({"playlistid":"P1","playlistversion":"1","playlistdescription":"footprint",)"
                       R"("mediaid":"M%1","order":"%1","mediaversion":"1","url":"%2media/%3","duration":%4,)"
                       R"("volume":0,"type":"%5","description":"","startdate":null,"starttime":null,)"
                       R"("enddate":null,"endtime":null,"days":"1111111","displaytags":"",)"
                       R"("mediatags":"","mediadags":""})")
                       .arg(order)
                       .arg(BaseUrl(), item.FileName)
                       .arg(item.Duration)
                       .arg(item.Type);
        }
        FPlaylist = (QStringLiteral(R"({"media":[)") + media.join(u',') + QStringLiteral("]}")).toStdString();
    }

private:
    QString FMediaFolder;
    std::string FPlaylist = R"({"media":[]})";
    httplib::Server FServer;
    int FPort = 0;
    std::thread FThread;
};
