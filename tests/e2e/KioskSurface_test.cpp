// The whole client on a kiosk surface, asked for on X11 by the setting ([Kiosk] OnX11=1), the
// way it runs wherever windows cannot be placed: one full-screen window that holds the layout page
// and, on top, the played content at the layout's place. A playlist of a red picture, a green
// page, a blue clip and a yellow picture over a violet layout page; every showing is judged from a
// screen grab 3 s into its PLAYING record, at the centre and near the corners of the layout's
// rectangle, with the layout page around it, and nothing of the operator's anywhere (the
// controller would otherwise stand at the top left).
#include "support/LoopbackHttpServer.h"

#include "EndToEnd.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>

namespace {

using EndToEnd::Minute;
using EndToEnd::Near;
using EndToEnd::WaitUntil;

// The layout page puts the player in the middle of the screen the display reports, half its width
// and height.
QRect PlaceOn(QSize screen)
{
    return QRect(screen.width() / 4, screen.height() / 4, screen.width() / 2, screen.height() / 2);
}
const QColor Red(220, 0, 0), Green(0, 190, 0), Blue(0, 0, 220), Yellow(230, 230, 0), Violet(140, 40, 200);

// The centre and four points near the corners of the player's rectangle, all in `colour`, and the
// layout page around it; what is wrong, or empty.
QString Judge(const QImage &shot, QColor colour)
{
    const QRect place = PlaceOn(shot.size());
    QStringList wrong;
    const auto check = [&](QPoint at, QColor expected, const char *what) {
        const QRgb pixel = shot.pixel(at);
        if (!Near(pixel, expected, 40))
            wrong << QStringLiteral("%1 (%2,%3)=%4")
                         .arg(QLatin1String(what))
                         .arg(at.x())
                         .arg(at.y())
                         .arg(QColor(pixel).name());
    };
    for (const auto &[x, y] : {std::pair{0.5, 0.5}, {0.04, 0.05}, {0.96, 0.05}, {0.04, 0.95}, {0.96, 0.95}})
        check(QPoint(place.left() + int(x * place.width()), place.top() + int(y * place.height())), colour,
              "item");
    const int w = shot.width();
    const int h = shot.height();
    for (const QPoint at : {QPoint(w / 16, h / 16), QPoint(w / 16, h / 2), QPoint(w - w / 16, h / 2),
                            QPoint(w / 2, h / 16), QPoint(w / 2, h - h / 16)})
        check(at, Violet, "background");
    return wrong.join(u' ');
}

class KioskSurface : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Root.isValid() && Media.isValid());
        QProcess ffmpeg;
        ffmpeg.setProcessChannelMode(QProcess::ForwardedChannels);
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                      QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                      QStringLiteral("color=c=0x0000dc:s=640x360:r=25:d=6"), QStringLiteral("-c:v"),
                      QStringLiteral("libx264"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                      Media.filePath(QStringLiteral("blue.mp4"))});
        ASSERT_TRUE(ffmpeg.waitForFinished(2 * Minute) && ffmpeg.exitCode() == 0);
        for (const auto &[name, colour] : {std::pair{"red.png", Red}, {"yellow.png", Yellow}}) {
            QFile file(Media.filePath(QString::fromLatin1(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(EndToEnd::Png(colour, {1920, 1080}));
        }
        const std::string base = Http.Url("/");
        auto &s = Http.Server();
        s.Get("/displayInit.php", [](const httplib::Request &req, httplib::Response &res) {
            const QRect place = PlaceOn(
                QSize(std::stoi(req.get_param_value("width")), std::stoi(req.get_param_value("height"))));
            res.set_content(QStringLiteral("<html><body style=\"margin:0;background:#8c28c8\"><script>\n"
                                           "moveVideo(%1,%2,%3,%4)\n</script></body></html>")
                                .arg(place.left())
                                .arg(place.top())
                                .arg(place.width())
                                .arg(place.height())
                                .toStdString(),
                            "text/html");
        });
        s.Get("/getPlaylistFlatJson.php", [base](const httplib::Request &, httplib::Response &res) {
            res.set_content(
                EndToEnd::Playlist({
                    EndToEnd::Item(
                        {.MediaId = "red", .Url = base + "media/red.png", .Order = 1, .Duration = 5}),
                    EndToEnd::Item({.MediaId = "green",
                                    .Url = base + "pages/green.html",
                                    .Order = 2,
                                    .Type = "text/html",
                                    .Duration = 6}),
                    EndToEnd::Item({.MediaId = "blue",
                                    .Url = base + "media/blue.mp4",
                                    .Order = 3,
                                    .Type = "video/mp4",
                                    .Duration = 0}),
                    EndToEnd::Item(
                        {.MediaId = "yellow", .Url = base + "media/yellow.png", .Order = 4, .Duration = 5}),
                }),
                "application/json");
        });
        s.Get(R"(/media/(\w+\.\w+))", [this](const httplib::Request &req, httplib::Response &res) {
            QFile file(Media.filePath(QString::fromStdString(req.matches[1])));
            if (!file.open(QIODevice::ReadOnly)) {
                res.status = 404;
                return;
            }
            res.set_content(file.readAll().toStdString(), "application/octet-stream");
        });
        s.Get("/pages/green.html", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("<!DOCTYPE html><html><head><title>Green</title></head>"
                            "<body style=\"margin:0;background:#00be00\"><h1 "
                            "style=\"position:absolute;left:20%;top:60%;margin:0\">"
                            "Offers</h1></body></html>",
                            "text/html");
        });
        s.Post("/postevents.php",
               [](const httplib::Request &, httplib::Response &res) { res.set_content("OK", "text/plain"); });
        Http.Start();

        ASSERT_TRUE(EndToEnd::StartPlayer(
            Player, Root,
            QStringLiteral("[Server]\r\nAPIBaseUrl=%1\r\nSendEventFrequency=600000\r\n"
                           "PlaylistPollFrequency=60000\r\n[Player]\r\nPlayVideos=1\r\nEnableBackground=1\r\n"
                           "[Debug]\r\nDoFileLog=1\r\nLogFileName=%2\r\n[Kiosk]\r\nOnX11=1\r\n")
                .arg(QString::fromStdString(base), Root.filePath(QStringLiteral("debug.log"))),
            QString::fromStdString(base)));
    }

    void TearDown() override
    {
        EndToEnd::Stop(Player);
        Http.Stop();
    }

    QTemporaryDir Root;
    QTemporaryDir Media;
    LoopbackHttpServer Http;
    QProcess Player;
};

