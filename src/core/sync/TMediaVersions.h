#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

#include <optional>

// What each file of the media folder was fetched as: the item's version ("mediaversion") its copy
// belongs to and when it was last fetched. An operator who replaces a picture under the same URL
// bumps the version, and only this record tells the copy on disk from the new one.
//
// Kept in a small JSON file in the state folder, so a restart neither fetches every file again nor
// forgets that one is out of date; written atomically (a power cut leaves the old record or the
// new one). Bounded by the media folder: entries for files no longer in it are dropped.
//
// Failures to read or write are logged ("Error ...") and otherwise ignored: a lost record costs
// at most one adoption of the files present (see Judge). Used on the GUI thread by the media
// module, which owns it.
class TMediaVersions final {
public:
    struct TEntry {
        QString Version;
        QDateTime Fetched; // when the copy was fetched, or last tried again (UTC)
    };
    enum class TRefetch {
        No,
        NewVersion,  // the item lists another version than the copy's
        Undecodable, // the copy cannot be decoded and the last try is an hour old
    };
    // A picture that cannot be decoded is fetched again at most this often (unless its version
    // changes): a large file that never decodes would otherwise cost its size at every poll.
    static constexpr qint64 UndecodableRetrySeconds = 3600;

    // `fileName` is where the record is kept; an empty name keeps it in memory only.
    explicit TMediaVersions(QString fileName = {});

    const QString &FileName() const { return FFileName; }
    // Reads the record in place of what is held. A missing file is an empty record; an unreadable
    // or broken one is logged and read as empty.
    void Load();
    // Writes the record when it changed since it was read or last written.
    void Save();

    std::optional<TEntry> Find(const QString &name) const;
    int Count() const { return int(FEntries.size()); }
    // `name` (a file name in the media folder) is now a copy of `version`, fetched at `when`.
    void Remember(const QString &name, const QString &version, const QDateTime &when);
    // Whether the present file `name`, listed by an item of `version`, is to be fetched again.
    // A file without an entry (fetched before the record existed) is taken to be of the listed
    // version, fetched `now`: an upgrade must not fetch every file again.
    TRefetch Judge(const QString &name, const QString &version, bool undecodable, const QDateTime &now);
    // Drops the entries of files that are not in `folder` (any more).
    void Prune(const QString &folder);

private:
    QString FFileName;
    QHash<QString, TEntry> FEntries;
    bool FChanged = false;
};
