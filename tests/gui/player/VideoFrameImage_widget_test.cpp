// The video view's own conversion of decoded frames: colours come out as the stream's colour space
// and range say, in every 4:2:0 layout decoders hand out, at the size the picture is shown at.
#include "player/VideoFrameImage.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <algorithm>
#include <cmath>

namespace {

using Format = QVideoFrameFormat;

struct TSample {
    int Y, Cb, Cr;
};

// Encodes an RGB colour the way an encoder does, from the standard's equations.
TSample Encode(QColor colour, Format::ColorSpace space, Format::ColorRange range)
{
    const double kr = space == Format::ColorSpace_BT601 ? 0.299 : 0.2126;
    const double kb = space == Format::ColorSpace_BT601 ? 0.114 : 0.0722;
    const double r = colour.redF(), g = colour.greenF(), b = colour.blueF();
    const double y = kr * r + (1 - kr - kb) * g + kb * b;
    const double cb = (b - y) / (2 * (1 - kb)), cr = (r - y) / (2 * (1 - kr));
    const bool full = range == Format::ColorRange_Full;
    const auto level = [](double v) { return std::clamp(static_cast<int>(std::lround(v)), 0, 255); };
    return {level(full ? 255 * y : 16 + 219 * y), level(128 + (full ? 255 : 224) * cb),
            level(128 + (full ? 255 : 224) * cr)};
}

// A frame of `size` whose left half is `left` and right half `right`.
QVideoFrame MakeFrame(Format::PixelFormat pixels, QSize size, TSample left, TSample right,
                      Format::ColorSpace space, Format::ColorRange range)
{
    Format format(size, pixels);
    format.setColorSpace(space);
    format.setColorRange(range);
    QVideoFrame frame(format);
    if (!frame.map(QVideoFrame::WriteOnly))
        return {};
    const bool planar = pixels == Format::Format_YUV420P || pixels == Format::Format_YV12;
    const bool uFirst = pixels == Format::Format_YUV420P || pixels == Format::Format_NV12;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            frame.bits(0)[y * frame.bytesPerLine(0) + x] = uchar(x < size.width() / 2 ? left.Y : right.Y);
    for (int y = 0; y < size.height() / 2; ++y) {
        for (int x = 0; x < size.width() / 2; ++x) {
            const TSample &s = x < size.width() / 4 ? left : right;
            const uchar first = uchar(uFirst ? s.Cb : s.Cr), second = uchar(uFirst ? s.Cr : s.Cb);
            if (planar) {
                frame.bits(1)[y * frame.bytesPerLine(1) + x] = first;
                frame.bits(2)[y * frame.bytesPerLine(2) + x] = second;
            } else {
                frame.bits(1)[y * frame.bytesPerLine(1) + 2 * x] = first;
                frame.bits(1)[y * frame.bytesPerLine(1) + 2 * x + 1] = second;
            }
        }
    }
    frame.unmap();
    return frame;
}

bool Near(QRgb pixel, QColor colour, int tolerance = 3)
{
    return std::abs(qRed(pixel) - colour.red()) <= tolerance &&
           std::abs(qGreen(pixel) - colour.green()) <= tolerance &&
           std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
}

struct TCase {
    const char *Name;
    Format::PixelFormat Pixels;
    Format::ColorSpace Space;
    Format::ColorRange Range;
};

class VideoFrameImageTest : public ::testing::TestWithParam<TCase> {};

} // namespace

TEST_P(VideoFrameImageTest, ColoursAndHalvesSurviveConversionAndScaling)
{
    const TCase &c = GetParam();
    const QList<QColor> colours{Qt::red, Qt::green, Qt::blue, Qt::white, Qt::black, QColor(200, 120, 40)};
    for (const QColor &left : colours) {
        const QColor right = left == Qt::blue ? Qt::yellow : Qt::blue;
        const QVideoFrame frame = MakeFrame(c.Pixels, QSize(64, 36), Encode(left, c.Space, c.Range),
                                            Encode(right, c.Space, c.Range), c.Space, c.Range);
        ASSERT_TRUE(frame.isValid());
        QImage image(48, 27, QImage::Format_RGB32); // shown smaller, as a 1080p clip in a 1600x900 window
        ASSERT_TRUE(VideoFrameImage::Draw(frame, image));
        for (const int y : {0, 13, 26}) {
            for (const int x : {0, 10, 20}) // the left half, short of the blended seam
                EXPECT_TRUE(Near(image.pixel(x, y), left))
                    << c.Name << ' ' << qPrintable(left.name()) << " at " << x << ',' << y << ": "
                    << qPrintable(QColor(image.pixel(x, y)).name());
            for (const int x : {27, 37, 47})
                EXPECT_TRUE(Near(image.pixel(x, y), right))
                    << c.Name << ' ' << qPrintable(right.name()) << " at " << x << ',' << y << ": "
                    << qPrintable(QColor(image.pixel(x, y)).name());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, VideoFrameImageTest,
    ::testing::Values(
        TCase{"YUV420P BT.709", Format::Format_YUV420P, Format::ColorSpace_BT709, Format::ColorRange_Video},
        TCase{"YV12 BT.709", Format::Format_YV12, Format::ColorSpace_BT709, Format::ColorRange_Video},
        TCase{"NV12 BT.709", Format::Format_NV12, Format::ColorSpace_BT709, Format::ColorRange_Video},
        TCase{"NV21 BT.709", Format::Format_NV21, Format::ColorSpace_BT709, Format::ColorRange_Video},
        TCase{"YUV420P BT.601", Format::Format_YUV420P, Format::ColorSpace_BT601, Format::ColorRange_Video},
        TCase{"NV12 BT.709 full range", Format::Format_NV12, Format::ColorSpace_BT709,
              Format::ColorRange_Full}),
    [](const ::testing::TestParamInfo<TCase> &info) {
        QString name = QString::fromLatin1(info.param.Name);
        name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QString());
        return name.toStdString();
    });

TEST(VideoFrameImage, LeavesOtherFormatsToTheGeneralPath)
{
    QVideoFrame frame(Format(QSize(16, 16), Format::Format_XRGB8888));
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::green);
    EXPECT_FALSE(VideoFrameImage::Draw(frame, image));
    EXPECT_EQ(image.pixel(4, 4), QColor(Qt::green).rgb());
}
