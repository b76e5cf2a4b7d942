#pragma once

#include "reporting/TEventLog.h"

#include <QMutex>
#include <QString>

class TClock;

// The one way an event record reaches the event log (Log) and the time stamp every record and
// status line carries (GetLogTime). Owned by the reporting object (TReporting), which lends it to
// the machine records and the upload; the program frame lends it to the play scheduler. All
// callers run on the user-interface thread; EventLogLock is always taken before the event log's
// own lock.
class TEventLogWriter final {
public:
    // Where the number of kept copies is set: the reporting object reads this integer from the
    // settings file once, when it is created, with TEventLog::DefaultMaxLogFiles as the default,
    // and passes it in. Nothing ever writes the key.
    static constexpr const char *MaxLogFilesSection = "EventLog";
    static constexpr const char *MaxLogFilesKey = "MaxLogFiles";

    TEventLogWriter(const QString &mediaFolder, int maxLogFiles, TClock &clock);
    Q_DISABLE_COPY_MOVE(TEventLogWriter)

    // Appends the record unchanged (the caller has put the time stamp in); never throws.
    void Log(const QString &Mess);
    // Now, as "yyyy/MM/dd HH:mm:ss" with the locale's date and time separators in place of "/"
    // and ":".
    QString GetLogTime() const;
    // Rotation before an upload, under EventLogLock. Throws EOrvError when a delete or move fails.
    void Rotate();

    TEventLog &EventLog() { return FEventLog; }
    const TEventLog &EventLog() const { return FEventLog; }

private:
    TEventLog FEventLog;
    QMutex FEventLogLock;
    TClock &FClock;
};
