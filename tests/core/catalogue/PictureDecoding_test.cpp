// Pictures as ImageMagick and exiftool write them, the way cameras, phones and design tools do:
// each one decodes upright, in a 32-bit format, in its true colours.
#include "catalogue/PictureDecoding.h"
#include "catalogue/TPictureBuffers.h"
#include "platform/EOrvError.h"

#include "support/ToolRun.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Allows 24 steps per channel because JPEG does not keep colours exactly: for 230, values from 206
// to 254 pass. Alpha is not compared.
bool Near(QRgb pixel, QColor colour)
{
    return std::abs(qRed(pixel) - colour.red()) <= 24 && std::abs(qGreen(pixel) - colour.green()) <= 24 &&
           std::abs(qBlue(pixel) - colour.blue()) <= 24;
}

TEST(PictureDecoding, EveryStoredFormatDecodesUprightInTrueColours)
{
    const auto buffers = TPictureBuffers::Make();
    QTemporaryDir dir;
    const auto convert = [&](const QString &args) {
        return RunTool(QStringLiteral("convert"), args.split(u' '), dir.path());
    };
    // A yellow band over a magenta block, 60 wide and 40 high when upright.
    ASSERT_TRUE(convert(QStringLiteral("-size 60x10 xc:#E6E600 -size 60x30 xc:#E600E6 -append upright.png")));
    ASSERT_TRUE(convert(QStringLiteral("upright.png -rotate -90 phone.jpg")));
    ASSERT_TRUE(RunTool(QStringLiteral("exiftool"),
                        {QStringLiteral("-q"), QStringLiteral("-overwrite_original"), QStringLiteral("-n"),
                         QStringLiteral("-Orientation=6"), QStringLiteral("phone.jpg")},
                        dir.path()));
    ASSERT_TRUE(convert(
        QStringLiteral("-size 64x48 xc:yellow -define png:bit-depth=1 -define png:color-type=3 mono.png")));
    ASSERT_TRUE(convert(QStringLiteral("-size 64x48 xc:#808080 -colorspace Gray -depth 16 grey16.png")));
    ASSERT_TRUE(convert(QStringLiteral("-size 64x48 xc:#2040E0 -interlace JPEG progressive.jpg")));
    ASSERT_TRUE(RunTool(QStringLiteral("convert"),
                        {QStringLiteral("-size"), QStringLiteral("64x48"), QStringLiteral("xc:none"),
                         QStringLiteral("-fill"), QStringLiteral("#00C800"), QStringLiteral("-draw"),
                         QStringLiteral("rectangle 8,8 55,39"), QStringLiteral("PNG32:alpha.png")},
                        dir.path()));
    ASSERT_TRUE(convert(QStringLiteral("-delay 20 -size 16x16 xc:red xc:blue -loop 0 anim.gif")));
    ASSERT_TRUE(convert(QStringLiteral("-size 16x16 xc:red still.gif")));

    const struct {
        const char *file;
        QSize size;
        QPoint point;
        QColor colour;
        bool alpha;
        bool animated;
    } cases[] = {
        {"phone.jpg", {60, 40}, {30, 4}, QColor(0xE6, 0xE6, 0), false, false},
        {"mono.png", {64, 48}, {31, 23}, QColor(255, 255, 0), false, false},
        {"grey16.png", {64, 48}, {31, 23}, QColor(128, 128, 128), false, false},
        {"progressive.jpg", {64, 48}, {31, 23}, QColor(0x20, 0x40, 0xE0), false, false},
        {"alpha.png", {64, 48}, {31, 23}, QColor(0, 0xC8, 0), true, false},
        {"anim.gif", {16, 16}, {8, 8}, QColor(255, 0, 0), false, true},
        {"still.gif", {16, 16}, {8, 8}, QColor(255, 0, 0), false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const auto decoded = PictureDecoding::Decode(QDir(dir.path()).filePath(QLatin1String(c.file)));
        EXPECT_EQ(decoded.Image.size(), c.size);
        EXPECT_EQ(decoded.Image.format(),
                  c.alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
        EXPECT_TRUE(Near(decoded.Image.pixel(c.point), c.colour));
        EXPECT_EQ(decoded.Animated, c.animated);
        EXPECT_EQ(PictureDecoding::Check(QDir(dir.path()).filePath(QLatin1String(c.file))), c.animated);
        // Fitted to half its size (a JPEG is reduced while it decodes), the same picture.
        const QImage half = PictureDecoding::DecodeToFit(QDir(dir.path()).filePath(QLatin1String(c.file)),
                                                         c.size / 2, *buffers);
        EXPECT_EQ(half.size(), c.size / 2);
        EXPECT_EQ(half.format(), decoded.Image.format());
        EXPECT_TRUE(Near(half.pixel(c.point / 2), c.colour));
    }
    // Upright: the magenta block is below the band, not beside it, also when fitted smaller.
    const QString phonePath = QDir(dir.path()).filePath(QStringLiteral("phone.jpg"));
    EXPECT_TRUE(Near(PictureDecoding::Decode(phonePath).Image.pixel(30, 30), QColor(0xE6, 0, 0xE6)));
    EXPECT_TRUE(Near(PictureDecoding::DecodeToFit(phonePath, {30, 20}, *buffers).pixel(15, 15),
                     QColor(0xE6, 0, 0xE6)));
}

TEST(PictureDecoding, UndecodableFileNamesItselfInTheError)
{
    const auto buffers = TPictureBuffers::Make();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("error page.jpg"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<html>404</html>");
    file.close();
    try {
        PictureDecoding::Decode(path);
        FAIL() << "decoded an HTML page";
    } catch (const EOrvError &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QStringLiteral("Cannot decode picture ") + path));
    }
    EXPECT_THROW(PictureDecoding::Check(path), EOrvError);
    EXPECT_THROW(PictureDecoding::DecodeToFit(path, {100, 100}, *buffers), EOrvError);
}

} // namespace

