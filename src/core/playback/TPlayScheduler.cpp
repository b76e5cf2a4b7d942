#include "playback/TPlayScheduler.h"

#include "catalogue/TMediaElement.h"
#include "catalogue/TMediaLists.h"
#include "config/TDataModuleConfig.h"
#include "diagnostics/TLogging.h"
#include "platform/DayTime.h"
#include "platform/EOrvError.h"
#include "platform/TClock.h"
#include "playback/TPlayPresenter.h"
#include "playback/UnitUnixTime.h"
#include "reporting/EventRecords.h"
#include "reporting/TEventLogWriter.h"

#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <limits>

namespace {

// Field 8 of both records. Kept 64-bit so a very long duration prints its true value instead of
// overflowing.
qint64 durationMs(const TMediaElement &element)
{
    return qint64(element.Duration()) * 1000;
}

} // namespace

TPlayScheduler::TPlayScheduler(TClock &clock, TMediaLists &mediaLists, TDataModuleConfig &config,
                               TEventLogWriter &eventLog, TPlayPresenter &presenter, QObject *parent)
    : QObject(parent), FClock(clock), FMediaLists(mediaLists), FConfig(config), FEventLog(eventLog),
      FPresenter(presenter), FUnplayable(clock)
{
    // Precise: a coarse timer may fire up to 5 % early, and a video's tick that comes before its
    // whole seconds are up is sent back for a second full interval with the last frame frozen.
    FPlayTimer.setTimerType(Qt::PreciseTimer);
    connect(&FPlayTimer, &QTimer::timeout, this, &TPlayScheduler::ShowNext);
    ApplyPlayTimer();
}

TPlayScheduler::~TPlayScheduler() = default;

void TPlayScheduler::SetPlayTimerInterval(int ms)
{
    FTimerInterval = ms;
    ApplyPlayTimer();
}

void TPlayScheduler::SetPlayTimerEnabled(bool enabled)
{
    FTimerEnabled = enabled;
    ApplyPlayTimer();
}

void TPlayScheduler::ApplyPlayTimer()
{
    if (FTimerEnabled && FTimerInterval > 0)
        FPlayTimer.start(FTimerInterval); // restarts the countdown when already running
    else
        FPlayTimer.stop();
}

double TPlayScheduler::Now() const
{
    return DayTime::FromDateTime(FClock.Now());
}

qsizetype TPlayScheduler::ElementCount() const
{
    QMutexLocker lock(&FMediaLists.Lock());
    qsizetype elements = 0;
    for (const auto &list : FMediaLists.List())
        elements += qsizetype(list->List().size());
    return elements;
}

int TPlayScheduler::NestingLimit() const
{
    return int(std::min<qsizetype>(ElementCount(), MaxNesting));
}

void TPlayScheduler::MediaFailed(const QString &localLocation, const QString &reason)
{
    const bool current =
        FCurrentElement && !FCurrentEnded && FCurrentElement->LocalLocation() == localLocation;
    if (current && FCurrentElement->PlayerType() == TPlayerType::ptUrl)
        FUnplayable.PageFailed(localLocation, FCurrentElement->Url(), reason);
    else
        FUnplayable.Failed(localLocation, reason);
    if (current) {
        FCurrentFailed = true;
        // Should nothing else be playable, the search comes round again soon, as after a picture.
        SetPlayTimerInterval(ElementInterval);
    }
}

void TPlayScheduler::ElementShown()
{
    if (!FCurrentElement || !FCurrentPending || FCurrentFailed)
        return;
    FCurrentPending = false;
    FUnplayable.PageShown(FCurrentElement->LocalLocation());
    WriteStartRecord(*FCurrentElement, FPendingPrevious);
    FLastStartTime = Now();
    FLastStartMs = FClock.MonotonicMs();
}

bool TPlayScheduler::PageStillDue()
{
    const qint64 limitMs = qint64(FConfig.WebLoadTimeoutSeconds()) * 1000;
    if (FClock.MonotonicMs() - FPendingSinceMs < limitMs)
        return true;
    FUnplayable.PageFailed(FCurrentElement->LocalLocation(), FCurrentElement->Url(),
                           QStringLiteral("not on screen within %1 s").arg(FConfig.WebLoadTimeoutSeconds()));
    FCurrentFailed = true;
    return false;
}

