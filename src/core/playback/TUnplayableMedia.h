#pragma once

#include "platform/TClock.h"

#include <QDateTime>
#include <QHash>
#include <QString>

// The media files found not to play (no decoder takes the stream, a file cut short so its index
// is gone), so that the scheduler passes over them instead of writing a record for a showing that
// never happens. A file stays marked while it is unchanged (same size and modification time): a new
// download in its place is tried afresh, and a mark whose file is gone or replaced is dropped, so
// the marks never outnumber the broken files on disk.
//
// Each failure is logged at once as "Error playing video <path>: <reason>", which the error tally
// counts as a playback error. While the same file keeps failing for the same reason (each pass over
// it counts), the repeats are summed up at most once per TFailureLog::RepeatInterval
// ("... (N times since <time>)"), as failed requests are.
//
// A web page that cannot load is logged the same way ("Error loading web page <address>: <reason>",
// its repeats summed up alike) but not kept out of play: it is tried again at every turn, since the
// server that answered with an error may be back by then. Its mark only serves the summing up, and
// goes once the page is shown.
//
// User-interface thread only. Owned by the play scheduler.
class TUnplayableMedia final {
public:
    // The clock is borrowed and must outlive the marks.
    explicit TUnplayableMedia(const TClock &clock);

    // The file at `path` did not play, for `reason` (what the media player said).
    void Failed(const QString &path, const QString &reason);
    // The web page of the element whose file is at `path`, at `url`, did not load, for `reason`.
    void PageFailed(const QString &path, const QString &url, const QString &reason);
    // That page went on screen: a later failure is a new one.
    void PageShown(const QString &path);
    // Why the file at `path` does not play; empty when it is not known to fail or has changed since.
    QString Reason(const QString &path);
    // The file at `path`, known not to play, is passed over once more: a repeat of its error.
    void PassedOver(const QString &path);
    qsizetype Count() const { return FMarks.size(); }

private:
    struct TMark {
        QString Reason;
        qint64 Size = -1;
        QDateTime Modified;
        QDateTime LastLogged;
        qint64 LastLoggedMs = 0; // monotonic: the repeat interval
        int SinceLogged = 0;     // repeats since the last line
        QString PageUrl;         // a web page's address; empty for a media file
    };

    bool Unchanged(const QString &path, const TMark &mark) const;
    void Repeat(const QString &path, TMark &mark);
    void Record(const QString &path, const QString &reason, const QString &pageUrl);
    void DropStale();

    const TClock &FClock;
    QHash<QString, TMark> FMarks;
};
