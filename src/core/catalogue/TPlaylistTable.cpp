/*
 * Turns a playlist response into rows of optional text. The body is parsed, its "media" array is
 * walked, and each member whose key is in itemColumns goes through cellText into the cell of that
 * column; other keys are ignored and unfilled cells stay null. The caller gets the complete table
 * or an EOrvError, not a half-read one.
 */
#include "catalogue/TPlaylistTable.h"

#include "platform/EOrvError.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>

#include <cmath>

namespace {

TPlaylistCell cellText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    // Below 2^53 in size a double holds each whole number exactly, so the cast loses nothing. 0.5
    // and 1e20 fall through to the shortest text that reads back as the same double, "0.5" and
    // "1e+20".
    case QJsonValue::Double: {
        const double d = value.toDouble();
        // Whole numbers as plain integers ("10", not "10.0" or "1e+01"), so they convert back.
        if (std::trunc(d) == d && std::fabs(d) < 9007199254740992.0)
            return QString::number(static_cast<qint64>(d));
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return std::nullopt;
}

// Item keys that fill a column; the two calculated columns take nothing from the item.
const QHash<QString, int> &itemColumns()
{
    // Built once, at first use. Stopping before colDownloaded (19) maps "mediaversion" to 0 and so
    // on up to "mediatags" at 18, so an item that sends "locallocation" cannot fill that column.
    static const QHash<QString, int> columns = [] {
        QHash<QString, int> map;
        const QStringList &names = TPlaylistTable::ColumnNames();
        for (int i = 0; i < TPlaylistTable::colDownloaded; ++i)
            map.insert(names[i], i);
        return map;
    }();
    return columns;
}

} // namespace

const QStringList &TPlaylistTable::ColumnNames()
{
    // The order must follow TColumn, since positions here become cell indices: "url" stands at
    // index 2, the value of colUrl.
    static const QStringList names{
        "mediaversion", "mediaid",    "url",          "duration",   "description",     "type",
        "volume",       "startdate",  "starttime",    "enddate",    "endtime",         "days",
        "displaytags",  "mediadags",  "order",        "playlistid", "playlistversion", "playlistdescription",
        "mediatags",    "downloaded", "locallocation"};
    return names;
}

int TPlaylistTable::ColumnIndex(const QString &name)
{
    return static_cast<int>(ColumnNames().indexOf(name));
}

TPlaylistTable TPlaylistTable::FromJson(const QJsonDocument &document)
{
    const QJsonValue media = document.isObject() ? document.object().value(QLatin1String("media"))
                                                 : QJsonValue(QJsonValue::Undefined);
    if (!media.isArray())
        throw EOrvError(QStringLiteral("Playlist document has no \"media\" array"));
    const QJsonArray items = media.toArray();
    const QHash<QString, int> &columns = itemColumns();
    TPlaylistTable table;
    table.FRows.reserve(static_cast<size_t>(items.size()));
    for (const QJsonValue &item : items) {
        TRow row;
        // toObject gives an empty object for other kinds of value, so the row is still added and
        // row numbers match array positions.
        const QJsonObject object = item.toObject();
        for (auto member = object.begin(); member != object.end(); ++member) {
            const auto column = columns.constFind(member.key());
            if (column != columns.constEnd())
                row[static_cast<size_t>(*column)] = cellText(member.value());
        }
        table.FRows.push_back(std::move(row));
    }
    return table;
}

TPlaylistTable TPlaylistTable::FromJson(const QByteArray &body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // Only the syntax is judged here: a body of [] parses, and the other overload turns it down.
    if (error.error != QJsonParseError::NoError)
        throw EOrvError(QStringLiteral("Playlist document is not JSON: ") + error.errorString());
    return FromJson(document);
}
