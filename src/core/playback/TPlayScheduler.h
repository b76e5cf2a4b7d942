#pragma once

#include "group/TSyncTimeline.h"
#include "playback/TUnplayableMedia.h"
#include "reporting/EventRecords.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <optional>

class TClock;
class TDataModuleConfig;
class TEventLogWriter;
class TMediaElement;
class TMediaLists;
class TPlayPresenter;

// The step that moves playback on (ShowNext) with its state and the play timer that drives it.
// Owned by the program frame, created once the player window (its TPlayPresenter) and the event
// log writer exist and destroyed before either; the player window, the controller's "Next Item"
// and its watchdog are handed a pointer to it.
//
// Play timer: owned here rather than by the window so the window stays thin and tests drive
// ShowNext directly without waiting for ticks. It starts enabled with 1000 ms, as the window's
// timer did. An interval of 0 or less keeps it from firing (a QTimer with interval 0 would fire
// on every pass of the event loop); every change of enabled or interval restarts the countdown.
//
// Look-ahead: after each outermost step the scheduler works out, without moving a cursor, writing a
// record or logging, which element the next start would take, and names it to the presenter
// (PrepareNext) so the switch itself costs no decoding or opening.
//
// Media that cannot play: the presenter reports a video that failed (MediaFailed), usually while it
// was being pre-rolled as the next element, so the step passes over it without a record and starts
// the element after it at once (TUnplayableMedia keeps the marks and logs the errors). When the
// element on screen fails, it ends at the next step without waiting for its time, and its PLAYINGEND
// gives the milliseconds it really was on screen (about 0) in place of its duration, so no record
// claims a full showing; it is neither shown again nor ended twice.
//
// Videos off: while the setting PlayVideos is off a video is passed over like an element whose
// file is missing: it uses up its playlist's turn, and it is never started, so it has no records
// and nothing of it (nor a previous item standing in for it) is credited.
//
// Web pages: a page's start is when it comes up on screen, not when it is handed over. Its PLAYING
// record is written when the presenter reports it shown (ElementShown), and its time counts from
// then, so the record covers what was on screen; until then the previous content stays up,
// uncredited. A page that fails to load (MediaFailed) or is not up within WebLoadTimeoutSeconds of
// its start is logged, gets neither record, and the next element starts at once; the page is tried
// again at its next turn (never twice in one step, so a page on its own is tried once a tick).
//
// Nesting: the presenter may call ShowNext from inside ShowElement (a video that cannot play). A
// chain holds no more nested calls than the catalogue has elements, and never more than MaxNesting, so a
// catalogue of zero-length videos cannot exhaust the stack; a call beyond the limit returns at once and the
// next tick carries on.
//
// Sync group (SetSyncTimeline): without one, or while the role is Alone, nothing of this applies.
// In a group a switch at the end of an item's time is planned, not left to the play timer's tick:
// - Leader: SyncAnnounceLeadMs before the current item's time is up (its start plus its Duration;
//   a video's the longer of that and the length the presenter gives), the next item is chosen as
//   the step chooses it (the cursor moves), announced with its instant on the leader's clock and
//   prepared; at the instant a precise single-shot timer ends the current item and starts the
//   next one with the step's records and calls in the step's order. A start that was not planned
//   (the first, or after a failure) is announced as it happens.
// - Follower: its own timer never chooses. Each announced item is found in the catalogue (by
//   PlaylistID and MediaID), prepared, the catalogue's cursor moved to it, and started at the
//   announced instant on this display's clock. One that is not here, or may not play here, is
//   logged once and at its instant the current item ends with nothing new on screen. An
//   announcement whose instant has passed starts at once. Each switch reports how late it went on
//   screen (a page: when it is shown).
// - A switch announced or received is carried out whatever the role becomes, except by a leader
//   that becomes a follower (the new leader announces its own); a display that leaves the
//   follower's role carries on from the current item, its time counting from its start.
// A PLAYINGEND written at a switch that cuts an item short by more than SyncCutToleranceMs gives
// the milliseconds it was on screen, not its Duration.
class TPlayScheduler final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TPlayScheduler)

