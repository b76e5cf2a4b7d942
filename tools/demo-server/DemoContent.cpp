/*
 * Builds the demo's data on disk and the list of items that names it. Prepare() creates the media
 * and pages folders, writes the pictures and the web page, then adds the items one by one, taking
 * each file's modification time as its version. A file therefore has to be in place before its
 * item is added. Pictures and page are written anew on every call, while the clip may be one kept
 * from an earlier run, so its version can stay the same.
 */
#include "DemoContent.h"

#include "DemoMedia.h"
#include "DemoPages.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <stdexcept>

namespace DemoContent {

namespace {

// The file's last change in local time, to the second, so two writes within one second give the
// same version. A missing file has no valid time and yields an empty string.
QString Version(const QString &path)
{
    return QFileInfo(path).lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString MakeFolder(const QString &dataDir, const QString &name)
{
    const QString folder = QDir(dataDir).filePath(name);
    // mkpath() also succeeds when the folder is already there, so a second start with the same
    // dataDir passes.
    if (!QDir().mkpath(folder))
        throw std::runtime_error("cannot create " + folder.toStdString());
    return folder;
}

struct Picture {
    const char *fileName;
    QColor colour;
    const char *title;
    const char *subtitle;
};

} // namespace

std::vector<DemoItem> Prepare(const QString &dataDir, std::ostream &log)
{
    const QString media = MakeFolder(dataDir, QStringLiteral("media"));
    const QString pages = MakeFolder(dataDir, QStringLiteral("pages"));
    const Picture pictures[] = {
        {"demo-red.png", QColor(211, 47, 47), "PICTURE 1", "Playlist 1 - red"},
        {"demo-blue.png", QColor(21, 101, 192), "PICTURE 2", "Playlist 1 - blue, via a redirect"},
        {"offers&deals.png", QColor(249, 168, 37), "PICTURE 3", "Playlist 1 - amber, encoded name"},
        {"demo-green.png", QColor(46, 125, 50), "PICTURE 4", "Playlist 1 - green"},
    };
    for (const Picture &p : pictures)
        DemoMedia::WritePicture(QDir(media).filePath(QString::fromLatin1(p.fileName)), p.colour,
                                QString::fromLatin1(p.title), QString::fromLatin1(p.subtitle));

    const QString page = QDir(pages).filePath(QStringLiteral("welcome.html"));
    QFile file(page);
    const QByteArray html = DemoPages::WelcomePage();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(html) != html.size())
        throw std::runtime_error("cannot write " + page.toStdString());
    // Closing writes out what QFile still buffers, so the modification time read for item 201
    // below belongs to the finished page.
    file.close();

    std::vector<DemoItem> items;
    // Orders count up within a playlist, as the server's editor would number them.
    const auto add = [&](const char *playlistId, const char *mediaId, const char *type, const char *route,
                         const QString &fileName, const QString &folder, const char *description,
                         int duration, int volume) {
        const QString playlist = QString::fromLatin1(playlistId);
        // One more than the items already in this playlist: red gets 1, the clip 2 and blue 3, or
        // blue gets 2 when there is no clip. Item 201 gets 1 because only its own playlist is
        // counted.
        const auto order = std::count_if(items.begin(), items.end(),
                                         [&](const DemoItem &i) { return i.playlistId == playlist; }) +
                           1;
        items.push_back(DemoItem{playlist,
                                 playlist == QLatin1String("1") ? QStringLiteral("Demo pictures and video")
                                                                : QStringLiteral("Demo web page"),
                                 QString::fromLatin1(mediaId), QString::number(order),
                                 QString::fromLatin1(description), QString::fromLatin1(type),
                                 QString::fromLatin1(route), fileName,
                                 Version(QDir(folder).filePath(fileName)), duration, volume});
    };
    // The playlists take turns, one item each. With the page alone in the second one, every item
    // of the first follows the page and is followed by it, whatever the starting turn: the page
    // runs straight into the video and the video straight back into the page.
    add("1", "101", "image/png", "media", QStringLiteral("demo-red.png"), media, "Red picture", 8, 0);
    if (const auto clip = DemoMedia::EnsureVideo(media, log))
        add("1", "102", clip->endsWith(QLatin1String(".webm")) ? "video/webm" : "video/ogg", "media", *clip,
            media, "Test clip", 6, 50);
    // The route changes only the address; the version still comes from the file in the media
    // folder.
    add("1", "103", "image/png", "redirect", QStringLiteral("demo-blue.png"), media,
        "Blue picture, redirected", 8, 0);
    add("1", "104", "image/png", "media", QStringLiteral("offers&deals.png"), media, "Amber picture", 8, 0);
    add("1", "105", "image/png", "media", QStringLiteral("demo-green.png"), media, "Green picture", 8, 0);
    add("2", "201", "text/html", "pages", QStringLiteral("welcome.html"), pages, "Web page", 8, 0);
    return items;
}

} // namespace DemoContent
