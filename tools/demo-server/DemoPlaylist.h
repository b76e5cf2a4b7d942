#pragma once

#include "DemoItem.h"

#include <QByteArray>
#include <QString>
#include <vector>

// The playlist document the display polls: {"media": [one object per item], "config": {...}}.
namespace DemoPlaylist {

// The item's address on this server, its file name percent-encoded (everything but unreserved
// characters), as the display expects "url" to arrive.
QString ItemUrl(const DemoItem &item, const QString &baseUrl);

// The whole document, compact JSON in UTF-8. `baseUrl` is this server's root without a trailing
// slash.
QByteArray Document(const std::vector<DemoItem> &items, const QString &baseUrl, const QString &displayId);

} // namespace DemoPlaylist
