#pragma once

#include "platform/EOrvError.h"
#include "platform/TSystemFacts.h"

// System facts a test sets; a screen of -1 x -1 stands for a program without a screen.
class FixedSystemFacts final : public TSystemFacts {
public:
    QString OsText() const override { return Os; }
    QSize ScreenSize() const override
    {
        if (!Screen.isValid())
            throw EOrvError(QStringLiteral("No screen"));
        return Screen;
    }
    TDiskSpace CurrentDirectoryDisk() const override { return Disk; }

    QString Os = QStringLiteral("Debian GNU/Linux 12 (bookworm) kernel 6.1.0-18-amd64 x86_64");
    QSize Screen{1920, 1080};
    TDiskSpace Disk{1 << 30, qint64(4) << 30};
};