bool TPlayScheduler::PassOver(const TMediaElement &candidate)
{
    if (candidate.LocalLocation() == FSkipOnce)
        return true;
    if (FUnplayable.Reason(candidate.LocalLocation()).isEmpty())
        return false;
    FUnplayable.PassedOver(candidate.LocalLocation());
    return true;
}

void TPlayScheduler::ShowNext()
{
    // FDepth counts the calls under way; the outermost one always runs.
    if (FDepth > 0 && FDepth > NestingLimit()) {
        TLogging::Send(
            QString::asprintf("ShowNext nested %d deep, next element left to the next tick", FDepth));
        return;
    }
    ++FDepth;
    SetPlayTimerEnabled(false);
    FWatchdogTime = FClock.Now();
    FWatchdogMs = FClock.MonotonicMs();
    try {
        Step();
        if (FDepth == 1)
            LookAhead();
    } catch (const std::exception &e) {
        // "TP1"/"TP2" are the step's two catch points, named so a log line tells which one failed.
        TLogging::LogE(QStringLiteral("Error TP2 ") + ExceptionMessage(e), TErrorKind::playback);
    }
    SetPlayTimerEnabled(true);
    --FDepth;
}

void TPlayScheduler::Step()
{
    if (FCurrentElement && FCurrentPending && !FCurrentFailed && PageStillDue())
        return;
    if (FCurrentElement && !FCurrentPending && !FCurrentFailed &&
        ElapsedSeconds() < FCurrentElement->Duration())
        return;
    if (FCurrentElement && FCurrentPending && !FCurrentEnded) {
        // Never on screen: no record at all, and not taken again in this step.
        FSkipOnce = FCurrentElement->LocalLocation();
        FCurrentPending = false;
        FCurrentEnded = true;
    } else if (FCurrentElement && !FCurrentEnded) {
        // A failed element says how long it really was on screen, not the time it was given.
        const qint64 shownMs = FCurrentFailed ? std::max<qint64>(0, FClock.MonotonicMs() - FLastStartMs)
                                              : durationMs(*FCurrentElement);
        WriteEndRecord(*FCurrentElement, shownMs);
        FCurrentEnded = FCurrentFailed;
    }

    qint32 startIndex = 0;
    qsizetype passes = 1;
    {
        QMutexLocker lock(&FMediaLists.Lock());
        startIndex = FMediaLists.CurrentElement();
        passes = std::max<qsizetype>(1, qsizetype(FMediaLists.List().size()));
    }
    // A file known not to play is passed over without using up its playlist's turn: the element
    // after it comes at once, from the same playlist if need be. Bounded by the catalogue's size,
    // so a catalogue of nothing but broken files still ends the walk.
    const qsizetype maxPassedOver = ElementCount();
    qsizetype passedOver = 0;
    TElementPtr candidate;
    for (qsizetype pass = 1;; ++pass) {
        try {
            QMutexLocker lock(&FMediaLists.Lock());
            candidate = FMediaLists.GetNextElement();
        } catch (const std::exception &e) {
            TLogging::LogE(QStringLiteral("Error TP1 ") + ExceptionMessage(e), TErrorKind::playback);
        }
        if (candidate && candidate->Exists() && Playable(*candidate)) {
            if (!PassOver(*candidate)) {
                StartCandidate(candidate);
                break;
            }
            if (++passedOver <= maxPassedOver)
                continue;
        }
        // The pass limit also ends a walk whose start index a merge has put past the last list,
        // where the cursor would never come back to it.
        if (FMediaLists.CurrentElement() == startIndex || pass >= passes + passedOver) {
            TLogging::Send(QStringLiteral("Valid element not found"));
            break;
        }
    }
    FSkipOnce.clear();

    if (FCurrentElement && !FCurrentFailed && FCurrentElement->Exists()) {
        TLogging::Send(QStringLiteral("Showing element ") + FCurrentElement->FileName());
        FPresenter.ShowElement(FCurrentElement);
        // A nested call from ShowElement may have started another element: name what now plays.
        FPresenter.ShowNowPlaying(FCurrentElement->FileName());
    }
}

