#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// Event log copies that have not reached the content server yet, oldest first. Each upload puts
// its rotated copy here before it is posted and takes it out only when the server has answered
// with a 2xx, so a copy whose upload got no answer (no connection, a time-out, a 5xx) is sent
// again by a later upload, also after a restart. Rotation of the event log never touches these
// copies.
//
// Two places hold such copies. The store in the state folder takes a durable copy of the rotated
// file. When it cannot (full, read-only, wrong owner), the one beside the event log takes a second
// name of the rotated file itself (a hard link, "playerevent.log.unsent.<n>.log", or the file
// moved there where the file system has no links): no byte is written, the rotation may move or
// drop the numbered name, and the records stay until delivered.
// What waits is therefore always read from the folder, the same after a restart.
//
// A copy the server keeps refusing is set aside as "<copy>.refused-<status>": it no longer holds
// the copies behind it, is never removed except on a 2xx or by the bound, and the upload offers it
// again now and then (RefusedCopies).
//
// The store is bounded: past MaxCopies copies or MaxBytes bytes, waiting and set aside together (a
// week at the default interval is about 2,000 copies of a few kilobytes), set-aside copies are
// dropped first, then the oldest waiting ones, each with an "Error ..." line naming it.
//
// A copy that cannot be taken out (a folder remounted read-only, an I/O error) or read is never
// handed out twice for that reason: an unreadable one is renamed out of the way, and what cannot be
// renamed either is passed over for the rest of the run.
//
// User-interface thread only.
class TUnsentEventLogs final {
public:
    static constexpr int MaxCopies = 4096;
    static constexpr qint64 MaxBytes = 256LL * 1024 * 1024;

    // The store in `folder`, which takes durable copies.
    explicit TUnsentEventLogs(QString folder, int maxCopies = MaxCopies, qint64 maxBytes = MaxBytes);
    // The place beside the event log `logFileName`, which takes hard links.
    static TUnsentEventLogs BesideEventLog(const QString &logFileName);

    // Keeps `rotatedFile` as the newest copy, then enforces the bound. Throws EOrvError when the
    // copy (or the link) cannot be made.
    void Add(const QString &rotatedFile);
    // The oldest copy waiting to be sent; none when every copy has been delivered or set aside.
    std::optional<QString> Oldest() const;
    // The order of a copy among all copies of both places (older copies have smaller numbers).
    qint64 Number(const QString &copy) const;
    // Takes a delivered copy out; one that cannot be removed is logged and passed over from now on.
    void Remove(const QString &copy);
    // Puts a copy that cannot be read out of the way, as "<copy>.unreadable", where no upload
    // looks; one that cannot be moved is logged and passed over from now on.
    void SetAsideUnreadable(const QString &copy);
    // Sets a copy the server keeps refusing aside as "<copy>.refused-<status>" and gives that
    // name; one that cannot be renamed is passed over for the rest of the run instead (none).
    std::optional<QString> SetAsideRefused(const QString &copy, int status);
    // Copies waiting to be sent.
    int Count() const;
    // Copies set aside after refusals, oldest first.
    QStringList RefusedCopies() const;

private:
    enum class TKeep { Copy, Link };
    TUnsentEventLogs(QString folder, QString prefix, TKeep keep, int maxCopies, qint64 maxBytes);

    QStringList Entries(const QString &pattern) const;
    QStringList Copies() const;
    QStringList Refused() const;
    QStringList Waiting() const;
    void Bound();
    void Drop(const QString &copy, const QString &what);

    QString FFolder;
    // Names start with it; empty in the state folder's store.
    QString FPrefix;
    TKeep FKeep;
    int FMaxCopies;
    qint64 FMaxBytes;
    qint64 FLastNumber = 0;
    // Copies this run hands out no more; few, as each one is an error of the disk.
    QSet<QString> FPassedOver;
};
