#include "diagnostics/TLogging.h"
#include "platform/EOrvError.h"
#include "platform/SystemCharset.h"
#include "reporting/TEventLog.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <climits>

#include <csignal>
#include <sys/resource.h>

namespace {

class EventLogTest : public ::testing::Test {
protected:
    QTemporaryDir root;
    QString folder = root.filePath(QStringLiteral("share/Orvanta"));
    TEventLog log{folder};
    QString N = log.LogFileName();
    QString copy(int n) const { return N + u'.' + QString::number(n); }
};

TEST_F(EventLogTest, CreatesFolderAndNamesTheFile)
{
    EXPECT_TRUE(QDir(folder).exists());
    EXPECT_EQ(N, QDir(folder).filePath(QStringLiteral("playerevent.log")));
    EXPECT_EQ(log.MaxLogFiles(), 10);
}

TEST_F(EventLogTest, AddToLogCreatesFileAndAppendsCrLf)
{
    log.AddToLog(QStringLiteral("PLAYING,a,b"));
    log.AddToLog(QStringLiteral("QUEUE,c"));
    EXPECT_EQ(readAll(N), QByteArray("PLAYING,a,b\r\nQUEUE,c\r\n"));
}

TEST_F(EventLogTest, AsciiStaysOneBytePerCharacterUntilALineGoesBeyondIt)
{
    // A file left with 8-bit bytes by an earlier writer: plain lines are appended as they are.
    const QString old = QStringLiteral("old ") + QChar(0xE9);
    writeFile(N, SystemCharset::Encode(old) + "\r\n");
    log.AddToLog(QStringLiteral("PLAYING,a"));
    EXPECT_EQ(readAll(N), SystemCharset::Encode(old) + "\r\nPLAYING,a\r\n");

    // Any character beyond ASCII, even one the 8-bit set could carry, turns the whole file into
    // UTF-8 with a byte-order mark; every later line follows in UTF-8.
    const QString accented = QStringLiteral("caf") + QChar(0xE9);
    const QString wide = QStringLiteral("wide ") + QChar(0x4E2D) + QChar(0x6587);
    log.AddToLog(accented);
    log.AddToLog(wide);
    log.AddToLog(QStringLiteral("plain"));
    const QByteArray expected = QByteArray("\xEF\xBB\xBF") + old.toUtf8() + "\r\nPLAYING,a\r\n" +
                                accented.toUtf8() + "\r\n" + wide.toUtf8() + "\r\nplain\r\n";
    EXPECT_EQ(readAll(N), expected);
}

TEST_F(EventLogTest, FirstLineBeyondAsciiStartsAUtf8File)
{
    const QString line = QStringLiteral("PLAYING,") + QChar(0xE9);
    log.AddToLog(line);
    EXPECT_EQ(readAll(N), QByteArray("\xEF\xBB\xBF") + line.toUtf8() + "\r\n");
}

TEST_F(EventLogTest, FileWithBomGetsUtf8EvenForPlainLines)
{
    writeFile(N, QByteArray("\xEF\xBB\xBF") + "old\r\n");
    log.AddToLog(QStringLiteral("new ") + QChar(0xE9));
    EXPECT_EQ(readAll(N),
              QByteArray("\xEF\xBB\xBF") + "old\r\n" + QStringLiteral("new \u00e9").toUtf8() + "\r\n");
}

TEST_F(EventLogTest, EmptyNameDisablesAppending)
{
    log.SetLogFileName(QString());
    log.AddToLog(QStringLiteral("lost"));
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
}

TEST_F(EventLogTest, FolderGoneLosesLinesReportsOnceAndIsNotRecreated)
{
    ASSERT_TRUE(QDir(folder).removeRecursively());
    const auto before = TLogging::Messages().size();
    log.AddToLog(QStringLiteral("one"));
    log.AddToLog(QStringLiteral("two"));
    EXPECT_FALSE(QDir(folder).exists());
    const QStringList added = TLogging::Messages().mid(before);
    ASSERT_EQ(added.size(), 1);
    EXPECT_TRUE(added[0].contains(QStringLiteral("Error in AppendStrToFile "))) << added[0].toStdString();

    ASSERT_TRUE(QDir().mkpath(folder));
    log.AddToLog(QStringLiteral("three"));
    EXPECT_EQ(readAll(N), QByteArray("three\r\n"));
    EXPECT_TRUE(TLogging::Messages().last().contains(QStringLiteral("after 2 lost lines")));
}

// Holds files to a small size for one scope, the way a full disk cuts a write short.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // Beyond the limit a write fails with EFBIG instead of ending the process with SIGXFSZ.
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &FOld);
        rlimit limit = FOld;
        limit.rlim_cur = bytes;
        FActive = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    bool Active() const { return FActive; }

private:
    rlimit FOld{};
    void (*FOldHandler)(int) = nullptr;
    bool FActive = false;
};

