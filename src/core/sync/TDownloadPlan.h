#pragma once

#include "catalogue/TPictureCache.h"
#include "sync/TMediaVersions.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <functional>
#include <vector>

// The planning half of the synchroniser's download start: which files of the catalogue a download
// run fetches, and what the record of media versions learns once the run is over.
//
// A missing file is fetched; a file on disk only when its item lists another version than the
// copy's, or when the copy is a picture that cannot be decoded and was last tried an hour ago
// (TMediaVersions::Judge). The first item that lists a file decides for it, so two items that
// disagree about its version do not fetch it at every poll. An item the merge refused a local file
// (its name is one the program keeps) is never fetched.
//
// Each file handed to a run is remembered with the copy that was on disk before, until Settle: a
// copy that is not that one has arrived and is remembered as the version fetched. A failed try is
// repeated at the next poll, as for a missing file; only the hour of a picture that cannot be
// decoded counts from the try, or a server that keeps failing would be asked for it at every poll.
//
// It touches nothing itself: the file system is read through TFileFacts, the versions are kept in
// the record it is given. Owned by the media module (TDataModuleMedia), which walks the catalogue,
// logs, starts the download thread and saves the record; GUI thread only.
class TDownloadPlan final {
public:
    using TFileStamp = TPictureCache::TFileStamp;

    // What the plan reads of the media folder.
    struct TFileFacts {
        // Whether a file (not a folder) is at the path.
        std::function<bool(const QString &path)> IsFile;
        // What tells this copy of the file from another; all zero when there is none.
        std::function<TFileStamp(const QString &path)> StampOf;
        // The real file system.
        static TFileFacts Disk();
    };
    // A catalogue element, as far as downloading goes.
    struct TItem {
        QString MediaID;
        QString Path; // its LocalLocation
        QString Url;
        QString Version;
        // Set when the merge gave the item no local file.
        QString Refusal;
        // Set when its picture cannot be decoded.
        QString UndecodableReason;
    };
    // A file to fetch, in catalogue order: one download record.
    struct TFetch {
        QString MediaID;
        QString Path;
        QString Url;
        // A copy is on disk and is replaced once the new one is complete.
        bool Present = false;
        // For a copy fetched again, the line that says why; empty for a missing file.
        QString Why;
    };

    // `versions` is borrowed and must outlive the plan.
    explicit TDownloadPlan(TMediaVersions &versions, TFileFacts files = TFileFacts::Disk());

    // The files of `items` to fetch now. A present file without an entry in the record is adopted
    // there as the listed version.
    std::vector<TFetch> Plan(const std::vector<TItem> &items, const QDateTime &now);
    // The run that fetched the files planned is over: what arrived goes into the record.
    void Settle(const QDateTime &now);
    // Files handed to a run that has not been settled.
    qsizetype PendingCount() const { return FPending.size(); }

private:
    // A file handed to the run: the version it is fetched for, the copy on disk before (none for a
    // missing file) and why.
    struct TPendingFetch {
        QString Version;
        TFileStamp Before;
        TMediaVersions::TRefetch Reason = TMediaVersions::TRefetch::No;
    };

    TMediaVersions::TRefetch JudgePresentFile(const TItem &item, const QDateTime &now, QString &why);

    TMediaVersions &FVersions;
    TFileFacts FFiles;
    QHash<QString, TPendingFetch> FPending; // by full path; emptied by Settle
};
