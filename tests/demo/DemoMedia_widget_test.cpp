// The demo's generated media: pictures a screen grab can tell apart by colour, and a clip that the
// GStreamer tools make once and reuse.
#include "DemoMedia.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sstream>

namespace {

TEST(DemoMedia, PictureIsMostlyItsColourWithTextOnIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = QDir(dir.path()).filePath(QStringLiteral("red.png"));
    DemoMedia::WritePicture(path, QColor(211, 47, 47), QStringLiteral("PICTURE 1"), QStringLiteral("red"));
    QImage image(path);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(1920, 1080));
    int same = 0;
    int other = 0;
    // Every eighth pixel in both directions gives 240 x 135 = 32400 samples, so more than 29160 of
    // them must have exactly the background colour. The exact comparison relies on PNG being
    // lossless.
    for (int y = 0; y < image.height(); y += 8)
        for (int x = 0; x < image.width(); x += 8)
            (image.pixelColor(x, y) == QColor(211, 47, 47) ? same : other)++;
    EXPECT_GT(same, 9 * (same + other) / 10);
    EXPECT_GT(other, 0); // the title was drawn
}

TEST(DemoMedia, PictureIntoAMissingFolderFails)
{
    // The target folder must not exist on the machine running the test. Failure is expected as an
    // exception, since the call gives nothing back to check.
    EXPECT_THROW(DemoMedia::WritePicture(QStringLiteral("/nonexistent-folder/x.png"), Qt::red,
                                         QStringLiteral("T"), QStringLiteral("S")),
                 std::runtime_error);
}

TEST(DemoMedia, VideoIsMadeOnceAndReused)
{
    // Making the clip needs this tool, so a machine without it reports a skipped test, not a
    // failed one.
    if (QStandardPaths::findExecutable(QStringLiteral("gst-launch-1.0")).isEmpty())
        GTEST_SKIP() << "gst-launch-1.0 not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::ostringstream log;
    const auto clip = DemoMedia::EnsureVideo(dir.path(), log);
    ASSERT_TRUE(clip) << log.str();
    const QFileInfo made(QDir(dir.path()).filePath(*clip));
    EXPECT_GT(made.size(), 10000);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{*clip}); // no ".part" left behind
    const QDateTime first = made.lastModified();
    EXPECT_EQ(DemoMedia::EnsureVideo(dir.path(), log), clip);
    // QFileInfo caches what it has read, so a new object is built to ask the disk again. Reusing
    // "made" could compare the old time with itself and hide a rewritten clip.
    EXPECT_EQ(QFileInfo(made.filePath()).lastModified(), first);
}

} // namespace
