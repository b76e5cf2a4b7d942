// How a display spreads its repeated exchanges over the fleet: a phase fixed by its display ID, a
// period ±10 %, and the back-off after failures.
#include "platform/Backoff.h"
#include "platform/TPeriodJitter.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

const QDateTime Now(QDate(2026, 12, 15), QTime(4, 30, 0), Qt::UTC);

TPeriodJitter::TUnit Seeded(unsigned seed)
{
    auto random = std::make_shared<std::mt19937>(seed);
    return [random] { return std::uniform_real_distribution<double>(0.0, 1.0)(*random); };
}

TEST(PeriodJitter, EachDisplayHasItsOwnFixedPhase)
{
    // Fixed values: a phase that changed with a build or a restart would bunch the fleet again.
    const struct {
        const char *id;
        milliseconds first; // of a 60 s period
    } cases[] = {
        {"00000000000000aa", 19948ms},
        {"0123456789abcdef", 37475ms},
        {"display-17", 40251ms},
        {"", 56206ms},
        {"f", 51681ms},
    };
    std::set<qint64> seen;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        const double phase = TPeriodJitter::Phase(QString::fromUtf8(c.id));
        EXPECT_GE(phase, 0.0);
        EXPECT_LT(phase, 1.0);
        const milliseconds first = TPeriodJitter::FirstDelay(QString::fromUtf8(c.id), 60s);
        EXPECT_EQ(first, c.first);
        seen.insert(first.count());
    }
    EXPECT_EQ(seen.size(), std::size(cases)) << "different displays, different phases";

    // Over a fleet the phases cover the period evenly: each tenth of it holds about a tenth.
    int tenths[10] = {};
    for (int i = 0; i < 10000; ++i)
        ++tenths[int(TPeriodJitter::Phase(QStringLiteral("%1").arg(0x1000 + i, 16, 16, QLatin1Char('0'))) *
                     10)];
    for (int count : tenths) {
        EXPECT_GT(count, 850);
        EXPECT_LT(count, 1150);
    }
}

TEST(PeriodJitter, EachPeriodIsTheMeanWithinTenPercent)
{
    const TPeriodJitter jitter(Seeded(7));
    milliseconds low = 1h, high = 0ms, sum = 0ms;
    const int n = 2000;
    for (int i = 0; i < n; ++i) {
        const milliseconds next = jitter.Next(60s);
        low = std::min(low, next);
        high = std::max(high, next);
        sum += next;
    }
    EXPECT_GE(low, 54s);
    EXPECT_LT(high, 66s);
    EXPECT_LT(low, 55s) << "the spread is used";
    EXPECT_GT(high, 65s);
    EXPECT_NEAR(double(sum.count()) / n, 60000.0, 600.0);
    EXPECT_EQ(TPeriodJitter([] { return 0.0; }).Next(300s), 270s);
    EXPECT_EQ(TPeriodJitter([] { return 0.5; }).Next(300s), 300s);
}

TEST(Backoff, GrowsToItsCapHonoursRetryAfterAndEndsWithASuccess)
{
    // The highest pick of each failure in a row, then the cap of eight periods.
    TBackoff top([] { return 0.999999; });
    const milliseconds ceilings[] = {60s, 120s, 240s, 480s, 480s, 480s};
    for (const milliseconds ceiling : ceilings) {
        const milliseconds wait = top.Failed(60s, 0, {}, {}, Now);
        EXPECT_LE(wait, ceiling);
        EXPECT_GE(wait, ceiling - 1ms);
    }
    EXPECT_EQ(top.FailuresInARow(), 6);

    // Full jitter: any wait from the floor to the ceiling.
    TBackoff jittered(Seeded(3));
    for (int i = 0; i < 100; ++i) {
        const milliseconds wait = jittered.Failed(60s, 0, {}, {}, Now);
        EXPECT_GE(wait, Backoff::MinDelay);
        EXPECT_LE(wait, 480s);
    }

    // The server's word, in seconds or as a date, over the back-off.
    TBackoff asked([] { return 0.5; });
    EXPECT_EQ(asked.Failed(60s, 429, "90", {}, Now), 90s);
    EXPECT_EQ(asked.Failed(60s, 503, "Tue, 15 Dec 2026 04:40:00 GMT", {}, Now), 600s);
    EXPECT_EQ(asked.FailuresInARow(), 2);

    // A success: the next failure starts from the bottom again.
    asked.Succeeded();
    EXPECT_EQ(asked.FailuresInARow(), 0);
    EXPECT_EQ(asked.Failed(60s, 0, {}, {}, Now), 30s);
}

TEST(Backoff, ARetryAfterDateIsMeasuredFromTheAnswersOwnDate)
{
    // The server asks for five minutes by its own clock; the display's clock may be anywhere.
    const QByteArray retryAfter = "Tue, 15 Dec 2026 04:35:00 GMT";
    const QByteArray serverDate = "Tue, 15 Dec 2026 04:30:00 GMT";
    const struct {
        const char *what;
        QDateTime displayClock;
        QByteArray date;
        milliseconds wait;
    } cases[] = {
        {"a day behind", Now.addDays(-1), serverDate, 300s},
        {"in 1970", QDateTime::fromSecsSinceEpoch(0, Qt::UTC), serverDate, 300s},
        {"an hour ahead", Now.addSecs(3600), serverDate, 300s},
        {"right", Now, serverDate, 300s},
        {"a day behind, the date in the obsolete form", Now.addDays(-1), "Tuesday, 15-Dec-26 04:30:00 GMT",
         300s},
        {"a day behind, the date in the asctime form", Now.addDays(-1), "Tue Dec 15 04:30:00 2026", 300s},
        // Without a date the answer's "now" is the display's own, clamped as ever.
        {"right, no date", Now, {}, 300s},
        {"a day behind, no date", Now.addDays(-1), {}, Backoff::MaxRetryAfter},
        {"an hour ahead, no date", Now.addSecs(3600), {}, Backoff::MinDelay},
        {"a day behind, a date that is not one", Now.addDays(-1), "yesterday", Backoff::MaxRetryAfter},
        // The server's own clock past its Retry-After: come back at the floor.
        {"a date after the Retry-After", Now, "Tue, 15 Dec 2026 04:40:00 GMT", Backoff::MinDelay},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TBackoff backoff([] { return 0.5; });
        EXPECT_EQ(backoff.Failed(60s, 503, retryAfter, c.date, c.displayClock), c.wait);
    }
    // Seconds are seconds, whatever either clock says.
    TBackoff seconds([] { return 0.5; });
    EXPECT_EQ(seconds.Failed(60s, 429, "90", serverDate, Now.addDays(-1)), 90s);
}

} // namespace
