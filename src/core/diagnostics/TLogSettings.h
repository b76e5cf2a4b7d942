#pragma once

#include <QString>

// The five diagnostic-log settings that the settings file keeps (section "Debug"). The settings
// module reads and writes them but never touches the log: the program frame applies them to
// TLogging after loading and hands the log's values back before saving. A default-made one holds
// the log's values at set-up.
struct TLogSettings {
    bool DoLog = true;
    bool DoFileLog = false;
    QString LogFileName;
    int MaxLogFiles = 10;
    qint64 MaxLogFileSize = 2000000;

    bool operator==(const TLogSettings &) const = default;
};
