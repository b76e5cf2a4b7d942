#include "config/TDataModuleConfig.h"
#include "diagnostics/TLogging.h"
#include "platform/TLocaleFormats.h"
#include "platform/TPlatformSystemFacts.h"
#include "reporting/TEventLogWriter.h"
#include "reporting/TMachineRecords.h"
#include "support/FixedQueueStatus.h"
#include "support/FixedSystemFacts.h"
#include "support/ManualClock.h"
#include "support/MediaTestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class MachineRecordsTest : public ::testing::Test {
protected:
    MachineRecordsTest()
    {
        TLocaleFormats::OverrideSystem(QStringLiteral("en_US"));
        config.SetPlayerID(QStringLiteral("D"));
        config.SetPlayerWidth(1280);
        config.SetPlayerHeight(720);
        // The lines these tests look for go out through the live log, which may have been left off.
        TLogging::SetDoLog(true);
    }

    // The records written so far, without their line ends.
    QStringList Lines() const
    {
        // Splitting at CR LF leaves an empty piece behind the last record, which is taken off
        // again. A file that cannot be opened gives an empty list, so callers using last() must
        // have written a record first.
        QFile file(writer.EventLog().LogFileName());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
        EXPECT_EQ(lines.takeLast(), QString()); // every record ends with CR LF
        return lines;
    }

    QTemporaryDir root;
    ManualClock clock{QDateTime(QDate(2025, 1, 3), QTime(9, 5, 7))};
    TDataModuleConfig config{root.path()};
    TEventLogWriter writer{root.filePath(QStringLiteral("Orvanta")), 10, clock};
    FixedQueueStatus queue;
    FixedSystemFacts facts;
};

TEST_F(MachineRecordsTest, SystemLineShape)
{
    const struct {
        qint64 upSeconds;
        const char *upTime;
    } cases[] = {
        {3723, "Hours 1 Minutes 2 Seconds 3"},
        {26 * 3600 + 5, "Hours 26 Minutes 0 Seconds 5"},
        {0, "Hours 0 Minutes 0 Seconds 0"},
    };
    for (const auto &c : cases) {
        TMachineRecords(writer, config, queue, facts, clock, clock.Now().addSecs(-c.upSeconds))
            .LogSystemInfo();
        EXPECT_EQ(Lines().last(),
                  QStringLiteral("SYSTEM,2025/01/03 09:05:07,D,MANUFACTURER:WINDOWS;MODEL:WINDOWS;"
                                 "\"OS:Debian GNU/Linux 12 (bookworm) kernel 6.1.0-18-amd64 x86_64\";"
                                 "RESOLUTION:1920x1080;WEBVIEW:1280x720;IMAGEVIEW:1280x720;"
                                 "VIDEOVIEW:1280x720;\"UPTIME:") +
                      QString::fromUtf8(c.upTime) + QStringLiteral("\";HDMIAVAILABLE:no"));
    }
}

