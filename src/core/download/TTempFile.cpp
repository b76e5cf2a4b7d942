#include "download/TTempFile.h"

#include "platform/EOrvError.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

QString ErrnoText(const QString &what, int error)
{
    return what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
}

TTempFile::TTempFile(const QString &path, TLeftover leftover)
{
    const QByteArray native = QFile::encodeName(path);
    FFd = ::open(native.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (FFd < 0)
        throw EOrvError(ErrnoText(QStringLiteral("Cannot create ") + path, errno));
    // Locked before it is emptied, so a second opener never truncates our transfer. Only a
    // leftover is emptied: ext4 takes a truncate to zero for a file about to be rewritten and
    // starts writing all its data out when it is closed, which held the download thread in
    // close() for 0.15 to 0.3 s per 512 MiB; left alone, the data goes out in the background.
    struct stat info {};
    if (::flock(FFd, LOCK_EX | LOCK_NB) != 0 || ::fstat(FFd, &info) != 0 ||
        (leftover == TLeftover::Empty && info.st_size > 0 && ::ftruncate(FFd, 0) != 0)) {
        const int error = errno;
        ::close(FFd);
        throw EOrvError(ErrnoText(QStringLiteral("Cannot open ") + path, error));
    }
}

TTempFile::~TTempFile()
{
    if (FFd >= 0)
        ::close(FFd);
}

qint64 TTempFile::Size(const QString &path) const
{
    struct stat info {};
    if (::fstat(FFd, &info) != 0)
        throw EOrvError(ErrnoText(QStringLiteral("Cannot read the size of ") + path, errno));
    return static_cast<qint64>(info.st_size);
}

void TTempFile::Empty(const QString &path)
{
    if (::ftruncate(FFd, 0) != 0)
        throw EOrvError(ErrnoText(QStringLiteral("Cannot empty ") + path, errno));
}

void TTempFile::Close(const QString &path)
{
    const int fd = FFd;
    FFd = -1;
    if (::close(fd) != 0)
        throw EOrvError(ErrnoText(QStringLiteral("Cannot close ") + path, errno));
}

bool TTempFile::RemoveIfIdle(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        throw EOrvError(ErrnoText(QStringLiteral("Cannot open ") + path, errno));
    // Removed while we hold the lock: a transfer that opens the name meanwhile cannot lock it and
    // fails, to be tried again; one that comes after the removal makes a new file.
    bool removed = false;
    int error = 0;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        removed = ::unlink(native.constData()) == 0;
        error = removed ? 0 : errno;
    } else if (errno != EWOULDBLOCK) {
        error = errno;
    }
    ::close(fd);
    if (error != 0)
        throw EOrvError(ErrnoText(QStringLiteral("Cannot remove ") + path, error));
    return removed;
}

void MoveNoReplace(const QString &from, const QString &to)
{
    const QByteArray src = QFile::encodeName(from);
    const QByteArray dst = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, src.constData(), AT_FDCWD, dst.constData(), RENAME_NOREPLACE) == 0)
        return;
    int error = errno;
    if (error == EINVAL || error == ENOSYS) {
        // File systems without the no-replace rename: a hard link fails on an existing target too.
        if (::link(src.constData(), dst.constData()) == 0) {
            ::unlink(src.constData());
            return;
        }
        error = errno;
    }
    throw EOrvError(ErrnoText(QStringLiteral("Cannot move %1 to %2").arg(from, to), error));
}

void MoveReplacing(const QString &from, const QString &to)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        throw EOrvError(ErrnoText(QStringLiteral("Cannot move %1 to %2").arg(from, to), errno));
}
