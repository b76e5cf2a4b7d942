/*
 * Writes metrics text through TMetricsFile into temporary folders, then looks at the file, its
 * folder and the captured log lines. The cases are no folder given, repeated writes, and a folder
 * that can't be used at first and later can.
 */
#include "monitoring/TMetricsFile.h"

#include "support/LiveLogCapture.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// An empty folder name switches the writer off: a write then reports false and no path is offered.
TEST(MetricsFile, NoFolderNoFile)
{
    TMetricsFile file{QString()};
    EXPECT_FALSE(file.Enabled());
    EXPECT_FALSE(file.Write(QStringLiteral("orvanta_uptime_seconds 1\n")));
    EXPECT_TRUE(file.Path().isEmpty());
}

TEST(MetricsFile, EachWriteReplacesTheWholeFileAndLeavesNothingElse)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Neither level exists yet, so the first write has to create both.
    const QString folder = dir.filePath(QStringLiteral("textfile/collector"));
    TMetricsFile file(folder);
    // Longer than the second text, so any remainder of it would show.
    ASSERT_TRUE(file.Write(QStringLiteral("orvanta_uptime_seconds 100\norvanta_catalogue_items 12\n")));
    ASSERT_TRUE(file.Write(QStringLiteral("orvanta_uptime_seconds 115\n")));

    EXPECT_EQ(file.Path(), QDir(folder).filePath(QStringLiteral("orvanta_player.prom")));
    EXPECT_EQ(readAll(file.Path()), QByteArray("orvanta_uptime_seconds 115\n"));
    // Hidden entries are listed too, so a leftover temporary file would fail this.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("orvanta_player.prom")});
}

TEST(MetricsFile, AFailureIsLoggedOnceUntilAWriteSucceedsAgain)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("metrics"));
    // A plain file at the folder's path makes every write fail until it is removed.
    writeFile(folder, "a file where the folder should be");
    LiveLogCapture log;
    TMetricsFile file(folder);

    EXPECT_FALSE(file.Write(QStringLiteral("orvanta_uptime_seconds 1\n")));
    EXPECT_FALSE(file.Write(QStringLiteral("orvanta_uptime_seconds 2\n")));
    ASSERT_EQ(log.Lines.size(), 1) << qPrintable(log.Lines.join(u'\n'));
    EXPECT_TRUE(log.Lines[0].startsWith(QStringLiteral("Error writing metrics ") + file.Path() + u':'))
        << qPrintable(log.Lines[0]);

    ASSERT_TRUE(QFile::remove(folder));
    EXPECT_TRUE(file.Write(QStringLiteral("orvanta_uptime_seconds 3\n")));
    // Two failures and one recovery give two lines in all.
    EXPECT_EQ(log.Lines.size(), 2);
    EXPECT_EQ(log.Lines.value(1), QStringLiteral("Metrics written again to ") + file.Path());
    EXPECT_EQ(readAll(file.Path()), QByteArray("orvanta_uptime_seconds 3\n"));
}

} // namespace
