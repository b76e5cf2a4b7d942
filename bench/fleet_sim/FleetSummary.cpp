/*
 * Reduces what a FleetServer recorded to the figures of a FleetSummary. Request rates come from
 * the per-second table, recovery times and refetched bytes from the per-display histories. A
 * median with no values behind it stays empty instead of reading as zero. The program asks for the
 * summary once the server has stopped, when the records no longer change.
 */
#include "FleetSummary.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

// Sorts its own copy, so the caller's order is kept; {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5.
std::optional<double> Median(std::vector<double> values)
{
    if (values.empty())
        return std::nullopt;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

FleetSummary FleetSummary::Of(const FleetServer &server, const TTimeline &timeline, int displays)
{
    FleetSummary s;
    s.Displays = displays;
    const auto &seconds = server.Seconds();
    const int last = int(seconds.size());

    const int steadyFrom = std::max(0, timeline.OutageStart - timeline.SteadyWindow);
    int64_t steady = 0;
    for (int i = steadyFrom; i < timeline.OutageStart && i < last; ++i)
        steady += seconds[size_t(i)].Requests;
    if (timeline.OutageStart > steadyFrom)
        s.SteadyRate = double(steady) / double(timeline.OutageStart - steadyFrom);

    // Only a strictly larger count replaces the peak, so the earliest of equal seconds wins;
    // PeakSecond stays -1 without requests.
    for (int i = timeline.OutageEnd; i < timeline.OutageEnd + timeline.AfterWindow && i < last; ++i)
        if (seconds[size_t(i)].Requests > s.Peak) {
            s.Peak = seconds[size_t(i)].Requests;
            s.PeakSecond = i;
        }

    // A display is back in step with its first playlist answer after the outage. One never
    // answered counts as later than every other one, so it can only push the median up.
    std::vector<double> back;
    const int64_t endMs = int64_t(timeline.OutageEnd) * 1000;
    for (const auto &[display, answers] : server.PlaylistAnswers()) {
        const auto first =
            std::find_if(answers.begin(), answers.end(), [&](int64_t at) { return at >= endMs; });
        if (first != answers.end())
            back.push_back(double(*first - endMs) / 1000.0);
    }
    s.NeverBack = displays - int(back.size());
    // With 10 displays and 4 never back, the 5th and 6th values are both real times; with 5 never
    // back the 6th would be the 1e12 filler, so no median is given.
    if (s.NeverBack * 2 < displays) {
        back.resize(size_t(displays), 1e12);
        s.MedianBackInStep = Median(back);
    }

    std::vector<double> refetched;
    const double size = double(server.Large().Data.size());
    for (const auto &[display, transfers] : server.LargeTransfers()) {
        const auto cut =
            std::find_if(transfers.begin(), transfers.end(), [](const auto &t) { return t.Cut; });
        if (cut == transfers.end())
            continue;
        ++s.CutDisplays;
        int64_t bytes = 0;
        bool completed = false;
        // A resumed transfer that sends only the missing 40 % gives 40, one that starts over gives
        // 100; failed attempts in between add their bytes.
        for (auto t = cut + 1; t != transfers.end() && !completed; ++t) {
            bytes += t->Bytes;
            completed = t->Complete;
        }
        if (completed)
            refetched.push_back(100.0 * double(bytes) / size);
        else
            ++s.CutNeverCompleted;
    }
    s.MedianRefetchPercent = Median(refetched);
    if (!refetched.empty())
        s.MeanRefetchPercent =
            std::accumulate(refetched.begin(), refetched.end(), 0.0) / double(refetched.size());
    return s;
}
