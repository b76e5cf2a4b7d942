#include "monitoring/TPlayerHealth.h"

#include "support/LiveLogCapture.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

namespace {

TEST(PlayerHealth, AllowanceIsTheStallThresholdPlusThePlayTimersOwnWait)
{
    const struct {
        bool active;
        int interval;
        qint64 allowed;
    } cases[] = {
        {true, 500, 30},    // a picture: the scheduler looks in twice a second
        {true, 1000, 31},   // nothing played yet
        {true, 90000, 120}, // a 90-second video
        {false, 90000, 30}, // a timer that is not counting down brings no step at all
        {true, -5, 30},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TPlayerHealth::AllowedSeconds({std::nullopt, c.active, c.interval}), c.allowed)
            << c.active << ' ' << c.interval;
}

class PlayerHealthTest : public ::testing::Test {
protected:
    const QDateTime start{QDate(2025, 1, 3), QTime(9, 5, 7)};
    ManualClock clock{start};
    TPlayProgress progress{clock.MonotonicMs(), true, 500};
    TPlayerHealth health{[this] { return progress; }, clock};
    LiveLogCapture log;
};

TEST_F(PlayerHealthTest, EachStallIsCountedOnceAndEndsWhenThePlayerStepsAgain)
{
    clock.AdvanceMs(30999);
    EXPECT_TRUE(health.Check()) << "an age of 30 whole seconds is no stall";
    clock.AdvanceMs(1);
    EXPECT_FALSE(health.Check());
    EXPECT_EQ(health.AgeSeconds(), 31);
    clock.AdvanceMs(60000);
    EXPECT_FALSE(health.Check());
    EXPECT_EQ(health.Stalls(), 1);

    progress.WatchDogMs = clock.MonotonicMs();
    EXPECT_TRUE(health.Check());
    EXPECT_EQ(health.Stalls(), 1);

    clock.AdvanceMs(45000);
    EXPECT_FALSE(health.Check());
    EXPECT_EQ(health.Stalls(), 2);
    EXPECT_EQ(log.Lines, QStringList({QStringLiteral("Player not advancing for 31 seconds (allowed 30)"),
                                      QStringLiteral("Player advancing again"),
                                      QStringLiteral("Player not advancing for 45 seconds (allowed 30)")}));
}

TEST_F(PlayerHealthTest, AVideoIsNoStallUntilItsLengthHasRunOutToo)
{
    progress.PlayTimerInterval = 90000;
    clock.AdvanceMs(119000);
    EXPECT_TRUE(health.Check());
    clock.AdvanceMs(2000);
    EXPECT_FALSE(health.Check());

    // The same age with the play timer stopped: the scheduler will never come back by itself.
    progress.PlayTimerActive = false;
    progress.WatchDogMs = clock.MonotonicMs() - 31000;
    EXPECT_FALSE(health.Check());
    EXPECT_EQ(health.Stalls(), 1);
}

TEST_F(PlayerHealthTest, APlayerThatNeverStepsStallsThirtySecondsAfterStart)
{
    progress.WatchDogMs = std::nullopt;
    clock.AdvanceMs(30000);
    EXPECT_TRUE(health.Check());
    clock.AdvanceMs(1500);
    EXPECT_FALSE(health.Check());
    EXPECT_EQ(health.Stalls(), 1);
}

// Boards without a real-time clock step by hours once NTP answers: only the time that really
// passed counts, either way.
TEST_F(PlayerHealthTest, WallClockStepsNeitherKillAPlayingPlayerNorHideAStall)
{
    for (const qint64 step : {qint64(3) * 3600 * 1000, qint64(-3600) * 1000}) {
        progress.WatchDogMs = clock.MonotonicMs();
        clock.StepWallMs(step);
        clock.AdvanceMs(10000);
        EXPECT_TRUE(health.Check()) << step;
        EXPECT_EQ(health.AgeSeconds(), 10) << step;
        clock.AdvanceMs(21000);
        EXPECT_FALSE(health.Check()) << step;
        EXPECT_EQ(health.AgeSeconds(), 31) << step;
    }
    EXPECT_EQ(health.Stalls(), 2);
}

} // namespace
