/*
 * Exercises a record of which version of each media file is held and when it was fetched, both in
 * memory and as a JSON file. Remember sets an entry, and Judge weighs it against the listed
 * version and the current time to decide on a new fetch. Load and Save move the entries from and
 * to the path given to the constructor, and Prune drops those whose file has left the media
 * folder. A change reaches the next instance through Save followed by Load.
 */
#include "sync/TMediaVersions.h"

#include "support/LiveLogCapture.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using TRefetch = TMediaVersions::TRefetch;

// Tests pass the current time in as an offset from this fixed moment, so waiting an hour costs
// nothing and results do not depend on the real clock.
const QDateTime Start(QDate(2025, 1, 3), QTime(9, 0), Qt::UTC);

// A version that differs from the remembered one is fetched at once, whatever the time or the
// state of the copy. With the same version, an undecodable copy is retried once the last fetch is
// 3600 seconds away in either direction: 3599 is too soon, and so is -600, but -7200 is not.
// Counting both directions keeps a clock that was set back from blocking retries until it catches
// up.
TEST(MediaVersions, JudgeFetchesANewVersionAndAnUndecodableCopyAtMostHourly)
{
    const struct {
        const char *what;
        const char *listed;
        bool undecodable;
        qint64 secondsSinceFetch;
        TRefetch expected;
    } cases[] = {
        {"same version", "1", false, 5 * 86400, TRefetch::No},
        {"new version", "2", false, 10, TRefetch::NewVersion},
        {"version taken away", "", false, 10, TRefetch::NewVersion},
        {"undecodable, tried within the hour", "1", true, 3599, TRefetch::No},
        {"undecodable, tried an hour ago", "1", true, 3600, TRefetch::Undecodable},
        {"undecodable and a new version", "2", true, 10, TRefetch::NewVersion},
        {"undecodable, clock set back by two hours", "1", true, -7200, TRefetch::Undecodable},
        {"undecodable, clock set back by ten minutes", "1", true, -600, TRefetch::No},
    };
    for (const auto &c : cases) {
        // A fresh record for each row, so that no row depends on the ones before it.
        TMediaVersions versions;
        versions.Remember(QStringLiteral("a.png"), QStringLiteral("1"), Start);
        EXPECT_EQ(versions.Judge(QStringLiteral("a.png"), QString::fromUtf8(c.listed), c.undecodable,
                                 Start.addSecs(c.secondsSinceFetch)),
                  c.expected)
            << c.what;
        // Judging never changes what the copy is.
        EXPECT_EQ(versions.Find(QStringLiteral("a.png"))->Version, QStringLiteral("1")) << c.what;
    }
}

// Judge adds an entry when it finds none, so a file that was there before the record is not
// fetched again just for lacking one.
TEST(MediaVersions, AFileWithoutAnEntryIsAdoptedAsTheListedVersion)
{
    TMediaVersions versions;
    // The answer is No even though the copy is undecodable, because adoption stamps it as fetched
    // at this moment.
    EXPECT_EQ(versions.Judge(QStringLiteral("old.jpg"), QStringLiteral("7"), true, Start), TRefetch::No);
    ASSERT_TRUE(versions.Find(QStringLiteral("old.jpg")));
    EXPECT_EQ(versions.Find(QStringLiteral("old.jpg"))->Version, QStringLiteral("7"));
    EXPECT_EQ(versions.Find(QStringLiteral("old.jpg"))->Fetched, Start);
    // Adopted as of now: an undecodable one waits its hour like any other.
    EXPECT_EQ(versions.Judge(QStringLiteral("old.jpg"), QStringLiteral("7"), true, Start.addSecs(60)),
              TRefetch::No);
    EXPECT_EQ(versions.Judge(QStringLiteral("old.jpg"), QStringLiteral("8"), false, Start.addSecs(60)),
              TRefetch::NewVersion);
}

TEST(MediaVersions, TheRecordOutlivesARestartAndDropsFilesThatWent)
{
    QTemporaryDir dir;
    const QString media = dir.filePath(QStringLiteral("media"));
    ASSERT_TRUE(QDir().mkpath(media));
    writeFile(media + QStringLiteral("/kept.png"), "k");
    writeFile(media + QStringLiteral("/gone.png"), "g");
    // The folders above the record do not exist yet, so Save has to create them.
    const QString record = dir.filePath(QStringLiteral("state/Orvanta/media-versions.json"));
    {
        TMediaVersions versions(record);
        // Loading comes first as in a normal start, and a record that does not exist yet must not
        // get in the way.
        versions.Load();
        versions.Remember(QStringLiteral("kept.png"), QStringLiteral("2025-01-02 10:00:00"), Start);
        versions.Remember(QStringLiteral("gone.png"), QStringLiteral("3"), Start);
        versions.Save();
    }
    ASSERT_TRUE(QFile::remove(media + QStringLiteral("/gone.png")));
    {
        TMediaVersions versions(record);
        versions.Load();
        // Load keeps the entry of the missing file; dropping it is left to Prune, and the Save
        // after that makes it last.
        ASSERT_EQ(versions.Count(), 2);
        versions.Prune(media);
        versions.Save();
    }
    TMediaVersions versions(record);
    versions.Load();
    EXPECT_EQ(versions.Count(), 1);
    ASSERT_TRUE(versions.Find(QStringLiteral("kept.png")));
    EXPECT_EQ(versions.Find(QStringLiteral("kept.png"))->Version, QStringLiteral("2025-01-02 10:00:00"));
    EXPECT_EQ(versions.Find(QStringLiteral("kept.png"))->Fetched, Start);
    EXPECT_FALSE(versions.Find(QStringLiteral("gone.png")));
    // Nothing but the record is left beside it (no temporary file).
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("state/Orvanta"))).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("media-versions.json")});
}

TEST(MediaVersions, ABrokenOrUnwritableRecordIsLoggedAndReadAsEmpty)
{
    QTemporaryDir dir;
    const QString record = dir.filePath(QStringLiteral("media-versions.json"));
    // JSON cut off in the middle, as an interrupted write could leave it.
    writeFile(record, "{\"files\": {\"a.png\": ");
    LiveLogCapture log;
    TMediaVersions versions(record);
    // Put in before Load to show that a failed read empties the record and does not leave earlier
    // entries standing.
    versions.Remember(QStringLiteral("stale.png"), QStringLiteral("1"), Start);
    versions.Load();
    EXPECT_EQ(versions.Count(), 0);
    EXPECT_EQ(
        log.Lines
            .filter(QStringLiteral("Error the media versions ") + record + QStringLiteral(" are ignored: "))
            .size(),
        1);

    // A folder in the record's place: the save fails, is logged, and the entries stay in memory.
    TMediaVersions blocked(dir.filePath(QStringLiteral("folder")));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("folder"))));
    blocked.Remember(QStringLiteral("a.png"), QStringLiteral("1"), Start);
    blocked.Save();
    EXPECT_EQ(log.Lines.filter(QStringLiteral("Error cannot keep the media versions in ")).size(), 1);
    EXPECT_TRUE(blocked.Find(QStringLiteral("a.png")));
}

} // namespace
