#pragma once

#include "diagnostics/TLogSettings.h"
#include "diagnostics/TLogSeverity.h"
#include "platform/TLocaleFormats.h"

#include <QMutex>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

class QObject;
class TClock;

// The diagnostic log. Class-level only: its state exists once per process, is set up before the
// program's objects are created and torn down after they are gone.
//
// A file that cannot be measured, rotated, opened or written never reaches the caller of Send:
// callers are mostly timer handlers that log their own failures here, so a throwing logger would
// loop. The line is dropped from the file (it is still kept in Messages and sent live) and the
// failure is reported once on standard error until a later write succeeds.
class TLogging final {
public:
    // Receives each formatted line with the severity and kind it was sent with.
    using TExternalLogger = std::function<void(const QString &line, TLogSeverity severity, TErrorKind kind)>;
    // Sinks for the live viewer and the debugger output; tests replace them to watch what is sent.
    struct TSinks {
        std::function<void(const QString &)> LiveText;
        std::function<void(const QString &, const QObject *)> LiveObject;
        std::function<void(const QString &)> LiveEnterMethod;
        std::function<void(const QString &)> LiveExitMethod;
        std::function<void(const QString &)> DebuggerOutput;
        // Where a failing log file is reported (once, until a write succeeds again).
        std::function<void(const QString &)> ErrorOutput;
    };

    TLogging() = delete;

    static void SetUp();
    static void TearDown();

    static void Send(const QString &mess, TLogSeverity severity = TLogSeverity::info,
                     TErrorKind kind = TErrorKind::other);
    static void Send(const QString &mess, const QObject *instance, TLogSeverity severity);
    // An error: Send at severity error, of the given kind.
    static void LogE(const QString &mess, TErrorKind kind = TErrorKind::other)
    {
        Send(mess, TLogSeverity::error, kind);
    }
    static void EnterMethod(const QString &methodName);
    static void ExitMethod(const QString &methodName);
    static void AppendStrToFile(const QString &SourceString);

    // Class properties.
    static bool DoLog() { return _doLog; }
    static void SetDoLog(bool value) { _doLog = value; }
    static bool DoFileLog() { return _doFileLog; }
    static void SetDoFileLog(bool value) { _doFileLog = value; }
    static bool DoExternalLog() { return _doExternalLog; }
    static void SetDoExternalLog(bool value) { _doExternalLog = value; }
    static TLogSeverity LogLevel() { return _logLevel; }
    static void SetLogLevel(TLogSeverity value) { _logLevel = value; }
    static int LogLength() { return _logLength; }
    static void SetLogLength(int value) { _logLength = value; }
    static int MaxLogFiles() { return _MaxLogFiles; }
    static void SetMaxLogFiles(int value) { _MaxLogFiles = value; }
    static qint64 MaxLogFileSize() { return _MaxLogFileSize; }
    static void SetMaxLogFileSize(qint64 value) { _MaxLogFileSize = value; }
    static QString LogFileName();
    static void SetLogFileName(const QString &value);
    // The five settings the settings file keeps, read and set together (the program frame's
    // hand-over between the settings module and the log).
    static TLogSettings Settings();
    static void ApplySettings(const TLogSettings &settings);
    static TExternalLogger ExternalLogger();
    static void SetExternalLogger(TExternalLogger logger);
    static QStringList Messages();
    static QMutex &LogLock() { return _LogLock; }

    // Where the time of each line comes from; nullptr (the set-up value) is the wall clock.
    // Tests set a manual clock; the clock must outlive its use here.
    static void SetClock(const TClock *clock);
    static void SetSinks(TSinks sinks);
    static TSinks DefaultSinks();

private:
    static void AddToLog(const QString &mess, TLogSeverity severity, TErrorKind kind);
    static QString CommaText(const QStringList &entries);
    static QString CurrentStamp();
    static void ReportFileFailure(const QString &what);

    static std::atomic<bool> _doLog;
    static std::atomic<TLogSeverity> _logLevel;
    static std::atomic<bool> _doFileLog;
    static std::atomic<bool> _doExternalLog;
    static std::atomic<int> _MaxLogFiles;
    static std::atomic<qint64> _MaxLogFileSize;
    static std::atomic<int> _logLength;
    // Guards the strings and lists below: the download thread logs too.
    static QMutex _StateLock;
    static QString _LogFileName;
    static QByteArray _LogFilePath; // _LogFileName in the file system's encoding
    static QStringList _breadCrumb;
    // _breadCrumb as comma text, kept with it: every line carries it, the stack changes rarely.
    static QString _breadCrumbText;
    static QStringList _Messages;
    static TExternalLogger _ExternalLogger;
    static TSinks _Sinks;
    static bool _SetUpDone;
    // Makes the size test, rotation and append of one line a single step.
    static QMutex _LogLock;
    static bool _FileFailureReported;
    // The date-time text of the last second a line was formed in, and the formats it used.
    static const TClock *_Clock;
    static qint64 _StampSecond;
    static bool _StampAtMidnight; // _StampSecond is the first second of a day
    static TLocaleFormats _StampFormats;
    static QString _StampText;
};