void TPlayScheduler::LookAhead()
{
    // The same walk as Step's search, on the catalogue's UpcomingElements: one candidate from each
    // playlist at most. The file test stands in for Exists, which may decode a picture here on the
    // user-interface thread; preparing is what takes that work off it. A picture already found
    // undecodable is passed over as Step passes over it, not decoded again to no end; files known
    // not to play are passed over there without using up a turn, so here too.
    std::vector<TElementPtr> upcoming;
    qsizetype turns = 1;
    {
        QMutexLocker lock(&FMediaLists.Lock());
        turns = std::max<qsizetype>(1, qsizetype(FMediaLists.List().size()));
        upcoming = FMediaLists.UpcomingElements(turns + FUnplayable.Count());
    }
    for (const TElementPtr &candidate : upcoming) {
        if (candidate && QFileInfo(candidate->LocalLocation()).isFile() && !candidate->Undecodable() &&
            Allowed(*candidate)) {
            if (!FUnplayable.Reason(candidate->LocalLocation()).isEmpty())
                continue;
            FPresenter.PrepareNext(candidate);
            return;
        }
        if (--turns == 0)
            return;
    }
}

bool TPlayScheduler::AllowedAddress(const TMediaElement &element)
{
    if (element.PlayerType() != TPlayerType::ptUrl)
        return true;
    // A page comes from the network: a file:, data: or javascript: address from the server would
    // show what lies on this machine, or run what the server wrote, in the player.
    const QString scheme = QUrl(element.Url()).scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool TPlayScheduler::Playable(const TMediaElement &element) const
{
    if (!AllowedAddress(element)) {
        TLogging::LogE(QStringLiteral("Error web address not allowed, passed over: %1").arg(element.Url()));
        return false;
    }
    return Allowed(element);
}

bool TPlayScheduler::Allowed(const TMediaElement &element) const
{
    // A video while videos are off would have its records written for a showing that never was,
    // the previous item standing in for it on screen: it is not started at all.
    return AllowedAddress(element) && (element.PlayerType() != TPlayerType::ptVideo || FConfig.PlayVideos());
}

qint32 TPlayScheduler::ElapsedSeconds() const
{
    // On the monotonic clock: a wall clock set back or stepped forward by NTP would otherwise end
    // the element at once, whatever its duration. Saturated rather than wrapped.
    const qint64 seconds = std::max<qint64>(0, FClock.MonotonicMs() - FLastStartMs) / 1000;
    return qint32(std::min<qint64>(seconds, std::numeric_limits<qint32>::max()));
}

void TPlayScheduler::StartCandidate(const TElementPtr &candidate)
{
    TLogging::Send(QStringLiteral("Checking element ") + candidate->FileName());
    const QString previous = FCurrentElement ? FCurrentElement->MediaID() : QStringLiteral("-1");
    FCurrentElement = candidate;
    FCurrentFailed = false;
    FCurrentEnded = false;
    FCurrentPending = candidate->PlayerType() == TPlayerType::ptUrl;
    if (FCurrentPending) {
        FPendingPrevious = previous;
        FPendingSinceMs = FClock.MonotonicMs();
    } else {
        WriteStartRecord(*candidate, previous);
    }
    if (candidate->Duration() > 0) {
        SetPlayTimerInterval(ElementInterval);
        TLogging::Send(QString::asprintf("Playing %s order %s for %d seconds",
                                         qUtf8Printable(candidate->FileName()),
                                         qUtf8Printable(candidate->Order()), candidate->Duration()));
    }
    FPresenter.ChangeLocation();
    if (!FCurrentPending) {
        FLastStartTime = Now();
        FLastStartMs = FClock.MonotonicMs();
    }
}

EventRecords::TPlayRecord TPlayScheduler::PlayRecord(const TMediaElement &element, const QString &previous,
                                                     qint64 shownMs) const
{
    return {FEventLog.GetLogTime(),
            FConfig.PlayerID(),
            element.PlaylistID(),
            element.MediaID(),
            previous,
            element.FileName(),
            shownMs,
            UnitUnixTime::DateTimeToUnix(FLastStartTime)};
}

void TPlayScheduler::WriteEndRecord(const TMediaElement &element, qint64 shownMs)
{
    const EventRecords::TPlayRecord record = PlayRecord(element, QStringLiteral("-1"), shownMs);
    TLogging::Send(EventRecords::PlayingEndDiagnostic(record));
    FEventLog.Log(EventRecords::PlayingEnd(record));
}

void TPlayScheduler::WriteStartRecord(const TMediaElement &element, const QString &previous)
{
    const QString record = EventRecords::Playing(PlayRecord(element, previous, durationMs(element)));
    TLogging::Send(record);
    FEventLog.Log(record);
}