public:
    using TElementPtr = std::shared_ptr<TMediaElement>;

    static constexpr int InitialInterval = 1000;
    static constexpr int ElementInterval = 500;
    static constexpr int MaxNesting = 16;
    // How far ahead of its instant the leader announces a switch: the group's 500 ms lead and
    // room for the timer's own lateness.
    static constexpr qint64 SyncAnnounceLeadMs = 600;
    // One frame at 50 frames a second: a switch later than this is logged as late.
    static constexpr qint64 SyncFrameMs = 20;
    static constexpr qint64 SyncCutToleranceMs = 100;

    // Every reference must outlive the scheduler; the presenter is usually the owning window.
    TPlayScheduler(TClock &clock, TMediaLists &mediaLists, TDataModuleConfig &config,
                   TEventLogWriter &eventLog, TPlayPresenter &presenter, QObject *parent = nullptr);
    ~TPlayScheduler() override;

    // Ends the current element when its time is up and starts the next playable one.
    void ShowNext();

    // The element started last; null until the first start, never cleared afterwards. Shared with
    // its playlist, so it stays complete after a merge has dropped it.
    const TElementPtr &CurrentElement() const { return FCurrentElement; }
    // When CurrentElement started, as a day-based date-time (platform/DayTime.h); 0 until then.
    double LastStartTime() const { return FLastStartTime; }
    // The latest entry into ShowNext; null before the first. Read by the controller's watchdog,
    // which shows it as a date and measures its age on the monotonic clock (WatchDogMs).
    const QDateTime &WatchDogTime() const { return FWatchdogTime; }
    // The same entry on the clock's monotonic reading; none before the first.
    std::optional<qint64> WatchDogMs() const
    {
        return FWatchdogTime.isValid() ? std::optional<qint64>(FWatchdogMs) : std::nullopt;
    }

    bool PlayTimerEnabled() const { return FTimerEnabled; }
    int PlayTimerInterval() const { return FTimerInterval; }
    // For presentation: a video sets the interval to its own length.
    void SetPlayTimerInterval(int ms);
    // Whether the timer is really counting down (enabled with a positive interval).
    bool PlayTimerActive() const { return FPlayTimer.isActive(); }

    // For presentation: the file at `localLocation` does not play, for `reason`. Logs it and marks
    // the file; when it is the current element's, that element ends at the next ShowNext, which the
    // presenter calls (at once, or queued when it reports from inside the media player's signal).
    void MediaFailed(const QString &localLocation, const QString &reason);
    // For presentation: the web page started last is on screen now. Writes its PLAYING record.
    void ElementShown();
    // Whether the current element is a web page handed over but not on screen yet.
    bool CurrentPending() const { return FCurrentPending; }

    // The display's sync group; null leaves play as it is without one. Watched: a group destroyed
    // first counts as none. Every call and signal on this thread.
    void SetSyncTimeline(TSyncTimeline *timeline);
    // When the group's plan next needs the scheduler (a choice to announce, a switch's instant), on
    // the monotonic clock; none while nothing is planned.
    std::optional<qint64> SyncDueMs() const;
    // Does what of the plan is due at the clock's reading and sets the timer for the rest. The
    // precise single-shot timer calls it; tests call it directly, as they call ShowNext.
    void SyncTick();
    // Where the video on screen should be now to keep to the leader's: the leader's clock now less
    // the instant the group started it. None outside a group, for another type of element, or for
    // one this display started without the group (until the next switch).
    std::optional<qint64> SyncVideoTargetMs() const;
    // The rate at which a video in the group keeps to the leader's clock: the leader's milliseconds
    // to one of this display's, as the group measures them (its clock's drift), at most
    // MaxSyncVideoSkew from 1; exactly 1 on the leader and outside a group.
    double SyncVideoRate() const;
    static constexpr double MaxSyncVideoSkew = 1e-3;

