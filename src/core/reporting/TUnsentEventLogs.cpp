#include "reporting/TUnsentEventLogs.h"

#include "diagnostics/TLogging.h"
#include "platform/DurableFile.h"
#include "platform/EOrvError.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

// Copies are named by a number that only grows (milliseconds since 1970, bumped on a tie), padded
// so that the name order is the age order, across restarts too.
constexpr int Digits = 16;
const QString Suffix = QStringLiteral(".log");
const QString RefusedMark = QStringLiteral(".refused-");

QString CopyName(const QString &prefix, qint64 number)
{
    return prefix + QStringLiteral("%1").arg(number, Digits, 10, QLatin1Char('0')) + Suffix;
}

// A second name for the rotated file; where the file system has none (FAT), the file itself takes
// the name and the rotation has one copy less. The file's data and the folder are flushed so that
// the copy survives a power cut whole, as one made by DurableFile would.
void Link(const QString &from, const QString &to)
{
    if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        const QString linkError = QString::fromLocal8Bit(std::strerror(errno));
        if (!QFile::rename(from, to))
            throw EOrvError(QStringLiteral("Cannot link or move %1 to %2: %3").arg(from, to, linkError));
    }
    try {
        QFile file(to);
        if (!file.open(QIODevice::ReadOnly))
            throw EOrvError(QStringLiteral("Cannot open %1: %2").arg(to, file.errorString()));
        DurableFile::SyncData(file.handle(), to);
        DurableFile::SyncFolderOf(to);
    } catch (const std::exception &e) {
        // The name is there for this run; only a power cut soon could take it.
        TLogging::LogE(QStringLiteral("Error ") + ExceptionMessage(e), TErrorKind::upload);
    }
}

} // namespace

TUnsentEventLogs::TUnsentEventLogs(QString folder, int maxCopies, qint64 maxBytes)
    : TUnsentEventLogs(std::move(folder), QString(), TKeep::Copy, maxCopies, maxBytes)
{
}

TUnsentEventLogs::TUnsentEventLogs(QString folder, QString prefix, TKeep keep, int maxCopies, qint64 maxBytes)
    : FFolder(std::move(folder)), FPrefix(std::move(prefix)), FKeep(keep), FMaxCopies(std::max(1, maxCopies)),
      FMaxBytes(maxBytes)
{
}

TUnsentEventLogs TUnsentEventLogs::BesideEventLog(const QString &logFileName)
{
    const QFileInfo log(logFileName);
    return TUnsentEventLogs(log.path(), log.fileName() + QStringLiteral(".unsent."), TKeep::Link, MaxCopies,
                            MaxBytes);
}

QStringList TUnsentEventLogs::Entries(const QString &pattern) const
{
    const QDir folder(FFolder);
    QStringList names = folder.entryList({pattern}, QDir::Files, QDir::Name);
    // Only the names this class gives: the prefix, the digits, the suffix.
    names.removeIf([this](const QString &name) {
        const QStringView digits = QStringView(name).mid(FPrefix.size(), Digits);
        return !name.startsWith(FPrefix) || digits.size() != Digits ||
               !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit(); }) ||
               !QStringView(name).mid(FPrefix.size() + Digits).startsWith(Suffix);
    });
    for (QString &name : names)
        name = folder.filePath(name);
    return names;
}

QStringList TUnsentEventLogs::Copies() const
{
    return Entries(FPrefix + QLatin1Char('*') + Suffix);
}

QStringList TUnsentEventLogs::Refused() const
{
    return Entries(FPrefix + QLatin1Char('*') + Suffix + RefusedMark + QLatin1Char('*'));
}

QStringList TUnsentEventLogs::RefusedCopies() const
{
    QStringList copies = Refused();
    copies.removeIf([this](const QString &copy) { return FPassedOver.contains(copy); });
    return copies;
}

qint64 TUnsentEventLogs::Number(const QString &copy) const
{
    return QFileInfo(copy).fileName().mid(FPrefix.size(), Digits).toLongLong();
}

