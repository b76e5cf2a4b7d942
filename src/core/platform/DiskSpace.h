#pragma once

#include <QString>

// How full the media folder's disk is, and how much of it the client keeps free: the event log,
// the diagnostic log and the next download all need room, and a full disk silently ends records.
namespace DiskSpace {

constexpr qint64 MiB = 1024 * 1024;
// The smallest default reserve: 5 % of a small disk is too little for one large video.
constexpr qint64 MinimumReserve = 500 * MiB;

struct TSpace {
    qint64 Total = 0; // size of the file system, bytes
    qint64 Free = 0;  // bytes an unprivileged program may still write
};

// The space of the file system that holds `path`. Throws EOrvError naming the path and the reason.
TSpace OfPath(const QString &path);
// The space of the file system that holds the open file `fd`. Throws EOrvError.
TSpace OfFile(int fd);

// The free space to keep: `configuredMB` MiB when above 0 (setting DiskReserveMB), else the larger
// of 5 % of `totalBytes` and MinimumReserve.
qint64 ReserveBytes(qint64 configuredMB, qint64 totalBytes);

// Empty when `toCome` more bytes still leave `reserve` bytes free on a disk with `space`;
// otherwise the reason, for an "Error ..." line.
QString Shortfall(const TSpace &space, qint64 toCome, qint64 reserve);

} // namespace DiskSpace
