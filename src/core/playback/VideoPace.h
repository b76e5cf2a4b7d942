#pragma once

#include <QtGlobal>

// Keeping a video in a sync group at the leader's position: from how far the video on screen is
// ahead of where it should be (negative: behind), what the player window does about it, about
// twice a second. Free of the media framework so the table of cases is tested without a window.
//
// On the media framework used (Qt 6.4 over GStreamer) a change of playback rate is a flushing seek
// underneath: it returns at once and shows no black, but the picture stands still for about one
// frame (20 to 30 ms) while the pipeline fills again. A change costs what it corrects at small
// errors, so the rate changes seldom: not at all within a frame of the target, one nudge of
// 1 to 5 % that stays until the error has been worked off (or turns the other way), and a seek when
// the video is out by more than SeekBeyondMs, which a nudge would take too long to close.
namespace VideoPace {

inline constexpr qint64 KeepWithinMs = 20; // one frame at 50 frames a second
inline constexpr qint64 DoneWithinMs = 5;  // a nudge under way ends here
inline constexpr qint64 SeekBeyondMs = 300;
inline constexpr double MaxNudge = 0.05;
inline constexpr double MinNudge = 0.01;
// A nudge closes the error it starts from in about this long (at most MaxNudge).
inline constexpr qint64 CloseInMs = 4000;

enum class TAction { Keep, SetRate, Seek };

struct TPace {
    TAction Action = TAction::Keep;
    double Rate = 1.0;   // SetRate: the playback rate to set; Seek: 1.0, set with the seek
    qint64 SeekToMs = 0; // Seek: the position to go to
};

// `positionMs`: where the video on screen is; `targetMs`: where the leader's is now; `lengthMs` the
// video's length (0 when not known); `rate` the playback rate now.
TPace Decide(qint64 positionMs, qint64 targetMs, qint64 lengthMs, double rate);

} // namespace VideoPace
