/*
 * Checks reading and writing of ini settings against real files in temporary directories. The rule
 * for integers is tried first, as a table over a static function that needs no file. The reading
 * test then queries one object over a prepared text, while the writing tests compare the raw bytes
 * on disk or open a second object on the same name, so that a value held only in memory could not
 * pass. The last test makes the file system refuse, to show which calls throw and which fall back
 * to the default.
 */
#include "config/TIniFile.h"

#include "platform/EOrvError.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(TIniFile, NumberRule)
{
    struct TCase {
        const char *Text;
        std::optional<qint64> Value;
    };
    // Decimal text may carry a sign and leading zeros, and "007" is 7, so a leading zero does not
    // mean octal. Hexadecimal needs at least one digit after 0x or 0X and takes no sign. The whole
    // text has to fit the rule: "12abc" gives nothing rather than 12.
    const TCase cases[] = {
        {"5000", 5000},
        {"-12", -12},
        {"+7", 7},
        {"0", 0},
        {"0x7530", 30000},
        {"0X1f", 31},
        {"0x1", 1},
        {"007", 7},
        {"", std::nullopt},
        {"0x", std::nullopt},
        {"0X", std::nullopt},
        {"x10", std::nullopt},
        {"0xg1", std::nullopt},
        {"-0x10", std::nullopt},
        {"12abc", std::nullopt},
        {"1 2", std::nullopt},
        {"true", std::nullopt},
        {"1.5", std::nullopt},
        {"2147483647", 2147483647},
        {"2147483648", std::nullopt},
        {"-2147483648", -2147483648LL},
        {"0x7FFFFFFF", 2147483647},
        {"0x80000000", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Text);
        // Both ends of the range are allowed values. 0x80000000 is 2147483648, one above the upper
        // end, and must be refused instead of wrapping round to a negative int.
        EXPECT_EQ(TIniFile::ParseInteger(QString::fromLatin1(c.Text), std::numeric_limits<int>::min(),
                                         std::numeric_limits<int>::max()),
                  c.Value);
    }
    const qint64 big = std::numeric_limits<qint64>::max();
    EXPECT_EQ(TIniFile::ParseInteger(QStringLiteral("5000000000"), 0, big), 5000000000LL);
    EXPECT_EQ(TIniFile::ParseInteger(QStringLiteral("0x7FFFFFFFFFFFFFFF"), 0, big), big);
    // This is one more than a qint64 can hold, so a range check on the converted number could not
    // notice it; the conversion itself has to report the overflow.
    EXPECT_EQ(TIniFile::ParseInteger(QStringLiteral("9223372036854775808"), 0, big), std::nullopt);
}

TEST(TIniFile, ReadsNamesWithoutCaseAndSkipsComments)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("s.ini"));
    writeFile(name, "; comment=1\r\n[SERVER]\r\n  apibaseurl = http://x/ "
                    "\r\n#ProxyPort=9\r\nProxyPort=8080\r\n[Player]\r\nPlayVideos=true\r\nEnableBackground="
                    "2\r\nEmpty=\r\n");
    const TIniFile ini(name);
    EXPECT_TRUE(ini.SectionExists(QStringLiteral("server")));
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("FormController")));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Server"), QStringLiteral("APIBaseUrl"), QString()),
              QStringLiteral("http://x/"));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Server"), QStringLiteral("ProxyPort"), 0), 8080);
    // A key that is present but empty gives the empty text; the default is only for a missing key,
    // as the next check shows.
    EXPECT_EQ(ini.ReadString(QStringLiteral("Player"), QStringLiteral("Empty"), QStringLiteral("d")),
              QString());
    EXPECT_EQ(ini.ReadString(QStringLiteral("Player"), QStringLiteral("Missing"), QStringLiteral("d")),
              QStringLiteral("d"));
    // For a number the same empty value does fall back to the default, since empty text is not an
    // integer.
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Player"), QStringLiteral("Empty"), 4), 4);
    // "true" is not an integer, so ReadBool hands back whichever default it is given; asking with
    // both defaults proves it. The 2 of EnableBackground counts as true because it is not zero.
    EXPECT_FALSE(ini.ReadBool(QStringLiteral("Player"), QStringLiteral("PlayVideos"), false));
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("Player"), QStringLiteral("PlayVideos"), true));
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("Player"), QStringLiteral("EnableBackground"), false));
    // A key of another section is not found in this one.
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("Player"), QStringLiteral("ProxyPort")));
}

