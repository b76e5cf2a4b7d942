#pragma once

#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>

class TClock;

// What the player's scheduler shows of its progress: the latest entry into its scheduling step on
// the clock's monotonic reading (none before the first) and the play timer that will bring the
// next one.
struct TPlayProgress {
    std::optional<qint64> WatchDogMs;
    bool PlayTimerActive = false;
    int PlayTimerInterval = 0; // ms
};

// Whether the player really advances, for the service manager's watchdog and the fleet metrics.
//
// The measure is the controller's watchdog line: the age of the scheduler's latest step against
// the same 30-second threshold, on the monotonic clock, so an NTP step of hours at boot never gets
// a playing player killed and a clock set back never hides a real stall. One thing is added: the wait the
// scheduler asked its own play timer for. A video sets that timer to the video's length and the scheduler is
// not entered again until the video ends, so the controller paints a long video red, which is harmless there;
// here it would get a healthy player killed in the middle of every long video. A play timer that is not
// counting down gives no allowance at all, so a scheduler that stopped its own timer is a stall
// after 30 seconds, however the event loop fares.
//
// A stall is counted once, when a check first finds it; it ends when the player advances again.
// Checks run every CheckInterval and whenever a reader asks, so a stall shorter than the
// interval beyond its threshold may go uncounted.
//
// Owned by the program frame, created after the scheduler; `progress` reads the scheduler and the
// clock is the frame's, both outlive this object. User-interface thread only.
class TPlayerHealth final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TPlayerHealth)

public:
    static constexpr int CheckInterval = 5000;

    TPlayerHealth(std::function<TPlayProgress()> progress, const TClock &clock, QObject *parent = nullptr);

    // The seconds the player may go without entering its scheduling step before it counts as
    // stalled, given the state of its play timer.
    static qint64 AllowedSeconds(const TPlayProgress &progress);

    // Looks at the scheduler now: true while it advances. Before its first step the time since
    // this object was made counts as the age, so a player that never starts is a stall too.
    bool Check();
    // The stalls counted since start.
    qint64 Stalls() const { return FStalls; }
    // The age of the latest step at the last check, in whole seconds.
    qint64 AgeSeconds() const { return FAgeSeconds; }

private:
    std::function<TPlayProgress()> FProgress;
    const TClock &FClock;
    const qint64 FCreatedMs;
    QTimer FTimer;
    bool FStalled = false;
    qint64 FStalls = 0;
    qint64 FAgeSeconds = 0;
};
