#include "player/VideoFrameImage.h"

#include <QPainter>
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

// One line of `count` samples between two source lines, weighted as `tap` says and narrowed to
// 8 bits: `T` is the stored sample (one or two bytes, little-endian as the host), `shift` how far a
// blended sample is above 8 bits (8 for samples stored in the top bits of 16, 2 for 10-bit ones in
// the bottom bits).
template <typename T>
[[gnu::always_inline]] inline void BlendLines(const uchar *plane, qsizetype stride, const TTap &tap,
                                              int count, int shift, uchar *out)
{
    const T *a = reinterpret_cast<const T *>(plane + tap.Offset * stride);
    const T *b = reinterpret_cast<const T *>(plane + (tap.Offset + tap.Next) * stride);
    const int wb = tap.Weight, wa = 256 - wb;
    if constexpr (sizeof(T) == 1) {
        // At most 255 * 256 + 128: 16-bit lanes hold it, twice as many to a vector as 32-bit ones.
        const quint16 wa16 = quint16(wa), wb16 = quint16(wb);
        for (int i = 0; i < count; ++i) // plain enough for the compiler to vectorise
            out[i] = static_cast<uchar>(quint16(a[i] * wa16 + b[i] * wb16 + 128) >> 8);
    } else {
        const int down = 8 + shift, half = 1 << (down - 1);
        for (int i = 0; i < count; ++i) // plain enough for the compiler to vectorise
            out[i] = static_cast<uchar>(std::min((a[i] * wa + b[i] * wb + half) >> down, 255));
    }
}

// Line `pairs` holds each luma sample with its right-hand neighbour in the high half (see Scale);
// output pixel i blends pair first[i] by weight[i] out of 256. One 32-bit load a pixel and no
// aliasing let the compiler vectorise it on every target (a hardware gather with AVX2).
[[gnu::always_inline]] inline void TakeAcross(const quint32 *__restrict pairs, const int *__restrict first,
                                              const int *__restrict weight, size_t count, int *__restrict out)
{
    for (size_t i = 0; i < count; ++i) {
        const quint32 pair = pairs[first[i]];
        const int w = weight[i];
        out[i] = (int(pair & 0xffff) * (256 - w) + int(pair >> 16) * w + 128) >> 8;
    }
}

// `count` U and V samples of type `T`, `step` apart (1 in planes of their own, 2 alternating, 0 for
// the one neutral sample of a grey frame), as 32-bit pairs: U in the low half, V in the high one.
template <typename T, int Step>
[[gnu::always_inline]] inline void PairUp(const uchar *u, const uchar *v, int count, quint32 *__restrict out)
{
    const T *us = reinterpret_cast<const T *>(u), *vs = reinterpret_cast<const T *>(v);
    for (int i = 0; i < count; ++i) // plain enough for the compiler to vectorise
        out[i] = us[i * Step] | quint32(vs[i * Step]) << 16;
}

// out[i] = pairs[at[i]], in a loop of its own so that the compiler sees that nothing aliases
// (a hardware gather with AVX2).
[[gnu::always_inline]] inline void Pick(const quint32 *__restrict pairs, const int *__restrict at,
                                        size_t count, quint32 *__restrict out)
{
    for (size_t i = 0; i < count; ++i)
        out[i] = pairs[at[i]];
}

inline uint Pack(int red, int green, int blue)
{
    return 0xff000000u | uint(std::clamp(red >> 16, 0, 255)) << 16 |
           uint(std::clamp(green >> 16, 0, 255)) << 8 | uint(std::clamp(blue >> 16, 0, 255));
}

