#include "player/VideoFrameImage.h"

#include <QPainter>
#include <QRect>
#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <algorithm>
#include <bit>
#include <cstring>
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

// Blends a sample of one source line with the one below it as `tap` weighs them, narrowed to 8 bits:
// `T` is the stored sample (one or two bytes, little-endian as the host), `shift` how far a blended
// sample is above 8 bits (8 for samples stored in the top bits of 16, 2 for 10-bit ones in the
// bottom bits).
template <typename T> struct TBlend {
    TBlend(const TTap &tap, int shift)
        : Wa(256 - tap.Weight), Wb(tap.Weight), Down(8 + shift), Half(1 << (Down - 1))
    {
    }

    uchar operator()(T a, T b) const
    {
        if constexpr (sizeof(T) == 1) // at most 255 * 256 + 128: 16-bit lanes hold it
            return static_cast<uchar>(quint16(a * quint16(Wa) + b * quint16(Wb) + 128) >> 8);
        else
            return static_cast<uchar>(std::min((a * Wa + b * Wb + Half) >> Down, 255));
    }

    int Wa, Wb, Down, Half;
};

// One line of `count` samples between two source lines of `plane`, weighted as `tap` says.
template <typename T>
[[gnu::always_inline]] inline void BlendLines(const uchar *plane, qsizetype stride, const TTap &tap,
                                              int count, int shift, uchar *__restrict out)
{
    const T *a = reinterpret_cast<const T *>(plane + tap.Offset * stride);
    const T *b = reinterpret_cast<const T *>(plane + (tap.Offset + tap.Next) * stride);
    const TBlend<T> blend(tap, shift);
    for (int i = 0; i < count; ++i) // plain enough for the compiler to vectorise
        out[i] = blend(a[i], b[i]);
}

// The same for `count` samples of U and V in planes of their own, written alternating (U first),
// so that chroma is one line in every layout.
template <typename T>
[[gnu::always_inline]] inline void BlendPlanes(const uchar *u, const uchar *v, qsizetype stride,
                                               const TTap &tap, int count, int shift, uchar *__restrict out)
{
    const qsizetype above = tap.Offset * stride, below = (tap.Offset + tap.Next) * stride;
    const T *ua = reinterpret_cast<const T *>(u + above), *ub = reinterpret_cast<const T *>(u + below);
    const T *va = reinterpret_cast<const T *>(v + above), *vb = reinterpret_cast<const T *>(v + below);
    const TBlend<T> blend(tap, shift);
    for (int i = 0; i < count; ++i) { // plain enough for the compiler to vectorise
        out[2 * i] = blend(ua[i], ub[i]);
        out[2 * i + 1] = blend(va[i], vb[i]);
    }
}

// The horizontal passes take the samples of 8 output pixels at a time out of one window of the
// 8-bit line with a byte shuffle (pshufb with SSSE3, tbl on NEON; GCC's vector extensions name it
// for every target) rather than by a look-up per pixel: 16 bytes where the samples fit, as they do
// in a 4:2:0 picture shown at half its width or more, otherwise 32 (a quarter of its width or
// more). Block k reads the window at Base[k] and takes the bytes Mask[k] names; Weight[k] holds the
// block's luma weights out of 256. Window is 0 where the samples do not fit in 32 bytes.
using TBytes = uchar __attribute__((vector_size(16)));
using TWords = quint16 __attribute__((vector_size(16)));
using TEightBytes = uchar __attribute__((vector_size(8)));
constexpr int ShuffleBlock = 8;
// The room a line keeps after its last sample for the window read from its end.
constexpr int ShuffleRoom = 32;
// Whether Scale runs with a byte shuffle of one instruction: its plain x86-64 build, chosen where
// SSE4.1 is missing, shuffles byte by byte, slower than the look-ups per pixel. Every arm64
// processor has NEON.
bool ShufflesBytes()
{
#if defined(__x86_64__)
    return __builtin_cpu_supports("sse4.1");
#else
    return true;
#endif
}

