#pragma once

#include "platform/TSystemFacts.h"

// The running system's facts: QSysInfo for the OS line, the primary screen's geometry and
// QStorageInfo of the current directory. Stateless; the program frame owns one.
class TPlatformSystemFacts final : public TSystemFacts {
public:
    QString OsText() const override;
    QSize ScreenSize() const override;
    TDiskSpace CurrentDirectoryDisk() const override;
};
