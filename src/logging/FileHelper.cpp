/*
 * Supplies helpers for random strings, file sizes and numbered rotation, where the suffix .1 marks
 * the most recent old file. An empty character set or a failed delete or move throws EOrvError,
 * while a size that cannot be read counts as 0.
 */
#include "logging/FileHelper.h"

#include "platform/EOrvError.h"

#include <QFile>
#include <QRandomGenerator>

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
    if (chars.isEmpty())
        throw EOrvError(QStringLiteral("MakeRandomString: empty character set"));
    QString result(length, QChar());
    auto *generator = QRandomGenerator::system();
    // bounded excludes its limit, so the index runs from 0 to size - 1; a character listed twice
    // is drawn twice as often.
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

void RotateFiles(const QString &fileName, int count)
{
    const int k = count < 1 ? 1 : count;
    // QFile::rename refuses an existing target, so the oldest file goes first and the loop runs
    // downwards, each move freeing the next target. With count 3: .3 is deleted, .2 becomes .3, .1
    // becomes .2, and the current file becomes .1.
    removeIfExists(numbered(fileName, k));
    for (int n = k - 1; n >= 1; --n)
        moveIfExists(numbered(fileName, n), numbered(fileName, n + 1));
    moveIfExists(fileName, numbered(fileName, 1));
}

} // namespace FileHelper
