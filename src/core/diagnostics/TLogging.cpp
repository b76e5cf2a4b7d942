#include "diagnostics/TLogging.h"

#include "diagnostics/LiveLog.h"
#include "platform/EOrvError.h"
#include "platform/FileHelper.h"
#include "platform/SystemCharset.h"
#include "platform/TClock.h"
#include "platform/TLocaleFormats.h"

#include <QDateTime>
#include <QFile>
#include <QStringBuilder>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

std::atomic<bool> TLogging::_doLog{true};
std::atomic<TLogSeverity> TLogging::_logLevel{TLogSeverity::info};
std::atomic<bool> TLogging::_doFileLog{false};
std::atomic<bool> TLogging::_doExternalLog{false};
std::atomic<int> TLogging::_MaxLogFiles{10};
std::atomic<qint64> TLogging::_MaxLogFileSize{2000000};
std::atomic<int> TLogging::_logLength{1000};
QMutex TLogging::_StateLock;
QString TLogging::_LogFileName;
QByteArray TLogging::_LogFilePath;
QStringList TLogging::_breadCrumb{QStringLiteral("Start")};
QString TLogging::_breadCrumbText = QStringLiteral("Start");
QStringList TLogging::_Messages;
TLogging::TExternalLogger TLogging::_ExternalLogger;
TLogging::TSinks TLogging::_Sinks = TLogging::DefaultSinks();
bool TLogging::_SetUpDone = false;
QMutex TLogging::_LogLock;
bool TLogging::_FileFailureReported = false;
const TClock *TLogging::_Clock = nullptr;
qint64 TLogging::_StampSecond = -1;
bool TLogging::_StampAtMidnight = false;
TLocaleFormats TLogging::_StampFormats;
QString TLogging::_StampText;

namespace {

const char *severityName(TLogSeverity severity)
{
    switch (severity) {
    case TLogSeverity::fatal:
        return "fatal:";
    case TLogSeverity::error:
        return "error:";
    case TLogSeverity::info:
        return "info:";
    case TLogSeverity::debug:
        return "debug:";
    case TLogSeverity::debug2:
        return "debug2:";
    }
    return "";
}

// The log file, opened for appending and created when missing. Plain system calls: every line must
// be on disk when Send returns, and Qt's file layer would add a stat by name and a buffer per line.
class TAppendFile final {
public:
    TAppendFile(const QString &fileName, const QByteArray &path) : FName(fileName), FPath(path) { Open(); }
    ~TAppendFile()
    {
        if (FHandle >= 0)
            ::close(FHandle);
    }
    TAppendFile(const TAppendFile &) = delete;
    TAppendFile &operator=(const TAppendFile &) = delete;

