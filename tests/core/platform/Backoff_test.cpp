// How long uploads hold back after a refusal: the server's "Retry-After" in both of its forms, and
// the exponential back-off with full jitter between its bounds.
#include "platform/Backoff.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

const QDateTime Now(QDate(2026, 12, 15), QTime(4, 30, 0), Qt::UTC);

TEST(Backoff, RetryAfterInSecondsOrAsAnHttpDate)
{
    const struct {
        const char *value;
        std::optional<milliseconds> wait;
    } cases[] = {
        {"120", 120s},
        {" 7 ", 7s},
        {"0", 0s},
        {"99999999999999999999", Backoff::MaxRetryAfter},
        {"Tue, 15 Dec 2026 04:31:30 GMT", 90s},
        {"Tuesday, 15-Dec-26 04:30:45 GMT", 45s},
        {"Tue Dec 15 04:32:00 2026", 120s},
        {"Tue, 15 Dec 2026 04:00:00 GMT", 0s}, // already past
        {"", std::nullopt},
        {"-5", std::nullopt},
        {"1.5", std::nullopt},
        {"soon", std::nullopt},
        {"Tue, 15 Dec 2026 04:31:30 CET", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(Backoff::RetryAfter(QByteArray(c.value), Now), c.wait);
    }
}

TEST(Backoff, ExponentialWithFullJitterStaysWithinItsBounds)
{
    const milliseconds interval = 5s;
    // The highest pick doubles with each refusal in a row up to eight intervals; the lowest is the
    // floor, never an immediate retry.
    const struct {
        int refusals;
        milliseconds ceiling;
    } cases[] = {{1, 5s}, {2, 10s}, {3, 20s}, {4, 40s}, {5, 40s}, {60, 40s}, {100000, 40s}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.refusals);
        EXPECT_EQ(Backoff::Exponential(c.refusals, interval, 0.0), Backoff::MinDelay);
        const milliseconds top = Backoff::Exponential(c.refusals, interval, 0.999999);
        EXPECT_LE(top, c.ceiling);
        EXPECT_GE(top, c.ceiling - 1ms);
        EXPECT_EQ(Backoff::Exponential(c.refusals, interval, 0.5), c.ceiling / 2);
    }
}

TEST(Backoff, OnlyA429Or503TakesTheServersWord)
{
    const milliseconds interval = 60s;
    const struct {
        int status;
        const char *retryAfter;
        milliseconds wait;
    } cases[] = {
        {429, "30", 30s},
        {503, "Tue, 15 Dec 2026 04:35:00 GMT", 300s},
        {429, "0", Backoff::MinDelay},
        {503, "172800", Backoff::MaxRetryAfter},
        {429, "nonsense", 30s}, // the back-off, at half the first interval
        {404, "5", 30s},        // not a status that may ask
        {500, "5", 30s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(Backoff::Delay(c.status, QByteArray(c.retryAfter), 1, interval, Now, 0.5), c.wait);
    }
}

} // namespace
