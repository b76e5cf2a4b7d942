#include "playback/UnitUnixTime.h"

#include "platform/DayTime.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(DateTimeToUnix, Table)
{
    const struct {
        double dateTime;
        qint32 expected;
    } cases[] = {
        {25569.0, 0},
        {25569.5, 43200},
        {0.0, static_cast<qint32>(2085805696)}, // -25569 * 86400 + 2^32
        // 1/256 day is exactly 337.5 s: the halves go to the even neighbour.
        {25569.0 + 1.0 / 256, 338},
        {25569.0 + 3.0 / 256, 1012},
        {25569.0 - 1.0 / 256, -338},
        {25569.0 + 24856.0, -2147408896}, // 2038-01-20: past 2^31, wraps negative
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {1e300, static_cast<qint32>(0)}, // huge but exact multiple of 2^32 after rounding
    };
    for (const auto &c : cases)
        EXPECT_EQ(UnitUnixTime::DateTimeToUnix(c.dateTime), c.expected) << c.dateTime;
}

TEST(DateTimeToUnix, LocalWallClockWithoutZoneShift)
{
    const double d = DayTime::FromDateTime(QDateTime(QDate(2025, 3, 2), QTime(14, 5, 3)));
    // 2025-03-02 is day 20149 since 1970-01-01.
    EXPECT_EQ(UnitUnixTime::DateTimeToUnix(d), 20149 * 86400 + 14 * 3600 + 5 * 60 + 3);
}

} // namespace
