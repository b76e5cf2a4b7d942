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
#include "playback/VideoPace.h"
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
    FSyncTimer.setSingleShot(true);
    FSyncTimer.setTimerType(Qt::PreciseTimer);
    connect(&FSyncTimer, &QTimer::timeout, this, &TPlayScheduler::SyncTick);
}

TPlayScheduler::~TPlayScheduler() = default;

void TPlayScheduler::SetPlayTimerInterval(int ms)
{
    FTimerInterval = ms;
    ApplyPlayTimer();
    // The presenter sets a video's interval to its length: the leader plans the video's end by it.
    if (FCurrentElement && !FCurrentEnded && !FCurrentFailed &&
        FCurrentElement->PlayerType() == TPlayerType::ptVideo) {
        FCurrentLengthMs = ms;
        if (FDepth == 0)
            PlanAnnouncement();
    }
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
    // A page's time counts from when it is shown, in a group too.
    FSyncStartMs = FLastStartMs;
    FAnnounceTried = false;
    if (FPageSwitch) {
        const auto [item, instantMs] = *FPageSwitch;
        FPageSwitch.reset();
        ReportSwitch(item, instantMs);
    }
    if (FDepth == 0)
        PlanAnnouncement();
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
    Run(&TPlayScheduler::Step);
}

void TPlayScheduler::Run(void (TPlayScheduler::*step)())
{
    ++FDepth;
    SetPlayTimerEnabled(false);
    FWatchdogTime = FClock.Now();
    FWatchdogMs = FClock.MonotonicMs();
    try {
        (this->*step)();
        if (FDepth == 1) {
            LookAhead();
            PlanAnnouncement();
        }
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
        (WaitsForPlan() || ElapsedSeconds() < FCurrentElement->Duration()))
        return;
    EndCurrent();
    if (SyncRole() != TSyncRole::Follower) {
        // A leader whose item failed during the lead starts the successor it announced now, and
        // says so again; a switch received as a follower waits for its instant.
        TElementPtr next;
        if (FPlanned && FPlanned->Own) {
            next = FPlanned->Element;
            FPlanned.reset();
        } else if (!FPlanned) {
            next = FindNext();
        }
        if (next) {
            StartCandidate(next);
            AnnounceStarted();
        }
    }
    FSkipOnce.clear();
    PresentCurrent();
}

void TPlayScheduler::EndCurrent()
{
    if (!FCurrentElement || FCurrentEnded)
        return;
    if (FCurrentPending) {
        // Never on screen: no record at all, and not taken again in this step.
        FSkipOnce = FCurrentElement->LocalLocation();
        FCurrentPending = false;
        FCurrentEnded = true;
        FPageSwitch.reset();
        return;
    }
    // A failed element says how long it really was on screen, not the time it was given; so does
    // one that a group's switch cuts short.
    const qint64 elapsedMs = std::max<qint64>(0, FClock.MonotonicMs() - FLastStartMs);
    const qint64 givenMs = durationMs(*FCurrentElement);
    const bool cutShort = elapsedMs + SyncCutToleranceMs < givenMs;
    WriteEndRecord(*FCurrentElement, FCurrentFailed || cutShort ? elapsedMs : givenMs);
    FCurrentEnded = FCurrentFailed;
}

TPlayScheduler::TElementPtr TPlayScheduler::FindNext()
{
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
    for (qsizetype pass = 1;; ++pass) {
        TElementPtr candidate;
        try {
            QMutexLocker lock(&FMediaLists.Lock());
            candidate = FMediaLists.GetNextElement();
        } catch (const std::exception &e) {
            TLogging::LogE(QStringLiteral("Error TP1 ") + ExceptionMessage(e), TErrorKind::playback);
        }
        if (candidate && candidate->Exists() && Playable(*candidate)) {
            if (!PassOver(*candidate))
                return candidate;
            if (++passedOver <= maxPassedOver)
                continue;
        }
        // The pass limit also ends a walk whose start index a merge has put past the last list,
        // where the cursor would never come back to it.
        if (FMediaLists.CurrentElement() == startIndex || pass >= passes + passedOver) {
            TLogging::Send(QStringLiteral("Valid element not found"));
            return nullptr;
        }
    }
}

