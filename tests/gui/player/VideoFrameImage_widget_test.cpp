// The video view's own conversion of decoded frames: colours come out as the stream's colour space
// and range say, in every 4:2:0 layout decoders hand out, at the size the picture is shown at.
#include "player/VideoFrameImage.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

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

// A frame of `size` whose samples `at` gives by pixel (chroma taken at each 2x2 block's top left).
QVideoFrame MakeFrame(Format::PixelFormat pixels, QSize size, const std::function<TSample(int, int)> &at,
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
            frame.bits(0)[y * frame.bytesPerLine(0) + x] = uchar(at(x, y).Y);
    for (int y = 0; y < size.height() / 2; ++y) {
        for (int x = 0; x < size.width() / 2; ++x) {
            const TSample s = at(2 * x, 2 * y);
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

// A frame of `size` whose left half is `left` and right half `right`.
QVideoFrame MakeFrame(Format::PixelFormat pixels, QSize size, TSample left, TSample right,
                      Format::ColorSpace space, Format::ColorRange range)
{
    return MakeFrame(
        pixels, size, [&](int x, int) { return x < size.width() / 2 ? left : right; }, space, range);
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

namespace {

// Where each corner of the stored frame appears on screen: the colours of the shown picture's top
// left, top right, bottom right and bottom left corners, by the stored quadrant they come from.
struct TTurn {
    QVideoFrame::RotationAngle Rotation;
    bool Mirrored;
    std::array<int, 4> Corners; // indexes into the stored quadrants: 0 TL, 1 TR, 2 BR, 3 BL
};

} // namespace

TEST(VideoFrameImage, TurnsAndMirrorsAsTheFrameIsTagged)
{
    // Turned clockwise by the angle, mirrored about the vertical axis first, as a phone's clip and
    // every other player show it.
    const TTurn turns[] = {
        {QVideoFrame::Rotation0, false, {0, 1, 2, 3}},   {QVideoFrame::Rotation90, false, {3, 0, 1, 2}},
        {QVideoFrame::Rotation180, false, {2, 3, 0, 1}}, {QVideoFrame::Rotation270, false, {1, 2, 3, 0}},
        {QVideoFrame::Rotation0, true, {1, 0, 3, 2}},    {QVideoFrame::Rotation90, true, {2, 1, 0, 3}},
        {QVideoFrame::Rotation180, true, {3, 2, 1, 0}},  {QVideoFrame::Rotation270, true, {0, 3, 2, 1}},
    };
    const QColor quadrant[] = {Qt::red, Qt::green, Qt::white, Qt::blue}; // TL, TR, BR, BL
    const auto space = Format::ColorSpace_BT709;
    const auto range = Format::ColorRange_Video;
    const QSize stored(32, 16);
    for (const Format::PixelFormat pixels : {Format::Format_YUV420P, Format::Format_NV12}) {
        for (const TTurn &turn : turns) {
            QVideoFrame frame = MakeFrame(
                pixels, stored,
                [&](int x, int y) {
                    const bool right = x >= stored.width() / 2, bottom = y >= stored.height() / 2;
                    return Encode(quadrant[bottom ? (right ? 2 : 3) : (right ? 1 : 0)], space, range);
                },
                space, range);
            ASSERT_TRUE(frame.isValid());
            frame.setRotationAngle(turn.Rotation);
            frame.setMirrored(turn.Mirrored);
            const bool quarter =
                turn.Rotation == QVideoFrame::Rotation90 || turn.Rotation == QVideoFrame::Rotation270;
            const QSize shown = VideoFrameImage::DisplaySize(frame);
            EXPECT_EQ(shown, quarter ? QSize(16, 32) : QSize(32, 16));
            // Shown at three quarters, so the turn and the scaling meet in one pass.
            QImage image(shown * 3 / 4, QImage::Format_RGB32);
            ASSERT_TRUE(VideoFrameImage::Draw(frame, image));
            const int right = image.width() - 1, bottom = image.height() - 1;
            const QPoint corners[] = {{0, 0}, {right, 0}, {right, bottom}, {0, bottom}};
            for (int i = 0; i < 4; ++i) {
                const QColor expected = quadrant[turn.Corners[size_t(i)]];
                EXPECT_TRUE(Near(image.pixel(corners[i]), expected))
                    << "rotation " << int(turn.Rotation) << (turn.Mirrored ? " mirrored" : "") << " format "
                    << int(pixels) << " corner " << i << ": "
                    << qPrintable(QColor(image.pixel(corners[i])).name()) << " instead of "
                    << qPrintable(expected.name());
            }
        }
    }
}
