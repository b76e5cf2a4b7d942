#include "reporting/TUnsentEventLogs.h"

#include "diagnostics/TLogging.h"
#include "platform/DurableFile.h"
#include "platform/EOrvError.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Copies are named by a number that only grows (milliseconds since 1970, bumped on a tie), padded
// so that the name order is the age order, across restarts too.
const QString Suffix = QStringLiteral(".log");

QString CopyName(qint64 number)
{
    return QStringLiteral("%1").arg(number, 16, 10, QLatin1Char('0')) + Suffix;
}

} // namespace

TUnsentEventLogs::TUnsentEventLogs(QString folder, int maxCopies, qint64 maxBytes)
    : FFolder(std::move(folder)), FMaxCopies(std::max(1, maxCopies)), FMaxBytes(maxBytes)
{
}

QStringList TUnsentEventLogs::Copies() const
{
    QStringList names = QDir(FFolder).entryList({QLatin1Char('*') + Suffix}, QDir::Files, QDir::Name);
    for (QString &name : names)
        name = QDir(FFolder).filePath(name);
    return names;
}

void TUnsentEventLogs::Add(const QString &rotatedFile)
{
    if (!QDir().mkpath(FFolder))
        throw EOrvError(QStringLiteral("Cannot create %1").arg(FFolder));
    qint64 number = QDateTime::currentMSecsSinceEpoch();
    const QStringList copies = Copies();
    if (!copies.isEmpty())
        number = std::max(number, QFileInfo(copies.last()).completeBaseName().toLongLong() + 1);
    number = std::max(number, FLastNumber + 1);
    const QString target = QDir(FFolder).filePath(CopyName(number));
    // Written under a temporary name and flushed to the disk before it takes its name, so a power
    // cut never leaves a torn or empty copy that a later upload would send and then delete.
    try {
        DurableFile::CopyAs(rotatedFile, target);
    } catch (const EOrvError &e) {
        throw EOrvError(QStringLiteral("Cannot keep %1 as %2: %3").arg(rotatedFile, target, e.Message()));
    }
    FLastNumber = number;
    Bound();
}

void TUnsentEventLogs::Bound()
{
    QStringList copies = Copies();
    qint64 bytes = 0;
    for (const QString &copy : copies)
        bytes += QFileInfo(copy).size();
    while (copies.size() > 1 && (copies.size() > FMaxCopies || bytes > FMaxBytes)) {
        const QString oldest = copies.takeFirst();
        const qint64 size = QFileInfo(oldest).size();
        bytes -= size;
        if (QFile::remove(oldest))
            TLogging::LogE(QStringLiteral("Error unsent event log copy %1 (%2 bytes) dropped: more than %3 copies or %4 bytes wait")
                               .arg(oldest)
                               .arg(size)
                               .arg(FMaxCopies)
                               .arg(FMaxBytes));
        else
            TLogging::LogE(QStringLiteral("Error cannot remove unsent event log copy %1").arg(oldest));
    }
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

void TUnsentEventLogs::SetAside(const QString &copy)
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

int TUnsentEventLogs::Count() const
{
    return int(Waiting().size());
}