// Where the samples of a mapped frame are. Y, U and V point at the picture's top left sample of
// each; along a line, samples of one kind are LumaStep or ChromaStep samples apart (1 in a plane of
// their own, 2 for U and V alternating in one plane or for Y in a line of Y, U, Y, V, 4 for U in
// such a line). Packed: U and V are in the luma lines, so one line read serves all three.
struct TPlanes {
    const uchar *Y = nullptr;
    const uchar *U = nullptr;
    const uchar *V = nullptr;
    qsizetype YStride = 0;
    qsizetype ChromaStride = 0;
    int LumaStep = 1;
    int ChromaStep = 1;
    // Luma samples per chroma sample across a line and down the picture: 2 and 2 for 4:2:0, 2 and 1
    // for 4:2:2, 1 and 1 for 4:4:4.
    int ChromaColumns = 2;
    int ChromaRows = 2;
    bool Packed = false;
    // Bytes per sample (1 or 2) and how many bits a 2-byte sample is above 8 (see BlendLines).
    int Bytes = 1;
    int Shift = 0;
    int Width = 0;
    int Height = 0;
};

// Lines of a picture turned a quarter that are laid down into the image together: 16 pixels of
// RGB32 are one 64-byte cache line.
constexpr int TurnedBlock = 16;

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

