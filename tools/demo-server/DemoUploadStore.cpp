/*
 * Keeps each uploaded log as a file of its own and prints one line about it. Store() does both
 * under one lock, so parallel uploads get different numbers and their lines do not mix. The output
 * stream must outlive the store.
 */
#include "DemoUploadStore.h"

#include <QDateTime>
#include <QDir>
#include <QSaveFile>
#include <algorithm>
#include <stdexcept>

namespace {

// The display ID comes from the network: only letters, digits, '-' and '_' reach a file name or
// the console, at most 64 of them.
QString PlainId(const QString &displayId)
{
    QString plain;
    // Each character is replaced one for one, so "a/b.c" becomes "a_b_c"; different IDs can end up
    // alike.
    for (const QChar c : displayId.left(64))
        plain += (c.isLetterOrNumber() && c.unicode() < 128) || c == QLatin1Char('-') ? c : QLatin1Char('_');
    return plain.isEmpty() ? QStringLiteral("_") : plain;
}

} // namespace

DemoUploadStore::DemoUploadStore(QString folder, std::ostream &out) : FFolder(std::move(folder)), FOut(out)
{
}

// A last line without a line break counts too: "a\nb" and "a\nb\n" both give 2, and empty text
// gives 0.
int DemoUploadStore::CountLines(const std::string &text)
{
    const auto breaks = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    return breaks + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

QString DemoUploadStore::Store(const QString &displayId, const std::string &log)
{
    const std::lock_guard<std::mutex> guard(FLock);
    if (!QDir().mkpath(FFolder))
        throw std::runtime_error("cannot create " + FFolder.toStdString());
    const QDateTime now = QDateTime::currentDateTime();
    const QString id = PlainId(displayId);
    // Raised before writing, so a failed write leaves a gap in the numbers.
    ++FSequence;
    const QString path = QDir(FFolder).filePath(QStringLiteral("%1_%2_%3.log")
                                                    .arg(now.toString(QStringLiteral("yyyyMMdd-HHmmss")), id)
                                                    .arg(FSequence, 4, 10, QLatin1Char('0')));
    // The log reaches its final name only through commit(); a failure before that leaves no
    // partial file there.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(log.data(), static_cast<qint64>(log.size())) != static_cast<qint64>(log.size()) ||
        !file.commit())
        throw std::runtime_error("cannot write " + path.toStdString());
    FOut << now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString() << " upload display "
         << id.toStdString() << ' ' << log.size() << " bytes " << CountLines(log) << " lines -> "
         << path.toStdString() << std::endl;
    return path;
}