    void Open()
    {
        FHandle = ::open(FPath.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        if (FHandle < 0)
            Fail("Cannot open %1: %2", errno);
    }

    // Measured on the open file as the offset of its end: the same figure as a look-up by name,
    // without a second path walk (appending moves to the end before each write anyway).
    qint64 Size()
    {
        const off_t end = ::lseek(FHandle, 0, SEEK_END);
        if (end < 0)
            Fail("Cannot measure %1: %2", errno);
        return static_cast<qint64>(end);
    }

    void Write(const QByteArray &bytes)
    {
        const char *data = bytes.constData();
        qsizetype left = bytes.size();
        while (left > 0) {
            const ssize_t written = ::write(FHandle, data, static_cast<size_t>(left));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                Fail("Cannot write %1: %2", written < 0 ? errno : ENOSPC);
            data += written;
            left -= written;
        }
    }

    void Close()
    {
        const int handle = FHandle;
        FHandle = -1;
        if (::close(handle) != 0)
            Fail("Cannot close %1: %2", errno);
    }

private:
    [[noreturn]] void Fail(const char *pattern, int error) const
    {
        throw EOrvError(QString::fromLatin1(pattern).arg(FName, qt_error_string(error)));
    }

    QString FName;
    QByteArray FPath;
    int FHandle = -1;
};

} // namespace

TLogging::TSinks TLogging::DefaultSinks()
{
    TSinks sinks;
    sinks.LiveText = [](const QString &text) { LiveLog::Write(text); };
    sinks.LiveObject = [](const QString &text, const QObject *instance) {
        LiveLog::WriteObject(text, instance);
    };
    sinks.LiveEnterMethod = [](const QString &name) { LiveLog::Write(QStringLiteral("Enter ") + name); };
    sinks.LiveExitMethod = [](const QString &name) { LiveLog::Write(QStringLiteral("Exit ") + name); };
    sinks.DebuggerOutput = [](const QString &text) { LiveLog::Debugger(text); };
    sinks.ErrorOutput = [](const QString &text) { LiveLog::Write(text); };
    return sinks;
}

void TLogging::SetUp()
{
    QMutexLocker lock(&_StateLock);
    if (_SetUpDone)
        return;
    _SetUpDone = true;
    _Messages.clear();
    _breadCrumb = QStringList{QStringLiteral("Start")};
    _breadCrumbText = CommaText(_breadCrumb);
    _logLength = 1000;
    _MaxLogFiles = 10;
    _MaxLogFileSize = 2000000;
    _logLevel = TLogSeverity::info;
    _doLog = true;
    _doFileLog = false;
    _doExternalLog = false;
    _LogFileName.clear();
    _LogFilePath.clear();
    _ExternalLogger = nullptr;
}

void TLogging::TearDown()
{
    QMutexLocker lock(&_StateLock);
    _Messages.clear();
    _breadCrumb.clear();
    _breadCrumbText.clear();
    _ExternalLogger = nullptr;
    _LogFileName.clear();
    _LogFilePath.clear();
    _SetUpDone = false;
}

void TLogging::SetClock(const TClock *clock)
{
    QMutexLocker lock(&_StateLock);
    _Clock = clock;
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
    _LogFilePath = QFile::encodeName(value);
}

TLogSettings TLogging::Settings()
{
    return {_doLog, _doFileLog, LogFileName(), _MaxLogFiles, _MaxLogFileSize};
}

void TLogging::ApplySettings(const TLogSettings &settings)
{
    _doLog = settings.DoLog;
    _doFileLog = settings.DoFileLog;
    SetLogFileName(settings.LogFileName);
    _MaxLogFiles = settings.MaxLogFiles;
    _MaxLogFileSize = settings.MaxLogFileSize;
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

void TLogging::Send(const QString &mess, TLogSeverity severity, TErrorKind kind)
{
    if (severity > _logLevel.load())
        return;
    AddToLog(mess, severity, kind);
    if (!_doLog)
        return;
    QMutexLocker lock(&_StateLock);
    const auto live = _Sinks.LiveText;
    const auto debugger = _Sinks.DebuggerOutput;
    lock.unlock();
    if (live)
        live(QLatin1String(severityName(severity)) + mess);
    if (severity != TLogSeverity::debug2 && debugger)
        debugger(mess);
}

void TLogging::Send(const QString &mess, const QObject *instance, TLogSeverity severity)
{
    // No threshold here; the severity only travels with the line.
    AddToLog(mess, severity, TErrorKind::other);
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
    _breadCrumb.append(methodName);
    _breadCrumbText = CommaText(_breadCrumb);
    const auto sink = _Sinks.LiveEnterMethod;
    lock.unlock();
    if (_doLog && sink)
        sink(methodName);
}

void TLogging::ExitMethod(const QString &methodName)
{
    QMutexLocker lock(&_StateLock);
    if (!_breadCrumb.isEmpty())
        _breadCrumb.removeLast();
    _breadCrumbText = CommaText(_breadCrumb);
    const auto sink = _Sinks.LiveExitMethod;
    lock.unlock();
    if (_doLog && sink)
        sink(methodName);
}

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
        if (quote || (entry.isEmpty() && entries.size() == 1))
            parts.append(u'"' + QString(entry).replace(u'"', QLatin1String("\"\"")) + u'"');
        else
            parts.append(entry);
    }
    return parts.join(u',');
}