void TUnsentEventLogs::Add(const QString &rotatedFile)
{
    if (!QDir().mkpath(FFolder))
        throw EOrvError(QStringLiteral("Cannot create %1").arg(FFolder));
    qint64 number = QDateTime::currentMSecsSinceEpoch();
    const QStringList copies = Copies();
    if (!copies.isEmpty())
        number = std::max(number, Number(copies.last()) + 1);
    number = std::max(number, FLastNumber + 1);
    const QString target = QDir(FFolder).filePath(CopyName(FPrefix, number));
    try {
        if (FKeep == TKeep::Link)
            Link(rotatedFile, target);
        else
            // Written under a temporary name and flushed to the disk before it takes its name, so a
            // power cut never leaves a torn or empty copy that a later upload would send and then
            // delete.
            DurableFile::CopyAs(rotatedFile, target);
    } catch (const EOrvError &e) {
        throw EOrvError(QStringLiteral("Cannot keep %1 as %2: %3").arg(rotatedFile, target, e.Message()));
    }
    FLastNumber = number;
    Bound();
}

void TUnsentEventLogs::Bound()
{
    QStringList refused = Refused();
    QStringList copies = Copies();
    qint64 bytes = 0;
    for (const QStringList *list : {&refused, &copies})
        for (const QString &copy : *list)
            bytes += QFileInfo(copy).size();
    const auto over = [&] { return refused.size() + copies.size() > FMaxCopies || bytes > FMaxBytes; };
    // What the server refused goes before what it has not seen, and the newest copy never goes.
    while (over() && (!refused.isEmpty() || copies.size() > 1)) {
        const bool set = !refused.isEmpty();
        const QString oldest = set ? refused.takeFirst() : copies.takeFirst();
        bytes -= QFileInfo(oldest).size();
        Drop(oldest,
             set ? QStringLiteral("set-aside event log copy") : QStringLiteral("unsent event log copy"));
    }
}

void TUnsentEventLogs::Drop(const QString &copy, const QString &what)
{
    const qint64 size = QFileInfo(copy).size();
    if (QFile::remove(copy))
        TLogging::LogE(QStringLiteral("Error %1 %2 (%3 bytes) dropped: more than %4 copies or %5 bytes wait")
                           .arg(what, copy)
                           .arg(size)
                           .arg(FMaxCopies)
                           .arg(FMaxBytes));
    else
        TLogging::LogE(QStringLiteral("Error cannot remove %1 %2").arg(what, copy));
}

QStringList TUnsentEventLogs::Waiting() const
{
    QStringList copies = Copies();
    copies.removeIf([this](const QString &copy) { return FPassedOver.contains(copy); });
    return copies;
}

std::optional<QString> TUnsentEventLogs::Oldest() const
{
    const QStringList copies = Waiting();
    if (copies.isEmpty())
        return std::nullopt;
    return copies.first();
}

void TUnsentEventLogs::Remove(const QString &copy)
{
    if (!QFile::exists(copy) || QFile::remove(copy))
        return;
    // Sent again, it would be delivered again at every answer: once is enough.
    FPassedOver.insert(copy);
    TLogging::LogE(
        QStringLiteral("Error cannot remove delivered event log copy %1; it is not sent again").arg(copy));
}

void TUnsentEventLogs::SetAsideUnreadable(const QString &copy)
{
    const QString aside = copy + QStringLiteral(".unreadable");
    QFile::remove(aside);
    if (QFile::rename(copy, aside)) {
        TLogging::LogE(
            QStringLiteral("Error unreadable event log copy %1 moved aside as %2").arg(copy, aside));
        return;
    }
    FPassedOver.insert(copy);
    TLogging::LogE(
        QStringLiteral("Error unreadable event log copy %1 cannot be moved aside; it is passed over")
            .arg(copy));
}

std::optional<QString> TUnsentEventLogs::SetAsideRefused(const QString &copy, int status)
{
    const QString aside = copy + RefusedMark + QString::number(status);
    if (QFile::rename(copy, aside))
        return aside;
    FPassedOver.insert(copy);
    return std::nullopt;
}

int TUnsentEventLogs::Count() const
{
    return int(Waiting().size());
}