// Pixel j of a luma block takes its two samples from bytes 2j and 2j + 1 of the shuffled window,
// which as the 16-bit lane j hold the left one in the low byte.
static_assert(std::endian::native == std::endian::little);

struct TShuffles {
    int Window = 0;
    std::vector<int> Base;
    std::vector<TBytes> Mask;
    std::vector<TWords> Weight;
};

// How the blocks of `count` pixels read their windows, each pixel two samples: `sample(i, second)`
// is where pixel i's first or second sample is in the line. Side by side (`paired`), pixel j's
// samples go to bytes 2j and 2j + 1 of the shuffled window; otherwise its first to byte j and its
// second to byte 8 + j. The last block repeats the last pixel.
template <typename TSample> TShuffles PlanShuffles(int count, bool paired, TSample sample)
{
    const int blocks = (count + ShuffleBlock - 1) / ShuffleBlock;
    const auto pixel = [&](int k, int j) { return std::min(k * ShuffleBlock + j, count - 1); };
    TShuffles s;
    s.Base.resize(size_t(blocks));
    int span = 0;
    for (int k = 0; k < blocks; ++k) {
        int low = sample(pixel(k, 0), 0), high = low;
        for (int j = 0; j < ShuffleBlock; ++j) {
            low = std::min({low, sample(pixel(k, j), 0), sample(pixel(k, j), 1)});
            high = std::max({high, sample(pixel(k, j), 0), sample(pixel(k, j), 1)});
        }
        s.Base[size_t(k)] = low;
        span = std::max(span, high - low + 1);
    }
    if (span > 32)
        return {};
    s.Window = span > 16 ? 32 : 16;
    s.Mask.resize(size_t(blocks));
    for (int k = 0; k < blocks; ++k)
        for (int j = 0; j < ShuffleBlock; ++j)
            for (int second = 0; second < 2; ++second)
                s.Mask[size_t(k)][paired ? 2 * j + second : j + ShuffleBlock * second] =
                    uchar(sample(pixel(k, j), second) - s.Base[size_t(k)]);
    return s;
}

// The window of `line` that block `k` of `s` reads, shuffled.
template <int Window>
[[gnu::always_inline]] inline TBytes Shuffled(const uchar *line, const TShuffles &s, size_t k)
{
    TBytes low;
    std::memcpy(&low, line + s.Base[k], sizeof low);
    if constexpr (Window == 16) {
        return __builtin_shuffle(low, s.Mask[k]);
    } else {
        TBytes high;
        std::memcpy(&high, line + s.Base[k] + sizeof low, sizeof high);
        return __builtin_shuffle(low, high, s.Mask[k]);
    }
}

// Luma across a line: each pixel blends its two samples by its weight.
template <int Window>
[[gnu::always_inline]] inline void TakeAcross(const uchar *line, const TShuffles &s, uchar *__restrict out)
{
    for (size_t k = 0; k < s.Base.size(); ++k) {
        const TBytes picked = Shuffled<Window>(line, s, k);
        TWords pair;
        std::memcpy(&pair, &picked, sizeof pair);
        const TWords a = pair & 0xff, b = pair >> 8, w = s.Weight[k];
        const TEightBytes blended = __builtin_convertvector((a * (256 - w) + b * w + 128) >> 8, TEightBytes);
        std::memcpy(out + k * ShuffleBlock, &blended, sizeof blended);
    }
}

// Chroma across a line: each pixel's U in the shuffled window's low half, its V in the high half.
template <int Window>
[[gnu::always_inline]] inline void PickAcross(const uchar *line, const TShuffles &s, uchar *__restrict cb,
                                              uchar *__restrict cr)
{
    for (size_t k = 0; k < s.Base.size(); ++k) {
        const TBytes picked = Shuffled<Window>(line, s, k);
        std::memcpy(cb + k * ShuffleBlock, &picked, ShuffleBlock);
        std::memcpy(cr + k * ShuffleBlock, reinterpret_cast<const uchar *>(&picked) + ShuffleBlock,
                    ShuffleBlock);
    }
}

