// The video view's own conversion of decoded frames: colours come out as the stream's colour space
// and range say, in every layout decoders and the media backend hand out (8, 10 and 16 bits; 4:2:0,
// 4:2:2, 4:4:4, grey, RGB), at the size the picture is shown at.
#include "player/VideoFrameImage.h"

#include "diagnostics/TLogging.h"
#include "player/TVideoView.h"

#include <gtest/gtest.h>

#include <QFrame>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTransform>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

namespace {

using Format = QVideoFrameFormat;

// Levels on the 8-bit scale, not rounded: each format stores them at its own depth.
struct TSample {
    double Y, Cb, Cr;
};

// Encodes an RGB colour the way an encoder does, from the standard's equations.
TSample Encode(QColor colour, Format::ColorSpace space, Format::ColorRange range)
{
    const double kr = space == Format::ColorSpace_BT601    ? 0.299
                      : space == Format::ColorSpace_BT2020 ? 0.2627
                                                           : 0.2126;
    const double kb = space == Format::ColorSpace_BT601    ? 0.114
                      : space == Format::ColorSpace_BT2020 ? 0.0593
                                                           : 0.0722;
    const double r = colour.redF(), g = colour.greenF(), b = colour.blueF();
    const double y = kr * r + (1 - kr - kb) * g + kb * b;
    const double cb = (b - y) / (2 * (1 - kb)), cr = (r - y) / (2 * (1 - kr));
    const bool full = range == Format::ColorRange_Full;
    return {full ? 255 * y : 16 + 219 * y, 128 + (full ? 255 : 224) * cb, 128 + (full ? 255 : 224) * cr};
}

// How a format stores one sample: its bytes, the levels of its scale per 8-bit level, and how far
// the value is moved up within the sample (P010 keeps its 10 bits at the top of 16).
struct TDepth {
    int Bytes = 1;
    double Scale = 1;
    int Up = 0;
};

TDepth DepthOf(Format::PixelFormat pixels)
{
    switch (pixels) {
    case Format::Format_YUV420P10:
        return {2, 4, 0};
    case Format::Format_P010:
        return {2, 4, 6};
    case Format::Format_P016:
    case Format::Format_Y16:
        return {2, 256, 0};
    default:
        return {};
    }
}

void Store(uchar *at, const TDepth &depth, double level)
{
    const int top = (depth.Bytes == 2 ? 1 << (16 - depth.Up) : 256) - 1;
    const int value = std::clamp(static_cast<int>(std::lround(level * depth.Scale)), 0, top) << depth.Up;
    at[0] = uchar(value & 0xff);
    if (depth.Bytes == 2)
        at[1] = uchar(value >> 8);
}

// A frame of `size` whose samples `at` gives by pixel, written as each format lays them out (chroma
// taken at the top left of the pixels that share it). RGB formats take the colour `rgb` gives.
QVideoFrame MakeFrame(Format::PixelFormat pixels, QSize size, const std::function<TSample(int, int)> &at,
                      Format::ColorSpace space, Format::ColorRange range,
                      const std::function<QColor(int, int)> &rgb = {})
{
    // Qt 6.4 lays out the planes of frames it allocates in these formats as if they were 8-bit
    // 4:2:0, too small for the picture (decoded frames come with their own layout). Twice as wide,
    // with the picture in a viewport, leaves room.
    const bool roomy = pixels == Format::Format_YUV420P10 || pixels == Format::Format_YUV422P;
    Format format(roomy ? QSize(2 * size.width(), size.height()) : size, pixels);
    format.setViewport(QRect(QPoint(0, 0), size));
    format.setColorSpace(space);
    format.setColorRange(range);
    QVideoFrame frame(format);
    if (!frame.map(QVideoFrame::WriteOnly))
        return {};
    const TDepth depth = DepthOf(pixels);
    const int w = size.width(), h = size.height();
    const auto sample = [&](int plane, int y, int index) {
        return frame.bits(plane) + y * frame.bytesPerLine(plane) + index * depth.Bytes;
    };
    switch (pixels) {
    case Format::Format_BGRA8888:
    case Format::Format_BGRX8888:
    case Format::Format_RGBA8888:
    case Format::Format_RGBX8888: // named by their bytes in memory
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const QColor c = rgb(x, y);
                uchar *p = frame.bits(0) + y * frame.bytesPerLine(0) + 4 * x;
                const bool bgr = pixels == Format::Format_BGRA8888 || pixels == Format::Format_BGRX8888;
                p[0] = uchar(bgr ? c.blue() : c.red());
                p[1] = uchar(c.green());
                p[2] = uchar(bgr ? c.red() : c.blue());
                p[3] = 255;
            }
        }
        break;
    case Format::Format_YUYV:
    case Format::Format_UYVY:
    case Format::Format_AYUV: {
        // Byte offsets of Y (first pixel), U, V and Y (second pixel) in a group of four bytes.
        const bool ayuv = pixels == Format::Format_AYUV;
        const std::array<int, 4> at4 = pixels == Format::Format_YUYV ? std::array{0, 1, 3, 2}
                                       : ayuv                        ? std::array{1, 2, 3, -1}
                                                                     : std::array{1, 0, 2, 3};
        const int pixelsPerGroup = ayuv ? 1 : 2;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; x += pixelsPerGroup) {
                uchar *group = frame.bits(0) + y * frame.bytesPerLine(0) + x / pixelsPerGroup * 4;
                const TSample s = at(x, y);
                Store(group + at4[0], depth, s.Y);
                Store(group + at4[1], depth, s.Cb);
                Store(group + at4[2], depth, s.Cr);
                if (ayuv)
                    group[0] = 255;
                else
                    Store(group + at4[3], depth, at(x + 1, y).Y);
            }
        }
        break;
    }
    default: {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                Store(sample(0, y, x), depth, at(x, y).Y);
        if (pixels == Format::Format_Y8 || pixels == Format::Format_Y16)
            break;
        const bool alternating = pixels == Format::Format_NV12 || pixels == Format::Format_NV21 ||
                                 pixels == Format::Format_P010 || pixels == Format::Format_P016;
        const bool uFirst = pixels != Format::Format_YV12 && pixels != Format::Format_NV21;
        const int rows = pixels == Format::Format_YUV422P ? 1 : 2;
        for (int y = 0; y < h / rows; ++y) {
            for (int x = 0; x < w / 2; ++x) {
                const TSample s = at(2 * x, rows * y);
                const double first = uFirst ? s.Cb : s.Cr, second = uFirst ? s.Cr : s.Cb;
                if (alternating) {
                    Store(sample(1, y, 2 * x), depth, first);
                    Store(sample(1, y, 2 * x + 1), depth, second);
                } else {
                    Store(sample(1, y, x), depth, first);
                    Store(sample(2, y, x), depth, second);
                }
            }
        }
    }
    }
    frame.unmap();
    return frame;
}

