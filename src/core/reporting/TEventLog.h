#pragma once

#include <QMutex>
#include <QString>

// The event log file "playerevent.log" in the media folder: one record per line, appended as events
// happen, and a numbered rotation that the upload uses to take the file aside before sending it.
//
// Lines of ASCII are written one byte per character until a line holds any character beyond
// ASCII; the file's content so far is then re-encoded from the system's 8-bit set, and the file
// turns into UTF-8 with a byte-order mark for good, so the server sees one encoding per file.
//
// Owned by the event log writer (TEventLogWriter); nothing else calls it.
class TEventLog final {
public:
    static constexpr int DefaultMaxLogFiles = 10;

    // `mediaFolder` is the folder that also holds the media files; it is created (with any missing
    // parent) when absent. The file name inside it is always "playerevent.log".
    explicit TEventLog(const QString &mediaFolder);
    Q_DISABLE_COPY_MOVE(TEventLog)

    QString LogFileName() const;
    // An empty name turns appending off.
    void SetLogFileName(const QString &value);
    int MaxLogFiles() const;
    void SetMaxLogFiles(int value);

    // Appends one line under the log's own lock. Never throws: a line that cannot be written is
    // lost and the failure goes to the diagnostic log.
    void AddToLog(const QString &mess);
    // Appends one line without taking the lock (AddToLog is the one caller).
    void AppendStrToFile(const QString &SourceString);
    // Shifts the numbered copies up by one and moves the current file to ".1", under the lock.
    // A failing delete or move throws EOrvError.
    void Rotate();

private:
    void WriteLine(const QString &fileName, const QString &line);
    void ReportAppendFailure(const QString &message);

    QString FLogFileName;
    mutable QMutex FLock;
    int FMaxLogFiles = DefaultMaxLogFiles;
    // Lines lost since the last append that worked; a folder that has gone away would otherwise
    // put one error per record into the diagnostic log.
    int FLostLines = 0;
};
