/*
 * Gathers diagnostic messages for the whole process and hands them to a bounded list in memory, an
 * optional external logger, an optional rotated file and the live sinks. Both Send overloads go
 * through AddToLog, which adds the time and the breadcrumb trail, and then call their sink.
 * _StateLock guards the strings, lists and callbacks, _LogLock serialises the file work, and
 * switches and limits are atomics. Callbacks are copied under _StateLock and called after its
 * release, so one that calls back into this class does not deadlock on it.
 */
#include "logging/TLogging.h"

#include "logging/FileHelper.h"
#include "platform/LiveLog.h"
#include "platform/SystemCharset.h"
#include "platform/TLocaleFormats.h"

#include <QDateTime>
#include <QFile>

// These starting values equal the ones SetUp assigns, so messages sent before SetUp are treated
// the same way. A default changed here has to be changed there too.
std::atomic<bool> TLogging::_doLog{true};
std::atomic<TLogSeverity> TLogging::_logLevel{TLogSeverity::info};
std::atomic<bool> TLogging::_doFileLog{false};
std::atomic<bool> TLogging::_doExternalLog{false};
std::atomic<int> TLogging::_MaxLogFiles{10};
std::atomic<qint64> TLogging::_MaxLogFileSize{2000000};
std::atomic<int> TLogging::_logLength{1000};
QMutex TLogging::_StateLock;
QString TLogging::_LogFileName;
QStringList TLogging::_breadCrumb{QStringLiteral("Start")};
QStringList TLogging::_Messages;
TLogging::TExternalLogger TLogging::_ExternalLogger;
TLogging::TSinks TLogging::_Sinks = TLogging::DefaultSinks();
bool TLogging::_SetUpDone = false;
QMutex TLogging::_LogLock;
bool TLogging::_FileFailureReported = false;

namespace {

const char *severityName(TLogSeverity severity)
{
    switch (severity) {
    case TLogSeverity::fatal: return "fatal:";
    case TLogSeverity::error: return "error:";
    case TLogSeverity::info: return "info:";
    case TLogSeverity::debug: return "debug:";
    case TLogSeverity::debug2: return "debug2:";
    }
    return "";
}

} // namespace

TLogging::TSinks TLogging::DefaultSinks()
{
    TSinks sinks;
    sinks.LiveText = [](const QString &text) { LiveLog::Write(text); };
    sinks.LiveObject = [](const QString &text, const QObject *instance) { LiveLog::WriteObject(text, instance); };
    sinks.LiveEnterMethod = [](const QString &name) { LiveLog::Write(QStringLiteral("Enter ") + name); };
    sinks.LiveExitMethod = [](const QString &name) { LiveLog::Write(QStringLiteral("Exit ") + name); };
    sinks.DebuggerOutput = [](const QString &text) { LiveLog::Debugger(text); };
    return sinks;
}

void TLogging::SetUp()
{
    QMutexLocker lock(&_StateLock);
    // Repeated calls do nothing until TearDown clears the flag, so a second SetUp cannot wipe
    // collected messages or settings already made. The sinks are not reset here; a set installed
    // earlier stays.
    if (_SetUpDone)
        return;
    _SetUpDone = true;
    _Messages.clear();
    _breadCrumb = QStringList{QStringLiteral("Start")};
    _logLength = 1000;
    _MaxLogFiles = 10;
    _MaxLogFileSize = 2000000;
    _logLevel = TLogSeverity::info;
    _doLog = true;
    _doFileLog = false;
    _doExternalLog = false;
    _LogFileName.clear();
    _ExternalLogger = nullptr;
}

void TLogging::TearDown()
{
    QMutexLocker lock(&_StateLock);
    _Messages.clear();
    // Leaves the trail without even "Start", so a line logged between TearDown and the next SetUp
    // has nothing between the time stamp and the arrow.
    _breadCrumb.clear();
    _ExternalLogger = nullptr;
    _LogFileName.clear();
    _SetUpDone = false;
}

void TLogging::SetSinks(TSinks sinks)
{
    QMutexLocker lock(&_StateLock);
    _Sinks = std::move(sinks);
}

QString TLogging::LogFileName()
{
    QMutexLocker lock(&_StateLock);
    return _LogFileName;
}

void TLogging::SetLogFileName(const QString &value)
{
    QMutexLocker lock(&_StateLock);
    _LogFileName = value;
}

TLogging::TExternalLogger TLogging::ExternalLogger()
{
    QMutexLocker lock(&_StateLock);
    return _ExternalLogger;
}

void TLogging::SetExternalLogger(TExternalLogger logger)
{
    QMutexLocker lock(&_StateLock);
    _ExternalLogger = std::move(logger);
}

QStringList TLogging::Messages()
{
    QMutexLocker lock(&_StateLock);
    return _Messages;
}

QStringList TLogging::BreadCrumb()
{
    QMutexLocker lock(&_StateLock);
    return _breadCrumb;
}

