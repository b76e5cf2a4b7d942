#pragma once

#include "diagnostics/TLogging.h"

#include <QStringList>

// Collects what the diagnostic log sends live, without the "info:" mark, for as long as it exists,
// with live logging switched on. The default sinks come back when it goes.
class LiveLogCapture {
public:
    LiveLogCapture()
    {
        TLogging::TSinks sinks;
        sinks.LiveText = [this](const QString &text) {
            Lines.append(text.startsWith(QLatin1String("info:")) ? text.mid(5) : text);
        };
        TLogging::SetSinks(std::move(sinks));
        TLogging::SetDoLog(true);
    }
    ~LiveLogCapture() { TLogging::SetSinks(TLogging::DefaultSinks()); }
    LiveLogCapture(const LiveLogCapture &) = delete;
    LiveLogCapture &operator=(const LiveLogCapture &) = delete;

    QStringList Lines;
};
