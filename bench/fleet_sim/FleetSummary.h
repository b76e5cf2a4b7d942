#pragma once

#include "FleetServer.h"

#include <optional>
#include <string>

// The figures a fleet operator reads after a run, taken from what the server recorded.
struct FleetSummary {
    // The timeline of the run, in seconds from its start.
    struct TTimeline {
        int OutageStart = 0;
        int OutageEnd = 0;
        int SteadyWindow = 60; // the seconds before the outage the steady rate is taken over
        int AfterWindow = 60;  // the seconds after the outage the peak is looked for in
    };

    double SteadyRate = 0; // requests a second
    int64_t Peak = 0;      // requests in the busiest second after the outage
    int PeakSecond = -1;
    int Displays = 0;
    // Seconds from the outage's end to each display's first playlist answer; none when no display
    // was answered.
    std::optional<double> MedianBackInStep;
    int NeverBack = 0;
    // Bytes of the large file fetched after its cut, up to its first complete transfer, as % of
    // the file: median and mean over the displays whose transfer was cut and then completed.
    std::optional<double> MedianRefetchPercent;
    std::optional<double> MeanRefetchPercent;
    int CutDisplays = 0;
    int CutNeverCompleted = 0;

    static FleetSummary Of(const FleetServer &server, const TTimeline &timeline, int displays);
};
