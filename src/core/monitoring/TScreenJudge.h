#pragma once

#include "catalogue/TPlayerType.h"

#include <QImage>
#include <QString>

#include <array>
#include <optional>

class TMediaElement;

// The item the play records name as playing, as the screen judge sees it. Two samples belong to
// the same showing only when every field matches, so the same item started again is a new one.
struct TScreenItem {
    QString PlaylistID;
    QString MediaID;
    QString FileName;
    TPlayerType Type = TPlayerType::ptUnknown;
    // A video or an animated picture: a picture that stays the same is a fault only for these.
    bool ShouldMove = false;
    // When the showing started (the scheduler's start time), to tell a restart from a long showing.
    double Started = 0;

    bool operator==(const TScreenItem &) const = default;
};

// The element as the judge sees it, started at `started` (the scheduler's day-based start time).
TScreenItem ScreenItemOf(const TMediaElement &element, double started);

// What the screen shows, once it has done so for longer than the threshold.
enum class TScreenVerdict { Live, Blank, Frozen };

// One sample's outcome: the verdict and, on the one sample that carries a blank or frozen screen
// past the threshold, the diagnostic line that names the item (empty on every other sample).
struct TScreenJudgement {
    TScreenVerdict Verdict = TScreenVerdict::Live;
    QString Alarm;
};

// Tells a blank or frozen player screen from a live one, from small thumbnails of what the window
// system shows, the item recorded as playing and a monotonic time in milliseconds. It knows
// nothing of windows or timers: the sampler in the player hands it the thumbnails.
//
// Blank: every pixel of the thumbnail is within UniformSpread of the others on each channel, and
// the whole picture is near black (no channel above DarkLevel) or near white (none below
// LightLevel; the window's own light-grey fill counts as white). Any other single colour is
// content, not blank.
// Frozen: a video or animated picture whose thumbnail has not changed by more than
// StillDifference on any channel since the sample that first showed it. Still pictures and web
// pages are expected to stand still and are never frozen. Blank wins over frozen.
//
// A state counts once it has lasted ThresholdMs; from then on its whole duration, back to the
// sample that first saw it, is added to the seconds of the item's type, and the alarm line is
// given once per episode. A new item, no item, an unusable thumbnail or a gap of more than
// MaxGapMs between samples (a suspended machine, a stalled event loop) starts afresh.
//
// Not thread-safe: one owner, the program frame, with the sampler on the user-interface thread.
class TScreenJudge final {
public:
    static constexpr int ThumbnailWidth = 32;
    static constexpr int ThumbnailHeight = 18;
    static constexpr qint64 ThresholdMs = 10000;
    static constexpr qint64 MaxGapMs = 15000;
    static constexpr int UniformSpread = 24;
    static constexpr int DarkLevel = 48;
    static constexpr int LightLevel = 200;
    static constexpr int StillDifference = 2;

    // The types the seconds are kept by, with the words the metrics label them with.
    static constexpr std::array<const char *, 3> TypeWords{"picture", "video", "web"};
    // The index into TypeWords, or -1 for an element no presenter shows.
    static int TypeIndex(TPlayerType type);

    // A grab of the window scaled down to the judge's size; null for a null grab.
    static QImage Thumbnail(const QImage &grab);
    // 0 for not blank, 'b' for near black, 'w' for near white.
    static char BlankColour(const QImage &thumbnail);
    // Whether two thumbnails of the judge's size show the same picture.
    static bool Same(const QImage &a, const QImage &b);

    TScreenJudgement Judge(const QImage &thumbnail, const std::optional<TScreenItem> &item, qint64 nowMs);

    // Whether the screen can be read at all (the sampler says; true until it says otherwise). Where
    // it cannot, nothing is judged and the metrics say so instead of counting.
    void SetWatchAvailable(bool available) { FWatchAvailable = available; }
    bool WatchAvailable() const { return FWatchAvailable; }

    // Whole seconds counted so far for an index of TypeWords.
    qint64 BlankSeconds(int type) const { return FBlankMs.at(std::size_t(type)) / 1000; }
    qint64 FrozenSeconds(int type) const { return FFrozenMs.at(std::size_t(type)) / 1000; }

private:
    // One run of samples in the same state: since when, how much of it is counted, and whether its
    // alarm has been given.
    struct TEpisode {
        std::optional<qint64> SinceMs;
        qint64 CountedMs = 0;
        void Reset() { *this = {}; }
        // Adds what is new beyond the counted part once the threshold is reached; true on the
        // sample that reaches it.
        bool Count(qint64 nowMs, qint64 &totalMs);
    };

    void Reset();
    static QString AlarmLine(const QString &what, qint64 ms, const TScreenItem &item);

    std::optional<TScreenItem> FItem;
    std::optional<qint64> FLastSampleMs;
    TEpisode FBlank;
    TEpisode FStill;
    QImage FStillPicture;
    std::array<qint64, TypeWords.size()> FBlankMs{};
    bool FWatchAvailable = true;
    std::array<qint64, TypeWords.size()> FFrozenMs{};
};
