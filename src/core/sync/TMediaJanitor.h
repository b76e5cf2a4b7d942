#pragma once

#include "platform/DiskSpace.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

// Keeps the media folder's disk from filling over months of catalogue changes. When the free
// space is below the reserve, media files that the catalogue no longer lists are deleted, least
// recently used first (a file's modification time is the date the player last showed it), until
// the reserve is free again or nothing more may go. Never deleted: a file the catalogue lists,
// the event log "playerevent.log" and its copies, a ".dl" file a transfer holds, anything that is
// not a plain file. Each deletion is logged.
//
// Used on the GUI thread by the media module after each merge; it reads the disk and the folder
// only, never the catalogue.
class TMediaJanitor final {
public:
    using TProbe = std::function<DiskSpace::TSpace(const QString &folder)>;

    // `folder` is the media folder; `probe` tells its disk's space (the file system by default).
    explicit TMediaJanitor(const QString &folder, TProbe probe = DiskSpace::OfPath);

    // `listed` holds the full paths the catalogue names; `reserveMB` is the DiskReserveMB setting.
    // Returns the paths deleted, in the order they went.
    QStringList Run(const QSet<QString> &listed, qint64 reserveMB) const;

private:
    QStringList Candidates(const QSet<QString> &listed) const;
    bool Delete(const QString &path) const;

    QString FFolder;
    TProbe FProbe;
};