QString TLogging::CurrentStamp()
{
    // Called with _StateLock held. The text changes once a second at most (the long time format
    // has no fractions), and local-time offsets change only on whole seconds, so the text of the
    // current second is kept; this spares a time-zone look-up and a format run per line. The one
    // exception is the first second of a day: only its very first millisecond, exactly midnight,
    // leaves the time out, so the rest of that second is formatted line by line.
    const qint64 ms = _Clock ? _Clock->Now().toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch();
    const qint64 second = ms / 1000;
    const TLocaleFormats &formats = TLocaleFormats::System();
    if (second != _StampSecond || formats.ShortDateFormat != _StampFormats.ShortDateFormat ||
        formats.LongTimeFormat != _StampFormats.LongTimeFormat) {
        _StampFormats = formats;
        _StampSecond = second;
        const QDateTime start = QDateTime::fromSecsSinceEpoch(second);
        _StampAtMidnight = start.time() == QTime(0, 0);
        _StampText = formats.DateTimeText(start);
    }
    if (_StampAtMidnight && ms % 1000 != 0)
        return formats.DateTimeText(QDateTime::fromMSecsSinceEpoch(ms));
    return _StampText;
}

void TLogging::AddToLog(const QString &mess, TLogSeverity severity, TErrorKind kind)
{
    QString line;
    TExternalLogger external;
    bool toFile = false;
    {
        QMutexLocker lock(&_StateLock);
        line = CurrentStamp() % QLatin1String(": ") % _breadCrumbText % QLatin1String("->") % mess;
        _Messages.append(line);
        if (_doExternalLog && _ExternalLogger)
            external = _ExternalLogger;
        toFile = _doFileLog && !_LogFileName.isEmpty();
    }
    if (external)
        external(line, severity, kind);
    if (toFile)
        AppendStrToFile(line);
    QMutexLocker lock(&_StateLock);
    // A length below 0 keeps nothing, as 0 does; compared as it stands it would take lines out of
    // an empty list.
    const qsizetype keep = std::max(_logLength.load(), 0);
    while (_Messages.size() > keep)
        _Messages.removeFirst();
}

void TLogging::AppendStrToFile(const QString &SourceString)
{
    if (!_doFileLog)
        return;
    QMutexLocker stateLock(&_StateLock);
    const QString fileName = _LogFileName;
    const QByteArray path = _LogFilePath;
    stateLock.unlock();
    if (fileName.isEmpty())
        return;
    QByteArray bytes = SystemCharset::Encode(SourceString);
    bytes.append("\r\n");
    QMutexLocker lock(&_LogLock);
    try {
        // Opening first creates a missing file, which measures 0 and so never rotates, as a missing
        // file must not; a limit below 0 is read as 0 so that an empty file is not rotated either.
        TAppendFile file(fileName, path);
        if (file.Size() > std::max<qint64>(_MaxLogFileSize, 0)) {
            file.Close();
            FileHelper::RotateFiles(fileName, _MaxLogFiles);
            file.Open();
        }
        file.Write(bytes);
        file.Close();
        _FileFailureReported = false;
    } catch (const std::exception &e) {
        ReportFileFailure(ExceptionMessage(e));
    }
}

void TLogging::ReportFileFailure(const QString &what)
{
    // Called with _LogLock held, which also guards _FileFailureReported.
    if (_FileFailureReported)
        return;
    _FileFailureReported = true;
    QMutexLocker lock(&_StateLock);
    const auto sink = _Sinks.ErrorOutput;
    lock.unlock();
    if (sink)
        sink(QStringLiteral("Diagnostic log file failure, lines are dropped until a write succeeds: ") +
             what);
}
