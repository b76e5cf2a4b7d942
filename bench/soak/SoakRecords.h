#pragma once

// Every event record the client wrote against every record the server received. The client keeps
// its rotated event log files (the soak sets enough copies that none is dropped), so what it wrote
// is the current file plus the numbered copies. A written record that never arrived is accounted for
// when it is still in the current file (its upload was not due yet) or in a copy waiting to be
// sent; anything else is lost.
#include <QDir>
#include <QFile>
#include <QHash>
#include <QMap>
#include <QString>

namespace SoakRecords {

// The records of one file: a byte-order mark and the line ends dropped, empty lines skipped.
inline QList<QByteArray> Lines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray text = file.readAll();
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    QList<QByteArray> lines;
    for (QByteArray line : text.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty())
            lines.append(line);
    }
    return lines;
}

// Every record of every file in `folder` whose name matches `pattern`, counted.
inline QHash<QByteArray, int> Count(const QString &folder, const QString &pattern)
{
    QHash<QByteArray, int> counts;
    for (const QString &name : QDir(folder).entryList({pattern}, QDir::Files))
        for (const QByteArray &line : Lines(QDir(folder).filePath(name)))
            ++counts[line];
    return counts;
}

struct TTally {
    qint64 Written = 0;
    qint64 Received = 0;
    qint64 Delivered = 0;   // written and received
    qint64 Duplicates = 0;  // received more often than written
    qint64 NotYetDue = 0;   // still in the current event log file
    qint64 WaitingCopy = 0; // in a copy that waits for an answer
    qint64 Lost = 0;
    QMap<QByteArray, qint64> WrittenByKind; // by the record's first field
    QList<QByteArray> LostExamples;
};

inline TTally Tally(const QString &mediaFolder, const QString &unsentFolder, const QString &uploadsFolder)
{
    TTally tally;
    QHash<QByteArray, int> received = Count(uploadsFolder, QStringLiteral("*.log"));
    for (const int n : received)
        tally.Received += n;
    QHash<QByteArray, int> current = Count(mediaFolder, QStringLiteral("playerevent.log"));
    QHash<QByteArray, int> waiting = Count(unsentFolder, QStringLiteral("*"));
    const QHash<QByteArray, int> rotated = Count(mediaFolder, QStringLiteral("playerevent.log.*"));
    QHash<QByteArray, int> written = current;
    for (auto it = rotated.constBegin(); it != rotated.constEnd(); ++it)
        written[it.key()] += it.value();

    for (auto it = written.constBegin(); it != written.constEnd(); ++it) {
        const QByteArray &record = it.key();
        tally.Written += it.value();
        tally.WrittenByKind[record.left(record.indexOf(','))] += it.value();
        for (int i = 0; i < it.value(); ++i) {
            if (received.value(record) > 0) {
                --received[record];
                ++tally.Delivered;
            } else if (current.value(record) > 0) {
                --current[record];
                ++tally.NotYetDue;
            } else if (waiting.value(record) > 0) {
                --waiting[record];
                ++tally.WaitingCopy;
            } else {
                ++tally.Lost;
                if (tally.LostExamples.size() < 10)
                    tally.LostExamples.append(record);
            }
        }
    }
    for (const int n : received)
        tally.Duplicates += n;
    return tally;
}

} // namespace SoakRecords
