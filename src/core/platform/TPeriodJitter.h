#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <chrono>
#include <functional>

// When a display repeats an exchange with the content server, spread over a fleet of displays
// that may all have started in the same second (a power cut, a roll-out): the first timed
// exchange comes one whole period after the start and then at the display's own phase of the next
// period, a fixed fraction derived from its display ID (the same after every restart), and each
// next one after the period ±10 %. The period stays the mean. (The start itself makes its own
// untimed exchange: the first playlist request; a timed one within the first period would only
// repeat it.)
class TPeriodJitter final {
public:
    // A uniform pick in [0, 1); tests hand in a seeded one.
    using TUnit = std::function<double()>;
    static constexpr double Spread = 0.10;

    explicit TPeriodJitter(TUnit unit = SystemUnit());
    static TUnit SystemUnit();

    // The display's fixed fraction of a period, in [0, 1): FNV-1a of its UTF-8 bytes, mixed.
    static double Phase(const QString &displayId);
    // The display's phase of `period`: where in a period its exchanges fall.
    static std::chrono::milliseconds FirstDelay(const QString &displayId, std::chrono::milliseconds period);
    // The wait from the start to the first timed exchange: one `period`, then the phase of the next.
    static std::chrono::milliseconds FirstAfterStart(const QString &displayId,
                                                     std::chrono::milliseconds period);
    // The wait between two exchanges: `period` × a pick in [0.9, 1.1).
    std::chrono::milliseconds Next(std::chrono::milliseconds period) const;

private:
    TUnit FUnit;
};

// The failures in a row of a repeated exchange, and the wait they call for (Backoff::Delay: the
// answer's "Retry-After" of a 429 or 503, else exponential with full jitter up to eight periods).
// The first success ends the back-off.
class TBackoff final {
public:
    explicit TBackoff(TPeriodJitter::TUnit unit = TPeriodJitter::SystemUnit());

    // Counts a failure and gives the wait before the next try. `status` is the answer's (0 when
    // none came), `retryAfter` and `date` its "Retry-After" and "Date" headers, empty when absent;
    // a "Retry-After" date is measured from `date` when it holds one, else from `now`.
    std::chrono::milliseconds Failed(std::chrono::milliseconds period, int status = 0,
                                     const QByteArray &retryAfter = {}, const QByteArray &date = {},
                                     const QDateTime &now = QDateTime::currentDateTimeUtc());
    void Succeeded() { FFailures = 0; }
    int FailuresInARow() const { return FFailures; }

private:
    TPeriodJitter::TUnit FUnit;
    int FFailures = 0;
};
