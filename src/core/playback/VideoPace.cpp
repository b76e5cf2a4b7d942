#include "playback/VideoPace.h"

#include <algorithm>
#include <cmath>

namespace VideoPace {

TPace Decide(qint64 positionMs, qint64 targetMs, qint64 lengthMs, double rate)
{
    const qint64 errorMs = positionMs - targetMs; // positive: ahead of the leader
    const qint64 size = std::abs(errorMs);
    if (size > SeekBeyondMs) {
        const qint64 ahead = targetMs + SeekLeadMs;
        const qint64 to = std::max<qint64>(0, lengthMs > 0 ? std::min(ahead, lengthMs) : ahead);
        return {TAction::Seek, 1.0, to};
    }
    // In whole per cent, so that a nudge is one of a few rates rather than a new one each time.
    const double wanted =
        std::clamp(std::round(double(size) * 100.0 / double(CloseInMs)) / 100.0, MinNudge, MaxNudge);
    const TPace nudge{TAction::SetRate, errorMs > 0 ? 1.0 - wanted : 1.0 + wanted, 0};
    if (rate > 1.0 + 1e-6) {
        if (errorMs >= RateChangeLagMs)
            return {TAction::SetRate, 1.0, 0};
        return errorMs < -KeepWithinMs && wanted > rate - 1.0 + 1e-6 ? nudge : TPace{};
    }
    if (rate < 1.0 - 1e-6) {
        if (errorMs <= RateChangeLagMs)
            return {TAction::SetRate, 1.0, 0};
        return errorMs > KeepWithinMs && wanted > 1.0 - rate + 1e-6 ? nudge : TPace{};
    }
    return size <= KeepWithinMs ? TPace{} : nudge;
}

} // namespace VideoPace
