#pragma once

#include "platform/TPeriodJitter.h"
#include "reporting/TUnsentEventLogs.h"
#include "server/TFailureLog.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <map>

class TContentServer;
class TDataModuleConfig;
class TEventLogWriter;
class TMachineRecords;
struct TServerResponse;

// One event upload per SendEventLog: the four machine records, the rotation of the event log, and
// the POST of the rotated copy to the content server.
//
// Every play record is delivered at least once: the rotated copy joins the unsent copies
// (TUnsentEventLogs) before it is posted and leaves them only when postevents.php itself accepts it
// (a 2xx; redirects that would drop the body are not followed, see TContentServer). Copies left by
// uploads that got no answer or a refusal go first, oldest first, one exchange at a time, each as
// an upload of its own; the fresh copy follows. After an acceptance, a copy still waiting goes half
// an upload interval (±10 %) later, so a backlog costs the server at most two uploads per interval.
// A record is sent twice only when an answer is lost on its way back.
//
// A refusal (any other status) keeps the copy, is logged through a TFailureLog and counted by
// status, and holds every upload back for a while (TBackoff: the server's Retry-After, else
// exponential with full jitter up to eight upload intervals, until the next acceptance): the timer
// then offers the oldest copy again, while the upload timer's records go on being written at their interval. So
// every exchange waits for the answer of the one before, and no loop runs without one.
//
// When the rotated copy cannot be put among the unsent copies (a full disk, a folder gone
// read-only), the rotated file itself stands in for it: it is posted from where it is, and the
// event log is not rotated again until it has been accepted, so nothing it holds is rotated away.
//
// Each upload has its own request and response, so an answer always belongs to the copy it was
// sent for. Owned by the reporting object (TReporting), whose upload timer calls SendEventLog; the
// writer and records are its too, the settings and server the program frame's, and all outlive
// this object. A completion that arrives after this object is gone is dropped. User-interface
// thread only.
class TEventLogUpload final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TEventLogUpload)

public:
    TEventLogUpload(TEventLogWriter &writer, TMachineRecords &records,
                    const TDataModuleConfig &config, TContentServer &server, const QString &unsentFolder,
                    QObject *parent = nullptr);
    ~TEventLogUpload() override;

    // The name of the upload in the diagnostic log's refusal lines.
    static constexpr const char *Request = "postevents.php";

    // Never throws: a failure goes to the diagnostic log as "Error in SendEventLog " and the
    // message; copies kept from earlier uploads are still sent.
    void SendEventLog();
    // Copies waiting for an answer, the one in flight included.
    int UnsentCount() const { return FUnsent.Count() + (FRotatedPending ? 1 : 0); }
    // The upload timer's interval, the unit of the back-off after a refusal.
    void SetUploadInterval(std::chrono::milliseconds interval) { FUploadInterval = interval; }
    // Refused uploads since the start, by status.
    const std::map<int, qint64> &Refusals() const { return FRefusals; }
    // Runs while uploads are held back after a refusal, or paced after an acceptance with copies
    // still waiting; its time-out offers the oldest copy.
    const QTimer &RetryTimer() const { return FRetryTimer; }

    // The resource of the upload for a display ID; the ID is percent-encoded so that "&", "#" or
    // a blank in it cannot change the request (an ID of hex digits stands as it is).
    static QString Resource(const QString &playerID);
    // The rotated file's whole text: UTF-8 after a byte-order mark, otherwise the system's 8-bit
    // set, the way the event log writes it. Throws EOrvError when it cannot be read.
    static QString ReadLogData(const QString &fileName);

signals:
    // The server has answered an upload; `logTime` is GetLogTime at that moment ("Last Event Log
    // Sent").
    void EventLogSent(const QString &logTime);
    // The server answered with a status below 500: its body for a 2xx, otherwise
    // "Error sending log %d %s" (for the diagnostics window's Memo2).
    void ServerAnswer(const QString &text);

private:
    // The rotated file, "playerevent.log.1".
    QString Rotated() const;
    // Puts the rotated file among the unsent copies; when that fails it stays pending.
    void KeepRotated();
    void SendNextCopy();
    void Completed(const QString &copy, bool rotated, const TServerResponse &response);
    void Refused(const TServerResponse &response);
    // Holds uploads back for `delay` after a failed exchange.
    void HoldBack(std::chrono::milliseconds delay);

    TEventLogWriter &FWriter;
    TMachineRecords &FRecords;
    const TDataModuleConfig &FConfig;
    TContentServer &FServer;
    TUnsentEventLogs FUnsent;
    bool FInFlight = false;
    // "playerevent.log.1" holds records that are not among the unsent copies.
    bool FRotatedPending = false;
    // Keeping rotated copies fails; logged once until it works again.
    bool FKeepFailing = false;
    TFailureLog FRefusalLog;
    std::map<int, qint64> FRefusals;
    TBackoff FBackoff;
    TPeriodJitter FJitter;
    std::chrono::milliseconds FUploadInterval{300000};
    QTimer FRetryTimer;
};
