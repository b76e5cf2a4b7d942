#pragma once

#include <QByteArray>
#include <QDateTime>

#include <chrono>
#include <optional>

// How long a repeated exchange with the content server (the playlist poll, the event upload) waits
// before it tries again after a failure. A 429 or 503 that says when to come back ("Retry-After")
// is taken at its word; every other failure backs off exponentially with full jitter, so a fleet
// that a server turned away does not come back in step. TBackoff keeps the count.
namespace Backoff {

// No refusal is followed by an attempt sooner than this, not even one that asks to come back at
// once: each attempt costs the server an answer.
inline constexpr std::chrono::milliseconds MinDelay{1000};
// A "Retry-After" further out is cut to this: a misconfigured server must not stop the reports for
// weeks.
inline constexpr std::chrono::milliseconds MaxRetryAfter{24LL * 3600 * 1000};
// The exponential back-off tops out at this many intervals of the exchange.
inline constexpr int MaxIntervals = 8;

// The wait a "Retry-After" value asks for at `now`: whole seconds, or an HTTP date (the fixed
// form, the obsolete RFC 850 form or the asctime form). None when the value is absent or not one
// of these; a date in the past asks for no wait.
std::optional<std::chrono::milliseconds> RetryAfter(const QByteArray &value, const QDateTime &now);

// An HTTP date in one of the three forms above, in UTC; none for anything else.
std::optional<QDateTime> HttpDate(const QByteArray &value);

// What "now" is for a "Retry-After" date: the answer's own "Date" header when it holds an HTTP
// date (the server wrote both with one clock, so a display whose clock is a day off, or in 1970
// after a dead battery, still waits what the server asked), else `clock`, the display's.
QDateTime AnswerTime(const QByteArray &dateHeader, const QDateTime &clock);

// The wait after `refusalsInARow` refusals (1 for the first): a uniform pick, by `unit` in [0, 1),
// from 0 up to interval × 2^(refusalsInARow − 1), never above interval × MaxIntervals, and at
// least MinDelay.
std::chrono::milliseconds Exponential(int refusalsInARow, std::chrono::milliseconds interval, double unit);

// The wait after a refusal with `status`: the "Retry-After" of a 429 or 503 when it holds one
// (between MinDelay and MaxRetryAfter), the exponential back-off otherwise.
std::chrono::milliseconds Delay(int status, const QByteArray &retryAfter, int refusalsInARow,
                                std::chrono::milliseconds interval, const QDateTime &now, double unit);

} // namespace Backoff
