/*
 * Drives a watchdog with a hand-set clock and checks what one Tick reports: the stall verdict, the
 * label, the memo lines and the log lines. Tick gets the wall-clock stamp for display and a
 * monotonic reading for the age, so the two can be varied apart. The fixture supplies the queue
 * lines that open each memo and captures the log.
 */
#include "catalogue/TMediaLists.h"
#include "platform/TLocaleFormats.h"
#include "playback/TWatchdog.h"
#include "support/ManualClock.h"
#include "support/MediaTestSupport.h"

#include <gtest/gtest.h>

namespace {

class ControllerWatchdog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The expected labels spell out US date and time forms, so the machine's own locale must
        // not decide them.
        TLocaleFormats::OverrideSystem(QStringLiteral("en_US"));
        TLogging::SetDoLog(true);
        mediaLists.Add(QStringLiteral("A"),
                       MakeElement(QStringLiteral("m1"), QStringLiteral("http://h/a.jpg")));
        mediaLists.Add(QStringLiteral("B"),
                       MakeElement(QStringLiteral("m2"), QStringLiteral("http://h/b.mp4")));
        queueLines = mediaLists.GetQueueStatusList();
    }

    const QDateTime stamp{QDate(2025, 1, 3), QTime(9, 5, 7)};
    ManualClock clock{stamp};
    // Read before any test moves the clock; ages are measured from here.
    const qint64 stampMs = clock.MonotonicMs();
    TMediaLists mediaLists;
    QStringList queueLines;
    LogCapture log;
    TWatchdog watchdog{clock, mediaLists};
};

TEST_F(ControllerWatchdog, StallOnlyAfterMoreThanThirtySeconds)
{
    const struct {
        qint64 ageMs;
        bool stalled;
    } cases[] = {{0, false}, {29000, false}, {30000, false}, {30999, false}, {31000, true}, {40000, true}};
    for (const auto &c : cases) {
        // Set from the stamp, not from the previous case, so ages do not add up.
        clock.Set(stamp.addMSecs(c.ageMs));
        log.Lines.clear();
        const TWatchdogReport report = watchdog.Tick(stamp, stampMs, true);
        // Whole seconds, fraction dropped: 30999 ms gives 30, which is not over the limit, while
        // 31000 ms gives 31 and stalls.
        const qint64 age = c.ageMs / 1000;
        EXPECT_EQ(report.Stalled, c.stalled) << c.ageMs;
        EXPECT_EQ(report.LabelText, QStringLiteral("1/3/25 9:05:07 AM Timer Enabled True"));
        QStringList memo = queueLines;
        QStringList lines{QStringLiteral("FormController ") + mediaLists.GetQueueStatus(),
                          QStringLiteral("FormController 1/3/25 9:05:07 AM Timer Enabled True")};
        if (c.stalled) {
            memo << QStringLiteral("Player Watchdog Last Time %1").arg(age);
            // The log line ends in "seconds ago", the memo line does not, and the label is then
            // logged again without its prefix.
            lines << QStringLiteral("Player Watchdog Last Time %1 seconds ago").arg(age)
                  << QStringLiteral("1/3/25 9:05:07 AM Timer Enabled True");
        }
        EXPECT_EQ(report.MemoLines, memo) << c.ageMs;
        EXPECT_EQ(log.Lines, lines) << c.ageMs;
    }
}

// The age is the time that really passed: a step of the wall clock either way neither makes a
// stall nor hides one, and the line still shows the stamp as the wall clock read it.
TEST_F(ControllerWatchdog, WallClockStepsNeitherMakeNorHideAStall)
{
    const struct {
        qint64 stepMs;
        qint64 passedMs;
        bool stalled;
    } cases[] = {{3 * 3600 * 1000, 5000, false},
                 {-3600 * 1000, 5000, false},
                 {-3600 * 1000, 31000, true},
                 {3 * 3600 * 1000, 31000, true}};
    for (const auto &c : cases) {
        ManualClock stepped{stamp};
        TWatchdog dog{stepped, mediaLists};
        const qint64 enteredMs = stepped.MonotonicMs();
        // Moves the wall clock alone. An hour back with 5 s passed must read 5, where a wall-clock
        // difference would give -3595.
        stepped.StepWallMs(c.stepMs);
        stepped.AdvanceMs(c.passedMs);
        const TWatchdogReport report = dog.Tick(stamp, enteredMs, false);
        EXPECT_EQ(report.Stalled, c.stalled) << c.stepMs << " " << c.passedMs;
        EXPECT_EQ(report.AgeSeconds, c.passedMs / 1000) << c.stepMs;
        EXPECT_EQ(report.LabelText, QStringLiteral("1/3/25 9:05:07 AM Timer Enabled False"));
    }
}

TEST_F(ControllerWatchdog, PlayerThatNeverScheduledReadsAsTheZeroDateTime)
{
    // No monotonic reading exists here, so the age has to come from the zero date, 1899-12-30.
    const TWatchdogReport report = watchdog.Tick(QDateTime(), std::nullopt, false);
    EXPECT_TRUE(report.Stalled);
    EXPECT_EQ(report.LabelText, QStringLiteral("12/30/99 Timer Enabled False"));
    // About 125 years is some 3.9 billion seconds; the qint64 factor keeps the product from
    // overflowing int.
    EXPECT_GT(report.AgeSeconds, qint64(3) * 1000 * 1000 * 1000)
        << "beyond the 32-bit range, printed in full";
    EXPECT_EQ(report.MemoLines.last(), QStringLiteral("Player Watchdog Last Time %1").arg(report.AgeSeconds));
}

} // namespace
