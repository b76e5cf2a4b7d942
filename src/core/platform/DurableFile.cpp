#include "platform/DurableFile.h"

#include "platform/EOrvError.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

QString SystemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A file system that cannot flush at all (EINVAL: some FUSE and special file systems) gives no
// guarantee to lose; the write goes on as it would without the flush.
bool Flushed(const std::function<int(int)> &call, int fd, int &error)
{
    if (call(fd) == 0)
        return true;
    error = errno;
    return error == EINVAL;
}

} // namespace

namespace DurableFile {

int SystemSyncData(int fd)
{
    return ::fdatasync(fd);
}

int SystemSyncFolder(int fd)
{
    return ::fsync(fd);
}

void SyncData(int fd, const QString &path, const TSyncCalls &calls)
{
    int error = 0;
    if (!Flushed(calls.SyncData, fd, error))
        throw EOrvError(QStringLiteral("Cannot flush %1 to the disk: %2").arg(path, SystemText(error)));
}

void SyncFolderOf(const QString &path, const TSyncCalls &calls)
{
    const QString folder = QFileInfo(path).absolutePath();
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int error = fd < 0 ? errno : 0;
    if (fd >= 0) {
        Flushed(calls.SyncFolder, fd, error);
        ::close(fd);
    }
    if (error != 0 && error != EINVAL)
        throw EOrvError(
            QStringLiteral("Cannot flush the folder %1 to the disk: %2").arg(folder, SystemText(error)));
}

void Replace(const QString &path, const QByteArray &content, const TSyncCalls &calls)
{
    QSaveFile file(path);
    // Unbuffered, so that a failing write is seen here: a failure while flushing a buffer inside
    // commit() would go unnoticed and put a cut-off file in place.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || file.write(content) != content.size() ||
        file.error() != QFileDevice::NoError)
        throw EOrvError(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    // Without a commit, QSaveFile's destructor removes the temporary file on the way out.
    int error = 0;
    if (!Flushed(calls.SyncData, file.handle(), error))
        throw EOrvError(QStringLiteral("Cannot write %1: %2").arg(path, SystemText(error)));
    if (!file.commit())
        throw EOrvError(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    try {
        SyncFolderOf(path, calls);
    } catch (const EOrvError &e) {
        throw EOrvError(QStringLiteral("Cannot write %1: %2").arg(path, e.Message()));
    }
}

void CopyAs(const QString &from, const QString &to, const TSyncCalls &calls)
{
    const QString part = to + QStringLiteral(".part");
    QFile::remove(part); // a leftover of a power cut in the middle of a copy
    try {
        if (!QFile::copy(from, part))
            throw EOrvError(QStringLiteral("Cannot copy %1 to %2").arg(from, part));
        QFile file(part);
        if (!file.open(QIODevice::ReadOnly))
            throw EOrvError(QStringLiteral("Cannot open %1: %2").arg(part, file.errorString()));
        SyncData(file.handle(), part, calls);
        file.close();
        if (!QFile::rename(part, to))
            throw EOrvError(QStringLiteral("Cannot move %1 to %2").arg(part, to));
    } catch (const EOrvError &) {
        QFile::remove(part);
        throw;
    }
    SyncFolderOf(to, calls);
}

} // namespace DurableFile
