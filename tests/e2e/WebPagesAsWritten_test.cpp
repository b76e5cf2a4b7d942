// The whole client with web pages written the way real sites and menu boards are: one that calls
// alert(), confirm() and prompt() as it loads and guards its leaving, one with a picture that never
// arrives, one with an autoplaying muted video (made with ffmpeg), one the server answers 404 at its
// turn, one whose server is down by then, one whose main request never answers, one that opens a
// pop-up and starts a download, one that asks for the location and for notifications; a picture
// leads the playlist. One run of the program covers them all, over two rounds:
// - every showing is judged at its centre and near its corners 2 to 4 s into its PLAYING record,
//   and every page after the dialog page is shown;
// - the pages that cannot load get no record at all, their error is logged, and the browser's
//   error page (or any white) is never on screen;
// - in the second round the browser's renderer processes are killed while the location page is on
//   screen: the picture after it comes at once, and the page's record gives what it showed.
#include "support/LoopbackHttpServer.h"

#include "EndToEnd.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>

#include <atomic>
#include <csignal>
#include <functional>
#include <map>
#include <set>
#include <thread>

namespace {

using EndToEnd::Minute;
using EndToEnd::Near;

const QRect Place(160, 120, 1280, 720);
const QColor Green(0, 170, 60), Teal(0, 160, 160), Amber(240, 170, 20), Violet(140, 40, 200),
    Navy(20, 40, 140), Magenta(200, 0, 200), Sky(0, 160, 255), Red(230, 0, 0);

// The centre and four points near the corners of the player's rectangle.
bool Solid(const QImage &grab, QColor colour)
{
    for (const auto &[x, y] : {std::pair{0.5, 0.5}, {0.06, 0.06}, {0.94, 0.06}, {0.06, 0.94}, {0.94, 0.94}})
        if (!Near(grab.pixel(int(x * (grab.width() - 1)), int(y * (grab.height() - 1))), colour, 30))
            return false;
    return true;
}

QImage GrabPlace()
{
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, Place.x(), Place.y(), Place.width(), Place.height())
        .toImage();
}

std::string Page(QColor colour, const std::string &extra = {})
{
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>board</title></head>"
           "<body style=\"margin:0;height:100vh;overflow:hidden;background:" +
           colour.name().toStdString() + "\">" + extra + "</body></html>";
}

struct TShowing {
    std::string Name;
    std::function<bool(const std::vector<QImage> &)> Judge;
};

bool AllSolid(const std::vector<QImage> &grabs, QColor colour)
{
    for (const QImage &grab : grabs)
        if (!Solid(grab, colour))
            return false;
    return !grabs.empty();
}

// The renderer processes among the descendants of `root`: the browser's processes forked by its
// zygotes (they keep the zygote's command line), not the zygotes themselves.
std::vector<pid_t> Renderers(pid_t root)
{
    std::map<pid_t, pid_t> parent;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!number || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1)
            parent[pid] = fields[1].toInt();
    }
    std::vector<pid_t> found;
    for (const auto &[pid, ppid] : parent) {
        pid_t up = ppid;
        while (up > 1 && up != root)
            up = parent.count(up) ? parent[up] : 0;
        if (up != root || ppid == root)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("QtWebEngineProcess"))
            found.push_back(pid);
    }
    return found;
}

QString MakeClip(const QString &dir)
{
    // Magenta then sky, 1.5 s each: whatever 2 s of the loop are on screen show both.
    QProcess ffmpeg;
    ffmpeg.setWorkingDirectory(dir);
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"),
                  QStringLiteral("error"),
                  QStringLiteral("-y"),
                  QStringLiteral("-f"),
                  QStringLiteral("lavfi"),
                  QStringLiteral("-i"),
                  QStringLiteral("color=c=0x%1:s=320x180:r=25:d=1.5").arg(Magenta.name().mid(1)),
                  QStringLiteral("-f"),
                  QStringLiteral("lavfi"),
                  QStringLiteral("-i"),
                  QStringLiteral("color=c=0x%1:s=320x180:r=25:d=1.5").arg(Sky.name().mid(1)),
                  QStringLiteral("-filter_complex"),
                  QStringLiteral("[0][1]concat=n=2:v=1:a=0"),
                  QStringLiteral("-c:v"),
                  QStringLiteral("libvpx"),
                  QStringLiteral("-deadline"),
                  QStringLiteral("realtime"),
                  QStringLiteral("-b:v"),
                  QStringLiteral("500k"),
                  QStringLiteral("clip.webm")});
    if (!ffmpeg.waitForFinished(2 * Minute) || ffmpeg.exitCode() != 0)
        return QStringLiteral("ffmpeg failed: ") + QString::fromLocal8Bit(ffmpeg.readAll());
    return {};
}

