#pragma once

#include "platform/TClock.h"

// A clock that stands still until the test moves it.
class ManualClock final : public TClock {
public:
    explicit ManualClock(QDateTime now = QDateTime(QDate(2025, 1, 3), QTime(9, 5, 7))) : FNow(std::move(now))
    {
    }
    QDateTime Now() const override { return FNow; }
    void Set(const QDateTime &now) { FNow = now; }
    void AdvanceMs(qint64 ms) { FNow = FNow.addMSecs(ms); }

private:
    QDateTime FNow;
};
