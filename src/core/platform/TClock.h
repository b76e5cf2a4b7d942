#pragma once

#include <QDateTime>

#include <chrono>

// The clock behind every time-dependent decision (scheduling, watchdog, busy mark, uptime), so
// tests can set and move time without sleeping.
//
// Two readings: the wall clock (Now) for what a record or a log line shows as a date, and a
// monotonic count (MonotonicMs) for every duration. The wall clock jumps when the time is set or
// NTP steps it (boards without a real-time clock start in 1970 or at the last shutdown and step
// by hours once the network is up); a duration measured on it would call a healthy player stalled
// or hide a real stall.
class TClock {
public:
    virtual ~TClock() = default;
    virtual QDateTime Now() const = 0;
    // Milliseconds from an arbitrary start that never goes back and never jumps.
    virtual qint64 MonotonicMs() const = 0;
};

// The wall clock in local time and the system's monotonic clock.
class TSystemClock final : public TClock {
public:
    QDateTime Now() const override { return QDateTime::currentDateTime(); }
    qint64 MonotonicMs() const override
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    static TSystemClock &Instance()
    {
        static TSystemClock clock;
        return clock;
    }
};