private:
    struct TPlannedSwitch {
        TElementPtr Element; // null: the item is not here and nothing new goes on screen
        TSyncItem Item;
        qint64 LeaderStartMs = 0;
        bool Own = false; // announced by this display as the leader
    };

    void Run(void (TPlayScheduler::*step)());
    TSyncRole SyncRole() const;
    // The play timer's tick leaves the end of the current item to the group's plan.
    bool WaitsForPlan() const;
    void OnSwitchAnnounced(const TSyncItem &item, qint64 leaderStartMs);
    void OnRoleChanged(TSyncRole role);
    void DropPlan();
    // The element of an announced item that may play here, or null with the reason.
    TElementPtr FindAnnounced(const TSyncItem &item, QString &reason);
    // Leader: when the current item's time is up and its successor is to be announced.
    void PlanAnnouncement();
    void SyncStep();
    void AnnounceNext();
    void Switch();
    void ArmSyncTimer();
    void ReportSwitch(const TSyncItem &item, qint64 instantMs);
    void AnnounceStarted();
    qint64 CurrentLengthMs() const;
    static TSyncItem SyncItem(const TMediaElement &element);
    static QString ItemText(const TSyncItem &item);
    // The parts of the step: the current element's end, the walk that chooses the next one (moving
    // the cursor), and handing the current one to the presenter.
    void EndCurrent();
    TElementPtr FindNext();
    void PresentCurrent();
    void SetPlayTimerEnabled(bool enabled);
    void ApplyPlayTimer();
    int NestingLimit() const;
    qsizetype ElementCount() const;
    // Whether the candidate is known not to play; one that is counts as a repeat of its error.
    bool PassOver(const TMediaElement &candidate);
    void Step();
    qint32 ElapsedSeconds() const;
    void StartCandidate(const TElementPtr &candidate);
    // The page handed over is not on screen yet: given up when its load time is out.
    bool PageStillDue();
    void LookAhead();
    // Whether the element may be shown at all: a web page only from http or https, a video only
    // while the setting PlayVideos is on. Playable logs a web address passed over; Allowed only
    // answers.
    bool Playable(const TMediaElement &element) const;
    bool Allowed(const TMediaElement &element) const;
    static bool AllowedAddress(const TMediaElement &element);
    // The fields of a play record for `element`, stamped now; field 9 is the last start.
    EventRecords::TPlayRecord PlayRecord(const TMediaElement &element, const QString &previous,
                                         qint64 shownMs) const;
    void WriteEndRecord(const TMediaElement &element, qint64 shownMs);
    void WriteStartRecord(const TMediaElement &element, const QString &previous);
    double Now() const;

    TClock &FClock;
    TMediaLists &FMediaLists;
    TDataModuleConfig &FConfig;
    TEventLogWriter &FEventLog;
    TPlayPresenter &FPresenter;

    TElementPtr FCurrentElement;
    double FLastStartTime = 0; // for the records: the wall clock
    qint64 FLastStartMs = 0;   // for the element's elapsed time: the monotonic clock
    QDateTime FWatchdogTime;
    qint64 FWatchdogMs = 0;
    int FDepth = 0;
    // The current element failed to play: it ends at the next step, once.
    bool FCurrentFailed = false;
    bool FCurrentEnded = false;
    // The current element is a web page not on screen yet: its PLAYING waits, with the element
    // that played before it and when it was handed over.
    bool FCurrentPending = false;
    QString FPendingPrevious;
    qint64 FPendingSinceMs = 0;
    // A page that just failed is not taken again in the same step.
    QString FSkipOnce;
    TUnplayableMedia FUnplayable;

    QPointer<TSyncTimeline> FTimeline;
    std::optional<TPlannedSwitch> FPlanned;
    // Leader: when the next item is chosen and announced, and the instant it goes on screen.
    std::optional<qint64> FAnnounceAtMs;
    qint64 FCurrentEndMs = 0;
    // The successor of the current item was looked for and none found: the tick takes over.
    bool FAnnounceTried = false;
    // The current item's start for the plan: a planned switch's instant, else when it started.
    qint64 FSyncStartMs = 0;
    // The same on the leader's clock, when the group started it.
    std::optional<qint64> FCurrentLeaderStartMs;
    // A video's length as the presenter gives it (the play timer's interval); 0 until then.
    qint64 FCurrentLengthMs = 0;
    // A page started by a planned switch and not shown yet: its item and instant.
    std::optional<std::pair<TSyncItem, qint64>> FPageSwitch;
    // The last announcement received, so that a repeat of it is not carried out twice.
    std::optional<std::pair<TSyncItem, qint64>> FLastAnnounced;
    QTimer FSyncTimer;

    QTimer FPlayTimer;
    bool FTimerEnabled = true;
    int FTimerInterval = InitialInterval;
};
