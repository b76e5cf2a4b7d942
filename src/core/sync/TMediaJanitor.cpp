#include "sync/TMediaJanitor.h"

#include "diagnostics/TLogging.h"
#include "download/TTempFile.h"
#include "platform/EOrvError.h"
#include "platform/MediaFolderNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

QString Mib(qint64 bytes)
{
    return QString::number(bytes / DiskSpace::MiB);
}

} // namespace

TMediaJanitor::TMediaJanitor(const QString &folder, TProbe probe)
    : FFolder(QDir::cleanPath(folder)), FProbe(std::move(probe))
{
}

QStringList TMediaJanitor::Run(const QSet<QString> &listed, qint64 reserveMB) const
{
    QStringList deleted;
    try {
        DiskSpace::TSpace space = FProbe(FFolder);
        const qint64 reserve = DiskSpace::ReserveBytes(reserveMB, space.Total);
        if (space.Free >= reserve)
            return deleted;
        const QStringList candidates = Candidates(listed);
        for (const QString &path : candidates) {
            if (Delete(path))
                deleted.append(path);
            // Measured anew rather than added up from file sizes, and also after a failed
            // deletion, since other programs change the disk too. With a reserve of 500 and 480
            // free, a deletion that brings it to 495 goes on to the next file, and one that
            // reaches 505 stops.
            space = FProbe(FFolder);
            if (space.Free >= reserve)
                return deleted;
        }
        // Reached when every candidate has been tried and the reserve is still short, or when
        // there was no candidate at all.
        TLogging::LogE(QStringLiteral("Error Disk space low in %1: %2 MiB free, %3 MiB kept in reserve, no "
                                      "unlisted media file left to delete")
                           .arg(FFolder, Mib(space.Free), Mib(reserve)));
    } catch (const std::exception &e) {
        // A throwing probe ends the run here. The list lives outside the try block, so the caller
        // still learns which files had already gone.
        TLogging::LogE(QStringLiteral("Error in media folder clean-up ") + ExceptionMessage(e));
    }
    return deleted;
}

QStringList TMediaJanitor::Candidates(const QSet<QString> &listed) const
{
    QSet<QString> keep;
    for (const QString &path : listed)
        keep.insert(QDir::cleanPath(path));
    QFileInfoList files;
    const QFileInfoList entries =
        QDir(FFolder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    for (const QFileInfo &file : entries)
        if (!keep.contains(QDir::cleanPath(file.filePath())) &&
            !MediaFolderNames::IsEventLog(file.fileName()))
            files.append(file);
    // Oldest use first; equal times by name, so the order never depends on the folder's listing.
    std::sort(files.begin(), files.end(), [](const QFileInfo &a, const QFileInfo &b) {
        const qint64 usedA = a.lastModified().toMSecsSinceEpoch();
        const qint64 usedB = b.lastModified().toMSecsSinceEpoch();
        return usedA != usedB ? usedA < usedB : a.fileName() < b.fileName();
    });
    QStringList paths;
    for (const QFileInfo &file : files)
        paths.append(file.filePath());
    return paths;
}

bool TMediaJanitor::Delete(const QString &path) const
{
    // Read before the removal, because the time can no longer be asked for once the file is gone.
    const QString used = QFileInfo(path).lastModified().toString(Qt::ISODate);
    try {
        if (path.endsWith(QLatin1String(".dl"))) {
            if (!TTempFile::RemoveIfIdle(path))
                return false; // a transfer is writing it
        } else if (QFile file(path); !file.remove()) {
            TLogging::LogE(QStringLiteral("Error Cannot delete %1: %2").arg(path, file.errorString()));
            return false;
        }
    } catch (const std::exception &e) {
        TLogging::LogE(QStringLiteral("Error ") + ExceptionMessage(e));
        return false;
    }
    TLogging::Send(
        QStringLiteral("Disk space low: deleted %1, no longer listed, last used %2").arg(path, used));
    return true;
}
