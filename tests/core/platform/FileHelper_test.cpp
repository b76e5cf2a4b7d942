#include "platform/FileHelper.h"

#include "platform/EOrvError.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <climits>

#include <map>

namespace {

// Files are named by suffix: "" is N itself, "3" is N.3. Each holds its original suffix as text,
// so after a rotation the content tells where a file came from.
class FileHelperRotation : public ::testing::Test {
protected:
    QString Name(const QString &suffix) const
    {
        return FDir.filePath(QStringLiteral("orvdebug.log")) + (suffix.isEmpty() ? QString() : u'.' + suffix);
    }
    void Create(const QStringList &suffixes) const
    {
        for (const QString &s : suffixes) {
            QFile f(Name(s));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(s.isEmpty() ? "N" : s.toLatin1());
        }
    }
    // suffix -> original content, for every file present.
    std::map<QString, QString> Present() const
    {
        std::map<QString, QString> result;
        for (const QString &entry : QDir(FDir.path()).entryList(QDir::Files)) {
            QFile f(FDir.filePath(entry));
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            const QString suffix = entry == QLatin1String("orvdebug.log")
                                       ? QString()
                                       : entry.mid(QStringLiteral("orvdebug.log.").size());
            result[suffix] = QString::fromLatin1(f.readAll());
        }
        return result;
    }
    QTemporaryDir FDir;
};

struct TRotationCase {
    int Count;
    QStringList Before;
    std::map<QString, QString> After;
};

TEST_F(FileHelperRotation, ShiftsCopiesAndDropsTheOldest)
{
    const TRotationCase cases[] = {
        {10,
         {"", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"},
         {{"1", "N"},
          {"2", "1"},
          {"3", "2"},
          {"4", "3"},
          {"5", "4"},
          {"6", "5"},
          {"7", "6"},
          {"8", "7"},
          {"9", "8"},
          {"10", "9"}}},
        {3, {"", "1", "3"}, {{"1", "N"}, {"2", "1"}}}, // a gap moves up with the copies above it
        {1, {"", "1"}, {{"1", "N"}}},
        {3, {"1", "2", "3"}, {{"2", "1"}, {"3", "2"}}}, // N missing: copies still shift
        {0, {"", "1"}, {{"1", "N"}}},                   // below 1: one copy is kept
        {-5, {"", "1", "2"}, {{"1", "N"}, {"2", "2"}}},
        {INT_MAX,
         {"", "2", "05", "x"},
         {{"1", "N"}, {"3", "2"}, {"05", "05"}, {"x", "x"}}}, // only real copies move
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Count);
        for (const QString &entry : QDir(FDir.path()).entryList(QDir::Files))
            QFile::remove(FDir.filePath(entry));
        Create(c.Before);
        FileHelper::RotateFiles(Name(QString()), c.Count);
        EXPECT_EQ(Present(), c.After);
    }
}

TEST_F(FileHelperRotation, FailingDeleteStopsTheRotationAndReachesTheCaller)
{
    Create({"", "1"});
    ASSERT_TRUE(QDir().mkpath(Name(QStringLiteral("2")) + QStringLiteral("/inside")));
    EXPECT_THROW(FileHelper::RotateFiles(Name(QString()), 2), EOrvError);
    EXPECT_EQ(Present(), (std::map<QString, QString>{{"", "N"}, {"1", "1"}}));
}

TEST(FileHelper, TextfileSize)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("f*.txt")); // taken literally, not as a pattern
    EXPECT_EQ(FileHelper::TextfileSize(name), 0);
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.flush();
    EXPECT_EQ(FileHelper::TextfileSize(name), 0);
    f.write("12345");
    f.flush();
    EXPECT_EQ(FileHelper::TextfileSize(name), 5);
    ASSERT_TRUE(f.resize(3'000'000'000LL)); // sparse: beyond 32 bits without using the disk
    EXPECT_EQ(FileHelper::TextfileSize(name), 3'000'000'000LL);
}

TEST(FileHelper, MakeRandomString)
{
    const QString id = FileHelper::MakeRandomString(16, QStringLiteral("0123456789abcdef"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{16}$")).match(id).hasMatch()) << qPrintable(id);
    EXPECT_NE(id, FileHelper::MakeRandomString(16, QStringLiteral("0123456789abcdef")));
    EXPECT_EQ(FileHelper::MakeRandomString(0, QStringLiteral("ab")), QString());
    EXPECT_EQ(FileHelper::MakeRandomString(-3, QStringLiteral("ab")), QString());
    EXPECT_EQ(FileHelper::MakeRandomString(5, QStringLiteral("z")), QStringLiteral("zzzzz"));
    EXPECT_THROW(FileHelper::MakeRandomString(1, QString()), EOrvError);

    // Every character of the set turns up, and only those: 4000 draws from 4 characters.
    const QString many = FileHelper::MakeRandomString(4000, QStringLiteral("wxyz"));
    for (const QChar c : QStringLiteral("wxyz"))
        EXPECT_GT(many.count(c), 800);
    EXPECT_EQ(many.count(u'w') + many.count(u'x') + many.count(u'y') + many.count(u'z'), 4000);
}

} // namespace
