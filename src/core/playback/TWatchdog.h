#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

class TClock;
class TMediaLists;

// What one watchdog tick shows: the controller's memo lines and its watchdog line.
struct TWatchdogReport {
    QString LabelText;
    QStringList MemoLines; // the queue status lines, then the stall line when there is one
    bool Stalled = false;
    qint64 AgeSeconds = 0;
};

// The controller's watchdog decision. It only reports: a player that has not entered its
// scheduling step for more than StallSeconds is logged and shown as stalled, and nothing else is
// done about it. Borrows the clock and the catalogue, which outlive it. User-interface thread only.
class TWatchdog final {
public:
    static constexpr qint64 StallSeconds = 30;

    TWatchdog(const TClock &clock, TMediaLists &mediaLists);
    TWatchdog(const TWatchdog &) = delete;
    TWatchdog &operator=(const TWatchdog &) = delete;
    TWatchdog(TWatchdog &&) = delete;
    TWatchdog &operator=(TWatchdog &&) = delete;

    // `stamp` is the latest entry into the scheduling step as a date for the line, `stampMs` the
    // same entry on the clock's monotonic reading, which alone gives its age, so setting the
    // clock neither makes nor hides a stall. A null stamp (never entered, or no player yet)
    // counts as the zero date-time, so it always reads as a stall. Logs the queue status, the line
    // and, on a stall, its age. May throw; the caller's handler logs it.
    TWatchdogReport Tick(const QDateTime &stamp, std::optional<qint64> stampMs, bool playTimerEnabled);

private:
    const TClock &FClock;
    TMediaLists &FMediaLists;
};
