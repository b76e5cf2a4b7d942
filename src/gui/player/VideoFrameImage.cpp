#include "player/VideoFrameImage.h"

#include <QRect>
#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <algorithm>
#include <vector>

namespace {

constexpr int FixedOne = 1 << 16;

constexpr int Fixed(double value)
{
    return static_cast<int>(value * FixedOne + (value < 0 ? -0.5 : 0.5));
}

// One YCbCr to RGB conversion in 16.16 fixed point.
struct TMatrix {
    int Luma = 0;
    int LumaOffset = 0;
    int RedV = 0;
    int GreenU = 0;
    int GreenV = 0;
    int BlueU = 0;
};

TMatrix MatrixFor(const QVideoFrameFormat &format)
{
    // The luma weights of red and blue; a stream that does not say is taken as players take it:
    // standard definition is BT.601, anything larger BT.709.
    double kr = 0.2126, kb = 0.0722;
    const auto bt601 = [&] { kr = 0.299, kb = 0.114; };
    switch (format.colorSpace()) {
    case QVideoFrameFormat::ColorSpace_BT601:
        bt601();
        break;
    case QVideoFrameFormat::ColorSpace_BT2020:
        kr = 0.2627, kb = 0.0593;
        break;
    case QVideoFrameFormat::ColorSpace_BT709:
        break;
    case QVideoFrameFormat::ColorSpace_AdobeRgb:
    case QVideoFrameFormat::ColorSpace_Undefined:
        if (format.frameHeight() <= 576)
            bt601();
        break;
    }
    const bool full = format.colorRange() == QVideoFrameFormat::ColorRange_Full;
    const double luma = full ? 1.0 : 255.0 / 219.0;
    const double chroma = full ? 1.0 : 255.0 / 224.0;
    const double kg = 1.0 - kr - kb;
    TMatrix m;
    m.Luma = Fixed(luma);
    m.LumaOffset = full ? 0 : 16;
    m.RedV = Fixed(2 * (1 - kr) * chroma);
    m.GreenU = Fixed(2 * (1 - kb) * kb / kg * chroma);
    m.GreenV = Fixed(2 * (1 - kr) * kr / kg * chroma);
    m.BlueU = Fixed(2 * (1 - kb) * chroma);
    return m;
}

// Where output sample i of `to` takes its value from a line of `from` samples: the first of the
// two neighbours, the distance to the second (0 at the edge) and the second one's weight out of 256.
struct TTap {
    int Offset;
    int Next;
    int Weight;
};

std::vector<TTap> Taps(int from, int to)
{
    std::vector<TTap> taps(static_cast<size_t>(to));
    for (int i = 0; i < to; ++i) {
        const double at = std::clamp((i + 0.5) * from / to - 0.5, 0.0, from - 1.0);
        const int first = static_cast<int>(at);
        const int weight = static_cast<int>((at - first) * 256 + 0.5);
        const int second = std::min(first + (weight > 0 ? 1 : 0), from - 1);
        taps[static_cast<size_t>(i)] = {first, second - first, weight};
    }
    return taps;
}

// One line of `count` bytes between two source lines, weighted as `tap` says.
void BlendLines(const uchar *plane, qsizetype stride, const TTap &tap, int count, uchar *out)
{
    const uchar *a = plane + tap.Offset * stride;
    const uchar *b = a + tap.Next * stride;
    const int wb = tap.Weight, wa = 256 - wb;
    for (int i = 0; i < count; ++i) // plain enough for the compiler to vectorise
        out[i] = static_cast<uchar>((a[i] * wa + b[i] * wb + 128) >> 8);
}

inline int Between(const uchar *line, const TTap &tap)
{
    const uchar *p = line + tap.Offset;
    return (p[0] * (256 - tap.Weight) + p[tap.Next] * tap.Weight + 128) >> 8;
}

inline uint Pack(int red, int green, int blue)
{
    return 0xff000000u | uint(std::clamp(red >> 16, 0, 255)) << 16 |
           uint(std::clamp(green >> 16, 0, 255)) << 8 | uint(std::clamp(blue >> 16, 0, 255));
}

// The planes of a mapped 4:2:0 frame: chroma samples of one line are `ChromaStep` bytes apart
// (1 in separate planes, 2 when U and V alternate).
struct TPlanes {
    const uchar *Y = nullptr;
    const uchar *U = nullptr;
    const uchar *V = nullptr;
    qsizetype YStride = 0;
    qsizetype ChromaStride = 0;
    int ChromaStep = 1;
    int Width = 0;
    int Height = 0;
};

// Built for plain x86-64, for SSE4.1 and for AVX2, the best of them chosen when the program loads:
// the vector loops need SSE4.1's 32-bit multiply, minimum and maximum to pay off (a 1080p frame to
// 1600x900 took 5.2 ms on plain x86-64, 4.1 ms with AVX2 on the build machine).
// Where the pixels of the upright, unmirrored picture go in the image shown: pixel (column, row) of it
// lands at Origin + row * RowStep + column * ColumnStep (in pixels), so turning and mirroring cost
// nothing but the order of the writes. Width and Height are those of the upright picture.
struct TTarget {
    uint *Origin = nullptr;
    qsizetype RowStep = 0;
    qsizetype ColumnStep = 1;
    int Width = 0;
    int Height = 0;
};

// The frame is mirrored first (about its vertical axis) and then turned clockwise, as
// QVideoFrame::rotationAngle and mirrored() describe it; for 90 and 270 degrees the upright picture
// has the image's width and height swapped.
TTarget TargetFor(QImage &image, QVideoFrame::RotationAngle rotation, bool mirrored)
{
    const bool quarter = rotation == QVideoFrame::Rotation90 || rotation == QVideoFrame::Rotation270;
    TTarget t;
    t.Width = quarter ? image.height() : image.width();
    t.Height = quarter ? image.width() : image.height();
    const qsizetype stride = image.bytesPerLine() / qsizetype(sizeof(uint));
    const int w = t.Width, h = t.Height;
    // The offset in the image of upright pixel (c, r); affine, so three calls give the steps.
    const auto offset = [&](qsizetype c, qsizetype r) -> qsizetype {
        if (mirrored)
            c = w - 1 - c;
        switch (rotation) {
        case QVideoFrame::Rotation90:
            return c * stride + (h - 1 - r);
        case QVideoFrame::Rotation180:
            return (h - 1 - r) * stride + (w - 1 - c);
        case QVideoFrame::Rotation270:
            return (w - 1 - c) * stride + r;
        case QVideoFrame::Rotation0:
            break;
        }
        return r * stride + c;
    };
    const qsizetype origin = offset(0, 0);
    t.Origin = reinterpret_cast<uint *>(image.bits()) + origin;
    t.ColumnStep = offset(1, 0) - origin;
    t.RowStep = offset(0, 1) - origin;
    return t;
}

__attribute__((target_clones("default", "sse4.1", "avx2"))) void Scale(const TPlanes &p, const TMatrix &m,
                                                                       const TTarget &target)
{
    const int width = target.Width, height = target.Height;
    const int chromaWidth = (p.Width + 1) / 2, chromaHeight = (p.Height + 1) / 2;
    const std::vector<TTap> x = Taps(p.Width, width);
    const std::vector<TTap> y = Taps(p.Height, height);
    const std::vector<TTap> cy = Taps(chromaHeight, height);
    // Across a line chroma has fewer samples than the output has pixels (half the luma samples, and
    // a picture is rarely shown at less than half its width), so each pixel takes the nearest one;
    // down the lines it is blended like luma.
    std::vector<int> cx(static_cast<size_t>(width));
    for (int i = 0; i < width; ++i)
        cx[static_cast<size_t>(i)] =
            std::clamp(static_cast<int>((i + 0.5) * chromaWidth / width), 0, chromaWidth - 1);
    const int chromaBytes = chromaWidth * p.ChromaStep;
    const bool interleaved = p.ChromaStep == 2;
    std::vector<uchar> lumaLine(static_cast<size_t>(p.Width));
    std::vector<uchar> uLine(static_cast<size_t>(chromaBytes)), vLine(interleaved ? 0 : uLine.size());
    const uchar *lineStart = interleaved ? std::min(p.U, p.V) : p.U;
    const uchar *u = uLine.data() + (p.U - lineStart);
    const uchar *v = interleaved ? uLine.data() + (p.V - lineStart) : vLine.data();
    // One output line as luma, Cb and Cr per pixel; the last loop converts them all alike, which
    // the compiler turns into vector instructions.
    const size_t n = static_cast<size_t>(width);
    std::vector<int> luma(n), cb(n), cr(n);
    std::vector<uint> turned(target.ColumnStep == 1 ? 0 : n);
    for (int row = 0; row < height; ++row) {
        const size_t r = static_cast<size_t>(row);
        BlendLines(p.Y, p.YStride, y[r], p.Width, lumaLine.data());
        BlendLines(lineStart, p.ChromaStride, cy[r], chromaBytes, uLine.data());
        if (!interleaved)
            BlendLines(p.V, p.ChromaStride, cy[r], chromaBytes, vLine.data());
        for (size_t col = 0; col < n; ++col) {
            luma[col] = Between(lumaLine.data(), x[col]);
            const size_t c = static_cast<size_t>(cx[col]) * static_cast<size_t>(p.ChromaStep);
            cb[col] = u[c];
            cr[col] = v[c];
        }
        // Upright lines go straight into the image; a turned or mirrored one is converted into a line
        // of its own first, so the conversion stays vectorised, and then laid down along its column.
        uint *const dest = target.Origin + row * target.RowStep;
        uint *const out = target.ColumnStep == 1 ? dest : turned.data();
        for (size_t col = 0; col < n; ++col) {
            const int l = (luma[col] - m.LumaOffset) * m.Luma + FixedOne / 2;
            const int b = cb[col] - 128, rr = cr[col] - 128;
            out[col] = Pack(l + m.RedV * rr, l - m.GreenU * b - m.GreenV * rr, l + m.BlueU * b);
        }
        if (out != dest) {
            for (size_t col = 0; col < n; ++col)
                dest[qsizetype(col) * target.ColumnStep] = out[col];
        }
    }
}

// Unmaps on every way out.
class TMapped final {
public:
    explicit TMapped(const QVideoFrame &frame) : FFrame(frame) { FOk = FFrame.map(QVideoFrame::ReadOnly); }
    ~TMapped()
    {
        if (FOk)
            FFrame.unmap();
    }
    TMapped(const TMapped &) = delete;
    TMapped &operator=(const TMapped &) = delete;

