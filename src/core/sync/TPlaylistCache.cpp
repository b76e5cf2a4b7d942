/*
 * Stores one byte string in one file and reads it back. Saving compares the new bytes with the
 * file first and replaces it only when they differ. No copy is held in memory, so each load or
 * save goes to the disk. Failures to read or write are logged and the caller simply goes on.
 */
#include "sync/TPlaylistCache.h"

#include "diagnostics/TLogging.h"
#include "platform/DurableFile.h"
#include "platform/EOrvError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

TPlaylistCache::TPlaylistCache(QString fileName) : FFileName(std::move(fileName))
{
}

std::optional<QByteArray> TPlaylistCache::Load() const
{
    QFile file(FFileName);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly)) {
        TLogging::LogE(QStringLiteral("Error cannot read the last good playlist %1: %2")
                           .arg(FFileName, file.errorString()));
        return std::nullopt;
    }
    QByteArray answer = file.readAll();
    // readAll does not show a failure in its result, so a half-read answer is caught only by
    // asking for the error afterwards.
    if (file.error() != QFileDevice::NoError) {
        TLogging::LogE(QStringLiteral("Error cannot read the last good playlist %1: %2")
                           .arg(FFileName, file.errorString()));
        return std::nullopt;
    }
    return answer;
}

bool TPlaylistCache::Holds(const QByteArray &answer) const
{
    QFile file(FFileName);
    // A missing file has size 0, so an empty answer passes the size test and is turned down by the
    // failed open; Save then writes it.
    if (file.size() != answer.size() || !file.open(QIODevice::ReadOnly))
        return false;
    return file.readAll() == answer && file.error() == QFileDevice::NoError;
}

void TPlaylistCache::Save(const QByteArray &answer) const
{
    // Most polls bring the answer kept already: left as it is, it spares the disk (often flash) a
    // write and two flushes per poll.
    if (Holds(answer))
        return;
    const QString folder = QFileInfo(FFileName).absolutePath();
    try {
        if (!QDir().mkpath(folder))
            throw EOrvError(QStringLiteral("Cannot create %1").arg(folder));
        DurableFile::Replace(FFileName, answer);
    } catch (const std::exception &e) {
        TLogging::LogE(QStringLiteral("Error cannot keep the last good playlist in %1: %2")
                           .arg(FFileName, ExceptionMessage(e)));
    }
}
