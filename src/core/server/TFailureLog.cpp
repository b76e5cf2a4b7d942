/*
 * Condenses repeated failures into few log lines by keeping one run per request name, which Failed
 * opens, extends or replaces and Answered reports and erases.
 */
#include "server/TFailureLog.h"

#include "diagnostics/TLogging.h"

TFailureLog::TFailureLog(const TClock &clock) : FClock(clock)
{
}

void TFailureLog::Failed(const QString &request, const QString &reason, TErrorKind kind)
{
    const QDateTime now = FClock.Now();
    const qint64 nowMs = FClock.MonotonicMs();
    TRun &run = FRuns[request];
    // The lookup above inserts a run with Count 0 for an unknown request, so zero marks a first
    // failure.
    if (run.Count == 0 || run.Reason != reason) {
        run = TRun{reason, now, now, nowMs, 1, 0};
        TLogging::LogE(QStringLiteral("Error %1 failed: %2").arg(request, reason), kind);
        return;
    }
    ++run.Count;
    ++run.SinceLogged;
    // With one failure a minute, the one at minute 10 logs "10 times": the failure already logged
    // at minute 0 is left out.
    if (nowMs - run.LastLoggedMs < std::chrono::milliseconds(RepeatInterval).count())
        return;
    TLogging::LogE(QStringLiteral("Error %1 failed: %2 (%3 times since %4)")
                       .arg(request, reason)
                       .arg(run.SinceLogged)
                       .arg(run.LastLogged.toString(Qt::ISODate)),
                   kind);
    run.LastLogged = now;
    run.LastLoggedMs = nowMs;
    run.SinceLogged = 0;
}

void TFailureLog::Answered(const QString &request)
{
    const auto run = FRuns.constFind(request);
    if (run == FRuns.constEnd())
        return;
    TLogging::Send(QStringLiteral("%1 answered again after %2 failed exchanges since %3")
                       .arg(request)
                       .arg(run->Count)
                       .arg(run->Started.toString(Qt::ISODate)));
    // Were the run kept, a later failure with the same reason would extend it and might go
    // unlogged.
    FRuns.erase(run);
}
