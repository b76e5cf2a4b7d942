/*
 * Turns the demo items into the JSON document that a display polls. Document walks the items, has
 * ItemObject build a flat object for each, and puts the array beside a small config object under
 * one root. ItemUrl supplies the address in each object from the server's base URL. No state is
 * kept between calls.
 */
#include "DemoPlaylist.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace DemoPlaylist {

QString ItemUrl(const DemoItem &item, const QString &baseUrl)
{
    // Only the file name is encoded; the route goes in as it stands. Route "media" with file "clip
    // 1.mp4" gives the base URL followed by /media/clip%201.mp4.
    return baseUrl + QLatin1Char('/') + item.route + QLatin1Char('/') +
           QString::fromLatin1(QUrl::toPercentEncoding(item.fileName));
}

namespace {

QJsonObject ItemObject(const DemoItem &item, const QString &baseUrl)
{
    QJsonObject o;
    o.insert(QStringLiteral("playlistid"), item.playlistId);
    o.insert(QStringLiteral("playlistversion"), QStringLiteral("1"));
    o.insert(QStringLiteral("playlistdescription"), item.playlistDescription);
    o.insert(QStringLiteral("mediaid"), item.mediaId);
    o.insert(QStringLiteral("order"), item.order);
    o.insert(QStringLiteral("mediaversion"), item.version);
    o.insert(QStringLiteral("url"), ItemUrl(item, baseUrl));
    o.insert(QStringLiteral("duration"), item.duration);
    o.insert(QStringLiteral("volume"), item.volume);
    o.insert(QStringLiteral("type"), item.type);
    o.insert(QStringLiteral("description"), item.description);
    // The schedule fields are read with the display's own regional date format, which the server
    // cannot know; null leaves them unset on the display, which only stores them anyway.
    for (const char *key : {"startdate", "starttime", "enddate", "endtime"})
        o.insert(QLatin1String(key), QJsonValue::Null);
    o.insert(QStringLiteral("days"), QStringLiteral("1111111"));
    o.insert(QStringLiteral("displaytags"), QStringLiteral("demo"));
    o.insert(QStringLiteral("mediatags"), QStringLiteral("demo"));
    o.insert(QStringLiteral("mediadags"), QStringLiteral("demo"));
    return o;
}

} // namespace

QByteArray Document(const std::vector<DemoItem> &items, const QString &baseUrl, const QString &displayId)
{
    // The array keeps the order of the items, and an empty list gives an empty array, not a
    // missing key.
    QJsonArray media;
    for (const DemoItem &item : items)
        media.append(ItemObject(item, baseUrl));
    QJsonObject config;
    config.insert(QStringLiteral("displayid"), displayId);
    config.insert(QStringLiteral("server"), QStringLiteral("orvanta-demo-server"));
    // QJsonObject sorts its keys, so config precedes media in the output whatever the order of the
    // inserts.
    QJsonObject root;
    root.insert(QStringLiteral("media"), media);
    root.insert(QStringLiteral("config"), config);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

} // namespace DemoPlaylist
