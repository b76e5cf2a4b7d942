#pragma once

#include <QSize>
#include <QString>

// Free and total bytes of a file system; -1 for a value that could not be read.
struct TDiskSpace {
    qint64 FreeBytes = -1;
    qint64 TotalBytes = -1;
};

// The facts about the machine that the SYSTEM and DISK records report. Behind an interface so the
// records can be checked with a fixed screen, disk and OS text; TPlatformSystemFacts asks the
// running system.
class TSystemFacts {
public:
    virtual ~TSystemFacts() = default;
    // Name and version of the operating system as one line.
    virtual QString OsText() const = 0;
    // The primary screen, in the coordinates windows are placed in. Throws EOrvError when the
    // program has no screen.
    virtual QSize ScreenSize() const = 0;
    // The file system that holds the process's current directory.
    virtual TDiskSpace CurrentDirectoryDisk() const = 0;
};