// A frame of `size` whose left half is `left` and right half `right`.
QVideoFrame MakeFrame(Format::PixelFormat pixels, QSize size, QColor left, QColor right,
                      Format::ColorSpace space, Format::ColorRange range)
{
    const auto colour = [&](int x, int) { return x < size.width() / 2 ? left : right; };
    return MakeFrame(
        pixels, size, [&](int x, int y) { return Encode(colour(x, y), space, range); }, space, range, colour);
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
    const bool grey = c.Pixels == Format::Format_Y8 || c.Pixels == Format::Format_Y16;
    const QList<QColor> colours =
        grey ? QList<QColor>{Qt::white, Qt::black, QColor(128, 128, 128), QColor(40, 40, 40)}
             : QList<QColor>{Qt::red, Qt::green, Qt::blue, Qt::white, Qt::black, QColor(200, 120, 40)};
    for (const QColor &left : colours) {
        const QColor right =
            grey ? (left == Qt::white ? Qt::black : Qt::white) : (left == Qt::blue ? Qt::yellow : Qt::blue);
        const QVideoFrame frame = MakeFrame(c.Pixels, QSize(64, 36), left, right, c.Space, c.Range);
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
              Format::ColorRange_Full},
        TCase{"YUV420P10 BT.709", Format::Format_YUV420P10, Format::ColorSpace_BT709,
              Format::ColorRange_Video},
        TCase{"P010 BT.709", Format::Format_P010, Format::ColorSpace_BT709, Format::ColorRange_Video},
        TCase{"P010 BT.2020", Format::Format_P010, Format::ColorSpace_BT2020, Format::ColorRange_Video},
        TCase{"P016 BT.709 full range", Format::Format_P016, Format::ColorSpace_BT709,
              Format::ColorRange_Full},
        TCase{"YUV422P BT.601", Format::Format_YUV422P, Format::ColorSpace_BT601, Format::ColorRange_Video},
        TCase{"YUYV BT.709", Format::Format_YUYV, Format::ColorSpace_BT709, Format::ColorRange_Video},
        TCase{"UYVY BT.601", Format::Format_UYVY, Format::ColorSpace_BT601, Format::ColorRange_Video},
        TCase{"AYUV BT.709", Format::Format_AYUV, Format::ColorSpace_BT709, Format::ColorRange_Video},
        TCase{"Y8", Format::Format_Y8, Format::ColorSpace_BT709, Format::ColorRange_Video},
        TCase{"Y16 full range", Format::Format_Y16, Format::ColorSpace_BT709, Format::ColorRange_Full},
        TCase{"BGRA8888", Format::Format_BGRA8888, Format::ColorSpace_Undefined, Format::ColorRange_Unknown},
        TCase{"RGBX8888", Format::Format_RGBX8888, Format::ColorSpace_Undefined, Format::ColorRange_Unknown}),
    [](const ::testing::TestParamInfo<TCase> &info) {
        QString name = QString::fromLatin1(info.param.Name);
        name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QString());
        return name.toStdString();
    });

