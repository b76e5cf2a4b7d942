#pragma once

#include <QObject>
#include <QString>

class TContentServer;
class TDataModuleConfig;
class TEventLogWriter;
class TMachineRecords;
struct TServerResponse;

// One event upload per SendEventLog: the four machine records, the rotation of the event log, and
// the POST of the rotated file to the content server. Fire-and-forget: a failed upload is not
// repeated; its records stay in the rotated copies until the rotation drops them.
//
// Every upload has its own request and response (the content server gives each call its own
// exchange), so an upload started while an earlier one is still in flight never mixes with it;
// each completion reports its own answer.
//
// Owned by the reporting object (TReporting), whose upload timer calls SendEventLog; the writer
// and records are its too, the settings and server the program frame's, and all outlive this object. A completion that arrives
// after this object is gone is dropped. User-interface thread only.
class TEventLogUpload final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TEventLogUpload)

public:
    TEventLogUpload(TEventLogWriter &writer, TMachineRecords &records,
                    const TDataModuleConfig &config, TContentServer &server,
                    QObject *parent = nullptr);
    ~TEventLogUpload() override;

    // Never throws: a failure goes to the diagnostic log as "Error in SendEventLog " and the
    // message, and nothing is sent.
    void SendEventLog();

    // The resource of the upload for a display ID; the ID is percent-encoded so that "&", "#" or
    // a blank in it cannot change the request (an ID of hex digits stands as it is).
    static QString Resource(const QString &playerID);
    // The rotated file's whole text: UTF-8 after a byte-order mark, otherwise the system's 8-bit
    // set, the way the event log writes it. Throws EOrvError when it cannot be read.
    static QString ReadLogData(const QString &fileName);

signals:
    // The upload has started; `logTime` is GetLogTime at that moment ("Last Event Log Sent").
    void EventLogSent(const QString &logTime);
    // The server answered with a status below 500: its body for 200, otherwise
    // "Error sending log %d %s" (for the diagnostics window's Memo2).
    void ServerAnswer(const QString &text);

private:
    void Completed(const TServerResponse &response);

    TEventLogWriter &FWriter;
    TMachineRecords &FRecords;
    const TDataModuleConfig &FConfig;
    TContentServer &FServer;
};
