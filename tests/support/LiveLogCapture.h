#pragma once

#include "diagnostics/TLogging.h"

#include <QStringList>

// Collects what the diagnostic log sends live, without the severity mark ("info:", "error:"), for
// as long as it exists, with live logging switched on. The default sinks come back when it goes.
class LiveLogCapture {
public:
    LiveLogCapture()
    {
        TLogging::TSinks sinks;
        sinks.LiveText = [this](const QString &text) {
            for (const char *mark : {"info:", "error:"})
                if (text.startsWith(QLatin1String(mark))) {
                    Lines.append(text.mid(qsizetype(qstrlen(mark))));
                    return;
                }
            Lines.append(text);
        };
        TLogging::SetSinks(std::move(sinks));
        TLogging::SetDoLog(true);
    }
    ~LiveLogCapture() { TLogging::SetSinks(TLogging::DefaultSinks()); }
    LiveLogCapture(const LiveLogCapture &) = delete;
    LiveLogCapture &operator=(const LiveLogCapture &) = delete;

    QStringList Lines;
};
