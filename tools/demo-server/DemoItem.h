#pragma once

#include <QString>

// One playlist item as the demo server announces it. `route` and `fileName` make the item's
// address: "/<route>/<fileName>" on this server, where route is "media" (served from the media
// folder), "redirect" (a 302 to the same file under "media") or "pages" (served from the pages
// folder).
struct DemoItem {
    QString playlistId;
    QString playlistDescription;
    QString mediaId;
    QString order;
    QString description;
    QString type;
    QString route;
    QString fileName;
    QString version;
    int duration = 0;
    int volume = 0;
};