TEST(PictureDecoding, FitRectScalesToFitCentredAndIsStableOnItsOwnResult)
{
    // The smaller of the two side ratios sets the scale, sizes are rounded to the nearest pixel,
    // and centring offsets are rounded down. For 1000x700 in 1920x1080 the scale is 1080 / 700, so
    // the width is 1542.86, rounded to 1543, and the left offset is 377 / 2, cut to 188. An empty
    // picture or area gives an empty rectangle.
    const struct {
        QSize picture;
        QSize area;
        QRect fit;
    } cases[] = {
        {{1920, 1080}, {1080, 1920}, {0, 656, 1080, 608}}, // 607.5 high, rounded
        {{100, 100}, {1920, 1080}, {420, 0, 1080, 1080}},  // enlarged
        {{3840, 2160}, {1920, 1080}, {0, 0, 1920, 1080}},
        {{1000, 700}, {1920, 1080}, {188, 0, 1543, 1080}},
        {{5000, 3}, {1920, 1080}, {0, 539, 1920, 1}}, // never thinner than a pixel
        {{0, 10}, {100, 100}, {}},
        {{10, 10}, {0, 100}, {}},
    };
    for (const auto &c : cases) {
        const QRect fit = PictureDecoding::FitRect(c.picture, c.area);
        EXPECT_EQ(fit, c.fit) << c.picture.width() << "x" << c.picture.height();
        // A picture prepared at its fitted size must land at that same size, or the view would
        // scale it a second time.
        if (!fit.isEmpty()) {
            // A fitted size already touches the area on one side, so the second scale is 1:
            // 1543x1080 stays as it is and lands at 188 again.
            EXPECT_EQ(PictureDecoding::FitRect(fit.size(), c.area), fit);
        }
    }
}