// A decoder's frame is one block holding every plane, at full size: both halves reach the bottom
// line. (A chroma line once counted the distance from the U to the V plane as part of itself and
// read on past the block's end; that faulted in the player, where the block ends a mapping, and
// under AddressSanitizer, not always here.)
TEST(VideoFrameImage, AFullSizeFrameIsReadWithinItsPlanes)
{
    for (const Format::PixelFormat pixels : {Format::Format_YUV420P, Format::Format_YUV422P,
                                             Format::Format_NV12, Format::Format_P010, Format::Format_YUYV}) {
        const QVideoFrame frame = MakeFrame(pixels, QSize(1920, 1080), Qt::red, Qt::blue,
                                            Format::ColorSpace_BT709, Format::ColorRange_Video);
        ASSERT_TRUE(frame.isValid()) << pixels;
        QImage image(1600, 900, QImage::Format_RGB32);
        ASSERT_TRUE(VideoFrameImage::Draw(frame, image)) << pixels;
        EXPECT_TRUE(Near(image.pixel(400, 899), Qt::red)) << pixels;
        EXPECT_TRUE(Near(image.pixel(1200, 899), Qt::blue)) << pixels;
    }
}

TEST(VideoFrameImage, RefusesFormatsItCannotRead)
{
    // Four-plane chroma layouts and compressed frames: not handed out by the media backend here.
    for (const Format::PixelFormat pixels : {Format::Format_IMC1, Format::Format_Jpeg}) {
        QVideoFrame frame(Format(QSize(16, 16), pixels));
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::green);
        EXPECT_FALSE(VideoFrameImage::Converts(pixels));
        EXPECT_FALSE(VideoFrameImage::Draw(frame, image));
        EXPECT_EQ(image.pixel(4, 4), QColor(Qt::green).rgb());
    }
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
    const auto colour = [&](int x, int y) {
        const bool right = x >= stored.width() / 2, bottom = y >= stored.height() / 2;
        return quadrant[bottom ? (right ? 2 : 3) : (right ? 1 : 0)];
    };
    for (const Format::PixelFormat pixels :
         {Format::Format_YUV420P, Format::Format_NV12, Format::Format_P010, Format::Format_YUYV,
          Format::Format_AYUV, Format::Format_BGRX8888}) {
        for (const TTurn &turn : turns) {
            QVideoFrame frame = MakeFrame(
                pixels, stored, [&](int x, int y) { return Encode(colour(x, y), space, range); }, space,
                range, colour);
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

TEST(VideoFrameImage, TheViewShowsAFrameItCannotDrawAsBlackAndSaysSoOnce)
{
    TVideoView view;
    view.resize(160, 90);
    const auto reports = [] { return TLogging::Messages().filter(QStringLiteral("Video frames in")).size(); };
    const qsizetype before = reports();
    // A picture first, so that black afterwards is the view's doing.
    view.videoSink(0)->setVideoFrame(MakeFrame(Format::Format_NV12, QSize(64, 36), Qt::white, Qt::white,
                                               Format::ColorSpace_BT709, Format::ColorRange_Video));
    EXPECT_TRUE(Near(view.grab().toImage().pixel(80, 45), Qt::white));
    for (int i = 0; i < 2; ++i) {
        QVideoFrame frame(Format(QSize(64, 36), Format::Format_IMC1));
        ASSERT_TRUE(frame.isValid());
        view.videoSink(0)->setVideoFrame(frame);
        const QImage shown = view.grab().toImage();
        EXPECT_EQ(shown.pixel(80, 45), QColor(Qt::black).rgb());
        EXPECT_EQ(shown.pixel(2, 2), QColor(Qt::black).rgb());
    }
    EXPECT_EQ(reports(), before + 1);
    EXPECT_TRUE(TLogging::Messages().last().contains(QStringLiteral("IMC1")))
        << qPrintable(TLogging::Messages().last());
}

TEST(VideoFrameImage, TurnedPictureIsTheUprightOneTurnedPixelForPixel)
{
    // Large enough for lines laid down in several blocks and one part block, in an odd size, with
    // detail in every pixel: a turned frame must be exactly the upright picture turned.
    const QSize stored(90, 70);
    const auto at = [](int x, int y) {
        return TSample{16.0 + (x * 7 + y * 13) % 220, 16.0 + (x * 3) % 224, 16.0 + (y * 5) % 224};
    };
    const auto space = Format::ColorSpace_BT709;
    const auto range = Format::ColorRange_Video;
    const QSize upright(75, 53);
    QVideoFrame plain = MakeFrame(Format::Format_YUV420P, stored, at, space, range);
    QImage reference(upright, QImage::Format_RGB32);
    ASSERT_TRUE(VideoFrameImage::Draw(plain, reference));
    for (const QVideoFrame::RotationAngle rotation :
         {QVideoFrame::Rotation90, QVideoFrame::Rotation180, QVideoFrame::Rotation270}) {
        for (const bool mirrored : {false, true}) {
            QVideoFrame frame = MakeFrame(Format::Format_YUV420P, stored, at, space, range);
            frame.setRotationAngle(rotation);
            frame.setMirrored(mirrored);
            const bool quarter = rotation != QVideoFrame::Rotation180;
            QImage image(quarter ? upright.transposed() : upright, QImage::Format_RGB32);
            ASSERT_TRUE(VideoFrameImage::Draw(frame, image));
            QTransform turn;
            turn.rotate(static_cast<qreal>(rotation));
            const QImage expected = reference.mirrored(mirrored, false).transformed(turn);
            EXPECT_EQ(image, expected) << "rotation " << int(rotation) << (mirrored ? " mirrored" : "");
        }
    }
}

namespace {

// The converter's arithmetic written out pixel by pixel for an 8-bit 4:2:0 frame in BT.709 video
// range: luma blended down the lines and then across (weights out of 256, rounded to 8 bits each
// time), chroma blended down the lines at the nearest sample across, and the colour in 16.16 fixed
// point.
QImage PlainConversion(const QVideoFrame &frame, QSize to)
{
    struct TTap {
        int First, Second, Weight;
    };
    const auto taps = [](int from, int count) {
        std::vector<TTap> t;
        for (int i = 0; i < count; ++i) {
            const double at = std::clamp((i + 0.5) * from / count - 0.5, 0.0, from - 1.0);
            const int first = int(at), weight = int((at - first) * 256 + 0.5);
            t.push_back({first, std::min(first + (weight > 0 ? 1 : 0), from - 1), weight});
        }
        return t;
    };
    const auto blend = [](int a, int b, int weight) { return (a * (256 - weight) + b * weight + 128) >> 8; };
    QVideoFrame f = frame;
    if (!f.map(QVideoFrame::ReadOnly))
        return {};
    const bool alternating = f.pixelFormat() == Format::Format_NV12;
    const int chromaWidth = f.width() / 2;
    const auto sample = [&](int plane, int x, int y) {
        return int(f.bits(plane)[y * f.bytesPerLine(plane) + x]);
    };
    const auto u = [&](int x, int y) { return alternating ? sample(1, 2 * x, y) : sample(1, x, y); };
    const auto v = [&](int x, int y) { return alternating ? sample(1, 2 * x + 1, y) : sample(2, x, y); };
    const std::vector<TTap> across = taps(f.width(), to.width()), down = taps(f.height(), to.height()),
                            chromaDown = taps(f.height() / 2, to.height());
    const auto fixed = [](double value) { return int(value * 65536 + (value < 0 ? -0.5 : 0.5)); };
    const double kr = 0.2126, kb = 0.0722, kg = 1 - kr - kb, chroma = 255.0 / 224;
    const int luma = fixed(255.0 / 219), redV = fixed(2 * (1 - kr) * chroma);
    const int greenU = fixed(2 * (1 - kb) * kb / kg * chroma),
              greenV = fixed(2 * (1 - kr) * kr / kg * chroma);
    const int blueU = fixed(2 * (1 - kb) * chroma);
    const auto channel = [](int value) { return std::clamp(value >> 16, 0, 255); };
    QImage image(to, QImage::Format_RGB32);
    for (int row = 0; row < to.height(); ++row) {
        const TTap &y = down[size_t(row)], &cy = chromaDown[size_t(row)];
        const auto lumaAt = [&](int x) {
            return blend(sample(0, x, y.First), sample(0, x, y.Second), y.Weight);
        };
        for (int col = 0; col < to.width(); ++col) {
            const TTap &x = across[size_t(col)];
            const int l = (blend(lumaAt(x.First), lumaAt(x.Second), x.Weight) - 16) * luma + 32768;
            const int c = std::clamp(int((col + 0.5) * chromaWidth / to.width()), 0, chromaWidth - 1);
            const int cb = blend(u(c, cy.First), u(c, cy.Second), cy.Weight) - 128;
            const int cr = blend(v(c, cy.First), v(c, cy.Second), cy.Weight) - 128;
            image.setPixel(col, row,
                           qRgb(channel(l + redV * cr), channel(l - greenU * cb - greenV * cr),
                                channel(l + blueU * cb)));
        }
    }
    f.unmap();
    return image;
}

} // namespace

// A 1080p frame with detail in every sample, shown at sizes whose lines are taken across by
// different means (a byte shuffle from 16 or 32 bytes of the line, or a look-up per pixel where the
// samples lie further apart) and mirrored: every pixel is exactly the plain arithmetic's.
TEST(VideoFrameImage, EveryPixelIsThePlainArithmeticAtEverySize)
{
    const auto at = [](int x, int y) {
        return TSample{16.0 + (x * 7 + y * 13) % 220, 16.0 + (x * 3 + y) % 224, 16.0 + (y * 5 + x) % 224};
    };
    const auto space = Format::ColorSpace_BT709;
    const auto range = Format::ColorRange_Video;
    for (const Format::PixelFormat pixels : {Format::Format_YUV420P, Format::Format_NV12}) {
        QVideoFrame frame = MakeFrame(pixels, QSize(1920, 1080), at, space, range);
        ASSERT_TRUE(frame.isValid());
        for (const QSize shown : {QSize(1600, 900), QSize(2560, 1440), QSize(700, 394), QSize(300, 169)}) {
            const QImage expected = PlainConversion(frame, shown);
            ASSERT_FALSE(expected.isNull());
            for (const bool mirrored : {false, true}) {
                frame.setMirrored(mirrored);
                QImage image(shown, QImage::Format_RGB32);
                ASSERT_TRUE(VideoFrameImage::Draw(frame, image));
                EXPECT_EQ(image, expected.mirrored(mirrored, false))
                    << int(pixels) << ' ' << shown.width() << 'x' << shown.height()
                    << (mirrored ? " mirrored" : "");
            }
        }
    }
}

// A new frame is converted straight into the window's pixels where Qt repaints the whole view, and
// nowhere else: a widget above the view that Qt does not repaint keeps its pixels when another
// one makes Qt repaint only a part of the view. Both are see-through to Qt (an opaque widget above
// is cut out of what the view repaints, which the view then paints by way of its own picture).
TEST(VideoFrameImage, TheViewWritesIntoItsWindowOnlyWhereQtRepaints)
{
    QWidget window;
    window.resize(220, 140);
    auto *view = new TVideoView(&window);
    view->setGeometry(30, 20, 160, 90);
    auto *solid = new QFrame(&window); // above the view (made after it), all border
    solid->setFrameStyle(QFrame::Box | QFrame::Plain);
    solid->setLineWidth(10);
    QPalette magenta;
    magenta.setColor(QPalette::WindowText, Qt::magenta);
    solid->setPalette(magenta);
    solid->setGeometry(40, 30, 30, 20);
    auto *seeThrough = new QFrame(&window); // a border only: the view shows inside it
    seeThrough->setFrameStyle(QFrame::Box | QFrame::Plain);
    seeThrough->setGeometry(120, 60, 40, 30);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const auto shown = [&] { return window.screen()->grabWindow(window.winId()).toImage(); };
    const QRect solidInView = solid->geometry().translated(-view->pos());
    const QRect insideFrame = seeThrough->geometry().adjusted(1, 1, -1, -1).translated(-view->pos());
    for (const QColor colour : {Qt::red, Qt::green, Qt::white}) {
        const QVideoFrame frame = MakeFrame(Format::Format_YUV420P, QSize(64, 36), colour, Qt::blue,
                                            Format::ColorSpace_BT709, Format::ColorRange_Video);
        ASSERT_TRUE(frame.isValid());
        QImage expected(view->size(), QImage::Format_RGB32);
        ASSERT_TRUE(VideoFrameImage::Draw(frame, expected));
        view->videoSink(0)->setVideoFrame(frame);
        view->repaint();
        seeThrough->repaint();
        const QImage screen = shown().convertToFormat(QImage::Format_RGB32);
        const QImage picture = screen.copy(QRect(view->pos(), view->size()));
        const QRect frameInView = seeThrough->geometry().translated(-view->pos());
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                const QPoint at(x, y);
                if (solidInView.contains(at)) {
                    ASSERT_EQ(picture.pixel(at), QColor(Qt::magenta).rgb()) << x << ',' << y;
                } else if (!frameInView.contains(at) || insideFrame.contains(at)) {
                    ASSERT_EQ(picture.pixel(at), expected.pixel(at))
                        << qPrintable(colour.name()) << " at " << x << ',' << y;
                }
            }
        }
    }
}

