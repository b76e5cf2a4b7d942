/*
 * Remembers which version each media file is a copy of and decides from that whether to fetch it
 * again. Load fills the table from a JSON file and Save writes it back. In between, Judge compares
 * a listed version with the entry, Remember replaces an entry and Prune drops those without a
 * file. Changes stay in memory, marked by FChanged, until Save is called.
 */
#include "sync/TMediaVersions.h"

#include "diagnostics/TLogging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cstdlib>

namespace {

const QString FilesKey = QStringLiteral("files");
const QString VersionKey = QStringLiteral("version");
const QString FetchedKey = QStringLiteral("fetched");

} // namespace

TMediaVersions::TMediaVersions(QString fileName) : FFileName(std::move(fileName))
{
}

void TMediaVersions::Load()
{
    // Emptied before the file is looked at, so every early return below leaves an empty record
    // with nothing to save. A broken file therefore stays on disk until a later change is saved
    // over it.
    FEntries.clear();
    FChanged = false;
    QFile file(FFileName);
    if (FFileName.isEmpty() || !file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        TLogging::LogE(
            QStringLiteral("Error cannot read the media versions %1: %2").arg(FFileName, file.errorString()));
        return;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        TLogging::LogE(QStringLiteral("Error the media versions %1 are ignored: %2")
                           .arg(FFileName, error.error != QJsonParseError::NoError
                                               ? error.errorString()
                                               : QStringLiteral("not an object")));
        return;
    }
    // Values of the wrong type do not fail: Qt turns them into an empty object or string. An entry
    // without a readable time gets an invalid date, which Judge treats as due for another try.
    const QJsonObject files = document.object().value(FilesKey).toObject();
    for (auto it = files.begin(); it != files.end(); ++it) {
        const QJsonObject entry = it.value().toObject();
        FEntries.insert(it.key(), {entry.value(VersionKey).toString(),
                                   QDateTime::fromString(entry.value(FetchedKey).toString(), Qt::ISODate)});
    }
}

void TMediaVersions::Save()
{
    if (!FChanged || FFileName.isEmpty())
        return;
    QJsonObject files;
    for (auto it = FEntries.cbegin(); it != FEntries.cend(); ++it)
        files.insert(it.key(), QJsonObject{{VersionKey, it->Version},
                                           {FetchedKey, it->Fetched.toUTC().toString(Qt::ISODate)}});
    const QByteArray text = QJsonDocument(QJsonObject{{FilesKey, files}}).toJson(QJsonDocument::Indented);
    // QSaveFile writes beside the record, syncs and renames over it.
    QSaveFile file(FFileName);
    // The order matters: the folder must exist before the file is opened, and commit comes last
    // because only it replaces the old record. Any failure leaves FChanged set, so the next Save
    // tries again.
    if (!QDir().mkpath(QFileInfo(FFileName).absolutePath()) || !file.open(QIODevice::WriteOnly) ||
        file.write(text) != text.size() || !file.commit()) {
        TLogging::LogE(QStringLiteral("Error cannot keep the media versions in %1: %2")
                           .arg(FFileName, file.errorString()));
        return;
    }
    FChanged = false;
}

std::optional<TMediaVersions::TEntry> TMediaVersions::Find(const QString &name) const
{
    const auto it = FEntries.constFind(name);
    if (it == FEntries.cend())
        return std::nullopt;
    return *it;
}

void TMediaVersions::Remember(const QString &name, const QString &version, const QDateTime &when)
{
    FEntries.insert(name, {version, when.toUTC()});
    FChanged = true;
}

TMediaVersions::TRefetch TMediaVersions::Judge(const QString &name, const QString &version, bool undecodable,
                                               const QDateTime &now)
{
    // A file without an entry gets one here, so this call can change the record. Even an
    // undecodable file is then left alone at first, and its waiting time starts at `now`.
    const auto entry = Find(name);
    if (!entry) {
        Remember(name, version, now);
        return TRefetch::No;
    }
    // Tested before the decoding check, so a new version never waits out the hour. The entry is
    // not touched, so the answer stays the same on every call until Remember stores the listed
    // version.
    if (entry->Version != version)
        return TRefetch::NewVersion;
    // Counted either way: a clock set back delays the next try by at most the time it went back,
    // and by more than the wait it brings the try on at once.
    if (undecodable &&
        (!entry->Fetched.isValid() || std::abs(entry->Fetched.secsTo(now)) >= UndecodableRetrySeconds))
        return TRefetch::Undecodable;
    // Also the answer for an undecodable copy whose last try is too recent: 3599 seconds away
    // still gives No, 3600 gives Undecodable.
    return TRefetch::No;
}

void TMediaVersions::Prune(const QString &folder)
{
    const QDir dir(folder);
    // Erasing yields the next entry, so the iterator is advanced only for entries that stay. If
    // the folder itself is missing, every entry goes.
    for (auto it = FEntries.begin(); it != FEntries.end();) {
        if (QFileInfo(dir.filePath(it.key())).isFile()) {
            ++it;
            continue;
        }
        it = FEntries.erase(it);
        FChanged = true;
    }
}
