// The folder of event log copies that wait for the server's answer: oldest first across restarts,
// and bounded, with every dropped copy named in the log.
#include "reporting/TUnsentEventLogs.h"
#include "support/MediaTestSupport.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(UnsentEventLogs, OldestFirstAcrossInstancesAndBoundedByCountAndSize)
{
    QTemporaryDir root;
    const QString rotated = root.filePath(QStringLiteral("playerevent.log.1"));
    const QString folder = root.filePath(QStringLiteral("state/unsent"));
    {
        TUnsentEventLogs first(folder);
        EXPECT_FALSE(first.Oldest().has_value());
        for (const char *text : {"one", "two"}) {
            writeFile(rotated, text);
            first.Add(rotated);
        }
    }
    // A new instance (a restart) adds behind what is there and hands out the oldest first.
    TUnsentEventLogs again(folder, 3, 1024);
    writeFile(rotated, "three");
    again.Add(rotated);
    EXPECT_EQ(again.Count(), 3);
    ASSERT_TRUE(again.Oldest().has_value());
    EXPECT_EQ(readAll(*again.Oldest()), QByteArray("one"));

    // A fourth copy passes the count: the oldest goes, and the log says so.
    LogCapture log;
    writeFile(rotated, "four");
    again.Add(rotated);
    EXPECT_EQ(again.Count(), 3);
    EXPECT_EQ(readAll(*again.Oldest()), QByteArray("two"));
    ASSERT_EQ(log.Lines.size(), 1);
    EXPECT_TRUE(log.Lines[0].startsWith(QStringLiteral("Error unsent event log copy "))) << log.Lines[0].toStdString();

    // A copy past the size bound leaves only itself: the newest records are never the ones dropped.
    writeFile(rotated, QByteArray(2000, 'x'));
    again.Add(rotated);
    EXPECT_EQ(again.Count(), 1);
    EXPECT_EQ(readAll(*again.Oldest()).size(), 2000);
    again.Remove(*again.Oldest());
    EXPECT_EQ(again.Count(), 0);
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty()) << "no temporary file left behind";
}

} // namespace
