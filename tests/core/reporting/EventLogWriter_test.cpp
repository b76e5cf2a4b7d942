/*
 * Checks the time stamp, the record text and the rotation that TEventLogWriter provides, by
 * reading back the files it leaves in a temporary folder. The clock is set by hand and the locale
 * is overridden, so every expected stamp is a fixed text.
 */
#include "platform/TLocaleFormats.h"
#include "reporting/TEventLogWriter.h"
#include "support/ManualClock.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class EventLogWriterTest : public ::testing::Test {
protected:
    // The override is static state that outlives the test; restoring en_US keeps Dutch or German
    // separators away from later tests in the same process.
    void TearDown() override { TLocaleFormats::OverrideSystem(QStringLiteral("en_US")); }
    QTemporaryDir root;
    QString folder = root.filePath(QStringLiteral("Orvanta"));
    ManualClock clock{QDateTime(QDate(2025, 1, 3), QTime(9, 5, 7))};
};

TEST_F(EventLogWriterTest, GetLogTimeWithSlashAndColon)
{
    TLocaleFormats::OverrideSystem(QStringLiteral("en_US"));
    TEventLogWriter writer(folder, 10, clock);
    EXPECT_EQ(writer.GetLogTime(), QStringLiteral("2025/01/03 09:05:07"));
    // The 999 milliseconds are cut off, not rounded up into the next year.
    clock.Set(QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59, 999)));
    EXPECT_EQ(writer.GetLogTime(), QStringLiteral("2025/12/31 23:59:59"));
}

TEST_F(EventLogWriterTest, GetLogTimeFollowsTheLocaleSeparators)
{
    // Dutch short dates use hyphens; German ones use dots.
    TLocaleFormats::OverrideSystem(QStringLiteral("nl_NL"));
    // Stops here if the locale data has no hyphen, since the next expectation would then say
    // nothing about the writer.
    ASSERT_EQ(TLocaleFormats::System().DateSeparator, QChar(u'-'));
    TEventLogWriter writer(folder, 10, clock);
    EXPECT_EQ(writer.GetLogTime(), QStringLiteral("2025-01-03 09:05:07"));
    TLocaleFormats::OverrideSystem(QStringLiteral("de_DE"));
    // The same writer changes its format, so separators are read on each call and not kept from
    // construction.
    EXPECT_EQ(writer.GetLogTime(), QStringLiteral("2025.01.03 09:05:07"));
}

TEST_F(EventLogWriterTest, LogWritesTheRecordUnchanged)
{
    TEventLogWriter writer(folder, 10, clock);
    writer.Log(QStringLiteral("BUILD,2025/01/03 09:05:07,id, x "));
    EXPECT_EQ(readAll(writer.EventLog().LogFileName()), QByteArray("BUILD,2025/01/03 09:05:07,id, x \r\n"));
    EXPECT_EQ(writer.EventLog().LogFileName(), QDir(folder).filePath(QStringLiteral("playerevent.log")));
    // A line break inside a server's text cannot forge a record of its own.
    writer.Log(QStringLiteral("PLAYING,t,id,m1\r\nPLAYINGEND,t,id,forged\n,x.png"));
    // CR and LF each become one blank: "\r\n" leaves two, the lone "\n" one.
    EXPECT_TRUE(readAll(writer.EventLog().LogFileName())
                    .endsWith("PLAYING,t,id,m1  PLAYINGEND,t,id,forged ,x.png\r\n"));
}

TEST_F(EventLogWriterTest, ThreeKeptCopiesWithMaxLogFilesThree)
{
    TEventLogWriter writer(folder, 3, clock);
    const QString n = writer.EventLog().LogFileName();
    for (int i = 1; i <= 5; ++i) {
        writer.Log(QString::number(i));
        writer.Rotate();
    }
    EXPECT_EQ(readAll(n + QStringLiteral(".1")), QByteArray("5\r\n"));
    EXPECT_EQ(readAll(n + QStringLiteral(".3")), QByteArray("3\r\n"));
    EXPECT_FALSE(QFile::exists(n + QStringLiteral(".4")));
    EXPECT_FALSE(QFile::exists(n));
}

} // namespace
