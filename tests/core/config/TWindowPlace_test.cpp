/*
 * Checks how a window's place is read from and written to the section named after it. Read starts
 * from the caller's current rectangle and replaces each part that the section gives as an integer.
 * Write changes a held file in memory, and Save puts it on disk, so a fresh TIniFile shows the
 * disk while the held one shows the pending values.
 */
#include "config/TWindowPlace.h"

#include "config/TIniFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class WindowPlace : public ::testing::Test {
protected:
    void WriteSettings(const QByteArray &content)
    {
        QFile file(FFileName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    QTemporaryDir FDir;
    // Built from FDir, so it must stay declared after it.
    QString FFileName = FDir.filePath(QStringLiteral("playerconfig.ini"));
    const QRect FCurrent{5, 6, 700, 500};
};

TEST_F(WindowPlace, WithoutFileOrSectionTheCurrentPlaceStays)
{
    EXPECT_EQ(TWindowPlace::Read(TIniFile(FFileName), QStringLiteral("FormX"), FCurrent), FCurrent);
    WriteSettings("[Other]\nLeft=1\nTop=2\nWidth=3\nHeight=4\n");
    EXPECT_EQ(TWindowPlace::Read(TIniFile(FFileName), QStringLiteral("FormX"), FCurrent), FCurrent);
}

TEST_F(WindowPlace, EachKeyDefaultsToItsCurrentValue)
{
    // Section names are compared without case; a key that is not an integer keeps its value too.
    WriteSettings("[formx]\nTop=40\nWidth=wide\nHeight=0x100\n");
    // Left is missing and stays 5, "wide" leaves the width at 700, and 0x100 is read as 256.
    EXPECT_EQ(TWindowPlace::Read(TIniFile(FFileName), QStringLiteral("FormX"), FCurrent),
              QRect(5, 40, 700, 256));
}

TEST_F(WindowPlace, WriteSetsAllFourKeysAndKeepsTheRest)
{
    WriteSettings("[FormX]\nLeft=1\nOwn=kept\n[Server]\nID=abc\n");
    TIniFile held = TIniFile::Held(FFileName, FFileName);
    TWindowPlace::Write(held, QStringLiteral("FormX"), QRect(-10, 20, 640, 480));
    EXPECT_EQ(TWindowPlace::Read(held, QStringLiteral("FormX"), FCurrent), QRect(-10, 20, 640, 480));
    // The section on disk still holds only Left=1; the other three parts come from FCurrent.
    EXPECT_EQ(TWindowPlace::Read(TIniFile(FFileName), QStringLiteral("FormX"), FCurrent),
              QRect(1, 6, 700, 500))
        << "the held file is written when the settings go, not before";
    held.Save();
    const TIniFile ini(FFileName);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("FormX"), QStringLiteral("Left"), 0), -10);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("FormX"), QStringLiteral("Top"), 0), 20);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("FormX"), QStringLiteral("Width"), 0), 640);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("FormX"), QStringLiteral("Height"), 0), 480);
    EXPECT_EQ(ini.ReadString(QStringLiteral("FormX"), QStringLiteral("Own"), QString()),
              QStringLiteral("kept"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Server"), QStringLiteral("ID"), QString()),
              QStringLiteral("abc"));
}

} // namespace
