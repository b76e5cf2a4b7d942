#pragma once

#include "catalogue/TMediaElement.h"
#include "diagnostics/TLogging.h"

#include <QRecursiveMutex>
#include <QStringList>

#include <memory>
#include <thread>

// Collects the diagnostic lines sent while it lives (the message text, without time stamp).
class LogCapture {
public:
    LogCapture()
    {
        TLogging::TSinks sinks;
        sinks.DebuggerOutput = [this](const QString &text) { Lines.append(text); };
        TLogging::SetSinks(std::move(sinks));
    }
    ~LogCapture() { TLogging::SetSinks(TLogging::DefaultSinks()); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList Lines;
};

inline std::shared_ptr<TMediaElement> MakeElement(const QString &mediaID, const QString &url,
                                                  const QString &order = QStringLiteral("1"))
{
    auto element = std::make_shared<TMediaElement>();
    element->SetMediaID(mediaID);
    element->SetUrl(url);
    element->SetOrder(order);
    return element;
}

// True when another thread can take the lock: a re-entrant lock always lets its owner in again,
// so only another thread can tell whether it was released.
inline bool LockIsFree(QRecursiveMutex &lock)
{
    bool free = false;
    std::thread probe([&] {
        free = lock.tryLock();
        if (free)
            lock.unlock();
    });
    probe.join();
    return free;
}
