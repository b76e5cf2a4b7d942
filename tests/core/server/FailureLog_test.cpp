// Failed exchanges in the diagnostic log: the first of a run at once, repeats summed up every ten
// minutes, a new reason at once, and the end of the run when an answer comes.
#include "server/TFailureLog.h"
#include "support/ManualClock.h"
#include "support/MediaTestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(FailureLog, ARunOfFailuresIsSummedUpNotRepeated)
{
    ManualClock clock(QDateTime(QDate(2025, 1, 3), QTime(9, 0, 0)));
    TFailureLog failures(clock);
    LogCapture log;

    failures.Failed(QStringLiteral("postevents.php"), QStringLiteral("Connection refused"));
    for (int minute = 1; minute <= 25; ++minute) {
        clock.AdvanceMs(60000);
        failures.Failed(QStringLiteral("postevents.php"), QStringLiteral("Connection refused"));
    }
    // Another request's failure is a run of its own.
    failures.Failed(QStringLiteral("getPlaylistFlatJson.php"), QStringLiteral("Connection refused"));
    clock.AdvanceMs(60000);
    failures.Failed(QStringLiteral("postevents.php"), QStringLiteral("status 503 Service Unavailable"));
    failures.Answered(QStringLiteral("postevents.php"));
    failures.Answered(QStringLiteral("postevents.php")); // nothing more to say

    const QStringList expected{
        QStringLiteral("Error postevents.php failed: Connection refused"),
        QStringLiteral(
            "Error postevents.php failed: Connection refused (10 times since 2025-01-03T09:00:00)"),
        QStringLiteral(
            "Error postevents.php failed: Connection refused (10 times since 2025-01-03T09:10:00)"),
        QStringLiteral("Error getPlaylistFlatJson.php failed: Connection refused"),
        QStringLiteral("Error postevents.php failed: status 503 Service Unavailable"),
        QStringLiteral("postevents.php answered again after 1 failed exchanges since 2025-01-03T09:26:00"),
    };
    EXPECT_EQ(log.Lines, expected);
}

TEST(FailureLog, ClockStepsNeitherSilenceNorFloodTheSummaries)
{
    ManualClock clock(QDateTime(QDate(2025, 1, 3), QTime(9, 0, 0)));
    TFailureLog failures(clock);
    LogCapture log;

    failures.Failed(QStringLiteral("postevents.php"), QStringLiteral("Connection refused"));
    // Set back an hour: the summary still comes ten minutes of real time later.
    clock.StepWallMs(-3600 * 1000);
    for (int minute = 1; minute <= 10; ++minute) {
        clock.AdvanceMs(60000);
        failures.Failed(QStringLiteral("postevents.php"), QStringLiteral("Connection refused"));
    }
    // Set forward three hours: no summary before another ten minutes have passed.
    clock.StepWallMs(3 * 3600 * 1000);
    for (int minute = 1; minute <= 9; ++minute) {
        clock.AdvanceMs(60000);
        failures.Failed(QStringLiteral("postevents.php"), QStringLiteral("Connection refused"));
    }

    const QStringList expected{
        QStringLiteral("Error postevents.php failed: Connection refused"),
        QStringLiteral(
            "Error postevents.php failed: Connection refused (10 times since 2025-01-03T09:00:00)"),
    };
    EXPECT_EQ(log.Lines, expected);
}

} // namespace
