#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// Event log copies that have not reached the content server yet, oldest first. Each upload puts
// its rotated copy here before it is posted and takes it out only when the server has answered,
// so a copy whose upload got no answer (no connection, a time-out, a 5xx) is sent again by a later
// upload, also after a restart. Rotation of the event log never touches this folder.
//
// The folder is bounded: past MaxCopies copies or MaxBytes bytes (a week at the default interval
// is about 2,000 copies of a few kilobytes), the oldest copies are dropped with an "Error ..." line
// naming them.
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

    explicit TUnsentEventLogs(QString folder, int maxCopies = MaxCopies, qint64 maxBytes = MaxBytes);

    // Copies `rotatedFile` in as the newest copy, then enforces the bound. Throws EOrvError when
    // the copy cannot be made.
    void Add(const QString &rotatedFile);
    // The oldest copy's path; none when every copy has been delivered.
    std::optional<QString> Oldest() const;
    // Takes a delivered copy out; one that cannot be removed is logged and passed over from now on.
    void Remove(const QString &copy);
    // Puts a copy that cannot be read out of the way, as "<copy>.unreadable", where no upload
    // looks; one that cannot be moved is logged and passed over from now on.
    void SetAside(const QString &copy);
    // Copies waiting to be sent.
    int Count() const;

private:
    QStringList Copies() const;
    QStringList Waiting() const;
    void Bound();

    QString FFolder;
    int FMaxCopies;
    qint64 FMaxBytes;
    qint64 FLastNumber = 0;
    // Copies this run hands out no more; few, as each one is an error of the disk.
    QSet<QString> FPassedOver;
};
