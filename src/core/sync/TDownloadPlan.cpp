#include "sync/TDownloadPlan.h"

#include <QFileInfo>
#include <QSet>

TDownloadPlan::TFileFacts TDownloadPlan::TFileFacts::Disk()
{
    return {[](const QString &path) { return QFileInfo(path).isFile(); },
            [](const QString &path) { return TFileStamp::Of(path); }};
}

TDownloadPlan::TDownloadPlan(TMediaVersions &versions, TFileFacts files)
    : FVersions(versions), FFiles(std::move(files))
{
}

std::vector<TDownloadPlan::TFetch> TDownloadPlan::Plan(const std::vector<TItem> &items, const QDateTime &now)
{
    std::vector<TFetch> fetches;
    QSet<QString> judged;
    for (const TItem &item : items) {
        if (!item.Refusal.isEmpty())
            continue;
        const bool present = FFiles.IsFile(item.Path);
        auto reason = TMediaVersions::TRefetch::No;
        QString why;
        if (present) {
            if (judged.contains(item.Path))
                continue;
            judged.insert(item.Path);
            reason = JudgePresentFile(item, now, why);
            if (reason == TMediaVersions::TRefetch::No)
                continue;
        }
        fetches.push_back({item.MediaID, item.Path, item.Url, present, why});
        if (!FPending.contains(item.Path))
            FPending.insert(item.Path, {item.Version, FFiles.StampOf(item.Path), reason});
    }
    return fetches;
}

TMediaVersions::TRefetch TDownloadPlan::JudgePresentFile(const TItem &item, const QDateTime &now,
                                                         QString &why)
{
    const QString name = QFileInfo(item.Path).fileName();
    // Read before judging, which may adopt the file.
    const std::optional<TMediaVersions::TEntry> kept = FVersions.Find(name);
    const TMediaVersions::TRefetch reason =
        FVersions.Judge(name, item.Version, !item.UndecodableReason.isEmpty(), now);
    if (reason == TMediaVersions::TRefetch::NewVersion)
        why = QStringLiteral("Fetching %1 again: version %2 is listed, the copy on disk is version %3")
                  .arg(item.Path, item.Version, kept->Version);
    else if (reason == TMediaVersions::TRefetch::Undecodable)
        why = QStringLiteral("Fetching %1 again, last fetched %2: %3")
                  .arg(item.Path, kept->Fetched.toLocalTime().toString(Qt::ISODate), item.UndecodableReason);
    return reason;
}

void TDownloadPlan::Settle(const QDateTime &now)
{
    for (auto it = FPending.cbegin(); it != FPending.cend(); ++it) {
        if (!FFiles.IsFile(it.key()))
            continue;
        // A fetch puts its complete copy in place by a rename, so a copy that is not the one from
        // before is the new one.
        const bool arrived = FFiles.StampOf(it.key()) != it->Before;
        if (arrived || it->Reason == TMediaVersions::TRefetch::Undecodable)
            FVersions.Remember(QFileInfo(it.key()).fileName(), it->Version, now);
    }
    FPending.clear();
}