// On x86-64 built for the plain instruction set, for SSE4.1 and for AVX2, the best of them chosen
// when the program loads: the vector loops need SSE4.1's 32-bit multiply, minimum and maximum to pay
// off (a 1080p frame to 1600x900 took 5.2 ms on plain x86-64, 4.1 ms with AVX2 on the build
// machine). Every arm64 processor has NEON, which the plain build uses.
#if defined(__x86_64__)
#define ORV_VECTOR_CLONES __attribute__((target_clones("default", "sse4.1", "avx2")))
#else
#define ORV_VECTOR_CLONES
#endif
ORV_VECTOR_CLONES void Scale(const TPlanes &p, const TMatrix &m, const TTarget &target)
{
    const int width = target.Width, height = target.Height;
    const int chromaWidth = (p.Width + p.ChromaColumns - 1) / p.ChromaColumns;
    const int chromaHeight = (p.Height + p.ChromaRows - 1) / p.ChromaRows;
    std::vector<TTap> x = Taps(p.Width, width);
    for (TTap &tap : x) { // in samples of the line read, where luma may alternate with chroma
        tap.Offset *= p.LumaStep;
        tap.Next *= p.LumaStep;
    }
    const std::vector<TTap> y = Taps(p.Height, height);
    const std::vector<TTap> cy = Taps(chromaHeight, height);
    // Across a line chroma has no more samples than the output has pixels (at most half the luma
    // samples, and a picture is rarely shown at less than half its width), so each pixel takes the
    // nearest one; down the lines it is blended like luma.
    std::vector<int> cx(static_cast<size_t>(width)); // in chroma samples
    for (int i = 0; i < width; ++i)
        cx[static_cast<size_t>(i)] =
            std::clamp(static_cast<int>((i + 0.5) * chromaWidth / width), 0, chromaWidth - 1);
    // The luma line read for each output line, blended from two source lines and narrowed to 8 bits
    // (with U and V in it when packed). It starts at the first sample it serves and reaches the last.
    const auto reach = [&](const uchar *start, const uchar *first, int count, int step) {
        return static_cast<int>((first - start) / p.Bytes) + (count - 1) * step + 1;
    };
    const uchar *lumaStart = p.Packed ? std::min({p.Y, p.U, p.V}) : p.Y;
    int lumaCount = reach(lumaStart, p.Y, p.Width, p.LumaStep);
    if (p.Packed)
        lumaCount = std::max({lumaCount, reach(lumaStart, p.U, chromaWidth, p.ChromaStep),
                              reach(lumaStart, p.V, chromaWidth, p.ChromaStep)});
    std::vector<uchar> lumaLine(static_cast<size_t>(lumaCount));
    const uchar *luma = lumaLine.data() + (p.Y - lumaStart) / p.Bytes;
    // Packed, U and V are read from the luma line.
    const uchar *u = p.Packed ? lumaLine.data() + (p.U - lumaStart) / p.Bytes : nullptr;
    const uchar *v = p.Packed ? lumaLine.data() + (p.V - lumaStart) / p.Bytes : nullptr;
    const auto blend = [&](const uchar *plane, qsizetype stride, const TTap &tap, int count, uchar *out) {
        if (p.Bytes == 2)
            BlendLines<quint16>(plane, stride, tap, count, p.Shift, out);
        else
            BlendLines<uchar>(plane, stride, tap, count, 0, out);
    };
    // One output line as luma, Cb and Cr per pixel; the last loop converts them all alike, which
    // the compiler turns into vector instructions.
    const size_t n = static_cast<size_t>(width);
    std::vector<int> lumas(n), cb(n), cr(n);
    // The offsets of luma and chroma and the rounding, folded into one constant per colour.
    const int lumaBias = FixedOne / 2 - m.LumaOffset * m.Luma;
    const int redBias = lumaBias - 128 * m.RedV, blueBias = lumaBias - 128 * m.BlueU;
    const int greenBias = lumaBias + 128 * (m.GreenU + m.GreenV);
    // A picture turned a quarter is converted into lines of its own first, so the conversion stays
    // vectorised, and then laid down: a line runs down a column of the image, one cache line of
    // it per pixel, so TurnedBlock lines are kept and laid down together and each pixel's
    // neighbours in the image come in the same write.
    const bool quarter = target.RowStep == 1 || target.RowStep == -1;
    const int block = quarter ? TurnedBlock : 0;
    std::vector<uint> turned(n * static_cast<size_t>(block));
    const auto layDown = [&](int first, int rows) {
        uint *const start = target.Origin + first * target.RowStep;
        for (size_t col = 0; col < n; ++col) {
            uint *const at = start + qsizetype(col) * target.ColumnStep;
            for (int k = 0; k < rows; ++k)
                at[k * target.RowStep] = turned[static_cast<size_t>(k) * n + col];
        }
    };
    // Chroma in lines of its own (planes, or U and V alternating) is taken across first: each
    // source line is picked out to the output's width once, when the first output line needs it,
    // and kept while later ones blend it, so the look-ups run once per chroma line rather than once
    // per output line, and the blend down the lines runs on whole contiguous lines. Picking the
    // nearest sample and blending two lines commute, so the pixels are those of blending first.
    // A source line is first laid out as 32-bit pairs, U in the low half and V in the high one, so
    // that one look-up of 32 bits (a hardware gather with AVX2) picks both.
    struct TExpanded {
        int Line = -1;
        std::vector<quint32> UV;
    };
    TExpanded kept[2];
    for (TExpanded &e : kept)
        e.UV.resize(p.Packed ? 0 : n);
    std::vector<quint32> chromaPairs(p.Packed ? 0 : static_cast<size_t>(chromaWidth));
    const auto pick = [&](int line, quint32 *__restrict out) {
        const uchar *u = p.U + line * p.ChromaStride, *v = p.V + line * p.ChromaStride;
        quint32 *const pairs = chromaPairs.data();
        const bool wide = p.Bytes == 2;
        if (p.ChromaStep == 1)
            wide ? PairUp<quint16, 1>(u, v, chromaWidth, pairs) : PairUp<uchar, 1>(u, v, chromaWidth, pairs);
        else if (p.ChromaStep == 2)
            wide ? PairUp<quint16, 2>(u, v, chromaWidth, pairs) : PairUp<uchar, 2>(u, v, chromaWidth, pairs);
        else // grey: one neutral sample
            wide ? PairUp<quint16, 0>(u, v, chromaWidth, pairs) : PairUp<uchar, 0>(u, v, chromaWidth, pairs);
        Pick(pairs, cx.data(), n, out);
    };
    // The kept line `line`, picked out now in place of the one that is not `other` if need be.
    const auto expanded = [&](int line, int other) -> const TExpanded & {
        for (const TExpanded &e : kept)
            if (e.Line == line)
                return e;
        TExpanded &e = kept[0].Line == other ? kept[1] : kept[0];
        pick(line, e.UV.data());
        e.Line = line;
        return e;
    };
    const int down = 8 + (p.Bytes == 2 ? p.Shift : 0), half = 1 << (down - 1);
    // The luma taps as two tables read in order. A tap's second sample is LumaStep after its first
    // or, at the right edge, the first itself with weight 0.
    std::vector<int> first(n), weight(n);
    for (size_t col = 0; col < n; ++col) {
        first[col] = x[col].Offset;
        weight[col] = x[col].Weight;
    }
    std::vector<quint32> pairs(static_cast<size_t>(lumaCount));
    const int paired = std::max(lumaCount - p.LumaStep, 0);
    for (int row = 0; row < height; ++row) {
        const size_t r = static_cast<size_t>(row);
        blend(lumaStart, p.YStride, y[r], lumaCount, lumaLine.data());
        for (int i = 0; i < paired; ++i)
            pairs[static_cast<size_t>(i)] = lumaLine[static_cast<size_t>(i)] |
                                            quint32(lumaLine[static_cast<size_t>(i + p.LumaStep)]) << 16;
        for (int i = paired; i < lumaCount; ++i)
            pairs[static_cast<size_t>(i)] = lumaLine[static_cast<size_t>(i)];
        TakeAcross(pairs.data() + (luma - lumaLine.data()), first.data(), weight.data(), n, lumas.data());
        if (p.Packed) {
            for (size_t col = 0; col < n; ++col) {
                const size_t c = static_cast<size_t>(cx[col]) * static_cast<size_t>(p.ChromaStep);
                cb[col] = u[c];
                cr[col] = v[c];
            }
        } else {
            const TTap &tap = cy[r];
            const TExpanded &a = expanded(tap.Offset, tap.Offset + tap.Next);
            const TExpanded &b = expanded(tap.Offset + tap.Next, tap.Offset);
            const int wb = tap.Weight, wa = 256 - wb;
            const quint32 *__restrict above = a.UV.data(), *__restrict below = b.UV.data();
            for (size_t col = 0; col < n; ++col) { // plain enough for the compiler to vectorise
                const int ua = int(above[col] & 0xffff), ub = int(below[col] & 0xffff);
                const int va = int(above[col] >> 16), vb = int(below[col] >> 16);
                cb[col] = std::min((ua * wa + ub * wb + half) >> down, 255);
                cr[col] = std::min((va * wa + vb * wb + half) >> down, 255);
            }
        }
        const auto pixel = [&](size_t col) {
            const int l = lumas[col] * m.Luma, b = cb[col], rr = cr[col];
            return Pack(l + m.RedV * rr + redBias, l - m.GreenU * b - m.GreenV * rr + greenBias,
                        l + m.BlueU * b + blueBias);
        };
        // Lines that stay lines go straight into the image, mirrored ones (also those turned by
        // half) from right to left, which the compiler vectorises too.
        const int held = block == 0 ? 0 : row % block;
        uint *const out =
            block == 0 ? target.Origin + row * target.RowStep : turned.data() + static_cast<size_t>(held) * n;
        if (block == 0 && target.ColumnStep == -1) {
            for (size_t col = 0; col < n; ++col)
                out[-qsizetype(col)] = pixel(col);
        } else {
            for (size_t col = 0; col < n; ++col)
                out[col] = pixel(col);
        }
        if (block != 0 && (held == block - 1 || row == height - 1))
            layDown(row - held, held + 1);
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

// The chroma of a grey frame: a single neutral sample read for every pixel.
constexpr uchar NeutralChroma8 = 128;
constexpr quint16 NeutralChroma16 = 0x8000;

// Whether Locate reads `pixels`.
bool IsYCbCr(QVideoFrameFormat::PixelFormat pixels)
{
    using Format = QVideoFrameFormat;
    switch (pixels) {
    case Format::Format_YUV420P:
    case Format::Format_YV12:
    case Format::Format_YUV422P:
    case Format::Format_YUV420P10:
    case Format::Format_NV12:
    case Format::Format_NV21:
    case Format::Format_P010:
    case Format::Format_P016:
    case Format::Format_YUYV:
    case Format::Format_UYVY:
    case Format::Format_AYUV:
    case Format::Format_Y8:
    case Format::Format_Y16:
        return true;
    default:
        return false;
    }
}

// Where the samples of the part `area` of mapped frame `f` in `pixels` are; false when the format
// is not one the converter reads or its planes are not all there.
bool Locate(const QVideoFrame &f, QVideoFrameFormat::PixelFormat pixels, const QRect &area, TPlanes &p)
{
    using Format = QVideoFrameFormat;
    p.Width = area.width();
    p.Height = area.height();
    const int left = area.left(), top = area.top();
    const auto plane = [&](int i) { return i < f.planeCount() ? f.bits(i) : nullptr; };
    const auto lumaPlane = [&](int bytes, int shift) {
        p.Bytes = bytes;
        p.Shift = shift;
        p.YStride = f.bytesPerLine(0);
        p.Y = plane(0) == nullptr ? nullptr : plane(0) + top * p.YStride + left * bytes;
        return p.Y != nullptr;
    };
    // Y, U and V in planes of their own; U in plane `uPlane`, V in the other.
    const auto planar = [&](int bytes, int shift, int rows, int uPlane) {
        const int vPlane = 3 - uPlane;
        if (!lumaPlane(bytes, shift) || plane(1) == nullptr || plane(2) == nullptr ||
            f.bytesPerLine(1) != f.bytesPerLine(2))
            return false;
        p.ChromaRows = rows;
        p.ChromaStride = f.bytesPerLine(1);
        const qsizetype start = top / rows * p.ChromaStride + left / 2 * bytes;
        p.U = plane(uPlane) + start;
        p.V = plane(vPlane) + start;
        return true;
    };
    // 4:2:0 with U and V alternating in the second plane, U first or V first.
    const auto alternating = [&](int bytes, int shift, bool uFirst) {
        if (!lumaPlane(bytes, shift) || plane(1) == nullptr)
            return false;
        p.ChromaStep = 2;
        p.ChromaStride = f.bytesPerLine(1);
        const uchar *first = plane(1) + top / 2 * p.ChromaStride + left / 2 * 2 * bytes;
        p.U = uFirst ? first : first + bytes;
        p.V = uFirst ? first + bytes : first;
        return true;
    };
    // One plane of pixels `size` bytes each (two pixels for 4:2:2), Y, U and V at the byte offsets given.
    const auto packed = [&](int size, int y, int u, int v, int columns) {
        if (plane(0) == nullptr)
            return false;
        p.Packed = true;
        p.LumaStep = size / columns;
        p.ChromaStep = size;
        p.ChromaColumns = columns;
        p.ChromaRows = 1;
        p.YStride = p.ChromaStride = f.bytesPerLine(0);
        const uchar *pixel = plane(0) + top * p.YStride + left / columns * size;
        p.Y = pixel + y;
        p.U = pixel + u;
        p.V = pixel + v;
        return true;
    };
    const auto grey = [&](int bytes, int shift, const void *neutral) {
        p.U = p.V = static_cast<const uchar *>(neutral);
        p.ChromaStride = 0;
        p.ChromaStep = 0;
        p.ChromaColumns = p.ChromaRows = 1;
        return lumaPlane(bytes, shift);
    };
    switch (pixels) {
    case Format::Format_YUV420P:
        return planar(1, 0, 2, 1);
    case Format::Format_YV12:
        return planar(1, 0, 2, 2);
    case Format::Format_YUV422P:
        return planar(1, 0, 1, 1);
    case Format::Format_YUV420P10: // 10 bits in the low bits of 16
        return planar(2, 2, 2, 1);
    case Format::Format_NV12:
        return alternating(1, 0, true);
    case Format::Format_NV21:
        return alternating(1, 0, false);
    case Format::Format_P010: // 10 bits in the high bits of 16, the low ones zero
    case Format::Format_P016:
        return alternating(2, 8, true);
    case Format::Format_YUYV:
        return packed(4, 0, 1, 3, 2);
    case Format::Format_UYVY:
        return packed(4, 1, 0, 2, 2);
    case Format::Format_AYUV:
        return packed(4, 1, 2, 3, 1);
    case Format::Format_Y8:
        return grey(1, 0, &NeutralChroma8);
    case Format::Format_Y16:
        return grey(2, 8, &NeutralChroma16);
    default:
        return false;
    }
}

// Two-byte samples are read as such: their planes and lines must start on even addresses, as every
// decoder lays them out (a frame that does not is refused rather than read misaligned).
bool Aligned(const TPlanes &p)
{
    if (p.Bytes == 1)
        return true;
    const auto even = [](quintptr value) { return value % alignof(quint16) == 0; };
    return even(quintptr(p.Y)) && even(quintptr(p.U)) && even(quintptr(p.V)) && even(quintptr(p.YStride)) &&
           even(quintptr(p.ChromaStride));
}

// A frame in one of the RGB formats, from `area` of mapped frame `f` (`rgb` being its layout as a
// QImage) into `image`, scaled by QPainter on the CPU, mirrored and turned as tagged.
void DrawRgb(const QVideoFrame &f, QImage::Format rgb, const QRect &area, const QVideoFrame &tagged,
             QImage &image)
{
    const QImage source(f.bits(0), f.width(), f.height(), f.bytesPerLine(0), rgb); // no copy
    const QVideoFrame::RotationAngle rotation = tagged.rotationAngle();
    const bool quarter = rotation == QVideoFrame::Rotation90 || rotation == QVideoFrame::Rotation270;
    const QSizeF upright = quarter ? QSizeF(image.size()).transposed() : QSizeF(image.size());
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(QPainter::CompositionMode_Source); // an alpha channel is not blended
    // About the image's centre: mirrored first, then turned clockwise (the last call applies first).
    painter.translate(image.width() / 2.0, image.height() / 2.0);
    painter.rotate(static_cast<qreal>(rotation));
    if (tagged.mirrored())
        painter.scale(-1, 1);
    painter.drawImage(QRectF(QPointF(-upright.width() / 2, -upright.height() / 2), upright), source, area);
}

} // namespace

bool VideoFrameImage::Draw(const QVideoFrame &frame, QImage &image)
{
    const QVideoFrameFormat format = frame.surfaceFormat();
    const QVideoFrameFormat::PixelFormat pixels = format.pixelFormat();
    const QImage::Format rgb = QVideoFrameFormat::imageFormatFromPixelFormat(pixels);
    if (!Converts(pixels) || format.scanLineDirection() != QVideoFrameFormat::TopToBottom ||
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
    // Grey frames too have a QImage format, but the stream's range is heeded only here.
    if (!IsYCbCr(pixels)) {
        if (f.bits(0) == nullptr)
            return false;
        DrawRgb(f, rgb, area, frame, image);
        return true;
    }
    area.setTopLeft(QPoint(area.left() & ~1, area.top() & ~1)); // on a chroma sample
    TPlanes p;
    if (!Locate(f, pixels, area, p) || !Aligned(p))
        return false;
    Scale(p, MatrixFor(format), TargetFor(image, frame.rotationAngle(), frame.mirrored()));
    return true;
}

bool VideoFrameImage::Converts(QVideoFrameFormat::PixelFormat pixels)
{
    return IsYCbCr(pixels) || QVideoFrameFormat::imageFormatFromPixelFormat(pixels) != QImage::Format_Invalid;
}

QSize VideoFrameImage::DisplaySize(const QVideoFrame &frame)
{
    const QVideoFrame::RotationAngle rotation = frame.rotationAngle();
    const bool quarter = rotation == QVideoFrame::Rotation90 || rotation == QVideoFrame::Rotation270;
    return quarter ? frame.size().transposed() : frame.size();
}
