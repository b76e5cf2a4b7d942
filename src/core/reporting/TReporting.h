#pragma once

#include "platform/TPeriodJitter.h"
#include "reporting/TEventLogUpload.h"
#include "reporting/TEventLogWriter.h"
#include "reporting/TMachineRecords.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

class TClock;
class TContentServer;
class TDataModuleConfig;
class TQueueStatusSource;
class TSystemFacts;

// Everything the client reports to the content server: the event log and its writer (Log,
// GetLogTime), the machine records, the upload, and the upload timer "TimerSendEventLog" that
// drives them. The program frame creates it before the player, so the play scheduler's records
// and the display ID on its way into an upload stay in the core; the controller window only shows
// what it reports (EventLogSent, ServerAnswer) and passes a changed interval on. The timer
// is spread over the fleet (TPeriodJitter): its first tick comes one interval after the start
// plus the display's phase of the next, each next one after the interval ±10 %.
//
// Ownership: the writer, records, upload and timer are members, destroyed in reverse order, the
// writer last. The settings, queue source, content server, facts and clock are borrowed from the
// frame and outlive this object. User-interface thread only.
class TReporting final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TReporting)

public:
    // Creates the event log "playerevent.log" in `mediaFolder`, keeping as many rotated copies as
    // the settings file's "EventLog"/"MaxLogFiles" says (at least one), records the start time for the up
    // time and starts the upload timer with the settings' SendEventFrequency (0 or less: no timer
    // until an ApplyUploadInterval gives one). Event log copies that wait for the server's answer are kept in
    // `unsentFolder`.
    TReporting(const TDataModuleConfig &config, const QString &mediaFolder, const QString &unsentFolder,
               TQueueStatusSource &queue, TContentServer &server, const TSystemFacts &facts, TClock &clock,
               QObject *parent = nullptr);
    ~TReporting() override;

    // Shared with the play scheduler, which writes PLAYING and PLAYINGEND through it.
    TEventLogWriter &EventLogWriter() { return FWriter; }
    const QDateTime &StartTime() const { return FStartTime; }
    // The same moment on the clock's monotonic reading, from which the up time is measured.
    qint64 StartMs() const { return FStartMs; }
    const QTimer &TimerSendEventLog() const { return FTimerSendEventLog; }
    // Event log copies still waiting for the server's answer.
    int UnsentEventLogs() const { return FUpload.UnsentCount(); }
    // Uploads the server refused since the start, by status.
    const std::map<int, qint64> &EventLogRefusals() const { return FUpload.Refusals(); }
    // Event log copies set aside after refusals: on disk now, and since the start by status.
    int SetAsideEventLogs() const { return FUpload.SetAsideCount(); }
    const std::map<int, qint64> &EventLogSetAside() const { return FUpload.SetAside(); }

    // A new interval restarts the countdown, to this display's phase of it as at creation (so a
    // fleet switched on together with another interval than the first stays spread); the same one
    // leaves it running. An interval of 0 or less stops the timer instead of letting it fire on
    // every pass of the event loop.
    void ApplyUploadInterval(int ms);
    // The upload timer's work: the four machine records, the rotation and the POST. Never throws.
    void SendEventLog();

signals:
    // The server has answered an upload; `logTime` is GetLogTime at that moment ("Last Event Log
    // Sent").
    void EventLogSent(const QString &logTime);
    // The server's answer below status 500, for the diagnostics window (TEventLogUpload).
    void ServerAnswer(const QString &text);

private:
    static int MaxLogFiles(const TDataModuleConfig &config);
    void UploadTimerTick();

    const TDataModuleConfig &FConfig;
    TEventLogWriter FWriter;
    const QDateTime FStartTime;
    const qint64 FStartMs;
    TMachineRecords FRecords;
    TEventLogUpload FUpload;
    QTimer FTimerSendEventLog;
    int FUploadInterval;
    TPeriodJitter FJitter;
};
