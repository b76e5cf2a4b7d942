#include "monitoring/TErrorTally.h"

#include "diagnostics/TLogging.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

int kind(const char *name)
{
    for (std::size_t i = 0; i < TErrorTally::Kinds.size(); ++i)
        if (qstrcmp(TErrorTally::Kinds[i], name) == 0)
            return int(i);
    return -1;
}

TEST(ErrorTally, MessagesAreSortedByWhatReportedThem)
{
    const struct {
        const char *message;
        const char *kind; // nullptr: no error
    } cases[] = {
        {"Error TP1 list index out of bounds", "playback"},
        {"Error TP2 cannot decode", "playback"},
        {"Error showing image element: 2:x", "playback"},
        {"Error bitmap is nil", "playback"},
        {"Error Cannot decode picture /m/a.webp: Unsupported image format; kept out of play", "playback"},
        {"FileManagementForm Error: timed out", "download"},
        {"FileManagementForm Error Cannot remove /m/a.dl", "download"},
        {"FileManagementForm Response code not 200 404", "download"},
        {"Error in TDownloadThread.Execute disk full", "download"},
        {"Error sending log 403 refused", "upload"},
        {"Error in SendEventLog cannot rotate", "upload"},
        {"Error postevents.php failed: status 429 Too Many Requests", "upload"},
        {"Error in LogSystemInfo no disk", "upload"},
        {"Error in AppendStrToFile denied", "event_log"},
        {"Error creating event log folder /x", "event_log"},
        {"Error in Timer1Timer boom", "other"},
        {"Error ", "other"},
        {"FileManagementForm Adding /m/a.png", nullptr},
        {"PLAYING,2025-01-03,Error.png", nullptr},
        {"Player Watchdog Last Time 40 seconds ago", nullptr},
        {"error in lower case", nullptr},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TErrorTally::KindOf(QString::fromLatin1(c.message)), c.kind ? kind(c.kind) : -1)
            << c.message;
}

TEST(ErrorTally, CountsTheLogsErrorLinesFromEveryThreadWhileItExists)
{
    {
        TErrorTally tally;
        TLogging::Send(QStringLiteral("Error TP2 cannot decode"));
        TLogging::Send(QStringLiteral("Playing a.png order 1 for 5 seconds"));
        TLogging::Send(QStringLiteral("Error in Timer1Timer a->b"));
        std::thread worker(
            [] { TLogging::Send(QStringLiteral("Error in TDownloadThread.Execute disk full")); });
        worker.join();
        tally.Count(u"Error sending log 500 database away");

        EXPECT_EQ(tally.Errors(kind("playback")), 1);
        EXPECT_EQ(tally.Errors(kind("other")), 1);
        EXPECT_EQ(tally.Errors(kind("download")), 1);
        EXPECT_EQ(tally.Errors(kind("upload")), 1);
        EXPECT_EQ(tally.Errors(kind("event_log")), 0);
        EXPECT_TRUE(TLogging::DoExternalLog());
    }
    // Gone: the log no longer calls into it.
    EXPECT_FALSE(TLogging::DoExternalLog());
    EXPECT_FALSE(TLogging::ExternalLogger());
    TLogging::Send(QStringLiteral("Error after the tally"));
}

} // namespace
