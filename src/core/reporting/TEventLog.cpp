#include "reporting/TEventLog.h"

#include "diagnostics/TLogging.h"
#include "platform/EOrvError.h"
#include "platform/FileHelper.h"
#include "platform/MediaFolderNames.h"
#include "platform/SystemCharset.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace {

const QByteArray utf8Bom("\xEF\xBB\xBF");
const QByteArray lineEnd("\r\n");

QString numbered(const QString &fileName, int n)
{
    return QString::asprintf("%s.%d", qUtf8Printable(fileName), n);
}

bool isAscii(const QString &line)
{
    return std::all_of(line.cbegin(), line.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

bool startsWithBom(QFile &file)
{
    return file.size() >= utf8Bom.size() && file.peek(utf8Bom.size()) == utf8Bom;
}

// A last line cut short (by a crash or a power loss while it was written) has no line break; the
// next record must start a line of its own, or it is glued to the torn one and the server reads
// neither. `tail` is the end (its last byte will do) of what follows the byte-order mark, if any.
bool endsInTornLine(const QByteArray &tail)
{
    return !tail.isEmpty() && !tail.endsWith('\n');
}

// Rewrites the file as UTF-8 with a byte-order mark, its present content decoded from the 8-bit
// set, and the new line after it. Goes through a temporary file so a failure leaves the old
// content as it was.
void convertToUtf8AndAppend(const QString &fileName, const QByteArray &present, const QString &line)
{
    QSaveFile out(fileName);
    if (!out.open(QIODevice::WriteOnly))
        throw EOrvError(QStringLiteral("Cannot open %1: %2").arg(fileName, out.errorString()));
    const QByteArray content = utf8Bom + SystemCharset::Decode(present).toUtf8() +
                               (endsInTornLine(present) ? lineEnd : QByteArray()) + line.toUtf8() + lineEnd;
    if (out.write(content) != content.size() || !out.commit())
        throw EOrvError(QStringLiteral("Cannot write %1: %2").arg(fileName, out.errorString()));
}

} // namespace

TEventLog::TEventLog(const QString &mediaFolder)
    : FLogFileName(QDir(mediaFolder).filePath(QLatin1String(MediaFolderNames::EventLogName)))
{
    // Appends never create the folder (a folder removed while running stays removed), so this is
    // the one place that makes it.
    if (!QDir().mkpath(mediaFolder))
        TLogging::LogE(QStringLiteral("Error creating event log folder ") + mediaFolder,
                       TErrorKind::event_log);
}

QString TEventLog::LogFileName() const
{
    QMutexLocker lock(&FLock);
    return FLogFileName;
}

void TEventLog::SetLogFileName(const QString &value)
{
    QMutexLocker lock(&FLock);
    FLogFileName = value;
}

int TEventLog::MaxLogFiles() const
{
    QMutexLocker lock(&FLock);
    return FMaxLogFiles;
}

void TEventLog::SetMaxLogFiles(int value)
{
    QMutexLocker lock(&FLock);
    FMaxLogFiles = value;
}

void TEventLog::AddToLog(const QString &mess)
{
    QMutexLocker lock(&FLock);
    AppendStrToFile(mess);
}

void TEventLog::AppendStrToFile(const QString &SourceString)
{
    if (FLogFileName.isEmpty())
        return;
    try {
        WriteLine(FLogFileName, SourceString);
    } catch (const std::exception &e) {
        ReportAppendFailure(ExceptionMessage(e));
        return;
    }
    if (FLostLines > 0) {
        TLogging::Send(QString::asprintf("Event log written again after %d lost lines", FLostLines));
        FLostLines = 0;
    }
}

void TEventLog::WriteLine(const QString &fileName, const QString &line)
{
    // ReadWrite without Truncate: opens an existing file as it is and creates a missing one, but
    // only inside a folder that exists. Unbuffered, so a failed write leaves nothing pending that
    // would stop the file from being cut back.
    QFile file(fileName);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        throw EOrvError(QStringLiteral("Cannot open %1: %2").arg(fileName, file.errorString()));
    const bool bom = startsWithBom(file);
    QByteArray bytes;
    if (bom) {
        bytes = line.toUtf8();
    } else if (isAscii(line)) {
        bytes = line.toLatin1();
    } else {
        // The first line beyond ASCII turns the file into UTF-8 for good, even when the 8-bit set
        // could have held it, so a file without a byte-order mark only ever holds ASCII from us.
        const QByteArray present = file.readAll();
        file.close();
        convertToUtf8AndAppend(fileName, present, line);
        return;
    }
    bytes += lineEnd;
    const qint64 end = file.size();
    if (end > (bom ? utf8Bom.size() : 0) && file.seek(end - 1) && endsInTornLine(file.read(1)))
        bytes.prepend(lineEnd);
    if (!file.seek(end) || file.write(bytes) != bytes.size()) {
        const QString error = file.errorString();
        // A full disk can take part of the line; cut it off again, or the next record would be
        // glued to the torn one and the server would read neither.
        file.resize(end);
        throw EOrvError(QStringLiteral("Cannot write %1: %2").arg(fileName, error));
    }
}

void TEventLog::ReportAppendFailure(const QString &message)
{
    if (FLostLines++ == 0)
        TLogging::LogE(QStringLiteral("Error in AppendStrToFile ") + message, TErrorKind::event_log);
}

void TEventLog::Rotate()
{
    QMutexLocker lock(&FLock);
    // Unlike the diagnostic log's rotation, a target is removed only when a file is about to move
    // onto it: copies above MaxLogFiles are left alone and a count below 1 moves nothing.
    if (FMaxLogFiles < 1)
        return;
    QList<int> sources = FileHelper::NumberedCopies(FLogFileName, FMaxLogFiles);
    sources.append(0); // the file itself, last
    for (const int n : sources) {
        const QString source = n == 0 ? FLogFileName : numbered(FLogFileName, n);
        if (!QFileInfo::exists(source))
            continue;
        const QString target = numbered(FLogFileName, n + 1);
        if (QFileInfo::exists(target) && !QFile::remove(target))
            throw EOrvError(QStringLiteral("Cannot delete ") + target);
        if (!QFile::rename(source, target))
            throw EOrvError(QStringLiteral("Cannot move %1 to %2").arg(source, target));
    }
}