TEST(PictureDecoding, DecodeToFitGivesThePictureAtTheSizeItLandsIn)
{
    const auto buffers = TPictureBuffers::Make();
    QTemporaryDir dir;
    ASSERT_TRUE(RunTool(QStringLiteral("convert"),
                        {QStringLiteral("-size"), QStringLiteral("800x600"),
                         QStringLiteral("xc:rgb(30,200,40)"), QStringLiteral("wide.jpg")},
                        dir.path()));
    const QString path = QDir(dir.path()).filePath(QStringLiteral("wide.jpg"));
    const QImage fitted = PictureDecoding::DecodeToFit(path, {1920, 1080}, *buffers);
    EXPECT_EQ(fitted.size(), QSize(1440, 1080));
    EXPECT_EQ(fitted.format(), QImage::Format_RGB32);
    EXPECT_TRUE(Near(fitted.pixel(720, 540), QColor(30, 200, 40)));
    EXPECT_EQ(PictureDecoding::DecodeToFit(path, {}, *buffers).size(), QSize(800, 600))
        << "no area: as decoded";
    EXPECT_THROW(PictureDecoding::DecodeToFit(QDir(dir.path()).filePath(QStringLiteral("none.jpg")), {10, 10},
                                              *buffers),
                 EOrvError);
}

// Reduced while decoding, then scaled the rest of the way: whatever the factor, the picture comes
// out at the size it lands in, with its colours. A reduction with whole pixels decodes and scales
// into kept buffers, so the same picture again takes no new memory.
TEST(PictureDecoding, DecodeToFitReducesByAnyFactor)
{
    QTemporaryDir dir;
    struct Case {
        const char *stored;
        QSize area;
        QSize expected;
        int buffers;              // taken by the first decode
        const char *colours = ""; // how ImageMagick stores them, when not RGB
    };
    const Case cases[] = {
        {"1920x1080", {1600, 900}, {1600, 900}, 2}, // sevenths
        {"1920x1080", {960, 540}, {960, 540}, 1},   // exactly half: decoded where it stays
        {"3840x2160", {1600, 900}, {1600, 900}, 2},         {"3840x2160", {1920, 1080}, {1920, 1080}, 1},
        {"3840x2160", {400, 225}, {400, 225}, 2},           // an eighth at most
        {"3840x2160", {200, 113}, {200, 113}, 1},           // an eighth, then over half again: smoothly
        {"1921x1081", {960, 540}, {960, 540}, 0},           // where the stored size lands, however it rounds
        {"1920x1080", {1900, 1069}, {1900, 1069}, 2},       // hardly smaller: decoded whole
        {"1920x1080", {1600, 900}, {1600, 900}, 2, "CMYK"}, // as print shops send them
        {"1920x1080", {1600, 900}, {1600, 900}, 2, "Gray"}, // decoded grey, made 32-bit on the way
    };
    for (const Case &c : cases) {
        const QString name =
            QStringLiteral("%1%2.jpg").arg(QLatin1String(c.stored), QLatin1String(c.colours));
        SCOPED_TRACE(std::string(c.stored) + c.colours + " into " + std::to_string(c.area.width()) + "x" +
                     std::to_string(c.area.height()));
        QStringList make{QStringLiteral("-size"), QLatin1String(c.stored),
                         QStringLiteral("xc:rgb(200,60,30)")};
        if (*c.colours != 0)
            make << QStringLiteral("-colorspace") << QLatin1String(c.colours);
        ASSERT_TRUE(RunTool(QStringLiteral("convert"), make << name, dir.path()));
        const QColor colour =
            QLatin1String(c.colours) == QLatin1String("Gray") ? QColor(93, 93, 93) : QColor(200, 60, 30);
        const auto buffers = TPictureBuffers::Make();
        for (int round = 0; round < 2; ++round) {
            const QImage fitted =
                PictureDecoding::DecodeToFit(QDir(dir.path()).filePath(name), c.area, *buffers);
            EXPECT_EQ(fitted.size(), c.expected);
            EXPECT_EQ(fitted.format(), QImage::Format_RGB32);
            EXPECT_TRUE(Near(fitted.pixel(fitted.width() / 2, fitted.height() / 2), colour));
            EXPECT_TRUE(Near(fitted.pixel(0, fitted.height() - 1), colour)) << "filled to its edges";
            EXPECT_EQ(buffers->Made(), c.buffers) << "round " << round;
        }
    }
}
