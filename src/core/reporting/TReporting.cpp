/*
 * Ties the event log writer, the machine records and the upload together and drives them from one
 * timer. The constructor forwards the upload's signals and starts the first countdown; each tick
 * then sets the next one and runs an upload. ApplyUploadInterval restarts or stops that countdown.
 * Both work from FUploadInterval, which is above zero whenever the timer runs.
 */
#include "reporting/TReporting.h"

#include "config/TDataModuleConfig.h"
#include "diagnostics/TLogging.h"
#include "platform/TClock.h"

TReporting::TReporting(const TDataModuleConfig &config, const QString &mediaFolder,
                       const QString &unsentFolder, TQueueStatusSource &queue, TContentServer &server,
                       const TSystemFacts &facts, TClock &clock, QObject *parent)
    : QObject(parent), FConfig(config), FWriter(mediaFolder, MaxLogFiles(config), clock),
      FStartTime(clock.Now()), FStartMs(clock.MonotonicMs()),
      FRecords(FWriter, config, queue, facts, clock, FStartTime),
      FUpload(FWriter, FRecords, config, server, unsentFolder), FUploadInterval(config.SendEventFrequency())
{
    connect(&FUpload, &TEventLogUpload::EventLogSent, this, &TReporting::EventLogSent);
    connect(&FUpload, &TEventLogUpload::ServerAnswer, this, &TReporting::ServerAnswer);
    FTimerSendEventLog.setObjectName(QStringLiteral("TimerSendEventLog"));
    // Single shot, because each tick draws a new delay for the next one.
    FTimerSendEventLog.setSingleShot(true);
    connect(&FTimerSendEventLog, &QTimer::timeout, this, &TReporting::UploadTimerTick);
    // The timer stays idle but connected, so a later ApplyUploadInterval only has to start it.
    if (FUploadInterval <= 0)
        return;
    const std::chrono::milliseconds interval(FUploadInterval);
    FUpload.SetUploadInterval(interval);
    // The delay includes one whole interval, which the log line takes off again: 420000 ms with an
    // interval of 300000 is logged as phase 120 s of 300 s.
    const std::chrono::milliseconds first = TPeriodJitter::FirstAfterStart(config.PlayerID(), interval);
    TLogging::Send(QStringLiteral("Event log upload phase %1 s of %2 s, first timed upload in %3 s")
                       .arg((first - interval).count() / 1000)
                       .arg(FUploadInterval / 1000)
                       .arg(first.count() / 1000));
    FTimerSendEventLog.start(first);
}

TReporting::~TReporting()
{
    FTimerSendEventLog.stop();
}

// Read once, at creation; nothing ever writes the key. Below 1 the rotation would move nothing: the
// same rotated file would go to the server at every upload while the event log grew without end.
int TReporting::MaxLogFiles(const TDataModuleConfig &config)
{
    const int value = config.SettingsFile().ReadInteger(
        QString::fromLatin1(TEventLogWriter::MaxLogFilesSection),
        QString::fromLatin1(TEventLogWriter::MaxLogFilesKey), TEventLog::DefaultMaxLogFiles);
    if (value >= 1)
        return value;
    TLogging::LogE(QStringLiteral("Error [EventLog] MaxLogFiles=%1 is below 1; 1 is used").arg(value));
    return 1;
}

void TReporting::ApplyUploadInterval(int ms)
{
    if (ms == FUploadInterval)
        return;
    FUploadInterval = ms;
    // Zero or less stops this timer only; the upload keeps its former interval as the unit for its
    // own pauses.
    if (ms > 0) {
        FUpload.SetUploadInterval(std::chrono::milliseconds(ms));
        FTimerSendEventLog.start(
            TPeriodJitter::FirstDelay(FConfig.PlayerID(), std::chrono::milliseconds(ms)));
    } else
        FTimerSendEventLog.stop();
}

void TReporting::UploadTimerTick()
{
    // Set before the upload runs, so the time the upload takes here is not added to the period.
    FTimerSendEventLog.start(FJitter.Next(std::chrono::milliseconds(FUploadInterval)));
    SendEventLog();
}

// Leaves the countdown alone: a direct call does not put off the next tick.
void TReporting::SendEventLog()
{
    FUpload.SendEventLog();
}