// In a sync group the view shows a frame when its schedule reaches the frame's start time: one that
// comes early waits, one that is due (or comes after a seek back) replaces the waiting ones, and
// without a schedule, or far ahead of it, a frame is shown as it comes.
TEST(VideoFrameImage, TheViewHoldsAFrameThatComesAheadOfItsSchedule)
{
    TVideoView view;
    view.resize(160, 90);
    std::optional<qint64> position = 0;
    view.SetSchedule([&] { return position; });
    const auto frameAt = [](QColor colour, qint64 startMs) {
        QVideoFrame frame = MakeFrame(Format::Format_YUV420P, QSize(64, 36), colour, colour,
                                      Format::ColorSpace_BT709, Format::ColorRange_Video);
        frame.setStartTime(startMs * 1000);
        frame.setEndTime((startMs + 20) * 1000);
        return frame;
    };
    const auto shows = [&](QColor colour) { return Near(view.grab().toImage().pixel(80, 45), colour); };
    const auto arrive = [&](QColor colour, qint64 startMs) {
        view.videoSink(0)->setVideoFrame(frameAt(colour, startMs));
    };

    arrive(Qt::red, 0);
    EXPECT_TRUE(shows(Qt::red));
    arrive(Qt::green, 20);
    arrive(Qt::blue, 40);
    QTest::qWait(60);
    EXPECT_TRUE(shows(Qt::red)) << "the schedule stands at 0: both wait";
    EXPECT_GE(view.FramePositionMs().value_or(-1), 40) << "the position is the newest frame's";

    position = 25;
    EXPECT_TRUE(QTest::qWaitFor([&] { return shows(Qt::green); }, 1000));
    position = 45;
    EXPECT_TRUE(QTest::qWaitFor([&] { return shows(Qt::blue); }, 1000));

    // A seek back: the frame that comes is due, and the one waiting from before is never shown.
    arrive(Qt::white, 100);
    arrive(Qt::yellow, 10);
    EXPECT_TRUE(shows(Qt::yellow));
    position = 200;
    QTest::qWait(80);
    EXPECT_TRUE(shows(Qt::yellow));

    // Far ahead of the schedule, or without one: shown as it comes.
    arrive(Qt::cyan, 200 + TVideoView::MaxWaitMs + 20);
    EXPECT_TRUE(shows(Qt::cyan));
    position.reset();
    arrive(Qt::red, 3000);
    EXPECT_TRUE(shows(Qt::red));

    // Too many waiting: the oldest goes on screen early rather than the player's frames pile up.
    position = 0;
    for (int i = 1; i <= TVideoView::MaxWaitingFrames + 1; ++i)
        arrive(i == 1 ? Qt::green : Qt::blue, 20 * i);
    EXPECT_TRUE(shows(Qt::green));
    // The surface switched: nothing waiting is shown on it later.
    view.Activate(0);
    position = 1000;
    QTest::qWait(60);
    EXPECT_TRUE(shows(Qt::green));
}