TEST(WebPagesAsWritten, DialogsErrorsAndHangingPagesNeverHoldTheScreenAndTheRecordSaysWhatShowed)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString clipError = MakeClip(root.path());
    ASSERT_TRUE(clipError.isEmpty()) << clipError.toStdString();
    QFile clipFile(root.filePath(QStringLiteral("clip.webm")));
    ASSERT_TRUE(clipFile.open(QIODevice::ReadOnly));
    const std::string clip = clipFile.readAll().toStdString();

    std::atomic<bool> ending{false};
    // Holds a request until the run ends.
    const auto hang = [&ending] {
        while (!ending)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    };
    const auto fromBrowser = [](const httplib::Request &req) {
        return req.get_header_value("User-Agent").find("QtWebEngine") != std::string::npos;
    };

    const std::map<std::string, std::string> pages{
        {"alert.html",
         Page(Teal,
              "<script>alert('Welcome! Today\\'s specials are on the next screen');"
              "if (confirm('Show the prices in red?')) document.body.style.background = 'red';"
              "if (prompt('Your table number?', '12') !== null) document.body.style.background = 'red';"
              "window.onbeforeunload = function (e) { e.preventDefault(); return 'Stay?'; };</script>")},
        {"hanging.html", Page(Amber, "<img src=\"/hang.png\" width=\"1\" height=\"1\" alt=\"\">")},
        {"video.html",
         Page(QColor(0, 0, 0), "<video src=\"/media/clip.webm\" autoplay muted loop playsinline "
                               "style=\"width:100vw;height:100vh;object-fit:fill\"></video>")},
        {"popup.html", Page(Violet, "<a id=\"d\" href=\"/price-list.pdf\" download></a><script>"
                                    "window.open('/alert.html', 'offers', 'width=400,height=300');"
                                    "document.getElementById('d').click();</script>")},
        {"geo.html", Page(Navy, "<script>navigator.geolocation.getCurrentPosition(function () {"
                                " document.body.style.background = 'red'; }, function () {});"
                                "Notification.requestPermission();</script>")},
        {"gone404.html", Page(Red)},
        {"slow.html", Page(Red)},
    };

    LoopbackHttpServer http;
    LoopbackHttpServer down; // answers until its page is downloaded, then is stopped
    const std::string base = http.Url("/");
    auto &s = http.Server();
    s.Get("/displayInit.php", [](const httplib::Request &, httplib::Response &res) {
        res.set_content(EndToEnd::LayoutPage(Place), "text/html");
    });
    const std::string playlist = EndToEnd::Playlist({
        EndToEnd::Item({.MediaId = "M1", .Url = base + "media/picture.png", .Order = 1, .Duration = 5}),
        EndToEnd::Item(
            {.MediaId = "M2", .Url = base + "alert.html", .Order = 2, .Type = "text/html", .Duration = 5}),
        EndToEnd::Item(
            {.MediaId = "M3", .Url = base + "hanging.html", .Order = 3, .Type = "text/html", .Duration = 5}),
        EndToEnd::Item(
            {.MediaId = "M4", .Url = base + "video.html", .Order = 4, .Type = "text/html", .Duration = 6}),
        EndToEnd::Item(
            {.MediaId = "M5", .Url = base + "gone404.html", .Order = 5, .Type = "text/html", .Duration = 5}),
        EndToEnd::Item(
            {.MediaId = "M6", .Url = down.Url("/down.html"), .Order = 6, .Type = "text/html", .Duration = 5}),
        EndToEnd::Item(
            {.MediaId = "M7", .Url = base + "popup.html", .Order = 7, .Type = "text/html", .Duration = 5}),
        EndToEnd::Item(
            {.MediaId = "M8", .Url = base + "slow.html", .Order = 8, .Type = "text/html", .Duration = 5}),
        EndToEnd::Item(
            {.MediaId = "M9", .Url = base + "geo.html", .Order = 9, .Type = "text/html", .Duration = 5}),
    });
    s.Get("/getPlaylistFlatJson.php", [playlist](const httplib::Request &, httplib::Response &res) {
        res.set_content(playlist, "application/json");
    });
    const std::string png = EndToEnd::Png(Green, {640, 360}).toStdString();
    s.Get("/media/picture.png",
          [png](const httplib::Request &, httplib::Response &res) { res.set_content(png, "image/png"); });
    s.Get("/media/clip.webm",
          [clip](const httplib::Request &, httplib::Response &res) { res.set_content(clip, "video/webm"); });
    s.Get("/hang.png", [hang](const httplib::Request &, httplib::Response &res) {
        hang();
        res.status = 404;
    });
    s.Get("/price-list.pdf", [](const httplib::Request &, httplib::Response &res) {
        res.set_header("Content-Disposition", "attachment; filename=\"price-list.pdf\"");
        res.set_content(std::string(4096, 'x'), "application/pdf");
    });
    s.Get(
        R"(/(\w+\.html))", [&pages, hang, fromBrowser](const httplib::Request &req, httplib::Response &res) {
            const std::string name = req.matches[1];
            const auto page = pages.find(name);
            if (page == pages.end()) {
                res.status = 404;
                return;
            }
            // The display fetched them while they were there; at their turn the browser meets this.
            if (fromBrowser(req) && name == "gone404.html") {
                res.status = 404;
                res.set_content("<html><body style=\"background:#fff\">Not Found</body></html>", "text/html");
                return;
            }
            if (fromBrowser(req) && name == "slow.html")
                hang();
            res.set_content(page->second, "text/html; charset=utf-8");
        });
    down.Server().Get("/down.html", [](const httplib::Request &, httplib::Response &res) {
        res.set_content(Page(Red), "text/html");
    });
    http.Start();
    down.Start();

    QProcess player;
    ASSERT_TRUE(EndToEnd::StartPlayer(
        player, root,
        QStringLiteral(
            "[Server]\r\nAPIBaseUrl=%1\r\nSendEventFrequency=600000\r\nPlaylistPollFrequency=600000\r\n"
            "[Player]\r\nWebLoadTimeoutSeconds=4\r\n[Debug]\r\nDoFileLog=1\r\nLogFileName=%2\r\n")
            .arg(QString::fromStdString(base), root.filePath(QStringLiteral("debug.log"))),
        QString::fromStdString(base)));

    const QDir media(root.filePath(QStringLiteral("xdg/Orvanta")));
    ASSERT_TRUE(EndToEnd::WaitUntil([&] { return media.exists(QStringLiteral("down.html")); }, 2 * Minute));
    down.Stop();

    const std::vector<TShowing> judged{
        {"picture.png", [](const std::vector<QImage> &g) { return AllSolid(g, Green); }},
        {"alert.html", [](const std::vector<QImage> &g) { return AllSolid(g, Teal); }},
        {"hanging.html", [](const std::vector<QImage> &g) { return AllSolid(g, Amber); }},
        {"video.html",
         [](const std::vector<QImage> &g) {
             bool magenta = false, sky = false;
             for (const QImage &grab : g) {
                 const bool m = Solid(grab, Magenta), k = Solid(grab, Sky);
                 if (!m && !k)
                     return false;
                 magenta = magenta || m;
                 sky = sky || k;
             }
             return magenta && sky;
         }},
        {"popup.html", [](const std::vector<QImage> &g) { return AllSolid(g, Violet); }},
        {"geo.html", [](const std::vector<QImage> &g) { return AllSolid(g, Navy); }},
    };
    const std::set<std::string> unplayable{"gone404.html", "down.html", "slow.html"};

    QFile events(media.filePath(QStringLiteral("playerevent.log")));
    std::map<std::string, int> showings;
    QStringList failures;
    QStringList records;
    QStringList whiteGrabs;
    std::string lastStarted;
    bool killed = false;
    qint64 killedAtMs = -1, pictureAfterKillMs = -1;
    QElapsedTimer run;
    run.start();
    qint64 read = 0;
    const auto done = [&] {
        // The location page's second showing is the one whose renderers are killed.
        for (const TShowing &item : judged)
            if (showings[item.Name] < (item.Name == "geo.html" ? 1 : 2))
                return false;
        return killed && pictureAfterKillMs >= 0;
    };
    EndToEnd::WaitUntil(
        [&] {
            // Never white once playback has begun: no error page, no page put up before it painted.
            if (!lastStarted.empty()) {
                const QImage grab = GrabPlace();
                if (Solid(grab, QColor(255, 255, 255))) {
                    whiteGrabs << QStringLiteral("after %1 at %2 ms")
                                      .arg(QString::fromStdString(lastStarted))
                                      .arg(run.elapsed());
                }
            }
            if (!events.isOpen() && !events.open(QIODevice::ReadOnly))
                return false;
            events.seek(read);
            const QByteArray more = events.readAll();
            for (qsizetype from = 0, end; (end = more.indexOf('\n', from)) >= 0; from = end + 1) {
                const QByteArray line = more.mid(from, end + 1 - from);
                read += line.size();
                records << QString::fromUtf8(line).trimmed();
                if (!line.startsWith("PLAYING,"))
                    continue;
                const std::string name = line.split(',').value(6).toStdString();
                lastStarted = name;
                if (killed && killedAtMs >= 0 && pictureAfterKillMs < 0 && name == "picture.png")
                    pictureAfterKillMs = run.elapsed() - killedAtMs;
                if (!killed && name == "geo.html" && showings["geo.html"] >= 1) {
                    // The second round's location page: its renderers are killed a second in.
                    QTest::qWait(1000);
                    const std::vector<pid_t> renderers = Renderers(pid_t(player.processId()));
                    for (const pid_t pid : renderers)
                        ::kill(pid, SIGKILL);
                    killed = !renderers.empty();
                    killedAtMs = run.elapsed();
                    if (!killed)
                        failures << QStringLiteral("no renderer process found to kill");
                    break;
                }
                const auto item = std::find_if(judged.begin(), judged.end(),
                                               [&](const TShowing &t) { return t.Name == name; });
                if (item == judged.end())
                    continue;
                // Grabs from 2 to 4 s after the record was seen (it is read every 250 ms).
                QElapsedTimer since;
                since.start();
                std::vector<QImage> grabs;
                for (const int atMs : {2000, 2500, 3000, 3500, 3900}) {
                    while (since.elapsed() < atMs)
                        QTest::qWait(20);
                    grabs.push_back(GrabPlace());
                }
                if (!item->Judge(grabs)) {
                    const QRgb seen = grabs.front().pixel(Place.width() / 2, Place.height() / 2);
                    failures << QStringLiteral("%1 (showing %2): screen shows %3")
                                    .arg(QString::fromStdString(name))
                                    .arg(showings[name] + 1)
                                    .arg(QColor(seen).name());
                }
                ++showings[name];
                break; // what came meanwhile is read afresh
            }
            return done();
        },
        5 * Minute);
    ending = true;

    EXPECT_TRUE(done()) << "rounds not completed; records: "
                        << records.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QStringLiteral("; ")).toStdString();
    EXPECT_TRUE(whiteGrabs.isEmpty())
        << "white on screen: " << whiteGrabs.join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(player.state(), QProcess::Running);

    // No record for a showing that did not happen; the killed page ends with what it showed.
    qint64 killedShownMs = -1;
    for (const QString &record : records) {
        const QStringList f = record.split(u',');
        const std::string name = f.value(6).trimmed().toStdString();
        EXPECT_EQ(unplayable.count(name), 0u) << record.toStdString();
        if (f.value(0) == QLatin1String("PLAYINGEND") && name == "geo.html" && f.value(7).toLongLong() < 5000)
            killedShownMs = f.value(7).toLongLong();
    }
    EXPECT_GE(killedShownMs, 500) << "the killed page's end record gives the time it showed";
    EXPECT_LT(killedShownMs, 4000);
    EXPECT_GE(pictureAfterKillMs, 0);
    EXPECT_LT(pictureAfterKillMs, 3000) << "the picture after the killed page comes at once";

    EndToEnd::Stop(player);
    http.Stop();
    QFile debug(root.filePath(QStringLiteral("debug.log")));
    ASSERT_TRUE(debug.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(debug.readAll());
    for (const QString &expected :
         {QStringLiteral("Error loading web page ") + QString::fromStdString(base) +
              QStringLiteral("gone404.html: HTTP status 404"),
          QStringLiteral("Error loading web page ") + QString::fromStdString(down.Url("/down.html")) +
              QStringLiteral(": "),
          QStringLiteral("Error loading web page ") + QString::fromStdString(base) +
              QStringLiteral("slow.html: not on screen within 4 s"),
          QStringLiteral("Web page alert dismissed: ") + QString::fromStdString(base) +
              QStringLiteral("alert.html \"Welcome! Today's specials are on the next screen\""),
          QStringLiteral("Web page confirm answered false"), QStringLiteral("Web page prompt cancelled"),
          QStringLiteral("Web page new window refused"), QStringLiteral("Web page download refused"),
          QStringLiteral("Web page permission Geolocation denied"),
          QStringLiteral("Error web renderer ended")})
        EXPECT_TRUE(log.contains(expected)) << expected.toStdString();
    // Once for each load of the page (each round, and a third when it is loaded ahead at the end),
    // however many dialogs it opens.
    EXPECT_GE(log.count(QStringLiteral("Web page alert dismissed")), 2);
    EXPECT_LE(log.count(QStringLiteral("Web page alert dismissed")), 3);
}

} // namespace
