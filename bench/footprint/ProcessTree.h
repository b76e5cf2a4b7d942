#pragma once

// CPU time, memory and open files of a process and all its descendants (the player starts
// QtWebEngineProcess children, which fork renderers of their own), read from /proc. Children that
// ended and were reaped count through their parent's cutime and cstime, so a CPU sum taken at two
// moments gives the CPU used in between even when a process came or went.
#include <QDir>
#include <QFile>
#include <QMap>
#include <QString>

#include <unistd.h>

namespace ProcessTree {

struct TStat {
    qint64 Parent = 0;
    qint64 Ticks = 0; // utime + stime + cutime + cstime
    QString Name;
};

// Fields of /proc/<pid>/stat; false when the process is gone.
inline bool ReadStat(qint64 pid, TStat &stat)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = file.readAll();
    // The name is in parentheses and may hold blanks; the fields after the last ')' are plain.
    const qsizetype open = text.indexOf('(');
    const qsizetype close = text.lastIndexOf(')');
    if (open < 0 || close < open)
        return false;
    stat.Name = QString::fromLocal8Bit(text.mid(open + 1, close - open - 1));
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    // After the name: state(0) ppid(1) ... utime(11) stime(12) cutime(13) cstime(14).
    if (fields.size() < 15)
        return false;
    stat.Parent = fields.at(1).toLongLong();
    stat.Ticks = fields.at(11).toLongLong() + fields.at(12).toLongLong() + fields.at(13).toLongLong() +
                 fields.at(14).toLongLong();
    return true;
}

// Every live process, by pid.
inline QMap<qint64, TStat> AllProcesses()
{
    QMap<qint64, TStat> all;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        TStat stat;
        if (number && ReadStat(pid, stat))
            all.insert(pid, stat);
    }
    return all;
}

// Whether each of `all` is `root` or one of its descendants.
inline QMap<qint64, bool> Membership(const QMap<qint64, TStat> &all, qint64 root)
{
    QMap<qint64, bool> inTree;
    const auto belongs = [&](qint64 pid, auto &self) -> bool {
        if (pid == root)
            return true;
        if (pid <= 1 || !all.contains(pid))
            return false;
        if (const auto known = inTree.constFind(pid); known != inTree.constEnd())
            return *known;
        const bool answer = self(all.value(pid).Parent, self);
        inTree.insert(pid, answer);
        return answer;
    };
    for (auto it = all.constBegin(); it != all.constEnd(); ++it)
        inTree.insert(it.key(), belongs(it.key(), belongs));
    return inTree;
}

// `root` and its descendants.
inline QList<qint64> Members(qint64 root)
{
    const QMap<qint64, TStat> all = AllProcesses();
    const QMap<qint64, bool> inTree = Membership(all, root);
    QList<qint64> members;
    for (auto it = inTree.constBegin(); it != inTree.constEnd(); ++it)
        if (*it)
            members.append(it.key());
    return members;
}

// CPU seconds used so far by `root` and its descendants, by process name.
inline QMap<QString, double> SecondsByName(qint64 root)
{
    const QMap<qint64, TStat> all = AllProcesses();
    const QMap<qint64, bool> inTree = Membership(all, root);
    const double tick = 1.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
    QMap<QString, double> seconds;
    for (auto it = all.constBegin(); it != all.constEnd(); ++it)
        if (inTree.value(it.key()))
            seconds[it->Name] += static_cast<double>(it->Ticks) * tick;
    return seconds;
}

inline double Total(const QMap<QString, double> &byName)
{
    double sum = 0;
    for (const double s : byName)
        sum += s;
    return sum;
}

// The proportional set size of `root` and its descendants (pages shared between them counted
// once in all), in bytes.
inline qint64 PssBytes(qint64 root)
{
    qint64 kb = 0;
    for (const qint64 pid : Members(root)) {
        QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
        if (!rollup.open(QIODevice::ReadOnly))
            continue; // ended meanwhile
        for (const QByteArray &line : rollup.readAll().split('\n'))
            if (line.startsWith("Pss:"))
                kb += line.mid(4).trimmed().split(' ').first().toLongLong();
    }
    return kb * 1024;
}

// A field in kB of /proc/<pid>/status ("VmHWM", the peak resident set since the process began;
// "VmRSS", the present one) in bytes; -1 when the process is gone.
inline qint64 StatusBytes(qint64 pid, const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = field + ':';
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

// Open file descriptors of `root` and its descendants.
inline qint64 OpenFiles(qint64 root)
{
    qint64 count = 0;
    for (const qint64 pid : Members(root))
        count += QDir(QStringLiteral("/proc/%1/fd").arg(pid))
                     .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                     .size();
    return count;
}

} // namespace ProcessTree
