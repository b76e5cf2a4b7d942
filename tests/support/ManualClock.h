#pragma once

#include "platform/TClock.h"

#include <algorithm>

// A clock that stands still until the test moves it. Time passing (AdvanceMs, or Set to a later
// moment) moves both readings alike; StepWallMs moves the wall clock alone, as setting the time or
// an NTP step does, and so does Set to an earlier moment, since time itself never goes back.
class ManualClock final : public TClock {
public:
    explicit ManualClock(QDateTime now = QDateTime(QDate(2025, 1, 3), QTime(9, 5, 7))) : FNow(std::move(now))
    {
    }
    QDateTime Now() const override { return FNow; }
    qint64 MonotonicMs() const override { return FMonotonicMs; }
    void Set(const QDateTime &now)
    {
        FMonotonicMs += std::max<qint64>(0, FNow.msecsTo(now));
        FNow = now;
    }
    void AdvanceMs(qint64 ms)
    {
        FNow = FNow.addMSecs(ms);
        FMonotonicMs += std::max<qint64>(0, ms);
    }
    void StepWallMs(qint64 ms) { FNow = FNow.addMSecs(ms); }

private:
    QDateTime FNow;
    qint64 FMonotonicMs = 1'000'000; // not 0, so a stamp of 0 is never mistaken for the start
};
