/*
 * Turns the figures of one run into a Markdown text. The caller fills a TRun, and Markdown only
 * reads it: it derives the memory windows through MeanPss, searches the metrics text with patterns
 * and prints each sample through SampleLine. ErrorLines and ReadFile work from disk and return the
 * types that TRun holds. Samples have to be in time order, because the last one sets where the
 * closing memory window lies.
 */
#pragma once

// What the soak saw, and its report in Markdown: the samples, memory after warm-up against the end,
// records written against received, the watchdog's stalls and the errors by kind (from the
// program's metrics file) and by text (from its diagnostic log).
#include "soak/SoakRecords.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QString>

#include <algorithm>

namespace SoakReport {

// The report's text also says "from 10 min" in words, so the two change together.
constexpr qint64 WarmUpSeconds = 10 * 60;

// Second is compared with WarmUpSeconds, so it counts from the start of the run. CpuSeconds and
// WallSeconds cover one interval each, which lets Markdown add them up for the average of the run.
struct TSample {
    qint64 Second = 0;
    qint64 PssBytes = 0;
    double CpuSeconds = 0; // used since the previous sample
    double WallSeconds = 0;
    qint64 OpenFiles = 0;
    qsizetype Processes = 0;
    int Polls = 0;
    int Uploads = 0;
    bool ServerUp = true;
};

struct TRun {
    QDateTime Started;
    QString Ended;
    QList<TSample> Samples;
    int Outages = 0;
    int Polls = 0;
    int Uploads = 0;
    int Refused = 0;
    QString Metrics;
    SoakRecords::TTally Records;
    QMap<QString, qint64> ErrorLines;
};

inline double MiB(qint64 bytes)
{
    return double(bytes) / (1024.0 * 1024.0);
}

inline QString SampleLine(const TSample &s)
{
    // CPU time over wall time can exceed 100 % when several cores are busy; a sample without wall
    // time shows 0.0 instead of dividing by zero.
    return QStringLiteral("%1 s  pss %2 MiB  cpu %3 %  files %4  processes %5  polls %6  uploads %7%8")
        .arg(s.Second)
        .arg(MiB(s.PssBytes), 0, 'f', 1)
        .arg(s.WallSeconds > 0 ? 100.0 * s.CpuSeconds / s.WallSeconds : 0.0, 0, 'f', 1)
        .arg(s.OpenFiles)
        .arg(s.Processes)
        .arg(s.Polls)
        .arg(s.Uploads)
        .arg(s.ServerUp ? QString() : QStringLiteral("  (server away)"));
}

inline QString ReadFile(const QString &path)
{
    // A file that cannot be opened gives the same empty text as an empty file.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The diagnostic log's "Error ..." lines, all numbers made '#' so that repeats of one kind group.
inline QMap<QString, qint64> ErrorLines(const QString &folder)
{
    static const QRegularExpression digits(QStringLiteral("[0-9]+"));
    QMap<QString, qint64> counts;
    // The trailing star takes in files whose names go on after "debug.log", so their counts are
    // added together.
    for (const QString &name : QDir(folder).entryList({QStringLiteral("debug.log*")}, QDir::Files)) {
        for (const QByteArray &line : SoakRecords::Lines(QDir(folder).filePath(name))) {
            const QString text = QString::fromUtf8(line);
            const qsizetype arrow = text.indexOf(QLatin1String("->"));
            // Only the text after the first "->" is judged, and "Error" must follow the arrow
            // directly; a line without an arrow is judged whole.
            const QString message = arrow < 0 ? text : text.mid(arrow + 2);
            // A run of digits becomes one '#', so "Error 404 after 12 s" counts as "Error # after
            // # s". The cut to 110 characters comes last, so longer messages that agree up to
            // there share a count.
            if (message.startsWith(QLatin1String("Error")))
                ++counts[QString(message).replace(digits, QStringLiteral("#")).left(110)];
        }
    }
    return counts;
}

// The mean PSS of the samples within [from, to) seconds.
inline double MeanPss(const QList<TSample> &samples, qint64 from, qint64 to)
{
    double sum = 0;
    int n = 0;
    for (const TSample &s : samples)
        if (s.Second >= from && s.Second < to) {
            sum += double(s.PssBytes);
            ++n;
        }
    // 0 also stands for no sample in the window; Markdown tests for it before dividing by the
    // warm-up mean.
    return n > 0 ? sum / n : 0;
}

inline QString Markdown(const TRun &run)
{
    QString md;
    const auto line = [&md](const QString &text) { md += text + u'\n'; };
    const qint64 last = run.Samples.isEmpty() ? 0 : run.Samples.last().Second;
    line(QStringLiteral("# Soak run of %1").arg(run.Started.toString(Qt::ISODate)));
    line(QString());
    line(QStringLiteral(
             "- Run: %1; %2 samples; %3 playlist polls answered, %4 uploads received, %5 refused with 429, "
             "%6 outages of 90 s.")
             .arg(run.Ended)
             .arg(run.Samples.size())
             .arg(run.Polls)
             .arg(run.Uploads)
             .arg(run.Refused)
             .arg(run.Outages));

    // Memory: warm-up is the first ten minutes. What is playing moves the figure by a fifth (a video
    // pre-rolled beside the one on screen, the browser's page), so each end is the mean over a
    // window long enough to hold many rounds of the playlist: up to 30 minutes, at most half of
    // what follows the warm-up.
    const qint64 window = std::max<qint64>(60, std::min<qint64>(1800, (last - WarmUpSeconds) / 2));
    // With the last sample at 3600 s the window is (3600 - 600) / 2 = 1500 s: warm covers 600 to
    // 2099 and end 2101 to 3600, both inclusive. At 660 s the minimum of 60 applies and the two
    // windows overlap, so the growth says little.
    const double warm = MeanPss(run.Samples, WarmUpSeconds, WarmUpSeconds + window);
    const double end = MeanPss(run.Samples, last - window + 1, last + 1);
    qint64 low = 0, high = 0, filesLow = 0, filesHigh = 0;
    double cpu = 0, wall = 0;
    for (const TSample &s : run.Samples) {
        if (s.Second >= WarmUpSeconds) {
            // 0 means no lowest value yet; without that test the minimum would stay at its
            // starting 0.
            low = low == 0 ? s.PssBytes : std::min(low, s.PssBytes);
            high = std::max(high, s.PssBytes);
            filesLow = filesLow == 0 ? s.OpenFiles : std::min(filesLow, s.OpenFiles);
            filesHigh = std::max(filesHigh, s.OpenFiles);
        }
        // CPU is summed over the whole run, warm-up included, unlike the memory and open file
        // ranges.
        cpu += s.CpuSeconds;
        wall += s.WallSeconds;
    }
    // arg() fills the lowest numbered marker first, so the window length is passed last although
    // %6 comes first in the sentence.
    line(QStringLiteral(
             "- Memory (PSS of all the program's processes, mean of the samples in a window of %6 min): "
             "%1 MiB after warm-up (from 10 min), %2 MiB at the end: growth %3 %; lowest %4, highest %5 MiB "
             "after warm-up.")
             .arg(MiB(qint64(warm)), 0, 'f', 1)
             .arg(MiB(qint64(end)), 0, 'f', 1)
             .arg(warm > 0 ? 100.0 * (end - warm) / warm : 0.0, 0, 'f', 2)
             .arg(MiB(low), 0, 'f', 1)
             .arg(MiB(high), 0, 'f', 1)
             .arg(window / 60));
    line(QStringLiteral("- CPU: %1 % of one core on average; open files after warm-up %2 to %3.")
             .arg(wall > 0 ? 100.0 * cpu / wall : 0.0, 0, 'f', 1)
             .arg(filesLow)
             .arg(filesHigh));

    const SoakRecords::TTally &r = run.Records;
    // Delivered, not yet due, waiting and lost add up to written; delivered and the last figure
    // add up to received. A record written once and received three times adds 2 to that last
    // figure.
    line(QStringLiteral("- Records: %1 written, %2 received; %3 delivered, %4 not yet due (in the current "
                        "event log at the end), %5 waiting in unsent copies, %6 lost, %7 received twice.")
             .arg(r.Written)
             .arg(r.Received)
             .arg(r.Delivered)
             .arg(r.NotYetDue)
             .arg(r.WaitingCopy)
             .arg(r.Lost)
             .arg(r.Duplicates));
    QStringList kinds;
    for (auto it = r.WrittenByKind.constBegin(); it != r.WrittenByKind.constEnd(); ++it)
        kinds << QStringLiteral("%1 %2").arg(QString::fromUtf8(it.key())).arg(it.value());
    line(QStringLiteral("- Records written by kind: %1.").arg(kinds.join(QStringLiteral(", "))));
    // Tally keeps at most ten examples, so this list can be shorter than the lost count.
    for (const QByteArray &lost : r.LostExamples)
        line(QStringLiteral("  - lost: `%1`").arg(QString::fromUtf8(lost)));

    // Multiline mode lets ^ and $ match at each line of the metrics text rather than only at its
    // two ends.
    static const QRegularExpression stalls(QStringLiteral("^orvanta_player_stalls_total (\\S+)$"),
                                           QRegularExpression::MultilineOption);
    static const QRegularExpression errors(
        QStringLiteral("^orvanta_errors_total\\{kind=\"(\\w+)\"\\} (\\S+)$"),
        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch stall = stalls.match(run.Metrics);
    line(QStringLiteral("- Watchdog stalls: %1.")
             .arg(stall.hasMatch() ? stall.captured(1) : QStringLiteral("no metrics file")));
    QStringList byKind;
    for (auto it = errors.globalMatch(run.Metrics); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        byKind << QStringLiteral("%1 %2").arg(m.captured(1), m.captured(2));
    }
    line(QStringLiteral("- Errors by kind (metrics): %1.").arg(byKind.join(QStringLiteral(", "))));
    // The blank line ends the list, so that the table is not read as part of its last item.
    line(QString());
    line(QStringLiteral("| Error line in the diagnostic log (numbers as #) | Count |"));
    line(QStringLiteral("|---|---|"));
    // A '|' inside a message would end the table cell, hence the '/'. Rows come in the map's key
    // order, by text and not by count.
    for (auto it = run.ErrorLines.constBegin(); it != run.ErrorLines.constEnd(); ++it)
        line(QStringLiteral("| `%1` | %2 |").arg(QString(it.key()).replace(u'|', u'/')).arg(it.value()));
    line(QString());
    line(QStringLiteral(
        "Samples (every 30 s): second, PSS MiB, CPU % of one core since the previous one, open files."));
    line(QString());
    line(QStringLiteral("```"));
    for (const TSample &s : run.Samples)
        line(SampleLine(s));
    line(QStringLiteral("```"));
    return md;
}

} // namespace SoakReport
