#include "catalogue/TPictureBuffers.h"

#include <gtest/gtest.h>

TEST(TPictureBuffers, ABufferComesBackWhenItsLastImageIsGoneAndServesTheNextOfItsSize)
{
    auto buffers = TPictureBuffers::Make();
    QImage first = buffers->Image({64, 32});
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.format(), QImage::Format_RGB32);
    first.fill(Qt::red);
    const uchar *memory = first.constBits();
    const QImage copy = first; // shown on screen while the cache lets go of it
    first = QImage();
    EXPECT_EQ(buffers->Spare(), 0) << "still drawn from";
    const QImage other = buffers->Image({64, 32});
    EXPECT_NE(other.constBits(), memory);
    EXPECT_EQ(copy.pixel(10, 10), qRgb(255, 0, 0)) << "a buffer in use is never handed out";
}

TEST(TPictureBuffers, SparesAreKeptBySizeAndTheOldestGoesWhenTooManyComeBack)
{
    auto buffers = TPictureBuffers::Make();
    std::vector<QImage> images;
    for (const QSize size : {QSize(10, 10), QSize(20, 10), QSize(30, 10)})
        images.push_back(buffers->Image(size));
    const uchar *wide = images[2].constBits();
    images.clear();
    EXPECT_EQ(buffers->Made(), 3);
    EXPECT_EQ(buffers->Spare(), TPictureBuffers::MaxSpare);
    EXPECT_EQ(buffers->Image({30, 10}).constBits(), wide) << "the same size is served from a spare";
    const QImage dropped = buffers->Image({10, 10}); // the oldest, given back to the system
    EXPECT_EQ(buffers->Made(), 4);
    const QImage transposed = buffers->Image({10, 20}); // same bytes as 20 x 10, another shape: fine
    EXPECT_EQ(transposed.size(), QSize(10, 20));
    EXPECT_EQ(buffers->Made(), 4);
    EXPECT_TRUE(buffers->Image({}).isNull());
}

TEST(TPictureBuffers, AnImageOutlivesWhoMadeItsBuffers)
{
    auto buffers = TPictureBuffers::Make();
    QImage kept = buffers->Image({8, 8});
    kept.fill(Qt::blue);
    buffers.reset();
    EXPECT_EQ(kept.pixel(7, 7), qRgb(0, 0, 255));
    kept = QImage(); // the last holder: buffers and spares go with it (no leak under the sanitizer)
}
