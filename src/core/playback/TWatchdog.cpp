/*
 * Turns the last entry into the scheduling step into a label, an age and a stall verdict, and adds
 * the queue status read from the media lists.
 */
#include "playback/TWatchdog.h"

#include "catalogue/TMediaLists.h"
#include "diagnostics/TLogging.h"
#include "platform/DayTime.h"
#include "platform/TClock.h"
#include "platform/TLocaleFormats.h"

#include <QMutexLocker>

TWatchdog::TWatchdog(const TClock &clock, TMediaLists &mediaLists) : FClock(clock), FMediaLists(mediaLists)
{
}

TWatchdogReport TWatchdog::Tick(const QDateTime &stamp, std::optional<qint64> stampMs, bool playTimerEnabled)
{
    // Both parts are needed: a valid stamp without stampMs also counts as never entered, and the
    // age then comes from the wall clock.
    const bool entered = stamp.isValid() && stampMs.has_value();
    const QDateTime when = entered ? stamp : DayTime::ToDateTime(0);
    TWatchdogReport report;
    QString queueStatus;
    {
        // One lock spans both reads, and it is released before anything is logged.
        const QMutexLocker lock(&FMediaLists.Lock());
        report.MemoLines = FMediaLists.GetQueueStatusList();
        queueStatus = FMediaLists.GetQueueStatus();
    }
    TLogging::Send(QStringLiteral("FormController ") + queueStatus);

    report.LabelText = TLocaleFormats::System().DateTimeText(when) + QStringLiteral(" Timer Enabled ") +
                       (playTimerEnabled ? QStringLiteral("True") : QStringLiteral("False"));
    TLogging::Send(QStringLiteral("FormController ") + report.LabelText);

    // Whole seconds, cut towards zero.
    report.AgeSeconds = (entered ? FClock.MonotonicMs() - *stampMs : when.msecsTo(FClock.Now())) / 1000;
    // The cut to whole seconds delays the verdict: 30999 ms gives 30 and is no stall, 31000 ms
    // gives 31 and is one.
    if (report.AgeSeconds > StallSeconds) {
        report.Stalled = true;
        TLogging::Send(QStringLiteral("Player Watchdog Last Time %1 seconds ago").arg(report.AgeSeconds));
        TLogging::Send(report.LabelText);
        report.MemoLines.append(QStringLiteral("Player Watchdog Last Time %1").arg(report.AgeSeconds));
    }
    return report;
}
