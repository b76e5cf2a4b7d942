#include "playback/VideoPace.h"

#include <algorithm>
#include <cmath>

namespace VideoPace {

TPace Decide(qint64 positionMs, qint64 targetMs, qint64 lengthMs, double rate, double baseRate)
{
    const qint64 errorMs = positionMs - targetMs; // positive: ahead of the leader
    const qint64 size = std::abs(errorMs);
    if (size > SeekBeyondMs) {
        const qint64 ahead = targetMs + SeekLeadMs;
        const qint64 to = std::max<qint64>(0, lengthMs > 0 ? std::min(ahead, lengthMs) : ahead);
        return {TAction::Seek, baseRate, to};
    }
    // In whole per cent, so that a nudge is one of a few rates rather than a new one each time.
    const double wanted =
        std::clamp(std::round(double(size) * 100.0 / double(CloseInMs)) / 100.0, MinNudge, MaxNudge);
    const TPace nudge{TAction::SetRate, baseRate * (errorMs > 0 ? 1.0 - wanted : 1.0 + wanted), 0};
    // A nudge under way is told from the base rate by half the smallest nudge (the base rate is
    // within a tenth of a per cent of 1).
    const double under = rate / baseRate - 1.0;
    const TPace back{TAction::SetRate, baseRate, 0};
    if (under > MinNudge / 2) {
        if (errorMs >= RateChangeLagMs)
            return back;
        return errorMs < -KeepWithinMs && wanted > under + 1e-6 ? nudge : TPace{};
    }
    if (under < -MinNudge / 2) {
        if (errorMs <= RateChangeLagMs)
            return back;
        return errorMs > KeepWithinMs && wanted > -under + 1e-6 ? nudge : TPace{};
    }
    return size <= KeepWithinMs ? TPace{} : nudge;
}

} // namespace VideoPace
