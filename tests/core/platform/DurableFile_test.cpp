#include "platform/DurableFile.h"

#include "platform/EOrvError.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>

namespace {

// Counts the flushes and notes, at each, what the final name holds: the data must be flushed
// while the final name still holds the old content, the folder once it holds the new one.
class DurableFileTest : public ::testing::Test {
public:
    DurableFile::TSyncCalls Tracing()
    {
        DurableFile::TSyncCalls calls;
        calls.SyncData = [this](int) {
            trace << QStringLiteral("data, final holds '%1'").arg(QString::fromUtf8(readAll(target)));
            errno = dataError;
            return dataError == 0 ? 0 : -1;
        };
        calls.SyncFolder = [this](int) {
            trace << QStringLiteral("folder, final holds '%1'").arg(QString::fromUtf8(readAll(target)));
            errno = folderError;
            return folderError == 0 ? 0 : -1;
        };
        return calls;
    }
    // The folder's entries besides the source of a copy: what a writer left behind.
    QStringList Entries() const
    {
        QStringList names = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        names.removeAll(QStringLiteral("source"));
        return names;
    }

    QTemporaryDir dir;
    QString target = dir.filePath(QStringLiteral("target"));
    QString source = dir.filePath(QStringLiteral("source"));
    QStringList trace;
    int dataError = 0;
    int folderError = 0;
};

// The two ways a durable file is written: a replace (settings, the last good playlist) and a copy
// under a new name (the unsent event log copies). The download's move into place is in
// TDownloadAzure_test.
struct TWriter {
    const char *name;
    bool replaces; // whether an old file stands at the final name
    std::function<void(DurableFileTest &, const DurableFile::TSyncCalls &)> write;
};

const TWriter Writers[] = {
    {"Replace", true,
     [](DurableFileTest &t, const DurableFile::TSyncCalls &calls) {
         DurableFile::Replace(t.target, "new", calls);
     }},
    {"CopyAs", false,
     [](DurableFileTest &t, const DurableFile::TSyncCalls &calls) {
         DurableFile::CopyAs(t.source, t.target, calls);
     }},
};

TEST_F(DurableFileTest, DataIsFlushedBeforeTheRenameAndTheFolderAfterIt)
{
    for (const TWriter &w : Writers) {
        trace.clear();
        QFile::remove(target);
        writeFile(source, "new");
        if (w.replaces)
            writeFile(target, "old");
        const QString before = w.replaces ? QStringLiteral("old") : QString();
        w.write(*this, Tracing());
        EXPECT_EQ(trace, (QStringList{QStringLiteral("data, final holds '%1'").arg(before),
                                      QStringLiteral("folder, final holds 'new'")}))
            << w.name;
        EXPECT_EQ(readAll(target), "new") << w.name;
        EXPECT_EQ(Entries(), QStringList{QStringLiteral("target")}) << w.name << ": no temporary file left";
    }
}

// A flush that fails is a write that failed: the old content stays, no temporary file is left,
// and the error names the file and the system's reason.
TEST_F(DurableFileTest, AFailedFlushOfTheDataKeepsTheOldFile)
{
    dataError = EIO;
    for (const TWriter &w : Writers) {
        trace.clear();
        QFile::remove(target);
        writeFile(source, "new");
        if (w.replaces)
            writeFile(target, "old");
        try {
            w.write(*this, Tracing());
            ADD_FAILURE() << w.name << " reported success";
        } catch (const EOrvError &e) {
            EXPECT_TRUE(e.Message().contains(QString::fromLocal8Bit(std::strerror(EIO))))
                << e.Message().toStdString();
        }
        EXPECT_EQ(trace.size(), 1) << w.name << ": no rename, no folder flush";
        EXPECT_EQ(readAll(target), w.replaces ? QByteArray("old") : QByteArray()) << w.name;
        EXPECT_EQ(Entries(), w.replaces ? QStringList{QStringLiteral("target")} : QStringList()) << w.name;
    }
}

TEST_F(DurableFileTest, AFailedFlushOfTheFolderIsReportedAfterTheRename)
{
    folderError = EIO;
    writeFile(target, "old");
    EXPECT_THROW(DurableFile::Replace(target, "new", Tracing()), EOrvError);
    EXPECT_EQ(trace.size(), 2);
    EXPECT_EQ(readAll(target), "new");
}

// File systems that cannot flush at all (EINVAL) give no guarantee to lose: the write goes on.
TEST_F(DurableFileTest, AFileSystemThatCannotFlushStillGetsTheFile)
{
    dataError = EINVAL;
    folderError = EINVAL;
    DurableFile::Replace(target, "new", Tracing());
    EXPECT_EQ(trace.size(), 2);
    EXPECT_EQ(readAll(target), "new");
}

TEST_F(DurableFileTest, TheSystemsOwnFlushesWorkOnARealFolder)
{
    writeFile(source, "copied");
    DurableFile::CopyAs(source, target);
    EXPECT_EQ(readAll(target), "copied");
    DurableFile::Replace(target, "replaced");
    EXPECT_EQ(readAll(target), "replaced");
    EXPECT_THROW(DurableFile::SyncFolderOf(dir.filePath(QStringLiteral("gone/x"))), EOrvError);
}

} // namespace
