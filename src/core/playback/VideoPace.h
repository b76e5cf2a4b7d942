#pragma once

#include <QtGlobal>

// Keeping a video in a sync group at the leader's position: from how far the video on screen is
// ahead of where it should be (negative: behind), what the player window does about it, about
// twice a second. Free of the media framework so the table of cases is tested without a window.
//
// What the media framework used (Qt 6.4 over GStreamer) does, as measured in the player window: a
// change of playback rate is a flushing seek underneath. It returns at once and shows no black,
// but the picture stands still for one to two frames while the pipeline fills again, so every
// change puts the video about RateChangeLagMs further behind. A seek lands about SeekLeadMs behind
// the position asked for. Hence:
// - within KeepWithinMs (two frames) nothing is done: a nudge would cost more than it corrects;
// - beyond it, one nudge of 1 to 5 % (in whole per cent, larger for a larger error), made larger
//   only when the error outgrows it, and ended where the lag of changing back brings the video to
//   the target: sped up, once it is RateChangeLagMs ahead; slowed down, once it is no more than that
//   ahead. An error that turns the wrong way ends it too;
// - beyond SeekBeyondMs, which a nudge would take too long to close, a seek to the target plus
//   SeekLeadMs, never past the last frame.
// A display's clock runs a little fast or slow against the leader's (up to 100 ppm is common), and
// its media player plays by the display's clock: a video plays at the base rate, the leader's
// clock's rate against this display's, so that it does not drift out of the band above at all.
//
// Within that band each display's media player hands its frames over up to a few tens of
// milliseconds early or late, and by a different amount on each display (how long its player took
// to start). So that the screens still change frame together, every display of the group, the
// leader too, puts a frame on screen PresentationHoldMs after the leader's position has reached it
// (TVideoView holds a frame that comes early): a video is shown that much behind the leader's
// position, its first frame stands that much longer, and the leader plans a video's end that much
// later. The pace above is kept from the frames as they come, not as they are shown.
namespace VideoPace {

inline constexpr qint64 KeepWithinMs = 40;
inline constexpr qint64 RateChangeLagMs = 30;
inline constexpr qint64 SeekBeyondMs = 300;
inline constexpr qint64 SeekLeadMs = 35;
inline constexpr double MaxNudge = 0.05;
inline constexpr double MinNudge = 0.01;
// A nudge closes the error it starts from in about this long (at most MaxNudge).
inline constexpr qint64 CloseInMs = 4000;
inline constexpr qint64 PresentationHoldMs = 50;

enum class TAction { Keep, SetRate, Seek };

struct TPace {
    TAction Action = TAction::Keep;
    double Rate = 1.0;   // SetRate: the playback rate to set; Seek: 1.0, set with the seek
    qint64 SeekToMs = 0; // Seek: the position to go to
};

// `positionMs`: where the video on screen is; `targetMs`: where the leader's is now; `lengthMs` the
// video's length (0 when not known); `rate` the playback rate now; `baseRate` the rate at which it
// keeps to the leader's clock (TPlayScheduler::SyncVideoRate), which every nudge is relative to
// and every correction returns to.
TPace Decide(qint64 positionMs, qint64 targetMs, qint64 lengthMs, double rate, double baseRate);

} // namespace VideoPace
