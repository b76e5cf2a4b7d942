// The bytes of every record the event log carries, as the server parses them: values verbatim,
// commas and all, names in any script, durations past 32 bits.
#include "reporting/EventRecords.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using EventRecords::TPlayRecord;

TPlayRecord record(const char *fileName, qint64 durationMs, qint32 started)
{
    return {QStringLiteral("2025/03/02 12:00:07"),
            QStringLiteral("disp1"),
            QStringLiteral("P1"),
            QStringLiteral("m-1"),
            QStringLiteral("m-0"),
            QString::fromUtf8(fileName),
            durationMs,
            started};
}

TEST(EventRecords, EachRecordKeepsItsLayoutByteForByte)
{
    TPlayRecord comma = record("a,b.jpg", 10000, 1740916800);
    comma.PlayerID = QStringLiteral("id,with comma");
    TPlayRecord first = record("b.mp4", 7000, 2085805696); // started at day 0, wrapped to 32 bits
    first.Previous = QStringLiteral("-1");
    const TPlayRecord long32 = record("long.html", qint64(std::numeric_limits<qint32>::max()) * 1000,
                                      std::numeric_limits<qint32>::min());
    const TPlayRecord named = record("caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac.png", 0, -1);
    const struct {
        const char *what;
        QString actual;
        const char *expected;
    } cases[] = {
        {"PLAYING", EventRecords::Playing(first),
         "PLAYING,2025/03/02 12:00:07,disp1,P1,m-1,-1,b.mp4,7000,2085805696"},
        {"PLAYING, commas", EventRecords::Playing(comma),
         "PLAYING,2025/03/02 12:00:07,id,with comma,P1,m-1,m-0,a,b.jpg,10000,1740916800"},
        {"PLAYING, past 32 bits", EventRecords::Playing(long32),
         "PLAYING,2025/03/02 12:00:07,disp1,P1,m-1,m-0,long.html,2147483647000,-2147483648"},
        {"PLAYING, non-ASCII", EventRecords::Playing(named),
         "PLAYING,2025/03/02 12:00:07,disp1,P1,m-1,m-0,caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac.png,0,-1"},
        // Field 6 of PLAYINGEND is always "-1"; the event-log copy has a blank before the name.
        {"PLAYINGEND", EventRecords::PlayingEnd(first),
         "PLAYINGEND,2025/03/02 12:00:07,disp1,P1,m-1,-1, b.mp4,7000,2085805696"},
        {"PLAYINGEND, commas", EventRecords::PlayingEnd(comma),
         "PLAYINGEND,2025/03/02 12:00:07,id,with comma,P1,m-1,-1, a,b.jpg,10000,1740916800"},
        {"PLAYINGEND, past 32 bits", EventRecords::PlayingEnd(long32),
         "PLAYINGEND,2025/03/02 12:00:07,disp1,P1,m-1,-1, long.html,2147483647000,-2147483648"},
        {"PLAYINGEND, diagnostic", EventRecords::PlayingEndDiagnostic(named),
         "PLAYINGEND,2025/03/02 12:00:07,disp1,P1,m-1,-1,caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac.png,0,-1"},
        {"QUEUE",
         EventRecords::Queue(QStringLiteral("2025/01/03 09:05:07"), QStringLiteral("D"),
                             QString::fromUtf8("p1 1 a,b.jpg 0 ;p2 1 \xc3\xa9t\xc3\xa9.mp4 0 ;")),
         "QUEUE,2025/01/03 09:05:07,D,p1 1 a,b.jpg 0 ;p2 1 \xc3\xa9t\xc3\xa9.mp4 0 ;"},
        {"QUEUE, empty", EventRecords::Queue(QStringLiteral("2025/01/03 09:05:07"), QStringLiteral("D"), {}),
         "QUEUE,2025/01/03 09:05:07,D,"},
        {"BUILD",
         EventRecords::Build(QStringLiteral("2025/01/03 09:05:07"), QStringLiteral("a,b"), "DODARI2020"),
         "BUILD,2025/01/03 09:05:07,a,b,DODARI2020"},
        {"DISK",
         EventRecords::Disk(QStringLiteral("2025/01/03 09:05:07"), QStringLiteral("D"), qint64(512) << 30,
                            qint64(1000) << 30),
         "DISK,2025/01/03 09:05:07,D,524288 MB/1024000 MB"},
        // Halves away from zero (Qt formats the number); an unmeasured drive (-1) gives a negative zero.
        {"DISK, halves",
         EventRecords::Disk(QStringLiteral("t"), QStringLiteral("D"), 1048576 * 5 / 2, 1048576 * 3 / 2),
         "DISK,t,D,3 MB/2 MB"},
        {"DISK, unmeasured", EventRecords::Disk(QStringLiteral("t"), QStringLiteral("D"), -1, -1),
         "DISK,t,D,-0 MB/-0 MB"},
        // 8 EiB less one byte: the single-precision value is what is printed.
        {"DISK, huge",
         EventRecords::Disk(QStringLiteral("t"), QStringLiteral("D"), std::numeric_limits<qint64>::max(), 0),
         "DISK,t,D,8796093022208 MB/0 MB"},
        {"SYSTEM",
         EventRecords::System(QStringLiteral("2025/01/03 09:05:07"), QStringLiteral("D"),
                              QString::fromUtf8("OS:\"Debian 12\";UPTIME:\"Hours 1 Minutes 2 Seconds 3\"")),
         "SYSTEM,2025/01/03 09:05:07,D,OS:\"Debian 12\";UPTIME:\"Hours 1 Minutes 2 Seconds 3\""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.actual.toUtf8(), QByteArray(c.expected)) << c.what;
}

} // namespace