TEST_F(EventLogTest, WriteCutShortLeavesNoTornLine)
{
    log.AddToLog(QStringLiteral("first"));
    {
        const FileSizeLimit full(10); // room for three more bytes only
        ASSERT_TRUE(full.Active());
        log.AddToLog(QStringLiteral("0123456789"));
    }
    EXPECT_EQ(readAll(N), QByteArray("first\r\n"));
    log.AddToLog(QStringLiteral("next"));
    EXPECT_EQ(readAll(N), QByteArray("first\r\nnext\r\n"));
}

TEST_F(EventLogTest, RecordAfterATornLastLineStartsALineOfItsOwn)
{
    // A file whose last line a crash cut short (the fuzzer's input); the next record must not be
    // glued to it, whichever way it is appended.
    const QByteArray torn("PLAYING;m1;1;a.j");
    const QByteArray bom("\xEF\xBB\xBF");
    const QString accented = QStringLiteral("caf\u00e9");
    const struct {
        QByteArray before;
        QString line;
        QByteArray after;
    } cases[] = {
        {torn, QStringLiteral("QUEUE,c"), torn + "\r\nQUEUE,c\r\n"},
        {torn, accented, bom + torn + "\r\n" + accented.toUtf8() + "\r\n"},
        {bom + torn, QStringLiteral("QUEUE,c"), bom + torn + "\r\nQUEUE,c\r\n"},
        // Nothing torn: no empty line is added.
        {bom, QStringLiteral("QUEUE,c"), bom + "QUEUE,c\r\n"},
        {torn + "\r\n", QStringLiteral("QUEUE,c"), torn + "\r\nQUEUE,c\r\n"},
    };
    for (const auto &c : cases) {
        writeFile(N, c.before);
        log.AddToLog(c.line);
        EXPECT_EQ(readAll(N), c.after) << c.before.constData() << " + " << qPrintable(c.line);
    }
}

// Rotation: which files exist before, MaxLogFiles, and what each file holds afterwards ("" = gone).
struct RotateCase {
    const char *name;
    std::vector<int> present; // 0 stands for the current file
    int maxLogFiles;
    std::vector<std::pair<int, const char *>> after;
};

class EventLogRotateTest : public EventLogTest, public ::testing::WithParamInterface<RotateCase> {};

TEST_P(EventLogRotateTest, MovesExactlyTheExpectedFiles)
{
    const RotateCase &c = GetParam();
    for (int n : c.present)
        writeFile(n == 0 ? N : copy(n), n == 0 ? QByteArray("N") : QByteArray::number(n));
    log.SetMaxLogFiles(c.maxLogFiles);
    log.Rotate();
    for (const auto &[n, content] : c.after) {
        const QString name = n == 0 ? N : copy(n);
        if (*content == '\0')
            EXPECT_FALSE(QFile::exists(name)) << name.toStdString();
        else
            EXPECT_EQ(readAll(name), QByteArray(content)) << name.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, EventLogRotateTest,
    ::testing::Values(
        RotateCase{"ShiftsUp", {0, 1, 2}, 10, {{0, ""}, {1, "N"}, {2, "1"}, {3, "2"}, {4, ""}}},
        RotateCase{"OnlyCopyOne", {1}, 10, {{0, ""}, {1, ""}, {2, "1"}}},
        RotateCase{"FullSetDropsOldest",
                   {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
                   10,
                   {{0, ""}, {1, "N"}, {2, "1"}, {5, "4"}, {10, "9"}, {11, ""}}},
        RotateCase{
            "CopyAboveMaxUntouched", {0, 2, 3, 4}, 3, {{0, ""}, {1, "N"}, {2, ""}, {3, "2"}, {4, "4"}}},
        RotateCase{"KOne", {0, 1}, 1, {{0, ""}, {1, "N"}, {2, ""}}},
        RotateCase{"HugeKMovesOnlyWhatIsThere", {0, 1, 7}, INT_MAX, {{0, ""}, {1, "N"}, {2, "1"}, {8, "7"}}},
        RotateCase{"KZeroChangesNothing", {0, 1}, 0, {{0, "N"}, {1, "1"}, {2, ""}}},
        RotateCase{"KNegativeChangesNothing", {0}, -3, {{0, "N"}, {1, ""}}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(EventLogTest, NextLineAfterRotateStartsANewFile)
{
    log.AddToLog(QStringLiteral("before"));
    log.Rotate();
    log.AddToLog(QStringLiteral("after"));
    EXPECT_EQ(readAll(copy(1)), QByteArray("before\r\n"));
    EXPECT_EQ(readAll(N), QByteArray("after\r\n"));
}

TEST_F(EventLogTest, RotateFailureReachesCallerAndReleasesLock)
{
    // A directory in the place of the oldest copy cannot be deleted as a file.
    log.SetMaxLogFiles(2);
    writeFile(copy(1), "1");
    ASSERT_TRUE(QDir().mkpath(copy(2) + QStringLiteral("/inside")));
    EXPECT_THROW(log.Rotate(), EOrvError);
    log.AddToLog(QStringLiteral("still writable")); // would dead-lock if the lock were kept
    EXPECT_EQ(readAll(N), QByteArray("still writable\r\n"));
}

} // namespace
