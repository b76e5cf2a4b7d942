#pragma once

#include <QDir>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

#include <cstdint>

// The code every picture and every frame of the clip carries, so that a grab of the screen says
// which item and which frame a display shows: the item's whole frame is a grid of 4 x 4 blocks;
// blocks 0 to 13 (row by row) are the bits of its number, white for 1 and black for 0; block 14 is
// red on a picture and blue on the clip; block 15 is always green. Blocks that large survive H.264
// and any scaling to the layout's rectangle.
namespace BlockCode {

constexpr int Columns = 4;
constexpr int Rows = 4;
constexpr int Bits = 14; // the clip's frame numbers: up to 16383 (5 min 27 s at 50 fps)

enum class TKind : char { None = 0, Picture = 'P', Clip = 'C' };

struct TCode {
    TKind Kind = TKind::None;
    int Number = 0;

    bool Read() const { return Kind != TKind::None; }
    bool operator==(const TCode &) const = default;
};

inline QString Text(TCode code)
{
    return code.Read() ? QString(QChar(char(code.Kind))) + QString::number(code.Number) : QStringLiteral("-");
}

// What one block shows, from the colour of a pixel.
enum class TBlock { Unknown, Black, White, Red, Blue, Green };

inline TBlock Classify(int r, int g, int b)
{
    if (r > 170 && g > 170 && b > 170)
        return TBlock::White;
    if (r < 85 && g < 85 && b < 85)
        return TBlock::Black;
    if (r > 150 && g < 90 && b < 90)
        return TBlock::Red;
    if (b > 150 && r < 90 && g < 90)
        return TBlock::Blue;
    if (g > 140 && r < 90 && b < 90)
        return TBlock::Green;
    return TBlock::Unknown;
}

// Reads the code from an image of `width` x `height` pixels in the X server's 32-bit layout
// (blue, green, red, unused), `stride` bytes a line, that shows the item at `place` (coordinates
// within the image). Each block is read at three points across its middle, which must agree; a
// block that is none of the code's colours, or disagrees with itself (a frame half painted, the
// layout page, a black screen), leaves the code unread.
inline TCode Read(const uint8_t *bgrx, int width, int height, int stride, QRect place)
{
    TBlock blocks[Columns * Rows];
    for (int row = 0; row < Rows; ++row) {
        for (int column = 0; column < Columns; ++column) {
            const int cellW = place.width() / Columns;
            const int cellH = place.height() / Rows;
            const int y = place.top() + row * cellH + cellH / 2;
            TBlock seen = TBlock::Unknown;
            for (const int dx : {-cellW / 4, 0, cellW / 4}) {
                const int x = place.left() + column * cellW + cellW / 2 + dx;
                if (x < 0 || y < 0 || x >= width || y >= height)
                    return {};
                const uint8_t *p = bgrx + qsizetype(y) * stride + x * 4;
                const TBlock block = Classify(p[2], p[1], p[0]);
                if (block == TBlock::Unknown || (dx != -cellW / 4 && block != seen))
                    return {};
                seen = block;
            }
            blocks[row * Columns + column] = seen;
        }
    }
    if (blocks[15] != TBlock::Green)
        return {};
    TCode code;
    if (blocks[14] == TBlock::Red)
        code.Kind = TKind::Picture;
    else if (blocks[14] == TBlock::Blue)
        code.Kind = TKind::Clip;
    else
        return {};
    for (int bit = 0; bit < Bits; ++bit) {
        if (blocks[bit] == TBlock::White)
            code.Number |= 1 << bit;
        else if (blocks[bit] != TBlock::Black)
            return {};
    }
    return code;
}

// The content, made as a content team makes it: ImageMagick for the pictures, ffmpeg for the clip.
// Each returns an empty string on success, else what went wrong.
inline QString Run(const QString &program, const QStringList &arguments, const QString &dir, int timeoutMs)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return program + QStringLiteral(" failed: ") + QString::fromUtf8(process.readAll()).trimmed() +
               process.errorString();
    return {};
}

// p<number>.png in `dir`: the picture coded `number`, 1280 x 720.
inline QString MakePicture(const QString &dir, int number)
{
    QStringList args{QStringLiteral("-size"), QStringLiteral("4x4"), QStringLiteral("xc:black"),
                     QStringLiteral("-fill"), QStringLiteral("white")};
    for (int bit = 0; bit < Bits; ++bit)
        if (number & (1 << bit))
            args << QStringLiteral("-draw")
                 << QStringLiteral("point %1,%2").arg(bit % Columns).arg(bit / Columns);
    args << QStringLiteral("-fill") << QStringLiteral("rgb(230,0,0)") << QStringLiteral("-draw")
         << QStringLiteral("point 2,3") << QStringLiteral("-fill") << QStringLiteral("rgb(0,200,0)")
         << QStringLiteral("-draw") << QStringLiteral("point 3,3") << QStringLiteral("-sample")
         << QStringLiteral("1280x720!") << QStringLiteral("p%1.png").arg(number);
    return Run(QStringLiteral("convert"), args, dir, 60000);
}

// clip.mp4 in `dir`: `seconds` of H.264 at 50 frames a second, 960 x 540, each frame coded with its
// number from 0. The code is drawn at 4 x 4 pixels and scaled up without smoothing.
inline QString MakeClip(const QString &dir, int seconds)
{
    const QString bit = QStringLiteral("255*mod(floor(N/pow(2,Y*4+X)),2)");
    const QString code = QStringLiteral("lt(Y*4+X,14)");
    const QString filter =
        QStringLiteral("format=gbrp,geq=r='if(%1,%2,0)':g='if(%1,%2,if(eq(Y*4+X,15),200,0))':"
                       "b='if(%1,%2,if(eq(Y*4+X,14),230,0))',scale=960:540:flags=neighbor,format=yuv420p")
            .arg(code, bit);
    return Run(QStringLiteral("ffmpeg"),
               {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                QStringLiteral("lavfi"), QStringLiteral("-i"),
                QStringLiteral("nullsrc=s=4x4:r=50:d=%1").arg(seconds), QStringLiteral("-vf"), filter,
                QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                QStringLiteral("veryfast"), QStringLiteral("-g"), QStringLiteral("50"),
                QStringLiteral("-movflags"), QStringLiteral("+faststart"), QStringLiteral("clip.mp4")},
               dir, 30 * 60000);
}

} // namespace BlockCode
