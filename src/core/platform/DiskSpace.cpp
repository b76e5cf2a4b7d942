/*
 * Asks the system how much room a file system has and decides whether a write of known size still
 * fits. OfPath and OfFile fill a TSpace through FromStat, ReserveBytes settles how much must stay
 * free, and Shortfall weighs the one against the other.
 */
#include "platform/DiskSpace.h"

#include "platform/EOrvError.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <sys/statvfs.h>

namespace DiskSpace {

namespace {

TSpace FromStat(const struct statvfs &stat)
{
    // statvfs counts f_blocks and f_bavail in units of f_frsize, not of f_bsize.
    const auto unit = static_cast<qint64>(stat.f_frsize);
    return {static_cast<qint64>(stat.f_blocks) * unit, static_cast<qint64>(stat.f_bavail) * unit};
}

QString Failure(const QString &what, int error)
{
    return QStringLiteral("Cannot read the free space of %1: %2")
        .arg(what, QString::fromLocal8Bit(std::strerror(error)));
}

qint64 WholeMiB(qint64 bytes)
{
    return bytes / MiB;
}

} // namespace

TSpace OfPath(const QString &path)
{
    struct statvfs stat {};
    if (::statvfs(QFile::encodeName(path).constData(), &stat) != 0)
        throw EOrvError(Failure(path, errno));
    return FromStat(stat);
}

TSpace OfFile(int fd)
{
    struct statvfs stat {};
    if (::fstatvfs(fd, &stat) != 0)
        throw EOrvError(Failure(QStringLiteral("the download's disk"), errno));
    return FromStat(stat);
}

qint64 ReserveBytes(qint64 configuredMB, qint64 totalBytes)
{
    // The limit keeps the product within qint64: a huge setting becomes the largest whole number
    // of MiB.
    if (configuredMB > 0)
        return std::min(configuredMB, std::numeric_limits<qint64>::max() / MiB) * MiB;
    // 5 % of a 4 GiB disk is about 205 MiB, so 500 MiB applies; a 100 GiB disk keeps 5 GiB.
    return std::max(totalBytes / 20, MinimumReserve);
}

QString Shortfall(const TSpace &space, qint64 toCome, qint64 reserve)
{
    // Leaving exactly the reserve is enough: 700 MiB free with 200 MiB to come passes a reserve of
    // 500 MiB.
    if (space.Free - toCome >= reserve)
        return QString();
    return QStringLiteral("%1 MiB free, %2 MiB still to come, %3 MiB kept in reserve")
        .arg(WholeMiB(space.Free))
        .arg(WholeMiB(toCome))
        .arg(WholeMiB(reserve));
}

} // namespace DiskSpace
