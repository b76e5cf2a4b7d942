#pragma once

#include "platform/TPeriodJitter.h"
#include "reporting/TUnsentEventLogs.h"
#include "server/TFailureLog.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <map>
#include <optional>
#include <vector>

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
// then offers the oldest copy again, while the upload timer's records go on being written at their
// interval. So every exchange waits for the answer of the one before, and no loop runs without one.
//
// One copy the server refuses the same way time after time (a body-size limit, a parser, a
// firewall rule that its text trips) must not hold back every copy behind it: after
// RefusalsBeforeSetAside refusals in a row with the same status of 4xx (but 408 and 429, which
// speak of the server's state), or ServerErrorsBeforeSetAside with the same 5xx (but 503), it is
// set aside (logged once, counted by status) and the next copy goes after the usual pause. Set-aside
// copies are offered again, one exchange each after the waiting ones, at the first upload of a run,
// once every ReofferPeriod and after every change of the server's address; a refusal then leaves
// the copy aside and, when it speaks of the copy, holds nothing back.
//
// When the rotated copy cannot be put among the unsent copies (a full disk, a folder gone
// read-only or owned by another account), a second name of the rotated file beside the event log
// keeps its records (TUnsentEventLogs::BesideEventLog), so a restart and the rotations after it
// lose nothing and the event log goes on rotating.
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
    TEventLogUpload(TEventLogWriter &writer, TMachineRecords &records, const TDataModuleConfig &config,
                    TContentServer &server, const QString &unsentFolder, QObject *parent = nullptr);
    ~TEventLogUpload() override;

    // The name of the upload in the diagnostic log's refusal lines.
    static constexpr const char *Request = "postevents.php";

    // Never throws: a failure goes to the diagnostic log as "Error in SendEventLog " and the
    // message; copies kept from earlier uploads are still sent.
    void SendEventLog();
    static constexpr int RefusalsBeforeSetAside = 3;
    static constexpr int ServerErrorsBeforeSetAside = 8;
    static constexpr std::chrono::hours ReofferPeriod{24};

    // Copies waiting for an answer, the one in flight included; set-aside copies are not.
    int UnsentCount() const { return FUnsent.Count() + FBeside.Count(); }
    // Copies set aside after refusals, on disk now.
    int SetAsideCount() const;
    // Copies set aside since the start, by the status that set them aside.
    const std::map<int, qint64> &SetAside() const { return FSetAside; }
    // How often set-aside copies are offered again (ReofferPeriod; shorter in tests).
    void SetReofferPeriod(std::chrono::milliseconds period) { FReofferPeriod = period; }
    // The upload timer's interval, the unit of the back-off after a refusal.
    void SetUploadInterval(std::chrono::milliseconds interval) { FUploadInterval = interval; }
    // Refused uploads since the start, by status.
    const std::map<int, qint64> &Refusals() const { return FRefusals; }
    // Runs while uploads are held back after a refusal, or paced after an acceptance or a copy set
    // aside with copies still waiting; its time-out offers the oldest copy.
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
    // A copy and the place that holds it.
    struct TCopy {
        TUnsentEventLogs *Place = nullptr;
        QString Path;
        bool Offered = false; // set aside, offered again
    };
    // Where keeping the rotated copies last went; a change is logged.
    enum class TKept { Store, BesideEventLog, Nowhere };

    // The rotated file, "playerevent.log.1".
    QString Rotated() const;
    // Puts the rotated file among the unsent copies, or beside the event log when that fails.
    void KeepRotated();
    // Starts a round of offering the set-aside copies again when one is due.
    void OfferSetAsideIfDue();
    std::optional<TCopy> NextCopy();
    void SendNextCopy();
    void Completed(const TCopy &copy, const TServerResponse &response);
    void Refused(const TCopy &copy, const TServerResponse &response);
    // Refusals in a row with `status` that set a copy aside; 0 when it never does.
    static int RefusalsToSetAside(int status);
    void SetCopyAside(const TCopy &copy, int status, int times);
    // The next copy after the usual pause, when one waits.
    void PaceNext();
    // Holds uploads back for `delay` after a failed exchange.
    void HoldBack(std::chrono::milliseconds delay);

    TEventLogWriter &FWriter;
    TMachineRecords &FRecords;
    const TDataModuleConfig &FConfig;
    TContentServer &FServer;
    TUnsentEventLogs FUnsent;
    TUnsentEventLogs FBeside;
    // The copy on its way.
    std::optional<QString> FInFlight;
    TKept FKept = TKept::Store;
    TFailureLog FRefusalLog;
    std::map<int, qint64> FRefusals;
    // The refusals in a row of the copy offered last, all with one status.
    struct {
        QString Path;
        int Status = 0;
        int Times = 0;
    } FStreak;
    std::map<int, qint64> FSetAside;
    // The set-aside copies of the running round, oldest first.
    std::vector<TCopy> FOffers;
    QElapsedTimer FSinceOffers;
    QString FOffersUrl;
    std::chrono::milliseconds FReofferPeriod = ReofferPeriod;
    TBackoff FBackoff;
    TPeriodJitter FJitter;
    std::chrono::milliseconds FUploadInterval{300000};
    QTimer FRetryTimer;
};
