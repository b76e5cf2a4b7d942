/*
 * Replaces the metrics file as a whole and reports trouble without repeating itself. Each failing
 * step of Write returns through Fail, which logs only when FFailing was clear; a later success
 * clears it and logs the recovery.
 */
#include "monitoring/TMetricsFile.h"

#include "diagnostics/TLogging.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

TMetricsFile::TMetricsFile(const QString &folder)
{
    if (!folder.isEmpty())
        FPath = QDir(folder).absoluteFilePath(QString::fromLatin1(FileName));
}

bool TMetricsFile::Write(const QString &text)
{
    if (!Enabled())
        return false;
    const QString folder = QFileInfo(FPath).absolutePath();
    if (!QDir().mkpath(folder))
        return Fail(QStringLiteral("cannot create ") + folder);
    QSaveFile file(FPath);
    // Our own folder: no fallback to writing the file in place, which the collector could catch
    // half-written.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return Fail(file.errorString());
    const QByteArray bytes = text.toUtf8();
    // A short write skips the commit, and QSaveFile then drops the temporary file, leaving the
    // previous metrics in place.
    if (file.write(bytes) != bytes.size() || !file.commit())
        return Fail(file.errorString());
    if (FFailing)
        TLogging::Send(QStringLiteral("Metrics written again to ") + FPath);
    FFailing = false;
    return true;
}

bool TMetricsFile::Fail(const QString &why)
{
    if (!FFailing)
        TLogging::LogE(QStringLiteral("Error writing metrics %1: %2").arg(FPath, why));
    FFailing = true;
    return false;
}