TEST_F(MachineRecordsTest, SystemFollowsThePlayerPlaceAndTheClock)
{
    TMachineRecords records(writer, config, queue, facts, clock, clock.Now());
    // Facts, size and clock all change after the records object was built, and the line has to
    // show the new values, so they are read at each call. "Plain" has no blank and therefore goes
    // without quotes, unlike the up time.
    facts.Os = QStringLiteral("Plain");
    config.SetPlayerWidth(640);
    config.SetPlayerHeight(360);
    clock.AdvanceMs(61'000);
    records.LogSystemInfo();
    EXPECT_EQ(Lines().last(),
              QStringLiteral("SYSTEM,2025/01/03 09:06:08,D,MANUFACTURER:WINDOWS;MODEL:WINDOWS;OS:Plain;"
                             "RESOLUTION:1920x1080;WEBVIEW:640x360;IMAGEVIEW:640x360;VIDEOVIEW:640x360;"
                             "\"UPTIME:Hours 0 Minutes 1 Seconds 1\";HDMIAVAILABLE:no"));
}

TEST_F(MachineRecordsTest, SystemFailureIsLoggedAndWritesNothing)
{
    LogCapture log;
    facts.Screen = QSize(-1, -1);
    TMachineRecords records(writer, config, queue, facts, clock, clock.Now());
    records.LogBuildInfo();
    records.LogSystemInfo();
    EXPECT_EQ(Lines(), QStringList{QStringLiteral("BUILD,2025/01/03 09:05:07,D,DODARI2020")});
    EXPECT_TRUE(log.Lines.contains(QStringLiteral("Error in LogSystemInfo No screen")))
        << log.Lines.join(u'\n').toStdString();
}

TEST(MachineRecordsDelimitedText, QuotesWhatWouldBreakTheList)
{
    const struct {
        const char *item, *expected;
    } cases[] = {
        {"plain:1", "plain:1"},
        {"a,b", "a,b"}, // commas are the record's business, not the list's
        {"a b", "\"a b\""},
        {"a\tb", "\"a\tb\""},
        {"a\x01", "\"a\x01\""},
        {"a;b", "\"a;b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TMachineRecords::DelimitedText({QString::fromUtf8(c.item)}), QString::fromUtf8(c.expected))
            << c.item;
    EXPECT_EQ(
        TMachineRecords::DelimitedText({QStringLiteral("A:1"), QStringLiteral("B 2"), QStringLiteral("C:3")}),
        QStringLiteral("A:1;\"B 2\";C:3"));
}

TEST_F(MachineRecordsTest, DiskRoundsToWholeMebibytes)
{
    const struct {
        qint64 freeBytes, totalBytes;
        const char *expected;
    } cases[] = {
        {qint64(1.4 * 1048576), qint64(2.6 * 1048576), "1 MB/3 MB"},
        {qint64(512) << 30, qint64(1000) << 30, "524288 MB/1024000 MB"},
        {0, 1048576, "0 MB/1 MB"},
        {-1, -1, "-0 MB/-0 MB"}, // a drive that could not be measured
    };
    TMachineRecords records(writer, config, queue, facts, clock, clock.Now());
    for (const auto &c : cases) {
        facts.Disk = {c.freeBytes, c.totalBytes};
        records.LogDiskInfo();
        EXPECT_EQ(Lines().last(),
                  QStringLiteral("DISK,2025/01/03 09:05:07,D,") + QString::fromUtf8(c.expected));
    }
}

TEST_F(MachineRecordsTest, QueueAndBuildCarryTheirValuesVerbatim)
{
    // A status as the catalogue writes it, with the commas and blanks of its file names.
    queue.Status = QStringLiteral("p1 1 a,b.jpg 0 ;p2 1 c.mp4 0 ;");
    const QString status = queue.Status;
    // The comma in the ID shows that fields are neither quoted nor escaped in the record.
    config.SetPlayerID(QStringLiteral("id,with comma"));
    TMachineRecords records(writer, config, queue, facts, clock, clock.Now());
    records.LogQueueInfo();
    records.LogBuildInfo();
    EXPECT_EQ(Lines(), (QStringList{QStringLiteral("QUEUE,2025/01/03 09:05:07,id,with comma,") + status,
                                    QStringLiteral("BUILD,2025/01/03 09:05:07,id,with comma,DODARI2020")}));
}

TEST(PlatformSystemFacts, ReportsThisMachine)
{
    const TPlatformSystemFacts facts;
    EXPECT_FALSE(facts.OsText().isEmpty());
    const TDiskSpace disk = facts.CurrentDirectoryDisk();
    // The values differ from machine to machine, so only their relation is checked. The -1 that
    // stands for an unmeasured drive would fail here.
    EXPECT_GT(disk.TotalBytes, 0);
    EXPECT_GE(disk.FreeBytes, 0);
    EXPECT_LE(disk.FreeBytes, disk.TotalBytes);
    // Core tests run on a QCoreApplication: there is no screen to measure.
    EXPECT_THROW(facts.ScreenSize(), EOrvError);
}

} // namespace
