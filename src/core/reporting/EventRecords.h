#pragma once

#include <QString>

// The layout of every record the event log carries, in one place: the play records (PLAYING,
// PLAYINGEND) and the machine records (QUEUE, BUILD, DISK, SYSTEM). The server parses these lines,
// so each layout stays exactly as it is. Every record is one line of comma-separated fields; no
// field is quoted or escaped, so a comma inside a value passes into the line unchanged. Text
// fields are taken verbatim; the functions only lay out what their callers have gathered.
namespace EventRecords {

// The fields of a play record. `Time` is the event log's time stamp (TEventLogWriter::GetLogTime).
struct TPlayRecord {
    QString Time;
    QString PlayerID;
    QString PlaylistID;
    QString MediaID;
    // PLAYING: the media ID of the element that played before, "-1" when none has. PLAYINGEND
    // always writes "-1" here and ignores it.
    QString Previous;
    QString FileName;
    // Milliseconds: the element's duration, or for one that failed on screen how long it showed.
    // 64-bit, so a very long duration prints its true value.
    qint64 DurationMs = 0;
    // DateTimeToUnix of the start the record refers to.
    qint32 Started = 0;
};

QString Playing(const TPlayRecord &record);
// The event log's copy of PLAYINGEND, with a blank before the file name.
QString PlayingEnd(const TPlayRecord &record);
// The diagnostic log's copy of PLAYINGEND, without that blank.
QString PlayingEndDiagnostic(const TPlayRecord &record);

QString Queue(const QString &time, const QString &playerID, const QString &status);
QString Build(const QString &time, const QString &playerID, const char *codeVersion);
// Free and total space in whole MiB, rounded as the single-precision values they are kept in.
QString Disk(const QString &time, const QString &playerID, qint64 freeBytes, qint64 totalBytes);
// `details`: the SYSTEM items already joined (TMachineRecords::DelimitedText).
QString System(const QString &time, const QString &playerID, const QString &details);

} // namespace EventRecords
