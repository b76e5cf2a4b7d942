#include "playback/VideoPace.h"

#include <algorithm>
#include <cmath>

namespace VideoPace {

TPace Decide(qint64 positionMs, qint64 targetMs, qint64 lengthMs, double rate)
{
    const qint64 errorMs = positionMs - targetMs; // positive: ahead of the leader
    const qint64 size = std::abs(errorMs);
    if (size > SeekBeyondMs) {
        // A target past the end (the leader is on to its last frame) waits on the last frame.
        const qint64 to = std::max<qint64>(0, lengthMs > 0 ? std::min(targetMs, lengthMs) : targetMs);
        return {TAction::Seek, 1.0, to};
    }
    const bool nudging = std::abs(rate - 1.0) > 1e-6;
    if (nudging) {
        // Slowed while ahead, or sped up while behind: keep on until the error is worked off.
        const bool stillOff = size > DoneWithinMs && (errorMs > 0) == (rate < 1.0);
        return stillOff ? TPace{} : TPace{TAction::SetRate, 1.0, 0};
    }
    if (size <= KeepWithinMs)
        return {};
    // In whole per cent, so that a nudge is one of a few rates rather than a new one each time.
    const double nudge =
        std::clamp(std::round(double(size) * 100.0 / double(CloseInMs)) / 100.0, MinNudge, MaxNudge);
    return {TAction::SetRate, errorMs > 0 ? 1.0 - nudge : 1.0 + nudge, 0};
}

} // namespace VideoPace
