#pragma once

#include <QList>

#include <optional>

// The leader's clock as this display measures it: from NTP-style exchanges (the request sent at
// t1 on the local clock, heard at t2 and answered at t3 on the leader's, the answer heard at t4
// on the local one; microseconds of the monotonic clocks) it keeps the last WindowSamples and
// fits a line through the offsets of the quarter with the shortest round trips, which are the
// ones least bent by queueing: the offset at a local reading and the rate at which the two clocks
// part (the drift). Fewer than MinSamplesForDrift samples, or samples within MinDriftSpanUs,
// give the offset of the shortest round trip and no drift. Pure logic.
class TClockEstimate final {
public:
    static constexpr int WindowSamples = 64;
    static constexpr int MinSamplesForDrift = 4;
    static constexpr double MinDriftSpanUs = 2e6;
    static constexpr double MaxDrift = 1e-3; // a clock further off than 1000 ppm is not believed

    void Add(qint64 t1, qint64 t2, qint64 t3, qint64 t4);
    void Clear();
    bool Valid() const { return !FSamples.isEmpty(); }
    int Samples() const { return int(FSamples.size()); }

    // Only when Valid.
    double LeaderFromLocalUs(double localUs) const;
    double LocalFromLeaderUs(double leaderUs) const;
    double Drift() const { return FDrift; }
    // The offset the last exchanges measured, less the estimate's at their time: of the shortest
    // round trip among the last few samples. None before the first sample.
    std::optional<double> ResidualUs() const;

private:
    struct TSample {
        double MidUs;    // local time half way through the exchange
        double OffsetUs; // leader minus local
        double DelayUs;  // the round trip without the leader's turnaround
    };

    void Fit();
    double OffsetAt(double localUs) const { return FOffsetUs + FDrift * (localUs - FReferenceUs); }

    QList<TSample> FSamples; // oldest first
    double FReferenceUs = 0;
    double FOffsetUs = 0;
    double FDrift = 0;
};
