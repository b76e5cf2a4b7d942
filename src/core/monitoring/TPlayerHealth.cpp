/*
 * Judges progress by comparing the age of the scheduler's latest step with an allowance that grows
 * with its play timer. The timer and outside callers share Check, and FStalled remembers the last
 * result so only changes are logged or counted.
 */
#include "monitoring/TPlayerHealth.h"

#include "diagnostics/TLogging.h"
#include "platform/TClock.h"
#include "playback/TWatchdog.h"

TPlayerHealth::TPlayerHealth(std::function<TPlayProgress()> progress, const TClock &clock, QObject *parent)
    : QObject(parent), FProgress(std::move(progress)), FClock(clock), FCreatedMs(clock.MonotonicMs())
{
    connect(&FTimer, &QTimer::timeout, this, &TPlayerHealth::Check);
    FTimer.start(CheckInterval);
}

qint64 TPlayerHealth::AllowedSeconds(const TPlayProgress &progress)
{
    // A running timer of 90500 ms adds 90 whole seconds to StallSeconds; a negative interval adds
    // none.
    const qint64 wait = progress.PlayTimerActive ? std::max(progress.PlayTimerInterval, 0) / 1000 : 0;
    return TWatchdog::StallSeconds + wait;
}

bool TPlayerHealth::Check()
{
    const TPlayProgress progress = FProgress();
    // Cut towards zero like the controller's age.
    FAgeSeconds = (FClock.MonotonicMs() - progress.WatchDogMs.value_or(FCreatedMs)) / 1000;
    const qint64 allowed = AllowedSeconds(progress);
    // An age equal to the allowance still passes.
    const bool stalled = FAgeSeconds > allowed;
    if (stalled && !FStalled) {
        ++FStalls;
        TLogging::Send(
            QStringLiteral("Player not advancing for %1 seconds (allowed %2)").arg(FAgeSeconds).arg(allowed));
    } else if (!stalled && FStalled) {
        TLogging::Send(QStringLiteral("Player advancing again"));
    }
    FStalled = stalled;
    return !stalled;
}
