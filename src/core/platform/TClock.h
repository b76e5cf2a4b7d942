#pragma once

#include <QDateTime>

// The clock behind every time-dependent decision (scheduling, watchdog, busy mark, uptime), so
// tests can set and move time without sleeping.
class TClock {
public:
    virtual ~TClock() = default;
    virtual QDateTime Now() const = 0;
};

// The wall clock in local time.
class TSystemClock final : public TClock {
public:
    QDateTime Now() const override { return QDateTime::currentDateTime(); }
    static TSystemClock &Instance()
    {
        static TSystemClock clock;
        return clock;
    }
};
