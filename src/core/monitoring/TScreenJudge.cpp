/*
 * Judges thumbnails one sample at a time and keeps the running blank and still episodes between
 * samples. Judge first drops both episodes if the showing or the sampling was interrupted, then
 * classifies the thumbnail, updates when each state began and lets TEpisode::Count add the time to
 * the totals of the item's type. The totals outlive the episodes: Reset clears only the current
 * run, never the seconds already counted.
 */
#include "monitoring/TScreenJudge.h"

#include "catalogue/TMediaElement.h"

#include <QRgb>

#include <algorithm>
#include <cstdlib>

namespace {

// Every pixel of an RGB32 picture, row by row.
template <typename F> void ForEachPixel(const QImage &image, F &&f)
{
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            f(line[x]);
    }
}

QImage Normalised(const QImage &image)
{
    // The pixel loops read each scan line as QRgb values, which needs this 32-bit format.
    return image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32);
}

} // namespace

TScreenItem ScreenItemOf(const TMediaElement &element, double started)
{
    const TPlayerType type = element.PlayerType();
    return TScreenItem{element.PlaylistID(),
                       element.MediaID(),
                       element.FileName(),
                       type,
                       type == TPlayerType::ptVideo || (type == TPlayerType::ptImage && element.Animated()),
                       started};
}

int TScreenJudge::TypeIndex(TPlayerType type)
{
    switch (type) {
    case TPlayerType::ptImage:
        return 0;
    case TPlayerType::ptVideo:
        return 1;
    case TPlayerType::ptUrl:
        return 2;
    case TPlayerType::ptUnknown:
        break;
    }
    return -1;
}

// Smooth scaling averages whole areas, so a small moving or bright part still moves the thumbnail
// where picking single pixels could miss it.
QImage TScreenJudge::Thumbnail(const QImage &grab)
{
    if (grab.isNull())
        return {};
    return Normalised(
        grab.scaled(ThumbnailWidth, ThumbnailHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

char TScreenJudge::BlankColour(const QImage &thumbnail)
{
    if (thumbnail.isNull())
        return 0;
    // Both start at the opposite extreme, so the first pixel sets low and high alike.
    std::array<int, 3> low{255, 255, 255};
    std::array<int, 3> high{0, 0, 0};
    ForEachPixel(Normalised(thumbnail), [&](QRgb p) {
        const std::array<int, 3> c{qRed(p), qGreen(p), qBlue(p)};
        for (std::size_t i = 0; i < c.size(); ++i) {
            low.at(i) = std::min(low.at(i), c.at(i));
            high.at(i) = std::max(high.at(i), c.at(i));
        }
    });
    // With UniformSpread 24, a channel running from 10 to 34 still counts as uniform, while 10 to
    // 35 does not.
    for (std::size_t i = 0; i < low.size(); ++i)
        if (high.at(i) - low.at(i) > UniformSpread)
            return 0;
    if (*std::max_element(high.begin(), high.end()) <= DarkLevel)
        return 'b';
    if (*std::min_element(low.begin(), low.end()) >= LightLevel)
        return 'w';
    return 0;
}

bool TScreenJudge::Same(const QImage &a, const QImage &b)
{
    // A null image matches nothing, so the first sample after a Reset becomes the new reference
    // picture.
    if (a.isNull() || b.isNull() || a.size() != b.size())
        return false;
    const QImage na = Normalised(a);
    const QImage nb = Normalised(b);
    for (int y = 0; y < na.height(); ++y) {
        const auto *la = reinterpret_cast<const QRgb *>(na.constScanLine(y));
        const auto *lb = reinterpret_cast<const QRgb *>(nb.constScanLine(y));
        for (int x = 0; x < na.width(); ++x)
            if (std::abs(qRed(la[x]) - qRed(lb[x])) > StillDifference ||
                std::abs(qGreen(la[x]) - qGreen(lb[x])) > StillDifference ||
                std::abs(qBlue(la[x]) - qBlue(lb[x])) > StillDifference)
                return false;
    }
    return true;
}

bool TScreenJudge::TEpisode::Count(qint64 nowMs, qint64 &totalMs)
{
    // An episode that has not begun has length 0 and stays below the threshold.
    const qint64 length = nowMs - SinceMs.value_or(nowMs);
    if (length < ThresholdMs)
        return false;
    // CountedMs is at least ThresholdMs after the first count, so this is true once per episode.
    // Begun at 0 and sampled every 5000 ms, the sample at 10000 adds 10000 and returns true; the
    // one at 15000 adds 5000 and returns false.
    const bool first = CountedMs == 0;
    totalMs += length - CountedMs;
    CountedMs = length;
    return first;
}

void TScreenJudge::Reset()
{
    FBlank.Reset();
    FStill.Reset();
    FStillPicture = QImage();
}

TScreenJudgement TScreenJudge::Judge(const QImage &thumbnail, const std::optional<TScreenItem> &item,
                                     qint64 nowMs)
{
    // Has to be worked out before FLastSampleMs is overwritten. The first sample has no
    // predecessor and is no gap.
    const bool gap = FLastSampleMs && nowMs - *FLastSampleMs > MaxGapMs;
    FLastSampleMs = nowMs;
    const int type = item ? TypeIndex(item->Type) : -1;
    if (type < 0 || thumbnail.isNull() || gap || item != FItem)
        Reset();
    FItem = item;
    if (type < 0 || thumbnail.isNull())
        return {};

    const char colour = BlankColour(thumbnail);
    // A switch from black to white keeps the same episode and start time; only a sample that is
    // not blank ends it.
    if (colour == 0)
        FBlank.Reset();
    else if (!FBlank.SinceMs)
        FBlank.SinceMs = nowMs;
    // The reference stays the first picture of the run, not the previous sample, so slow drift
    // adds up: a channel going 100, 101, 102, 103 differs by 3 at the last step and starts a new
    // run.
    if (!Same(thumbnail, FStillPicture)) {
        FStill.Reset();
        FStillPicture = Normalised(thumbnail);
    }
    if (!FStill.SinceMs)
        FStill.SinceMs = nowMs;

    TScreenJudgement judgement;
    if (colour != 0) {
        if (FBlank.Count(nowMs, FBlankMs.at(std::size_t(type))))
            judgement.Alarm =
                AlarmLine(colour == 'b' ? QStringLiteral("blank (black)") : QStringLiteral("blank (white)"),
                          FBlank.CountedMs, *item);
        // Count returns true only once, so the verdict rests on CountedMs and holds until the
        // episode ends.
        if (FBlank.CountedMs > 0)
            judgement.Verdict = TScreenVerdict::Blank;
    } else if (item->ShouldMove) {
        if (FStill.Count(nowMs, FFrozenMs.at(std::size_t(type))))
            judgement.Alarm = AlarmLine(QStringLiteral("frozen"), FStill.CountedMs, *item);
        if (FStill.CountedMs > 0)
            judgement.Verdict = TScreenVerdict::Frozen;
    }
    return judgement;
}

QString TScreenJudge::AlarmLine(const QString &what, qint64 ms, const TScreenItem &item)
{
    // Judge has already turned away items whose type index is -1, which at() would reject with an
    // exception.
    return QStringLiteral("Screen %1 for %2 s while playing %3 %4 (playlist %5, media %6)")
        .arg(what)
        .arg(ms / 1000)
        .arg(QLatin1String(TypeWords.at(std::size_t(TypeIndex(item.Type)))), item.FileName, item.PlaylistID,
             item.MediaID);
}
