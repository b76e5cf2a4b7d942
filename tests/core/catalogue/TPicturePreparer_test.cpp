// Pictures made by ImageMagick, prepared on the worker and taken on this thread.
#include "catalogue/TPicturePreparer.h"

#include "support/LiveLogCapture.h"
#include "support/ToolRun.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Whether the picture of the file as it is now, fitted to 200 x 200, is kept.
bool kept(const TPicturePreparer &preparer, const QString &path)
{
    return preparer.Cache().Contains({path, {200, 200}, TPictureCache::TFileStamp::Of(path)});
}

class TPicturePreparerTest : public ::testing::Test {
protected:
    // A picture of `size` in one colour, written by ImageMagick.
    QString make(const QString &name, const QString &size, const QString &colour)
    {
        EXPECT_TRUE(RunTool(QStringLiteral("convert"),
                            {QStringLiteral("-size"), size, QStringLiteral("xc:") + colour, name},
                            dir.path()))
            << qPrintable(name);
        return dir.filePath(name);
    }
    qsizetype errors() const
    {
        return std::count_if(live.Lines.begin(), live.Lines.end(), [](const QString &l) {
            return l.startsWith(QLatin1String("Error preparing picture"));
        });
    }

    QTemporaryDir dir;
    LiveLogCapture live;
};

TEST_F(TPicturePreparerTest, PreparedPictureIsTakenReadyWithoutReadingTheFileAgain)
{
    const QString path = make(QStringLiteral("red.png"), QStringLiteral("400x300"), QStringLiteral("red"));
    TPicturePreparer preparer(qint64(64) << 20);
    QSignalSpy prepared(&preparer, &TPicturePreparer::Prepared);
    preparer.Prepare(path, {200, 200});
    ASSERT_TRUE(prepared.wait(30000));
    EXPECT_EQ(prepared.at(0), (QVariantList{path, true}));

    // Were it decoded again, this would fail: the bytes are spoilt in place (a download would
    // bring a new file instead).
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.write(QByteArray(int(file.size()), 'x'));
    file.close();
    const QImage taken = preparer.Take(path, {200, 200});
    ASSERT_EQ(taken.size(), QSize(200, 150));
    EXPECT_EQ(taken.pixel(100, 75), qRgb(255, 0, 0));
    // In another area it is another picture, which the broken file cannot give.
    EXPECT_TRUE(preparer.Take(path, {100, 100}).isNull());
    EXPECT_EQ(errors(), 1);
}

TEST_F(TPicturePreparerTest, FileReplacedByANewVersionIsDecodedAgain)
{
    const QString path = make(QStringLiteral("p.png"), QStringLiteral("400x300"), QStringLiteral("red"));
    TPicturePreparer preparer(qint64(64) << 20);
    ASSERT_EQ(preparer.Take(path, {200, 200}).pixel(100, 75), qRgb(255, 0, 0));
    // A download puts the new version in place under the same name.
    const QString blue = make(QStringLiteral("blue.png"), QStringLiteral("400x300"), QStringLiteral("blue"));
    ASSERT_TRUE(QFile::remove(path) && QFile::rename(blue, path));
    preparer.Prepare(path, {200, 200});
    EXPECT_EQ(preparer.Take(path, {200, 200}).pixel(100, 75), qRgb(0, 0, 255));
    EXPECT_EQ(preparer.Cache().Count(), 1) << "the old version's picture is gone";
}

TEST_F(TPicturePreparerTest, TakeWaitsForThePreparationUnderWayAndShutdownWaitsForTheWorker)
{
    const QString big = make(QStringLiteral("big.jpg"), QStringLiteral("3840x2160"), QStringLiteral("blue"));
    auto preparer = std::make_unique<TPicturePreparer>(qint64(64) << 20);
    preparer->Prepare(big, {1920, 1080});
    const QImage taken = preparer->Take(big, {1920, 1080});
    EXPECT_EQ(taken.size(), QSize(1920, 1080));
    EXPECT_EQ(preparer->Cache().Count(), 1);

    // Destroyed while the worker decodes: it waits, and nothing is delivered afterwards.
    preparer->Prepare(make(QStringLiteral("big2.jpg"), QStringLiteral("3840x2160"), QStringLiteral("green")),
                      {1920, 1080});
    preparer.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(errors(), 0);
}

TEST_F(TPicturePreparerTest, FailedPreparationIsLoggedAndNotRepeated)
{
    const QString bad = dir.filePath(QStringLiteral("bad.jpg"));
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("garbage");
    file.close();
    const QString good = make(QStringLiteral("good.png"), QStringLiteral("10x10"), QStringLiteral("white"));

    TPicturePreparer preparer(qint64(64) << 20);
    QSignalSpy prepared(&preparer, &TPicturePreparer::Prepared);
    preparer.Prepare(bad, {10, 10});
    ASSERT_TRUE(prepared.wait(30000));
    // Asked again (every tick asks), then for another picture: one worker, in order, so a second try
    // of the bad one would be reported before the good one.
    preparer.Prepare(bad, {10, 10});
    preparer.Prepare(good, {10, 10});
    ASSERT_TRUE(prepared.wait(30000));
    EXPECT_EQ(prepared, (QList<QVariantList>{{bad, false}, {good, true}}));
    EXPECT_EQ(errors(), 1);
    ASSERT_EQ(live.Lines.filter(QStringLiteral("Error preparing picture")).size(), 1);
    EXPECT_TRUE(live.Lines.filter(QStringLiteral("Error preparing picture")).first().contains(bad));
    // Taking it is one more real try, reported again.
    EXPECT_TRUE(preparer.Take(bad, {10, 10}).isNull());
    EXPECT_EQ(errors(), 2);
}

TEST_F(TPicturePreparerTest, ManyPicturesPassWithinTheBudgetKeepingCurrentAndNext)
{
    // 200 x 200 RGB32 = 160,000 bytes: room for three.
    TPicturePreparer preparer(3 * 160000);
    QStringList paths;
    for (int i = 0; i < 8; ++i)
        paths << make(QStringLiteral("p%1.png").arg(i), QStringLiteral("200x200"),
                      QStringLiteral("rgb(%1,0,0)").arg(i * 30));
    QSignalSpy prepared(&preparer, &TPicturePreparer::Prepared);
    for (int i = 0; i < paths.size(); ++i) {
        const QImage shown = preparer.Take(paths[i], {200, 200});
        ASSERT_FALSE(shown.isNull());
        EXPECT_EQ(qRed(shown.pixel(100, 100)), i * 30);
        const QString &next = paths[(i + 1) % paths.size()];
        preparer.Prepare(next, {200, 200});
        if (!kept(preparer, next)) {
            ASSERT_TRUE(prepared.wait(30000));
        }
        EXPECT_LE(preparer.Cache().Used(), preparer.Cache().Budget());
        EXPECT_TRUE(kept(preparer, paths[i]));
        EXPECT_TRUE(kept(preparer, next));
    }
    EXPECT_EQ(preparer.Cache().Count(), 3);
}

} // namespace
