#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The last playlist answer that merged without error, kept on disk so that a display started
// while the content server cannot be reached plays the media it already has instead of nothing.
// Written atomically (a power cut leaves the previous answer or the new one, never a torn file).
//
// Failures are logged ("Error ...") and otherwise ignored: the cache only ever saves a start.
class TPlaylistCache final {
public:
    explicit TPlaylistCache(QString fileName);

    const QString &FileName() const { return FFileName; }
    // The kept answer; none when there is none yet or it cannot be read.
    std::optional<QByteArray> Load() const;
    // Keeps `answer`, unless the kept file holds these very bytes already.
    void Save(const QByteArray &answer) const;

private:
    bool Holds(const QByteArray &answer) const;

    QString FFileName;
};