TEST(TIniFile, WritesReachTheFileAndKeepEverythingElse)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("s.ini"));
    writeFile(
        name,
        "; keep me\r\n[Other]\r\nKey=\xE9 raw\r\n\r\n[Player]\r\nleft=5\r\nID=abc\r\n\r\n[Tail]\r\nX=1\r\n");
    TIniFile ini(name);
    ini.WriteInteger(QStringLiteral("PLAYER"), QStringLiteral("Left"), -3);
    // A second object reads the file while the first is still alive, so the write must be complete
    // when the call returns.
    EXPECT_EQ(TIniFile(name).ReadInteger(QStringLiteral("Player"), QStringLiteral("Left"), 0),
              -3); // on disk already
    ini.WriteInteger(QStringLiteral("Player"), QStringLiteral("Width"), 800);
    ini.WriteInt64(QStringLiteral("Debug"), QStringLiteral("MaxLogFileSize"), 5000000000LL);
    ini.WriteBool(QStringLiteral("Debug"), QStringLiteral("DoLog"), true);
    // The section keeps its spelling "[Player]", but the replaced line takes the key as the caller
    // spelled it, "Left". Width goes after the last key of its section, before the blank line, and
    // the new section goes to the end. The lone byte E9 is not valid UTF-8, so it survives only if
    // untouched lines are kept as bytes.
    EXPECT_EQ(
        readAll(name),
        QByteArray(
            "; keep me\r\n[Other]\r\nKey=\xE9 raw\r\n\r\n[Player]\r\nLeft=-3\r\nID=abc\r\nWidth=800\r\n\r\n"
            "[Tail]\r\nX=1\r\n\r\n[Debug]\r\nMaxLogFileSize=5000000000\r\nDoLog=1\r\n"));
}

TEST(TIniFile, ByteOrderMarkHidesNoSectionAndIsKept)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("s.ini"));
    writeFile(name, "\xEF\xBB\xBF[Settings]\r\nPlayerID=abc\r\n");
    TIniFile ini(name);
    // With the three mark bytes left in front, the first line would not begin with "[" and the
    // section would not be found.
    EXPECT_EQ(ini.ReadString(QStringLiteral("Settings"), QStringLiteral("PlayerID"), QString()),
              QStringLiteral("abc"));
    ini.WriteString(QStringLiteral("Settings"), QStringLiteral("PlayerID"), QStringLiteral("def"));
    EXPECT_EQ(readAll(name), QByteArray("\xEF\xBB\xBF[Settings]\r\nPlayerID=def\r\n"));
}

TEST(TIniFile, LineBreakInAValueCannotAddKeys)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("s.ini"));
    TIniFile ini(name);
    // Each CR and each LF becomes one blank, so "\r\n" turns into two and "\n" into one. Written
    // as it is, the text would open a [Debug] section at the next reading.
    ini.WriteString(QStringLiteral("Player"), QStringLiteral("ID"),
                    QStringLiteral("abc\r\n[Debug]\nDoFileLog=1"));
    const TIniFile again(name);
    EXPECT_FALSE(again.SectionExists(QStringLiteral("Debug")));
    EXPECT_EQ(again.ReadString(QStringLiteral("Player"), QStringLiteral("ID"), QString()),
              QStringLiteral("abc  [Debug] DoFileLog=1"));
}

TEST(TIniFile, FailingWriteThrowsAndLeavesTheFile)
{
    QTemporaryDir dir;
    // The folder cannot exist: its parent is a file.
    writeFile(dir.filePath(QStringLiteral("plain")), "x");
    // Making the object does not throw for an impossible path; the error comes with the first
    // write.
    TIniFile noFolder(dir.filePath(QStringLiteral("plain/s.ini")));
    EXPECT_THROW(noFolder.WriteInteger(QStringLiteral("A"), QStringLiteral("B"), 1), EOrvError);

    // A name that is a folder cannot be read, so it is never overwritten either.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.ini")));
    TIniFile folder(dir.filePath(QStringLiteral("folder.ini")));
    // Reading from something unreadable gives the default without an exception, unlike the write
    // that follows.
    EXPECT_EQ(folder.ReadInteger(QStringLiteral("A"), QStringLiteral("B"), 9), 9);
    EXPECT_THROW(folder.WriteInteger(QStringLiteral("A"), QStringLiteral("B"), 1), EOrvError);
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("folder.ini"))).isDir());
}

} // namespace
