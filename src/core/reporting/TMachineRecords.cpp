/*
 * Writes the QUEUE, BUILD, DISK and SYSTEM lines into the event log. Each Log method gathers its
 * values, has EventRecords put them together with a fresh time stamp and the display ID, and
 * passes the line to the shared writer. The SYSTEM line takes two steps more: SystemDetails
 * collects the items and DelimitedText packs them into one field.
 */
#include "reporting/TMachineRecords.h"

#include "config/TDataModuleConfig.h"
#include "diagnostics/TLogging.h"
#include "platform/EOrvError.h"
#include "platform/TClock.h"
#include "platform/TSystemFacts.h"
#include "reporting/EventRecords.h"
#include "reporting/TEventLogWriter.h"
#include "reporting/TQueueStatusSource.h"
#include "server/TContentServer.h"

#include <algorithm>

namespace {

// Codes 1 to 32 cover the control characters and the blank; a NUL alone does not cause quoting,
// and an empty item stays bare.
bool needsQuotes(const QString &item)
{
    for (const QChar c : item) {
        const char16_t u = c.unicode();
        if ((u >= 1 && u <= 32) || u == u'"' || u == u';')
            return true;
    }
    return false;
}

QString sizeItem(const char *key, int width, int height)
{
    return QString::asprintf("%s:%dx%d", key, width, height);
}

} // namespace

// The start is placed on the monotonic clock by its age: with a start 5000 ms ago and a reading of
// 20000, FStartMs is 15000. A start time ahead of the wall clock counts as now, so the up time
// does not begin below zero.
TMachineRecords::TMachineRecords(TEventLogWriter &writer, const TDataModuleConfig &config,
                                 TQueueStatusSource &queue, const TSystemFacts &facts, const TClock &clock,
                                 const QDateTime &startTime)
    : FWriter(writer), FConfig(config), FQueue(queue), FFacts(facts), FClock(clock), FStartTime(startTime),
      FStartMs(clock.MonotonicMs() - std::max<qint64>(0, startTime.msecsTo(clock.Now())))
{
}

void TMachineRecords::LogQueueInfo()
{
    const QString status = FQueue.QueueStatus();
    FWriter.Log(EventRecords::Queue(FWriter.GetLogTime(), FConfig.PlayerID(), status));
}

void TMachineRecords::LogBuildInfo()
{
    FWriter.Log(EventRecords::Build(FWriter.GetLogTime(), FConfig.PlayerID(), CodeVersion));
}

void TMachineRecords::LogDiskInfo()
{
    // One reading supplies both figures, so free and total belong to the same moment.
    const TDiskSpace disk = FFacts.CurrentDirectoryDisk();
    FWriter.Log(
        EventRecords::Disk(FWriter.GetLogTime(), FConfig.PlayerID(), disk.FreeBytes, disk.TotalBytes));
}

void TMachineRecords::LogSystemInfo()
{
    try {
        const QString details = DelimitedText(SystemDetails());
        FWriter.Log(EventRecords::System(FWriter.GetLogTime(), FConfig.PlayerID(), details));
    } catch (const std::exception &e) {
        TLogging::LogE(QStringLiteral("Error in LogSystemInfo ") + ExceptionMessage(e), TErrorKind::upload);
    }
}

QStringList TMachineRecords::SystemDetails() const
{
    const QSize screen = FFacts.ScreenSize();
    const int width = FConfig.PlayerWidth();
    const int height = FConfig.PlayerHeight();
    const qint64 UpTimeSeconds = (FClock.MonotonicMs() - FStartMs) / 1000;
    return {
        QStringLiteral("MANUFACTURER:WINDOWS"),  QStringLiteral("MODEL:WINDOWS"),
        QStringLiteral("OS:") + FFacts.OsText(), sizeItem("RESOLUTION", screen.width(), screen.height()),
        sizeItem("WEBVIEW", width, height),      sizeItem("IMAGEVIEW", width, height),
        sizeItem("VIDEOVIEW", width, height),    QStringLiteral("UPTIME:") + UpTimeText(UpTimeSeconds),
        QStringLiteral("HDMIAVAILABLE:no"),
    };
}

QString TMachineRecords::DelimitedText(const QStringList &items)
{
    QStringList parts;
    parts.reserve(items.size());
    for (const QString &item : items) {
        if (needsQuotes(item)) {
            // Inner quotes are doubled before the outer pair goes on, or the outer pair would be
            // doubled too: OS:a"b becomes "OS:a""b".
            QString quoted = item;
            quoted.replace(u'"', QStringLiteral("\"\""));
            parts.append(u'"' + quoted + u'"');
        } else {
            parts.append(item);
        }
    }
    return parts.join(u';');
}

// 90061 seconds give "Hours 25 Minutes 1 Seconds 1".
QString TMachineRecords::UpTimeText(qint64 seconds)
{
    const qint64 UpTimeHours = seconds / 3600;
    const qint64 UpTimeMinutes = (seconds % 3600) / 60;
    return QStringLiteral("Hours %1 Minutes %2 Seconds %3")
        .arg(UpTimeHours)
        .arg(UpTimeMinutes)
        .arg(seconds % 60);
}
