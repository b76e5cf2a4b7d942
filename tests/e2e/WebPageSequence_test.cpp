// The whole client with three web pages in one playlist, five seconds each: a static page, a page
// that never stops moving (a CSS animation and a JavaScript clock) and another static page. Each
// showing is judged from the screen 2 to 4 seconds after its PLAYING record: the player's
// rectangle must hold that page's colour, over two rounds. A page whose record was written while
// the page before it stayed on screen fails here.
#include "support/LoopbackHttpServer.h"

#include "EndToEnd.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>

#include <map>
#include <string>

namespace {

using EndToEnd::Minute;
using EndToEnd::Near;

const QRect Place(160, 120, 1280, 720);

struct TPage {
    std::string Name;
    QColor Colour;
    std::string Extra; // what the page carries besides its colour
};

// The moving page: a square that slides to and fro over the top band and a clock that changes ten
// times a second; the lower half is left to its colour, where the screen is judged.
const std::string Moving = R"(<style>
#box { position: absolute; left: 0; top: 20px; width: 120px; height: 120px; background: #fff;
  animation: slide 1s linear infinite alternate; }
@keyframes slide { from { left: 0; } to { left: 80%; } }
#clock { position: absolute; left: 40%; top: 160px; font-size: 60px; color: #fff; }
</style><div id="box"></div><div id="clock"></div>
<script>setInterval(function () { document.getElementById("clock").textContent =
  new Date().toISOString(); }, 100);</script>)";

const std::vector<TPage> Pages{{"first.html", EndToEnd::Teal, ""},
                               {"moving.html", EndToEnd::Violet, Moving},
                               {"third.html", EndToEnd::Amber, ""}};

// The page's colour over the lower half of the player's rectangle.
bool Shows(const QImage &screen, QColor colour)
{
    for (const auto &[x, y] : {std::pair{0.1, 0.6}, {0.5, 0.7}, {0.9, 0.9}, {0.1, 0.95}, {0.9, 0.55}})
        if (!Near(screen.pixel(Place.left() + int(x * Place.width()), Place.top() + int(y * Place.height())),
                  colour, 16))
            return false;
    return true;
}

std::string PagePlaylist(const std::string &base)
{
    std::vector<std::string> items;
    for (size_t i = 0; i < Pages.size(); ++i)
        items.push_back(EndToEnd::Item({.MediaId = "W" + std::to_string(i + 1),
                                        .Url = base + "pages/" + Pages[i].Name,
                                        .Order = int(i + 1),
                                        .Type = "text/html",
                                        .Duration = 5}));
    return EndToEnd::Playlist(items);
}

TEST(WebPageSequence, EveryPageIsOnScreenWhileItsRecordSaysItPlays)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    LoopbackHttpServer http;
    const std::string base = http.Url("/");
    auto &s = http.Server();
    s.Get("/displayInit.php", [](const httplib::Request &, httplib::Response &res) {
        res.set_content(EndToEnd::LayoutPage(Place), "text/html");
    });
    const std::string playlist = PagePlaylist(base);
    s.Get("/getPlaylistFlatJson.php", [playlist](const httplib::Request &, httplib::Response &res) {
        res.set_content(playlist, "application/json");
    });
    s.Get(R"(/pages/(.+))", [](const httplib::Request &req, httplib::Response &res) {
        for (const TPage &page : Pages)
            if (page.Name == req.matches[1])
                return res.set_content("<!DOCTYPE html><html><head><title>" + page.Name +
                                           "</title></head><body style=\"margin:0;height:100vh;background:" +
                                           page.Colour.name().toStdString() + "\">" + page.Extra +
                                           "</body></html>",
                                       "text/html; charset=utf-8");
        res.status = 404;
    });
    http.Start();

    QProcess player;
    ASSERT_TRUE(EndToEnd::StartPlayer(
        player, root,
        QStringLiteral("[Server]\r\nAPIBaseUrl=%1\r\nSendEventFrequency=600000\r\n"
                       "PlaylistPollFrequency=60000\r\n[Debug]\r\nDoFileLog=1\r\nLogFileName=%2\r\n")
            .arg(QString::fromStdString(base), root.filePath(QStringLiteral("debug.log"))),
        QString::fromStdString(base)));

    // Each new PLAYING record is judged 2.5 s after it is seen (the file is read every 250 ms).
    QFile events(root.filePath(QStringLiteral("xdg/Orvanta/playerevent.log")));
    QScreen *screen = QGuiApplication::primaryScreen();
    std::map<std::string, int> judged;
    QStringList failures;
    qint64 read = 0;
    const bool done = EndToEnd::WaitUntil(
        [&] {
            if (!events.isOpen() && !events.open(QIODevice::ReadOnly))
                return false;
            events.seek(read);
            const QByteArray more = events.readAll();
            for (qsizetype from = 0, end; (end = more.indexOf('\n', from)) >= 0; from = end + 1) {
                const QByteArray line = more.mid(from, end + 1 - from);
                read += line.size();
                if (!line.startsWith("PLAYING,"))
                    continue;
                const TPage *page = nullptr;
                for (const TPage &p : Pages)
                    if (line.contains(("," + p.Name + ",").c_str()))
                        page = &p;
                if (!page)
                    continue;
                QElapsedTimer since;
                since.start();
                while (since.elapsed() < 2500)
                    QTest::qWait(50);
                const QImage grab = screen->grabWindow(0).toImage();
                if (!Shows(grab, page->Colour)) {
                    const QRgb seen =
                        grab.pixel(Place.left() + Place.width() / 2, Place.top() + Place.height() * 7 / 10);
                    failures << QStringLiteral("%1 (showing %2): screen shows %3")
                                    .arg(QString::fromStdString(page->Name))
                                    .arg(judged[page->Name] + 1)
                                    .arg(QColor(seen).name());
                }
                ++judged[page->Name];
                break; // what came meanwhile is read afresh
            }
            for (const TPage &p : Pages)
                if (judged[p.Name] < 2)
                    return false;
            return true;
        },
        4 * Minute);
    EXPECT_TRUE(done) << "fewer than two showings of each page were recorded";
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QStringLiteral("; ")).toStdString();
    EXPECT_EQ(player.state(), QProcess::Running);
    EndToEnd::Stop(player);
    http.Stop();
}

} // namespace
