#pragma once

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
    // Takes a delivered (or unreadable) copy out.
    void Remove(const QString &copy);
    int Count() const;

private:
    QStringList Copies() const;
    void Bound();

    QString FFolder;
    int FMaxCopies;
    qint64 FMaxBytes;
    qint64 FLastNumber = 0;
};
