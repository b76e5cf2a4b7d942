/*
 * Checks the disk space arithmetic on plain numbers, then the figures read from a real file
 * system. ReserveBytes turns a setting and a disk size into the bytes to keep free. Shortfall sets
 * a reserve and the bytes still to come against the free space, and returns an empty string when
 * they fit.
 */
#include "platform/DiskSpace.h"

#include "platform/EOrvError.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using DiskSpace::MiB;

TEST(DiskSpace, ReserveIsTheSettingOrTheLargerOfFivePercentAnd500MiB)
{
    constexpr qint64 GiB = 1024 * MiB;
    const struct {
        // In MiB, while total and expected are in bytes. The largest setting would overflow when
        // multiplied, so the last row expects the greatest whole number of MiB that a qint64 can
        // hold.
        qint64 configuredMB;
        qint64 total;
        qint64 expected;
    } cases[] = {
        {0, 100 * GiB, 5 * GiB},       // 5 % of a large disk
        {0, 4 * GiB, 500 * MiB},       // 5 % would be 204 MiB
        {0, 10000 * MiB, 500 * MiB},   // exactly 5 % = 500 MiB
        {0, 0, 500 * MiB},             // a disk that cannot tell its size
        {-3, 100 * GiB, 5 * GiB},      // a negative setting is the default rule
        {64, 100 * GiB, 64 * MiB},     // the setting wins, smaller ...
        {20000, 4 * GiB, 20000 * MiB}, // ... or larger than the rule
        {std::numeric_limits<qint64>::max(), GiB, std::numeric_limits<qint64>::max() / MiB * MiB},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DiskSpace::ReserveBytes(c.configuredMB, c.total), c.expected)
            << c.configuredMB << " MiB set, " << c.total << " bytes in all";
}

TEST(DiskSpace, ShortfallWhenWhatIsToComeWouldCutIntoTheReserve)
{
    const DiskSpace::TSpace space{100 * MiB, 10 * MiB};
    EXPECT_EQ(DiskSpace::Shortfall(space, 0, 10 * MiB), QString());
    EXPECT_EQ(DiskSpace::Shortfall(space, 4 * MiB, 6 * MiB), QString()); // leaves exactly the reserve
    // One byte too many: 4 MiB + 1 and 6 MiB exceed the 10 MiB free. The text rounds down to whole
    // MiB, so its figures still seem to fit.
    EXPECT_EQ(DiskSpace::Shortfall(space, 4 * MiB + 1, 6 * MiB),
              QStringLiteral("10 MiB free, 4 MiB still to come, 6 MiB kept in reserve"));
    EXPECT_EQ(DiskSpace::Shortfall(space, 0, 10 * MiB + 1),
              QStringLiteral("10 MiB free, 0 MiB still to come, 10 MiB kept in reserve"));
}

TEST(DiskSpace, TheFileSystemIsAskedByPathAndByOpenFile)
{
    QTemporaryDir dir;
    const DiskSpace::TSpace byPath = DiskSpace::OfPath(dir.path());
    EXPECT_GT(byPath.Total, 0);
    EXPECT_GE(byPath.Total, byPath.Free);

    const QString name = dir.filePath(QStringLiteral("f"));
    const int fd = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    const DiskSpace::TSpace byFile = DiskSpace::OfFile(fd);
    ::close(fd);
    // Only the totals are compared, since free space can change between the two calls.
    EXPECT_EQ(byFile.Total, byPath.Total);

    try {
        DiskSpace::OfPath(dir.filePath(QStringLiteral("absent/folder")));
        ADD_FAILURE() << "a missing folder has no disk";
    } catch (const EOrvError &e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Cannot read the free space of ") +
                                           dir.filePath(QStringLiteral("absent/folder")) + ": "))
            << e.Message().toStdString();
    }
    // -1 is never an open descriptor, so the query has to fail.
    EXPECT_THROW(DiskSpace::OfFile(-1), EOrvError);
}
