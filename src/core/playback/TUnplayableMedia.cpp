/*
 * Keeps one mark per path for a media file or web page that failed, and uses it to choose between
 * a full error line and a counted repeat. Failed and PageFailed both go through Record, which
 * opens a new mark and logs it, or hands a failure already marked to Repeat; PassedOver goes to
 * Repeat directly. Reason answers for media files alone and drops an outdated mark as it reads.
 */
#include "playback/TUnplayableMedia.h"

#include "diagnostics/TLogging.h"
#include "server/TFailureLog.h"

#include <QFileInfo>

#include <chrono>

TUnplayableMedia::TUnplayableMedia(const TClock &clock) : FClock(clock)
{
}

bool TUnplayableMedia::Unchanged(const QString &path, const TMark &mark) const
{
    const QFileInfo file(path);
    // A missing file fails isFile, so its mark never counts as unchanged.
    return file.isFile() && file.size() == mark.Size && file.lastModified() == mark.Modified;
}

void TUnplayableMedia::Failed(const QString &path, const QString &reason)
{
    Record(path, reason, QString());
}

void TUnplayableMedia::PageFailed(const QString &path, const QString &url, const QString &reason)
{
    Record(path, reason, url);
}

void TUnplayableMedia::PageShown(const QString &path)
{
    const auto known = FMarks.find(path);
    // Only a page's mark is removed; a media file's mark under the same path stays.
    if (known != FMarks.end() && !known->PageUrl.isEmpty())
        FMarks.erase(known);
}

void TUnplayableMedia::Record(const QString &path, const QString &reason, const QString &pageUrl)
{
    const auto known = FMarks.find(path);
    if (known != FMarks.end() && known->Reason == reason && known->PageUrl == pageUrl &&
        Unchanged(path, *known)) {
        Repeat(path, *known);
        return;
    }
    // This may erase the entry that known points to, so the iterator must not be used from here
    // on.
    DropStale();
    const QFileInfo file(path);
    FMarks.insert(path, TMark{reason, file.size(), file.lastModified(), FClock.Now(), FClock.MonotonicMs(), 0,
                              pageUrl});
    TLogging::LogE(pageUrl.isEmpty() ? QStringLiteral("Error playing video %1: %2").arg(path, reason)
                                     : QStringLiteral("Error loading web page %1: %2").arg(pageUrl, reason),
                   TErrorKind::playback);
}

QString TUnplayableMedia::Reason(const QString &path)
{
    const auto known = FMarks.find(path);
    if (known == FMarks.end() || !known->PageUrl.isEmpty())
        return {};
    if (!Unchanged(path, *known)) {
        FMarks.erase(known);
        return {};
    }
    return known->Reason;
}

void TUnplayableMedia::PassedOver(const QString &path)
{
    const auto known = FMarks.find(path);
    if (known != FMarks.end())
        Repeat(path, *known);
}

void TUnplayableMedia::Repeat(const QString &path, TMark &mark)
{
    // Counting before the interval check includes the current repeat: three held back and a fourth
    // that is due are logged as 4 times.
    ++mark.SinceLogged;
    const qint64 nowMs = FClock.MonotonicMs();
    if (nowMs - mark.LastLoggedMs < std::chrono::milliseconds(TFailureLog::RepeatInterval).count())
        return;
    const QString what = mark.PageUrl.isEmpty() ? QStringLiteral("Error playing video ") + path
                                                : QStringLiteral("Error loading web page ") + mark.PageUrl;
    TLogging::LogE(QStringLiteral("%1: %2 (%3 times since %4)")
                       .arg(what, mark.Reason)
                       .arg(mark.SinceLogged)
                       .arg(mark.LastLogged.toString(Qt::ISODate)),
                   TErrorKind::playback);
    // Updated only after the line is built, because that line quotes the previous time.
    mark.LastLogged = FClock.Now();
    mark.LastLoggedMs = nowMs;
    mark.SinceLogged = 0;
}

void TUnplayableMedia::DropStale()
{
    for (auto mark = FMarks.begin(); mark != FMarks.end();) {
        if (Unchanged(mark.key(), *mark))
            ++mark;
        else
            mark = FMarks.erase(mark);
    }
}