void TLogging::Send(const QString &mess, TLogSeverity severity)
{
    // Relies on the TLogSeverity values rising from urgent to detailed. A message above the level
    // is dropped here, before it reaches memory, file or external logger.
    if (severity > _logLevel.load())
        return;
    AddToLog(mess);
    // _doLog silences only the live sinks; AddToLog has already recorded the message and served
    // the external logger and the file.
    if (!_doLog)
        return;
    TSinks sinks;
    {
        QMutexLocker lock(&_StateLock);
        sinks = _Sinks;
    }
    if (sinks.LiveText)
        sinks.LiveText(QLatin1String(severityName(severity)) + mess);
    if (severity != TLogSeverity::debug2 && sinks.DebuggerOutput)
        sinks.DebuggerOutput(mess);
}

void TLogging::Send(const QString &mess, const QObject *instance, TLogSeverity /*severity*/)
{
    AddToLog(mess);
    if (!_doLog)
        return;
    QMutexLocker lock(&_StateLock);
    const auto sink = _Sinks.LiveObject;
    lock.unlock();
    if (sink)
        sink(mess, instance);
}

void TLogging::EnterMethod(const QString &methodName)
{
    QMutexLocker lock(&_StateLock);
    // The trail is kept even while _doLog is off, so that it is right when logging is switched on
    // in the middle of a call.
    _breadCrumb.append(methodName);
    const auto sink = _Sinks.LiveEnterMethod;
    lock.unlock();
    if (_doLog && sink)
        sink(methodName);
}

void TLogging::ExitMethod(const QString &methodName)
{
    QMutexLocker lock(&_StateLock);
    // Removes the last crumb without comparing names, so each call has to pair with an
    // EnterMethod. The test covers a trail that TearDown has emptied.
    if (!_breadCrumb.isEmpty())
        _breadCrumb.removeLast();
    const auto sink = _Sinks.LiveExitMethod;
    lock.unlock();
    if (_doLog && sink)
        sink(methodName);
}

// Joins entries with commas, quoting those that contain a blank, comma, quote or control character
// and doubling inner quotes. The entries Start and Load "A" become Start,"Load ""A""".
QString TLogging::CommaText(const QStringList &entries)
{
    QStringList parts;
    parts.reserve(entries.size());
    for (const QString &entry : entries) {
        bool quote = false;
        for (const QChar c : entry)
            if (c == u' ' || c == u',' || c == u'"' || c.unicode() < 0x20 || c.unicode() == 0x7F) {
                quote = true;
                break;
            }
        // A single empty entry is written as a pair of quotes, because unquoted it would look the
        // same as an empty list.
        if (quote || (entry.isEmpty() && entries.size() == 1))
            parts.append(u'"' + QString(entry).replace(u'"', QLatin1String("\"\"")) + u'"');
        else
            parts.append(entry);
    }
    return parts.join(u',');
}

void TLogging::AddToLog(const QString &mess)
{
    const QString stamp = TLocaleFormats::System().DateTimeText(QDateTime::currentDateTime());
    QString line;
    TExternalLogger external;
    bool toFile = false;
    {
        QMutexLocker lock(&_StateLock);
        line = stamp + QLatin1String(": ") + CommaText(_breadCrumb) + QLatin1String("->") + mess;
        _Messages.append(line);
        if (_doExternalLog && _ExternalLogger)
            external = _ExternalLogger;
        toFile = _doFileLog && !_LogFileName.isEmpty();
    }
    if (external)
        external(line);
    if (toFile)
        AppendStrToFile(line);
    QMutexLocker lock(&_StateLock);
    while (_Messages.size() > _logLength)
        _Messages.removeFirst();
}

void TLogging::AppendStrToFile(const QString &SourceString)
{
    // AddToLog tested the switch and the name under a lock it has since released, so both are
    // checked again.
    if (!_doFileLog)
        return;
    const QString fileName = LogFileName();
    if (fileName.isEmpty())
        return;
    QMutexLocker lock(&_LogLock);
    try {
        // The size is tested before the append, so a file may pass the limit by its last line, and
        // one at exactly the limit still gets another.
        if (QFile::exists(fileName) && FileHelper::TextfileSize(fileName) > _MaxLogFileSize)
            FileHelper::RotateFiles(fileName, _MaxLogFiles);
        QFile file(fileName);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
            throw std::runtime_error(("cannot open " + fileName + ": " + file.errorString()).toStdString());
        const QByteArray bytes = SystemCharset::Encode(SourceString) + "\r\n";
        // The flush pushes out QFile's buffer, so that a full disk shows up here as an error and
        // not unnoticed at close.
        if (file.write(bytes) != bytes.size() || !file.flush())
            throw std::runtime_error(("cannot write " + fileName + ": " + file.errorString()).toStdString());
        file.close();
        // A good write re-arms the report, so each new run of failures is announced once.
        _FileFailureReported = false;
    } catch (const std::exception &e) {
        ReportFileFailure(QString::fromLocal8Bit(e.what()));
    }
}

void TLogging::ReportFileFailure(const QString &what)
{
    // Called with _LogLock held.
    if (_FileFailureReported)
        return;
    _FileFailureReported = true;
    // Goes to LiveLog directly: Send could lead back into AppendStrToFile, which would wait for
    // the _LogLock this thread already holds.
    LiveLog::Write(QStringLiteral("Diagnostic log file failure, lines are dropped until a write succeeds: ") + what);
}
