/*
 * Runs TMediaJanitor over real files in a temporary folder while a callback plays the disk, so the
 * free space can be set exactly. A test lays out files with Media, sets FFreeMiB and calls Run,
 * which returns the names the janitor reports deleted. The callback looks at the folder afresh on
 * each call, so deletions raise the free space that is read next. What is left on disk and the
 * lines in FLog are then compared with what was expected.
 */
#include "sync/TMediaJanitor.h"

#include "download/TTempFile.h"
#include "platform/EOrvError.h"
#include "support/LiveLogCapture.h"
#include "support/TestFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using DiskSpace::MiB;

namespace {

// A media folder on a disk of 100 GiB whose free space is what the test sets plus whatever the
// janitor has deleted since: each file stands for as many MiB as it has bytes.
class MediaJanitorTest : public ::testing::Test {
protected:
    QString Path(const QString &name) const { return FDir.filePath(name); }

    // A file of `mib` "MiB", last shown `daysAgo` days ago.
    void Media(const QString &name, int mib, int daysAgo)
    {
        writeFile(Path(name), QByteArray(mib, 'm'));
        // Reopened for the time stamp after the content is written, as a later write would set the
        // time back to now. ReadWrite keeps the content, where WriteOnly would truncate it.
        QFile file(Path(name));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addDays(-daysAgo),
                                     QFileDevice::FileModificationTime));
        // The size stays here under the full path once the file has gone, which is how the
        // callback knows what its deletion freed.
        FSizes[Path(name)] = mib;
    }

    // Tests use bare names while the janitor works with full paths, so names are converted on the
    // way in and back on the way out, in the order the janitor reports them.
    QStringList Run(const QSet<QString> &listedNames, qint64 reserveMB)
    {
        QSet<QString> listed;
        for (const QString &name : listedNames)
            listed.insert(Path(name));
        const TMediaJanitor janitor(FDir.path(), [this](const QString &folder) {
            EXPECT_EQ(folder, FDir.path());
            ++FProbes;
            if (FProbeFails)
                throw EOrvError(QStringLiteral("Cannot read the free space of ") + folder + ": broken");
            // Summed anew on each call: with FFreeMiB at 2 and a 4 MiB file gone, the answer is 6
            // MiB.
            qint64 freed = 0;
            for (auto it = FSizes.cbegin(); it != FSizes.cend(); ++it)
                if (!QFileInfo::exists(it.key()))
                    freed += it.value();
            return DiskSpace::TSpace{100 * 1024 * MiB, (FFreeMiB + freed) * MiB};
        });
        QStringList names;
        for (const QString &path : janitor.Run(listed, reserveMB))
            names.append(QFileInfo(path).fileName());
        return names;
    }

    QStringList Left() const { return QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

    QTemporaryDir FDir;
    QHash<QString, qint64> FSizes;
    qint64 FFreeMiB = 0;
    int FProbes = 0;
    bool FProbeFails = false;
    LiveLogCapture FLog;
};

} // namespace

TEST_F(MediaJanitorTest, EnoughFreeSpaceDeletesNothing)
{
    Media(QStringLiteral("old.jpg"), 5, 300);
    // Free space equal to the reserve is enough; a shortage begins below it.
    FFreeMiB = 100;
    EXPECT_EQ(Run({}, 100), QStringList());
    // The default rule on this disk keeps 5 GiB.
    FFreeMiB = 5 * 1024;
    // A reserve of 0 selects the default rule, here too with the free space exactly at the limit.
    EXPECT_EQ(Run({}, 0), QStringList());
    EXPECT_EQ(Left(), QStringList{QStringLiteral("old.jpg")});
    EXPECT_EQ(FProbes, 2) << "a disk with room costs one look and no listing";
    EXPECT_TRUE(FLog.Lines.isEmpty()) << FLog.Lines.join(u'\n').toStdString();
}

