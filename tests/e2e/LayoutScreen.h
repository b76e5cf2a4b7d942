#pragma once

#include "EndToEnd.h"

#include <httplib.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <string>
#include <utility>

// What the tests judging the layout's place on a whole screen share: a layout page that puts the
// player in the middle of the screen over a violet page, a content server of pictures, a page and
// a clip, and the judgement of one screen shot.
namespace LayoutScreen {

const QColor Red(220, 0, 0), Green(0, 190, 0), Blue(0, 0, 220), Yellow(230, 230, 0);
const QColor Violet = EndToEnd::Violet;

// The layout page puts the player in the middle of the screen the display reports, half its width
// and height.
inline QRect PlaceOn(QSize screen)
{
    return QRect(screen.width() / 4, screen.height() / 4, screen.width() / 2, screen.height() / 2);
}

// Five points of the layout page around the player's place: near the left edge (top and middle),
// the right edge, the top and the bottom.
inline QList<QPoint> AroundThePlace(QSize screen)
{
    const int w = screen.width();
    const int h = screen.height();
    return {QPoint(w / 16, h / 16), QPoint(w / 16, h / 2), QPoint(w - w / 16, h / 2), QPoint(w / 2, h / 16),
            QPoint(w / 2, h - h / 16)};
}

// The centre and four points near the corners of the player's place, all in `colour`, and the
// points `around` it violet; what is wrong, or empty.
inline QString Judge(const QImage &shot, QColor colour, const QList<QPoint> &around)
{
    const QRect place = PlaceOn(shot.size());
    QStringList wrong;
    const auto check = [&](QPoint at, QColor expected, const char *what) {
        const QRgb pixel = shot.pixel(at);
        if (!EndToEnd::Near(pixel, expected, 40))
            wrong << QStringLiteral("%1 (%2,%3)=%4")
                         .arg(QLatin1String(what))
                         .arg(at.x())
                         .arg(at.y())
                         .arg(QColor(pixel).name());
    };
    for (const auto &[x, y] : {std::pair{0.5, 0.5}, {0.04, 0.05}, {0.96, 0.05}, {0.04, 0.95}, {0.96, 0.95}})
        check(QPoint(place.left() + int(x * place.width()), place.top() + int(y * place.height())), colour,
              "item");
    for (const QPoint at : around)
        check(at, Violet, "layout page");
    return wrong.join(u' ');
}

// Follows the PLAYING records of an event log as the program writes them.
class TPlayingRecords {
public:
    explicit TPlayingRecords(const QString &eventLog) : FFile(eventLog) {}

    // The item of the next line written since the last call, when it is a PLAYING record that names
    // one of `items` (file names with the colour each shows); nothing otherwise, or while no whole
    // line is new.
    std::optional<std::pair<QString, QColor>> Next(const std::map<QString, QColor> &items)
    {
        if (!FFile.isOpen() && !FFile.open(QIODevice::ReadOnly))
            return std::nullopt;
        FFile.seek(FRead);
        const QByteArray line = FFile.readLine();
        if (!line.endsWith('\n'))
            return std::nullopt;
        FRead += line.size();
        if (!line.startsWith("PLAYING,"))
            return std::nullopt;
        for (const auto &[name, colour] : items)
            if (line.contains(name.toUtf8()))
                return std::pair{name, colour};
        return std::nullopt;
    }
    // Passes over what is written so far: the next record judged is one still to come.
    void SkipToEnd()
    {
        if (FFile.isOpen())
            FRead = FFile.size();
    }

private:
    QFile FFile;
    qint64 FRead = 0;
};

// The content server's routes: the violet layout page (with `inPlace`, HTML drawn at the player's
// place as a real layout page draws its box, or nothing), the playlist `playlist` makes of the
// server's base address, the files of `media` under /media/, a green page under /pages/green.html
// and an upload that takes every copy.
inline void Serve(httplib::Server &s, const std::string &base, const QDir &media,
                  const std::function<std::string(const std::string &base)> &playlist,
                  const QString &inPlace = {})
{
    s.Get("/displayInit.php", [inPlace](const httplib::Request &req, httplib::Response &res) {
        const QRect place =
            PlaceOn(QSize(std::stoi(req.get_param_value("width")), std::stoi(req.get_param_value("height"))));
        const QString box =
            inPlace.isEmpty() ? QString()
                              : QStringLiteral("<div style=\"position:absolute;left:%1px;top:%2px;width:%3px;"
                                               "height:%4px\">%5</div>")
                                    .arg(place.left())
                                    .arg(place.top())
                                    .arg(place.width())
                                    .arg(place.height())
                                    .arg(inPlace);
        res.set_content(QStringLiteral("<html><body style=\"margin:0;background:#8c28c8\">%5<script>\n"
                                       "moveVideo(%1,%2,%3,%4)\n</script></body></html>")
                            .arg(place.left())
                            .arg(place.top())
                            .arg(place.width())
                            .arg(place.height())
                            .arg(box)
                            .toStdString(),
                        "text/html");
    });
    s.Get("/getPlaylistFlatJson.php",
          [json = playlist(base)](const httplib::Request &, httplib::Response &res) {
              res.set_content(json, "application/json");
          });
    s.Get(R"(/media/(\w+\.\w+))", [media](const httplib::Request &req, httplib::Response &res) {
        QFile file(media.filePath(QString::fromStdString(req.matches[1])));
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
}

} // namespace LayoutScreen
