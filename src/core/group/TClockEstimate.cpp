/*
 * Estimates the leader's clock from request and answer times. Add turns four stamps into one
 * sample and refits at once; Fit leaves the line in FReferenceUs, FOffsetUs and FDrift, and the
 * conversions and ResidualUs only read it. Before the first sample the line is all zeros and the
 * conversions give back their input.
 */
#include "group/TClockEstimate.h"

#include <algorithm>

namespace {

constexpr int recentSamples = 8; // the residual's choice

} // namespace

void TClockEstimate::Add(qint64 t1, qint64 t2, qint64 t3, qint64 t4)
{
    // The differences first, in integers: the readings themselves are too large for a double to
    // keep every microsecond of their sums.
    const qint64 delay = (t4 - t1) - (t3 - t2);
    if (t4 < t1 || t3 < t2 || delay < 0)
        return; // not one exchange: a clock went back or the stamps are not the pair's
    // With t1 = 1000, t2 = 5300, t3 = 5400 and t4 = 1500 the delay is 500 - 100 = 400 and the
    // offset (4300 + 3900) / 2 = 4100.
    const double offset = (double(t2 - t1) + double(t3 - t4)) / 2.0;
    FSamples.append({double(t1) + double(t4 - t1) / 2.0, offset, double(delay)});
    if (FSamples.size() > WindowSamples)
        FSamples.removeFirst();
    Fit();
}

void TClockEstimate::Clear()
{
    FSamples.clear();
    FReferenceUs = FOffsetUs = FDrift = 0;
}

void TClockEstimate::Fit()
{
    QList<TSample> best = FSamples;
    std::sort(best.begin(), best.end(),
              [](const TSample &a, const TSample &b) { return a.DelayUs < b.DelayUs; });
    // 64 samples leave the best 16, 10 leave 4, and 3 leave all 3.
    best.resize(std::min(best.size(), std::max<qsizetype>(MinSamplesForDrift, best.size() / 4)));

    // Times are taken relative to the newest sample, which keeps the numbers in the fit small.
    FReferenceUs = FSamples.last().MidUs;
    double meanX = 0;
    double meanY = 0;
    double firstUs = best.first().MidUs;
    double lastUs = firstUs;
    for (const TSample &s : best) {
        meanX += s.MidUs - FReferenceUs;
        meanY += s.OffsetUs;
        firstUs = std::min(firstUs, s.MidUs);
        lastUs = std::max(lastUs, s.MidUs);
    }
    meanX /= double(best.size());
    meanY /= double(best.size());
    double sxx = 0;
    double sxy = 0;
    for (const TSample &s : best) {
        const double x = s.MidUs - FReferenceUs - meanX;
        sxx += x * x;
        sxy += x * (s.OffsetUs - meanY);
    }
    if (best.size() < MinSamplesForDrift || lastUs - firstUs < MinDriftSpanUs || sxx <= 0) {
        FDrift = 0;
        FOffsetUs = best.first().OffsetUs;
        return;
    }
    FDrift = std::clamp(sxy / sxx, -MaxDrift, MaxDrift);
    // The line passes through the means; this is its value at the newest sample, where x is 0.
    FOffsetUs = meanY - FDrift * meanX;
}

double TClockEstimate::LeaderFromLocalUs(double localUs) const
{
    return localUs + OffsetAt(localUs);
}

// The divisor cannot reach zero, as Fit holds the drift within MaxDrift.
double TClockEstimate::LocalFromLeaderUs(double leaderUs) const
{
    // leader = local + offset + drift * (local - reference), solved for local.
    return (leaderUs - FOffsetUs + FDrift * FReferenceUs) / (1.0 + FDrift);
}

std::optional<double> TClockEstimate::ResidualUs() const
{
    if (FSamples.isEmpty())
        return std::nullopt;
    const auto recent = FSamples.mid(std::max<qsizetype>(0, FSamples.size() - recentSamples));
    const TSample &best =
        *std::min_element(recent.begin(), recent.end(),
                          [](const TSample &a, const TSample &b) { return a.DelayUs < b.DelayUs; });
    return best.OffsetUs - OffsetAt(best.MidUs);
}
