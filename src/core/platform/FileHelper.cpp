/*
 * Keeps numbered generations of a file, reads file sizes and draws random strings. RotateFiles
 * frees the highest number, has NumberedCopies list what is in the folder and shifts those copies
 * up from the top, so that each move finds its target name free. The helpers for deleting and
 * moving take an absent file as done and throw when the operation fails, which leaves the files
 * not yet reached under their old numbers.
 */
#include "platform/FileHelper.h"

#include "platform/EOrvError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <functional>

#include <sys/stat.h>

namespace {

QString numbered(const QString &name, int n)
{
    return QString::asprintf("%s.%d", qUtf8Printable(name), n);
}

void removeIfExists(const QString &name)
{
    QFile file(name);
    if (file.exists() && !file.remove())
        throw EOrvError(QStringLiteral("Cannot delete %1: %2").arg(name, file.errorString()));
}

void moveIfExists(const QString &from, const QString &to)
{
    QFile file(from);
    if (file.exists() && !file.rename(to))
        throw EOrvError(QStringLiteral("Cannot move %1 to %2: %3").arg(from, to, file.errorString()));
}

} // namespace

namespace FileHelper {

QString MakeRandomString(int length, const QString &chars)
{
    if (length <= 0)
        return QString();
    // An empty set has no index to draw, so this must come before the loop.
    if (chars.isEmpty())
        throw EOrvError(QStringLiteral("MakeRandomString: empty character set"));
    QString result(length, QChar());
    auto *generator = QRandomGenerator::system();
    for (int i = 0; i < length; ++i)
        result[i] = chars.at(static_cast<int>(generator->bounded(static_cast<quint32>(chars.size()))));
    return result;
}

qint64 TextfileSize(const QString &fileName)
{
    // One stat call: the diagnostic log asks before every line it appends.
    struct stat info {};
    if (::stat(QFile::encodeName(fileName).constData(), &info) != 0)
        return 0;
    return static_cast<qint64>(info.st_size);
}

QList<int> NumberedCopies(const QString &fileName, int below)
{
    const QFileInfo info(fileName);
    const QString prefix = info.fileName() + u'.';
    QList<int> found;
    // Every kind of entry, as the moves themselves would find any of them in the way.
    const QStringList entries =
        info.dir().entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        if (!entry.startsWith(prefix))
            continue;
        bool isNumber = false;
        const QStringView suffix = QStringView(entry).mid(prefix.size());
        // A suffix such as "gz", or a number too large for int, leaves isNumber false.
        const int n = suffix.toInt(&isNumber);
        // Only the exact spelling numbered() gives: "7", not "07" or "+7".
        if (isNumber && n >= 1 && n < below && suffix == QString::number(n))
            found.append(n);
    }
    std::sort(found.begin(), found.end(), std::greater<>());
    return found;
}

void RotateFiles(const QString &fileName, int count)
{
    const int k = count < 1 ? 1 : count;
    removeIfExists(numbered(fileName, k));
    // With a count of 3 and .1, .2 and .3 present, .3 is already deleted; .2 becomes .3, .1
    // becomes .2, and the file itself then becomes .1. QFile::rename does not overwrite, so
    // walking upwards would fail at .1 while .2 still exists.
    for (const int n : NumberedCopies(fileName, k))
        moveIfExists(numbered(fileName, n), numbered(fileName, n + 1));
    moveIfExists(fileName, numbered(fileName, 1));
}

} // namespace FileHelper