    bool Ok() const { return FOk; }
    const QVideoFrame &Frame() const { return FFrame; }

private:
    QVideoFrame FFrame;
    bool FOk = false;
};

} // namespace

bool VideoFrameImage::Draw(const QVideoFrame &frame, QImage &image)
{
    const QVideoFrameFormat format = frame.surfaceFormat();
    const QVideoFrameFormat::PixelFormat pixels = format.pixelFormat();
    const bool planar =
        pixels == QVideoFrameFormat::Format_YUV420P || pixels == QVideoFrameFormat::Format_YV12;
    const bool interleaved =
        pixels == QVideoFrameFormat::Format_NV12 || pixels == QVideoFrameFormat::Format_NV21;
    if ((!planar && !interleaved) || format.scanLineDirection() != QVideoFrameFormat::TopToBottom ||
        format.isMirrored() || image.format() != QImage::Format_RGB32 || image.isNull())
        return false;
    const TMapped mapped(frame);
    if (!mapped.Ok())
        return false;
    const QVideoFrame &f = mapped.Frame();
    // The part of the coded frame that is picture (a 1080-line stream is coded as 1088 lines).
    QRect area = format.viewport().intersected(QRect(QPoint(0, 0), f.size()));
    if (area.isEmpty())
        area = QRect(QPoint(0, 0), f.size());
    area.setTopLeft(QPoint(area.left() & ~1, area.top() & ~1)); // on a chroma sample
    const bool uFirst =
        pixels == QVideoFrameFormat::Format_YUV420P || pixels == QVideoFrameFormat::Format_NV12;
    if (f.bits(0) == nullptr || f.bits(1) == nullptr ||
        (planar && (f.bits(2) == nullptr || f.bytesPerLine(2) != f.bytesPerLine(1))))
        return false;
    TPlanes p;
    p.Width = area.width();
    p.Height = area.height();
    p.YStride = f.bytesPerLine(0);
    p.ChromaStride = f.bytesPerLine(1);
    p.ChromaStep = interleaved ? 2 : 1;
    p.Y = f.bits(0) + area.top() * p.YStride + area.left();
    const qsizetype chromaStart = area.top() / 2 * p.ChromaStride + area.left() / 2 * p.ChromaStep;
    const uchar *first = f.bits(1) + chromaStart;
    const uchar *second = interleaved ? first + 1 : f.bits(2) + chromaStart;
    p.U = uFirst ? first : second;
    p.V = uFirst ? second : first;
    Scale(p, MatrixFor(format), TargetFor(image, frame.rotationAngle(), frame.mirrored()));
    return true;
}

QSize VideoFrameImage::DisplaySize(const QVideoFrame &frame)
{
    const QVideoFrame::RotationAngle rotation = frame.rotationAngle();
    const bool quarter = rotation == QVideoFrame::Rotation90 || rotation == QVideoFrame::Rotation270;
    return quarter ? frame.size().transposed() : frame.size();
}
