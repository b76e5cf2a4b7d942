#pragma once

#include "reporting/TUnsentEventLogs.h"

#include <QObject>
#include <QString>

class TContentServer;
class TDataModuleConfig;
class TEventLogWriter;
class TMachineRecords;
struct TServerResponse;

// One event upload per SendEventLog: the four machine records, the rotation of the event log, and
// the POST of the rotated copy to the content server.
//
// Every play record is delivered at least once: the rotated copy joins the unsent copies
// (TUnsentEventLogs) before it is posted and leaves them only when the server answers (any status
// below 500). Copies left by uploads that got no answer go first, oldest first, one exchange at a
// time, each as an upload of its own; the fresh copy follows. A record is sent twice only when an
// answer is lost on its way back.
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

    // Never throws: a failure goes to the diagnostic log as "Error in SendEventLog " and the
    // message; copies kept from earlier uploads are still sent.
    void SendEventLog();
    // Copies waiting for an answer, the one in flight included.
    int UnsentCount() const { return FUnsent.Count(); }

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
    // The server answered with a status below 500: its body for 200, otherwise
    // "Error sending log %d %s" (for the diagnostics window's Memo2).
    void ServerAnswer(const QString &text);

private:
    void SendNextCopy();
    void Completed(const QString &copy, const TServerResponse &response);

    TEventLogWriter &FWriter;
    TMachineRecords &FRecords;
    const TDataModuleConfig &FConfig;
    TContentServer &FServer;
    TUnsentEventLogs FUnsent;
    bool FInFlight = false;
};