TEST_F(MediaJanitorTest, UnlistedFilesGoLeastRecentlyUsedFirstUntilTheReserveIsFree)
{
    Media(QStringLiteral("listed-oldest.jpg"), 50, 900);
    Media(QStringLiteral("b.mp4"), 3, 200);
    Media(QStringLiteral("a.png?v=2"), 4, 400);
    Media(QStringLiteral("c.jpg"), 4, 100);
    Media(QStringLiteral(".hidden.jpg"), 1, 50);
    // Unlisted and older than a.png, so these logs would go first if they counted as media.
    Media(QStringLiteral("playerevent.log"), 20, 999);
    Media(QStringLiteral("playerevent.log.3"), 20, 999);
    ASSERT_TRUE(QDir(FDir.path()).mkdir(QStringLiteral("folder.jpg")));
    ASSERT_TRUE(QFile::link(Path(QStringLiteral("c.jpg")), Path(QStringLiteral("link.jpg"))));
    FFreeMiB = 2;

    // 2 + 4 = 6 is short of 8; + 3 = 9 is enough: c.jpg, used more recently, stays.
    EXPECT_EQ(Run({QStringLiteral("listed-oldest.jpg")}, 8),
              (QStringList{QStringLiteral("a.png?v=2"), QStringLiteral("b.mp4")}));
    EXPECT_EQ(Left(), (QStringList{QStringLiteral(".hidden.jpg"), QStringLiteral("c.jpg"),
                                   QStringLiteral("link.jpg"), QStringLiteral("listed-oldest.jpg"),
                                   QStringLiteral("playerevent.log"), QStringLiteral("playerevent.log.3")}));
    EXPECT_TRUE(QFileInfo(Path(QStringLiteral("folder.jpg"))).isDir());
    // One line for each deletion and none about a shortage, since the reserve was reached.
    ASSERT_EQ(FLog.Lines.size(), 2);
    EXPECT_TRUE(FLog.Lines.at(0).startsWith(QStringLiteral("Disk space low: deleted ") +
                                            Path(QStringLiteral("a.png?v=2")) +
                                            QStringLiteral(", no longer listed, last used ")));
}

TEST_F(MediaJanitorTest, ReserveOutOfReachDeletesEveryUnlistedFileAndSaysSo)
{
    Media(QStringLiteral("keep.jpg"), 10, 30);
    Media(QStringLiteral("gone.jpg"), 1, 3);
    Media(QStringLiteral("partial.mp4.dl"), 1, 1);
    // Unlisted and older than gone.jpg, so being in use is what spares it.
    Media(QStringLiteral("running.mp4.dl"), 1, 9);
    // A transfer in progress holds its temporary file.
    const TTempFile running(Path(QStringLiteral("running.mp4.dl")));
    FFreeMiB = 1;

    EXPECT_EQ(Run({QStringLiteral("keep.jpg")}, 100),
              (QStringList{QStringLiteral("gone.jpg"), QStringLiteral("partial.mp4.dl")}));
    EXPECT_EQ(Left(), (QStringList{QStringLiteral("keep.jpg"), QStringLiteral("running.mp4.dl")}));
    // The 1 MiB at the start and two deleted files of 1 MiB make the 3 MiB reported.
    EXPECT_EQ(FLog.Lines.last(),
              QStringLiteral("Error Disk space low in %1: 3 MiB free, 100 MiB kept in reserve, no unlisted "
                             "media file left to delete")
                  .arg(FDir.path()));
}

TEST_F(MediaJanitorTest, FreeSpaceThatCannotBeReadIsAnErrorAndDeletesNothing)
{
    Media(QStringLiteral("old.jpg"), 1, 30);
    FProbeFails = true;
    // The callback's exception does not leave the janitor's Run: it turns into an empty result and
    // one log line carrying its text.
    EXPECT_EQ(Run({}, 100), QStringList());
    EXPECT_EQ(Left(), QStringList{QStringLiteral("old.jpg")});
    EXPECT_EQ(FLog.Lines, QStringList{QStringLiteral("Error in media folder clean-up Cannot read the free "
                                                     "space of %1: broken")
                                          .arg(FDir.path())});
}