// Where the samples do not fit in a window, line `pairs` holds each luma sample with its right-hand
// neighbour in the high half (see Scale); output pixel i blends pair first[i] by weight[i] out of 256.
// One 32-bit load a pixel and no aliasing let the compiler vectorise it on every target (a hardware
// gather with AVX2).
[[gnu::always_inline]] inline void TakeAcrossPairs(const quint32 *__restrict pairs,
                                                   const int *__restrict first, const int *__restrict weight,
                                                   size_t count, uchar *__restrict out)
{
    for (size_t i = 0; i < count; ++i) {
        const quint32 pair = pairs[first[i]];
        const int w = weight[i];
        out[i] = uchar((int(pair & 0xffff) * (256 - w) + int(pair >> 16) * w + 128) >> 8);
    }
}

// Chroma where the samples do not fit in a window: pixel i's U at line[at[i] + uAt], its V at
// line[at[i] + vAt].
[[gnu::always_inline]] inline void PickAcrossEach(const uchar *__restrict line, const int *__restrict at,
                                                  int uAt, int vAt, size_t count, uchar *__restrict cb,
                                                  uchar *__restrict cr)
{
    for (size_t i = 0; i < count; ++i) {
        cb[i] = line[at[i] + uAt];
        cr[i] = line[at[i] + vAt];
    }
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

// On x86-64 built for the plain instruction set, for SSE4.1, for AVX2 and for AVX-512 (x86-64-v4),
// the best of them chosen when the program loads: the vector loops need SSE4.1's 32-bit multiply,
// minimum and maximum to pay off (a 1080p frame to 1600x900 took 5.2 ms on plain x86-64, 4.1 ms
// with AVX2 on the build machine at first; with the byte shuffles 0.9 ms with AVX2, 0.6 ms with
// AVX-512). Every arm64 processor has NEON, which the plain build uses.
#if defined(__x86_64__)
#define ORV_VECTOR_CLONES __attribute__((target_clones("default", "sse4.1", "avx2", "arch=x86-64-v4")))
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
    const size_t n = static_cast<size_t>(width);
    std::vector<int> cx(n); // in chroma samples
    for (int i = 0; i < width; ++i)
        cx[static_cast<size_t>(i)] =
            std::clamp(static_cast<int>((i + 0.5) * chromaWidth / width), 0, chromaWidth - 1);
    // A picture turned a quarter is converted into lines of its own first, so the conversion stays
    // vectorised, and then laid down: a line runs down a column of the image, one cache line of
    // it per pixel, so TurnedBlock lines are kept and laid down together and each pixel's
    // neighbours in the image come in the same write. A mirrored line (also one turned by half)
    // goes into the image from its left end like any other, its pixels taken from right to left.
    const bool quarter = target.RowStep == 1 || target.RowStep == -1;
    const bool reversed = !quarter && target.ColumnStep == -1;
    if (reversed) {
        std::reverse(x.begin(), x.end());
        std::reverse(cx.begin(), cx.end());
    }
    // The luma line read for each output line, blended from two source lines and narrowed to 8 bits
    // (with U and V in it when packed). It starts at the first sample it serves and reaches the last;
    // a window read past its end stays within the room after it.
    const auto reach = [&](const uchar *start, const uchar *first, int count, int step) {
        return static_cast<int>((first - start) / p.Bytes) + (count - 1) * step + 1;
    };
    const uchar *lumaStart = p.Packed ? std::min({p.Y, p.U, p.V}) : p.Y;
    int lumaCount = reach(lumaStart, p.Y, p.Width, p.LumaStep);
    if (p.Packed)
        lumaCount = std::max({lumaCount, reach(lumaStart, p.U, chromaWidth, p.ChromaStep),
                              reach(lumaStart, p.V, chromaWidth, p.ChromaStep)});
    std::vector<uchar> lumaLine(static_cast<size_t>(lumaCount + ShuffleRoom));
    const uchar *luma = lumaLine.data() + (p.Y - lumaStart) / p.Bytes;
    const auto blend = [&](const uchar *plane, qsizetype stride, const TTap &tap, int count, uchar *out) {
        if (p.Bytes == 2)
            BlendLines<quint16>(plane, stride, tap, count, p.Shift, out);
        else
            BlendLines<uchar>(plane, stride, tap, count, 0, out);
    };
    // The chroma line read for each output line, narrowed to 8 bits like luma: U and V alternating
    // in a line of their own, or the luma line when packed. Along it a pixel's U is at uAt +
    // step * its chroma sample, its V at vAt + step * it.
    const bool grey = p.ChromaStep == 0, planar = p.ChromaStep == 1;
    const uchar *chromaStart = p.Packed ? lumaStart : std::min(p.U, p.V);
    const int step = p.Packed ? p.ChromaStep : 2;
    const int uAt = planar ? 0 : static_cast<int>((p.U - chromaStart) / p.Bytes);
    const int vAt = planar ? 1 : static_cast<int>((p.V - chromaStart) / p.Bytes);
    std::vector<uchar> chromaLine(p.Packed || grey ? 0 : static_cast<size_t>(2 * chromaWidth + ShuffleRoom));
    const uchar *chroma = p.Packed ? lumaLine.data() : chromaLine.data();
    const auto blendChroma = [&](const TTap &tap) {
        const bool wide = p.Bytes == 2;
        if (planar)
            wide
                ? BlendPlanes<quint16>(p.U, p.V, p.ChromaStride, tap, chromaWidth, p.Shift, chromaLine.data())
                : BlendPlanes<uchar>(p.U, p.V, p.ChromaStride, tap, chromaWidth, 0, chromaLine.data());
        else
            blend(chromaStart, p.ChromaStride, tap, 2 * chromaWidth, chromaLine.data());
    };
    // One output line as luma, Cb and Cr per pixel, in whole blocks; the last loop converts them
    // all alike, which the compiler turns into vector instructions.
    const size_t padded = (n + ShuffleBlock - 1) / ShuffleBlock * ShuffleBlock;
    std::vector<uchar> lumas(padded), cb(padded), cr(padded);
    // A grey frame's chroma is its one neutral sample, the same for every pixel.
    if (grey) {
        const int neutral = p.Bytes == 2 ? *reinterpret_cast<const quint16 *>(p.U) : *p.U;
        const int down = 8 + (p.Bytes == 2 ? p.Shift : 0);
        const uchar level = static_cast<uchar>(std::min((neutral * 256 + (1 << (down - 1))) >> down, 255));
        std::fill(cb.begin(), cb.end(), level);
        std::fill(cr.begin(), cr.end(), level);
    }
    // Across a line by byte shuffles where the samples fit, otherwise by look-ups per pixel: luma
    // from a line of pairs (a sample and its right-hand neighbour, one 32-bit look-up a pixel),
    // chroma sample by sample. Picking the nearest chroma sample and blending two lines commute,
    // so chroma is blended down the lines first, on the chroma line's fewer samples.
    const bool shuffles = ShufflesBytes();
    TShuffles across = !shuffles ? TShuffles() : PlanShuffles(width, true, [&](int i, int second) {
        return x[size_t(i)].Offset + second * x[size_t(i)].Next;
    });
    const bool shuffled = across.Window != 0;
    if (shuffled) {
        across.Weight.resize(across.Base.size());
        for (size_t i = 0; i < padded; ++i)
            across.Weight[i / ShuffleBlock][i % ShuffleBlock] = quint16(x[std::min(i, n - 1)].Weight);
    }
    const TShuffles pick =
        grey || !shuffles ? TShuffles() : PlanShuffles(width, false, [&](int i, int second) {
            return (second ? vAt : uAt) + step * cx[size_t(i)];
        });
    const bool picked = pick.Window != 0;
    std::vector<int> first(shuffled ? 0 : n), weight(shuffled ? 0 : n);
    for (size_t col = 0; col < first.size(); ++col) {
        first[col] = x[col].Offset;
        weight[col] = x[col].Weight;
    }
    std::vector<quint32> pairs(shuffled ? 0 : static_cast<size_t>(lumaCount));
    const int lumaStep = p.LumaStep, paired = std::max(lumaCount - lumaStep, 0);
    std::vector<int> chromaAt(grey || picked ? 0 : n);
    for (size_t col = 0; col < chromaAt.size(); ++col)
        chromaAt[col] = step * cx[col];
    // The offsets of luma and chroma and the rounding, folded into one constant per colour.
    const int lumaBias = FixedOne / 2 - m.LumaOffset * m.Luma;
    const int redBias = lumaBias - 128 * m.RedV, blueBias = lumaBias - 128 * m.BlueU;
    const int greenBias = lumaBias + 128 * (m.GreenU + m.GreenV);
    const int block = quarter ? TurnedBlock : 0;
    std::vector<uint> turned(n * static_cast<size_t>(block));
    // The kept lines are in the order their pixels have in memory, top to bottom in the image, so
    // that each column of the block is written in one run.
    const auto slot = [&](int row) {
        const int start = row - row % block, rows = std::min(block, height - start);
        return target.RowStep == 1 ? row - start : start + rows - 1 - row;
    };
    const auto layDown = [&](int first, int rows) {
        uint *const start = target.Origin + (target.RowStep == 1 ? first : first + rows - 1) * target.RowStep;
        for (size_t col = 0; col < n; ++col) {
            uint *const at = start + qsizetype(col) * target.ColumnStep;
            for (int k = 0; k < rows; ++k)
                at[k] = turned[static_cast<size_t>(k) * n + col];
        }
    };
    for (int row = 0; row < height; ++row) {
        const size_t r = static_cast<size_t>(row);
        blend(lumaStart, p.YStride, y[r], lumaCount, lumaLine.data());
        if (across.Window == 16) {
            TakeAcross<16>(luma, across, lumas.data());
        } else if (across.Window == 32) {
            TakeAcross<32>(luma, across, lumas.data());
        } else {
            for (int i = 0; i < paired; ++i)
                pairs[static_cast<size_t>(i)] = lumaLine[static_cast<size_t>(i)] |
                                                quint32(lumaLine[static_cast<size_t>(i + lumaStep)]) << 16;
            for (int i = paired; i < lumaCount; ++i)
                pairs[static_cast<size_t>(i)] = lumaLine[static_cast<size_t>(i)];
            TakeAcrossPairs(pairs.data() + (luma - lumaLine.data()), first.data(), weight.data(), n,
                            lumas.data());
        }
        if (!grey) {
            if (!p.Packed)
                blendChroma(cy[r]);
            if (pick.Window == 16)
                PickAcross<16>(chroma, pick, cb.data(), cr.data());
            else if (pick.Window == 32)
                PickAcross<32>(chroma, pick, cb.data(), cr.data());
            else
                PickAcrossEach(chroma, chromaAt.data(), uAt, vAt, n, cb.data(), cr.data());
        }
        const auto pixel = [&](size_t col) {
            const int l = lumas[col] * m.Luma, b = cb[col], rr = cr[col];
            return Pack(l + m.RedV * rr + redBias, l - m.GreenU * b - m.GreenV * rr + greenBias,
                        l + m.BlueU * b + blueBias);
        };
        // Lines that stay lines go straight into the image.
        const int held = block == 0 ? 0 : row % block;
        uint *const out = block == 0
                              ? target.Origin + row * target.RowStep - (reversed ? qsizetype(n) - 1 : 0)
                              : turned.data() + static_cast<size_t>(slot(row)) * n;
        for (size_t col = 0; col < n; ++col)
            out[col] = pixel(col);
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