void TPlayScheduler::PresentCurrent()
{
    if (FCurrentElement && !FCurrentFailed && !FCurrentEnded && FCurrentElement->Exists()) {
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
    // A planned switch names its own element (null when the item is not here).
    if (FPlanned) {
        FPresenter.PrepareNext(FPlanned->Element);
        return;
    }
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
        FCurrentLengthMs = 0; // a video's length comes from the presenter
        TLogging::Send(QString::asprintf("Playing %s order %s for %d seconds",
                                         qUtf8Printable(candidate->FileName()),
                                         qUtf8Printable(candidate->Order()), candidate->Duration()));
    }
    FPresenter.ChangeLocation();
    if (!FCurrentPending) {
        FLastStartTime = Now();
        FLastStartMs = FClock.MonotonicMs();
    }
    FSyncStartMs = FLastStartMs;
    FCurrentLeaderStartMs.reset();
    FAnnounceTried = false;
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

// The sync group's plan.

void TPlayScheduler::SetSyncTimeline(TSyncTimeline *timeline)
{
    if (FTimeline)
        disconnect(FTimeline, nullptr, this, nullptr);
    DropPlan();
    FTimeline = timeline;
    if (!timeline)
        return;
    connect(timeline, &TSyncTimeline::SwitchAnnounced, this, &TPlayScheduler::OnSwitchAnnounced);
    connect(timeline, &TSyncTimeline::RoleChanged, this, &TPlayScheduler::OnRoleChanged);
    connect(timeline, &QObject::destroyed, this, &TPlayScheduler::DropPlan);
    OnRoleChanged(timeline->Role());
}

TSyncRole TPlayScheduler::SyncRole() const
{
    return FTimeline ? FTimeline->Role() : TSyncRole::Alone;
}

bool TPlayScheduler::WaitsForPlan() const
{
    return FPlanned || FAnnounceAtMs || SyncRole() == TSyncRole::Follower;
}

void TPlayScheduler::DropPlan()
{
    FPlanned.reset();
    FAnnounceAtMs.reset();
    FPageSwitch.reset();
    FSyncTimer.stop();
}

std::optional<qint64> TPlayScheduler::SyncDueMs() const
{
    if (FPlanned && FTimeline)
        return FTimeline->LocalFromLeader(FPlanned->LeaderStartMs);
    return FAnnounceAtMs;
}

void TPlayScheduler::ArmSyncTimer()
{
    const std::optional<qint64> due = SyncDueMs();
    if (!due) {
        FSyncTimer.stop();
        return;
    }
    const qint64 waitMs = std::clamp<qint64>(*due - FClock.MonotonicMs(), 0, std::numeric_limits<int>::max());
    FSyncTimer.start(int(waitMs));
}

void TPlayScheduler::SyncTick()
{
    // From inside a step (a nested call) the plan waits for the step to end.
    if (FDepth > 0) {
        FSyncTimer.start(0);
        return;
    }
    const std::optional<qint64> due = SyncDueMs();
    if (due && FClock.MonotonicMs() >= *due)
        Run(&TPlayScheduler::SyncStep);
    ArmSyncTimer();
}

void TPlayScheduler::SyncStep()
{
    if (FPlanned)
        Switch();
    else if (FAnnounceAtMs)
        AnnounceNext();
}

qint64 TPlayScheduler::CurrentLengthMs() const
{
    const qint64 given = durationMs(*FCurrentElement);
    if (FCurrentElement->PlayerType() != TPlayerType::ptVideo || FCurrentLengthMs <= 0)
        return given;
    // Every display shows the video's frames that much after the leader's position reaches them.
    return std::max(given, FCurrentLengthMs + VideoPace::PresentationHoldMs);
}

void TPlayScheduler::PlanAnnouncement()
{
    FAnnounceAtMs.reset();
    if (SyncRole() == TSyncRole::Leader && !FPlanned && !FAnnounceTried && FCurrentElement &&
        !FCurrentEnded && !FCurrentFailed && !FCurrentPending && CurrentLengthMs() > 0) {
        FCurrentEndMs = FSyncStartMs + CurrentLengthMs();
        FAnnounceAtMs = FCurrentEndMs - SyncAnnounceLeadMs;
    }
    ArmSyncTimer();
}

void TPlayScheduler::AnnounceNext()
{
    FAnnounceAtMs.reset();
    FAnnounceTried = true;
    // Never less than the lead ahead: followers need it to prepare.
    const qint64 instantMs = std::max(FCurrentEndMs, FClock.MonotonicMs() + SyncAnnounceLeadMs);
    const TElementPtr next = FindNext();
    FSkipOnce.clear();
    if (!next)
        return; // the tick carries on as without a group
    FPlanned = TPlannedSwitch{next, SyncItem(*next), FTimeline->LeaderFromLocal(instantMs), true};
    FTimeline->Announce(FPlanned->Item, FPlanned->LeaderStartMs);
}

void TPlayScheduler::AnnounceStarted()
{
    if (SyncRole() != TSyncRole::Leader)
        return;
    FCurrentLeaderStartMs = FTimeline->LeaderFromLocal(FClock.MonotonicMs());
    FTimeline->Announce(SyncItem(*FCurrentElement), *FCurrentLeaderStartMs);
}

std::optional<qint64> TPlayScheduler::SyncVideoTargetMs() const
{
    if (SyncRole() == TSyncRole::Alone || !FCurrentLeaderStartMs || !FCurrentElement || FCurrentEnded ||
        FCurrentElement->PlayerType() != TPlayerType::ptVideo)
        return std::nullopt;
    return FTimeline->LeaderFromLocal(FClock.MonotonicMs()) - *FCurrentLeaderStartMs;
}

double TPlayScheduler::SyncVideoRate() const
{
    if (SyncRole() != TSyncRole::Follower)
        return 1.0;
    // Read over a long span, so that whole milliseconds give the rate to a tenth of a ppm.
    constexpr qint64 spanMs = 10'000'000;
    const qint64 nowMs = FClock.MonotonicMs();
    const double rate =
        double(FTimeline->LeaderFromLocal(nowMs + spanMs) - FTimeline->LeaderFromLocal(nowMs)) /
        double(spanMs);
    return std::clamp(rate, 1.0 - MaxSyncVideoSkew, 1.0 + MaxSyncVideoSkew);
}

void TPlayScheduler::Switch()
{
    const TPlannedSwitch plan = *FPlanned;
    FPlanned.reset();
    const qint64 instantMs = FTimeline->LocalFromLeader(plan.LeaderStartMs);
    TElementPtr element = plan.Element;
    // Known by now not to play (its pre-roll failed, its file gone): a follower shows nothing new,
    // a leader takes the next one at once and says so.
    if (element && (!element->Exists() || PassOver(*element))) {
        TLogging::Send(QStringLiteral("Sync: %1 cannot be shown at its turn").arg(ItemText(plan.Item)));
        element.reset();
    }
    EndCurrent();
    const bool unplanned = !element && plan.Own;
    if (unplanned)
        element = FindNext();
    FSkipOnce.clear();
    if (!element) {
        FCurrentEnded = true; // nothing new on screen, and the item before has its end
        return;
    }
    StartCandidate(element);
    if (unplanned) {
        AnnounceStarted();
    } else {
        if (FCurrentPending)
            FPageSwitch = std::make_pair(plan.Item, instantMs);
        else
            FSyncStartMs = instantMs;
        FCurrentLeaderStartMs = plan.LeaderStartMs;
    }
    PresentCurrent();
    if (!unplanned && element->PlayerType() != TPlayerType::ptUrl)
        ReportSwitch(plan.Item, instantMs);
}

void TPlayScheduler::ReportSwitch(const TSyncItem &item, qint64 instantMs)
{
    const qint64 lateMs = FClock.MonotonicMs() - instantMs;
    if (lateMs > SyncFrameMs)
        TLogging::Send(QStringLiteral("Sync: %1 went on screen %2 ms after its instant")
                           .arg(ItemText(item))
                           .arg(lateMs));
    if (FTimeline)
        FTimeline->SwitchDone(item, lateMs);
}

void TPlayScheduler::OnSwitchAnnounced(const TSyncItem &item, qint64 leaderStartMs)
{
    if (SyncRole() != TSyncRole::Follower)
        return;
    const auto announcement = std::make_pair(item, leaderStartMs);
    if (FLastAnnounced == announcement)
        return; // a repeat
    FLastAnnounced = announcement;
    // An earlier switch whose instant has come goes first; one still ahead gives way.
    SyncTick();
    if (FPlanned)
        TLogging::Send(
            QStringLiteral("Sync: %1 replaced by a later announcement").arg(ItemText(FPlanned->Item)));
    QString reason;
    const TElementPtr element = FindAnnounced(item, reason);
    if (element) {
        QMutexLocker lock(&FMediaLists.Lock());
        FMediaLists.SetCursorTo(*element);
    } else {
        TLogging::Send(QStringLiteral("Sync: %1 announced by the leader %2: nothing new is shown at its turn")
                           .arg(ItemText(item), reason));
    }
    FPlanned = TPlannedSwitch{element, item, leaderStartMs, false};
    FPresenter.PrepareNext(element);
    const qint64 lateMs = FClock.MonotonicMs() - FTimeline->LocalFromLeader(leaderStartMs);
    if (lateMs > SyncFrameMs)
        TLogging::Send(QStringLiteral("Sync: %1 announced %2 ms after its instant, started at once")
                           .arg(ItemText(item))
                           .arg(lateMs));
    SyncTick();
}

TPlayScheduler::TElementPtr TPlayScheduler::FindAnnounced(const TSyncItem &item, QString &reason)
{
    TElementPtr found;
    try {
        QMutexLocker lock(&FMediaLists.Lock());
        if (const TMediaList *list = FMediaLists.MediaListByID(item.PlaylistID)) {
            QMutexLocker listLock(&list->Lock());
            for (const TElementPtr &element : list->List()) {
                if (element->MediaID() != item.MediaID)
                    continue;
                // The same media twice in a playlist: the copy with the announced file first.
                if (!found || element->FileName() == item.FileName)
                    found = element;
                if (element->FileName() == item.FileName)
                    break;
            }
        }
    } catch (const std::exception &e) {
        reason = QStringLiteral("cannot be looked up (%1)").arg(ExceptionMessage(e));
        return nullptr;
    }
    if (!found) {
        reason = QStringLiteral("is not in the playlists here");
        return nullptr;
    }
    if (!found->Exists()) {
        reason = QStringLiteral("has no file here");
        return nullptr;
    }
    if (!Playable(*found) || !FUnplayable.Reason(found->LocalLocation()).isEmpty()) {
        reason = QStringLiteral("may not play here");
        return nullptr;
    }
    return found;
}

void TPlayScheduler::OnRoleChanged(TSyncRole role)
{
    FAnnounceTried = false;
    // A leader that becomes a follower leaves its announced switch to the new leader; a display
    // that leaves the follower's role carries out the switch it received.
    if (role == TSyncRole::Follower && FPlanned && FPlanned->Own)
        FPlanned.reset();
    if (role != TSyncRole::Follower)
        FLastAnnounced.reset();
    if (FDepth == 0)
        PlanAnnouncement();
}

TSyncItem TPlayScheduler::SyncItem(const TMediaElement &element)
{
    return {element.PlaylistID(), element.MediaID(), element.FileName()};
}

QString TPlayScheduler::ItemText(const TSyncItem &item)
{
    return QStringLiteral("item %1 of playlist %2 (%3)").arg(item.MediaID, item.PlaylistID, item.FileName);
}