TEST_F(KioskSurface, EveryShowingIsInTheLayoutsPlaceOverTheLayoutPageWithNothingOfTheOperators)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);

    const std::map<QString, QColor> colours{{QStringLiteral("red.png"), Red},
                                            {QStringLiteral("green.html"), Green},
                                            {QStringLiteral("blue.mp4"), Blue},
                                            {QStringLiteral("yellow.png"), Yellow}};
    QFile events(Root.filePath(QStringLiteral("xdg/Orvanta/playerevent.log")));
    qint64 read = 0;
    QStringList failures;
    std::map<QString, int> judged;
    int showings = 0;
    // Two rounds of the playlist: each new PLAYING record is judged 3 s on.
    WaitUntil(
        [&] {
            if (Player.state() == QProcess::NotRunning)
                return true;
            if (!events.isOpen() && !events.open(QIODevice::ReadOnly))
                return false;
            events.seek(read);
            const QByteArray line = events.readLine();
            if (!line.endsWith('\n'))
                return false;
            read += line.size();
            if (!line.startsWith("PLAYING,"))
                return false;
            const auto item = std::find_if(colours.begin(), colours.end(),
                                           [&](const auto &c) { return line.contains(c.first.toUtf8()); });
            if (item == colours.end())
                return false;
            QThread::msleep(3000);
            const QImage shot = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
            ++showings;
            ++judged[item->first];
            if (const QString wrong = Judge(shot, item->second); !wrong.isEmpty()) {
                failures << item->first + QStringLiteral(": ") + wrong;
                // Kept for a look where ORV_TEST_SHOTS names a folder.
                if (const QString folder = qEnvironmentVariable("ORV_TEST_SHOTS"); !folder.isEmpty())
                    shot.save(QDir(folder).filePath(QStringLiteral("kiosk-%1.png").arg(showings)));
            }
            // The record read, the rest of the file is what came during the wait: judged by their time.
            read = events.size();
            return showings >= 8;
        },
        3 * Minute);
    EXPECT_EQ(Player.state(), QProcess::Running) << "the kiosk ended during the run";
    EXPECT_GE(showings, 8) << "showings judged";
    for (const auto &[name, colour] : colours)
        EXPECT_GE(judged[name], 1) << name.toStdString() << " never judged";
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QStringLiteral("\n")).toStdString();

    EndToEnd::Stop(Player);
    EXPECT_EQ(Player.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(Player.exitCode(), 0);
    QFile log(Root.filePath(QStringLiteral("debug.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray diagnostic = log.readAll();
    EXPECT_TRUE(diagnostic.contains("Kiosk surface on output")) << "the program said where it showed";
    EXPECT_TRUE(diagnostic.contains("Program stopping at")) << "a clean stop";
}

} // namespace
