// Failed exchanges in the diagnostic log: the first of a run at once, repeats summed up every ten
// minutes, a new reason at once, and the end of the run when an answer comes.
#include "server/TFailureLog.h"
#include "support/MediaTestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(FailureLog, ARunOfFailuresIsSummedUpNotRepeated)
{
    QDateTime now(QDate(2025, 1, 3), QTime(9, 0, 0));
    TFailureLog failures([&] { return now; });
    LogCapture log;

    failures.Failed(QStringLiteral("postevents.php"), QStringLiteral("Connection refused"));
    for (int minute = 1; minute <= 25; ++minute) {
        now = now.addSecs(60);
        failures.Failed(QStringLiteral("postevents.php"), QStringLiteral("Connection refused"));
    }
    // Another request's failure is a run of its own.
    failures.Failed(QStringLiteral("getPlaylistFlatJson.php"), QStringLiteral("Connection refused"));
    now = now.addSecs(60);
    failures.Failed(QStringLiteral("postevents.php"), QStringLiteral("status 503 Service Unavailable"));
    failures.Answered(QStringLiteral("postevents.php"));
    failures.Answered(QStringLiteral("postevents.php")); // nothing more to say

    const QStringList expected{
        QStringLiteral("Error postevents.php failed: Connection refused"),
        QStringLiteral("Error postevents.php failed: Connection refused (10 times since 2025-01-03T09:00:00)"),
        QStringLiteral("Error postevents.php failed: Connection refused (10 times since 2025-01-03T09:10:00)"),
        QStringLiteral("Error getPlaylistFlatJson.php failed: Connection refused"),
        QStringLiteral("Error postevents.php failed: status 503 Service Unavailable"),
        QStringLiteral("postevents.php answered again after 1 failed exchanges since 2025-01-03T09:26:00"),
    };
    EXPECT_EQ(log.Lines, expected);
}

} // namespace
