// The whole client through faults of its own machine, one after another on one display: its media
// folder deleted while it plays, a SIGKILL while a download and an upload are both half done and
// a restart, and a settings folder that is read-only when the program ends. Throughout it keeps
// showing what it has, never shows a torn file, loses no event record and writes nothing outside
// its folders.
//
// Covered elsewhere: a restart with the server gone for good (KeepPlaying_test); a download cut
// half-way by the server (FaultRecovery_test); SIGTERM saving every setting (ProgramFrame_test).
#include "FaultDisplay.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <chrono>
#include <thread>

namespace {

using EndToEnd::Amber;
using EndToEnd::Minute;
using EndToEnd::PictureItem;
using EndToEnd::Playlist;
using EndToEnd::Png;
using EndToEnd::Teal;
using EndToEnd::TFaultDisplay;
using EndToEnd::Violet;
using EndToEnd::WaitUntil;

QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Whether `display` shows nothing but `colours` at every look over `ms` milliseconds.
::testing::AssertionResult ShowsOnlyOver(const TFaultDisplay &display, const QList<QColor> &colours, int ms)
{
    for (int waited = 0; waited < ms; waited += 250) {
        if (!display.ShowsOnly(colours))
            return ::testing::AssertionFailure() << "after " << waited << " ms the place shows "
                                                 << display.PointColours().join(u' ').toStdString();
        QTest::qWait(250);
    }
    return ::testing::AssertionSuccess();
}

TEST(DiskAndCrashFaults, MediaFolderGoneKilledMidTransferReadOnlySettings)
{
    // The violet picture's second half waits for the test's word.
    const QByteArray violet = Png(Violet, {640, 360});
    std::atomic<bool> holdViolet{true};
    TFaultDisplay display(QRect(1240, 40, 640, 360));
    display.HoldToFilePermissions();
    display.Route("/media/violet.png", [&](const httplib::Request &, httplib::Response &res) {
        res.set_content_provider(
            violet.size(), "image/png", [&](size_t offset, size_t, httplib::DataSink &sink) {
                const qsizetype half = violet.size() / 2;
                if (offset == 0)
                    return sink.write(violet.constData(), half);
                while (holdViolet && !display.Closing())
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                return sink.write(violet.constData() + offset, violet.size() - qsizetype(offset));
            });
    });
    display.Serve();
    display.SetMedia("teal.png", Png(Teal));
    display.SetMedia("amber.png", Png(Amber));
    const std::string two = Playlist({PictureItem("teal", 1, display.Url("/media/teal.png")),
                                      PictureItem("amber", 2, display.Url("/media/amber.png"))});
    display.SetPlaylist(two);
    ASSERT_TRUE(display.Start());
    ASSERT_TRUE(WaitUntil([&] { return display.Shows(Teal); }, 2 * Minute));
    ASSERT_TRUE(WaitUntil([&] { return display.Shows(Amber); }, Minute));
    ASSERT_TRUE(WaitUntil([&] { return !display.Received().isEmpty(); }, Minute));

    // The media folder goes. The picture on screen stays until the next poll brings the files
    // back, and then both play again.
    ASSERT_TRUE(QDir(display.MediaFolder()).removeRecursively());
    EXPECT_TRUE(ShowsOnlyOver(display, {Teal, Amber}, 3000));
    EXPECT_TRUE(WaitUntil(
        [&] { return ReadFile(display.MediaFile(QStringLiteral("amber.png"))) == Png(Amber); }, Minute));
    EXPECT_TRUE(WaitUntil([&] { return display.Shows(Teal); }, Minute));
    EXPECT_TRUE(WaitUntil([&] { return display.Shows(Amber); }, Minute));

    // SIGKILL while the violet picture is half on disk and an upload waits for its answer.
    display.HoldUploads();
    display.SetPlaylist(Playlist({PictureItem("teal", 1, display.Url("/media/teal.png")),
                                  PictureItem("amber", 2, display.Url("/media/amber.png")),
                                  PictureItem("violet", 3, display.Url("/media/violet.png"))}));
    const QString part = display.MediaFile(QStringLiteral("violet.png.dl"));
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo(part).size() == violet.size() / 2; }, Minute));
    ASSERT_TRUE(WaitUntil([&] { return !display.Held().isEmpty(); }, Minute));
    display.Kill();
    display.Release();
    const QStringList heldRecords = display.Held().first().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    EXPECT_FALSE(QFile::exists(display.MediaFile(QStringLiteral("violet.png"))));

    // Restarted with the second half still held: the other two play, the torn picture never.
    ASSERT_TRUE(display.Start());
    ASSERT_TRUE(WaitUntil([&] { return display.Shows(Teal) || display.Shows(Amber); }, Minute));
    EXPECT_TRUE(ShowsOnlyOver(display, {Teal, Amber}, 10000)) << "something else was shown";
    EXPECT_FALSE(QFile::exists(display.MediaFile(QStringLiteral("violet.png"))));
    // The killed upload's records come again.
    EXPECT_TRUE(WaitUntil(
        [&] {
            const QStringList received = display.Received();
            return std::all_of(heldRecords.begin(), heldRecords.end(),
                               [&](const QString &record) { return received.contains(record); });
        },
        Minute))
        << "records of the killed upload were lost";
    // Once the rest comes, the whole picture is shown.
    holdViolet = false;
    EXPECT_TRUE(WaitUntil([&] { return display.Shows(Violet); }, Minute));
    EXPECT_EQ(ReadFile(display.MediaFile(QStringLiteral("violet.png"))), violet);

    // The settings folder turns read-only before the end: nothing is saved, and it says so.
    const QString folder = display.Root.filePath(QStringLiteral("player"));
    const QString settings = display.Root.filePath(QStringLiteral("player/playerconfig.ini"));
    const QByteArray before = ReadFile(settings);
    const QFileDevice::Permissions writable = QFile::permissions(folder);
    ASSERT_TRUE(
        QFile::setPermissions(folder, writable & ~(QFileDevice::WriteOwner | QFileDevice::WriteGroup |
                                                   QFileDevice::WriteOther | QFileDevice::WriteUser)));
    EndToEnd::Stop(display.Player);
    EXPECT_EQ(display.Player.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(display.Player.exitCode(), 0);
    EXPECT_TRUE(
        display.LogOfThisRun().contains("Error in DataModuleDestroy Cannot write " + settings.toUtf8()))
        << display.LogOfThisRun().toStdString();
    EXPECT_EQ(ReadFile(settings), before);
    QFile::setPermissions(folder, writable);

    EXPECT_EQ(display.Lost(), QStringList());
    EXPECT_EQ(display.Stray(), QStringList());
}

} // namespace
