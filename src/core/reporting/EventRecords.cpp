#include "reporting/EventRecords.h"

namespace EventRecords {

namespace {

constexpr double BytesPerMebibyte = 1048576.0;

float mebibytes(qint64 bytes)
{
    return static_cast<float>(static_cast<double>(bytes) / BytesPerMebibyte);
}

// The two copies of PLAYINGEND differ only in the blank before the file name.
QString playingEnd(const char *format, const TPlayRecord &record)
{
    return QString::asprintf(format, qUtf8Printable(record.Time), qUtf8Printable(record.PlayerID),
                             qUtf8Printable(record.PlaylistID), qUtf8Printable(record.MediaID), "-1",
                             qUtf8Printable(record.FileName), record.DurationMs, record.Started);
}

} // namespace

QString Playing(const TPlayRecord &record)
{
    return QString::asprintf("PLAYING,%s,%s,%s,%s,%s,%s,%lld,%d", qUtf8Printable(record.Time),
                             qUtf8Printable(record.PlayerID), qUtf8Printable(record.PlaylistID),
                             qUtf8Printable(record.MediaID), qUtf8Printable(record.Previous),
                             qUtf8Printable(record.FileName), record.DurationMs, record.Started);
}

QString PlayingEnd(const TPlayRecord &record)
{
    // The blank before the file name is part of the event-log copy's format, which servers already
    // read; the diagnostic copy has none. Neither is a slip.
    return playingEnd("PLAYINGEND,%s,%s,%s,%s,%s, %s,%lld,%d", record);
}

QString PlayingEndDiagnostic(const TPlayRecord &record)
{
    return playingEnd("PLAYINGEND,%s,%s,%s,%s,%s,%s,%lld,%d", record);
}

QString Queue(const QString &time, const QString &playerID, const QString &status)
{
    return QString::asprintf("QUEUE,%s,%s,%s", qUtf8Printable(time), qUtf8Printable(playerID),
                             qUtf8Printable(status));
}

QString Build(const QString &time, const QString &playerID, const char *codeVersion)
{
    return QString::asprintf("BUILD,%s,%s,%s", qUtf8Printable(time), qUtf8Printable(playerID), codeVersion);
}

QString Disk(const QString &time, const QString &playerID, qint64 freeBytes, qint64 totalBytes)
{
    const float LDiskFree = mebibytes(freeBytes);
    const float LDiskSize = mebibytes(totalBytes);
    return QString::asprintf("DISK,%s,%s,%.0f MB/%.0f MB", qUtf8Printable(time), qUtf8Printable(playerID),
                             static_cast<double>(LDiskFree), static_cast<double>(LDiskSize));
}

QString System(const QString &time, const QString &playerID, const QString &details)
{
    return QString::asprintf("SYSTEM,%s,%s,%s", qUtf8Printable(time), qUtf8Printable(playerID),
                             qUtf8Printable(details));
}

} // namespace EventRecords
