#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// Writing a file so that a power cut leaves the old content or the new one, never an empty or torn
// file: the content goes to a temporary name, its data is flushed to the disk, it takes the final
// name by a rename, and then the folder is flushed so that the rename itself is on the disk. ext4
// keeps both the data and the new name in memory for up to half a minute; a screen switched off at
// the mains within that time came back with a settings file, a spool copy or a media file of zero
// bytes under its final name.
namespace DurableFile {

int SystemSyncData(int fd);   // fdatasync
int SystemSyncFolder(int fd); // fsync

// The two flushes, behind a seam so that a test can count them and see where they fall around
// each rename. Each returns 0 or -1 with errno set, as the system calls do.
struct TSyncCalls {
    std::function<int(int fd)> SyncData = &SystemSyncData;
    std::function<int(int fd)> SyncFolder = &SystemSyncFolder;
};

// Replaces `path` with `content` (through QSaveFile, which keeps the old file's permissions).
// Throws EOrvError ("Cannot write <path>: <reason>"); the old file is then left as it was.
void Replace(const QString &path, const QByteArray &content, const TSyncCalls &calls = {});

// Copies `from` to the new name `to` (which must not exist yet) through "<to>.part". Throws
// EOrvError; no ".part" is left behind then.
void CopyAs(const QString &from, const QString &to, const TSyncCalls &calls = {});

// Flushes the data of the open file `fd` (named `path` in an error). Throws EOrvError.
void SyncData(int fd, const QString &path, const TSyncCalls &calls = {});

// Flushes the folder that holds `path`, so that a rename into it or a new name in it survives a
// power cut. Throws EOrvError.
void SyncFolderOf(const QString &path, const TSyncCalls &calls = {});

} // namespace DurableFile
