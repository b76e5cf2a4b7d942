#pragma once

#include "ScreenGrabber.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <utility>
#include <vector>

// What the grabs of several displays say about how well they keep together: the offsets between
// the displays' first sight of each new item, and over the clip the difference between the frames
// they show.
namespace SyncAnalysis {

using Clock = ScreenGrabber::Clock;
using TRound = ScreenGrabber::TRound;
using BlockCode::TCode;
using BlockCode::TKind;

// Median, 99th percentile and largest of a set of figures (milliseconds), and how many.
struct TSpread {
    std::size_t Count = 0;
    double Median = 0;
    double P99 = 0;
    double Max = 0;

    QString Text() const
    {
        if (Count == 0)
            return QStringLiteral("none seen");
        return QStringLiteral("median %1 ms, p99 %2 ms, max %3 ms (%4)")
            .arg(Median, 0, 'f', 1)
            .arg(P99, 0, 'f', 1)
            .arg(Max, 0, 'f', 1)
            .arg(Count);
    }
};

inline TSpread Spread(std::vector<double> values)
{
    TSpread s;
    s.Count = values.size();
    if (values.empty())
        return s;
    std::sort(values.begin(), values.end());
    const auto at = [&](double q) {
        return values[std::min(values.size() - 1, std::size_t(q * (values.size() - 1) + 0.5))];
    };
    s.Median = at(0.5);
    s.P99 = at(0.99);
    s.Max = values.back();
    return s;
}

// The item a code belongs to: a picture's number, or the clip (any of its frames).
inline std::pair<TKind, int> ItemOf(TCode code)
{
    return {code.Kind, code.Kind == TKind::Clip ? 0 : code.Number};
}

// One switch as every display showed it: which way it went, when it was first seen on the first
// and on the last display, and the offset between them.
struct TSwitch {
    enum TWay { PictureToPicture, PictureToClip, ClipToPicture };
    TWay Way = PictureToPicture;
    Clock::time_point First;
    double OffsetMs = 0;
    int Last = 0; // the display that showed it last (from 0)
};

struct TResult {
    std::vector<TSwitch> Switches;
    // Over the clip: (max - min) of the frame numbers the displays show in the same round, in ms at
    // 50 fps; and the offset between the displays' first sight of each frame.
    std::vector<double> ClipRoundMs;
    std::vector<double> ClipOnsetMs;
    std::vector<double> RoundMs;  // the time from one round to the next
    std::vector<double> SpreadMs; // first to last screen's grab within a round

    std::vector<double> Offsets(std::optional<TSwitch::TWay> way = std::nullopt) const
    {
        std::vector<double> out;
        for (const TSwitch &s : Switches)
            if (!way || s.Way == *way)
                out.push_back(s.OffsetMs);
        return out;
    }
};

// Judges the rounds of `screens` displays from `from` on (a display counted only when `alive`
// says so; all when empty).
inline TResult Analyse(const std::vector<TRound> &rounds, int screens, Clock::time_point from = {},
                       const std::vector<bool> &alive = {})
{
    TResult result;
    const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    const auto counted = [&](int s) { return alive.empty() || alive[std::size_t(s)]; };
    // Per display: the item on screen, how often each item has begun, and when each began.
    using TKey = std::pair<std::pair<TKind, int>, int>; // item, its occurrence
    auto current = std::vector<std::optional<std::pair<TKind, int>>>(std::size_t(screens));
    auto begun = std::vector<std::map<std::pair<TKind, int>, int>>(std::size_t(screens));
    std::map<TKey, std::map<int, Clock::time_point>> sightings;
    std::map<TKey, TSwitch::TWay> ways;
    std::map<std::pair<int, int>, std::map<int, Clock::time_point>> frames; // clip occurrence, frame
    const TRound *previous = nullptr;
    for (const TRound &round : rounds) {
        if (round.At < from)
            continue;
        if (previous)
            result.RoundMs.push_back(ms(round.At - previous->At));
        previous = &round;
        result.SpreadMs.push_back(std::chrono::duration<double, std::milli>(round.Spread).count());
        int lowest = -1;
        int highest = -1;
        bool allClip = true;
        for (int s = 0; s < screens; ++s) {
            if (!counted(s))
                continue;
            const TCode code = round.Codes[std::size_t(s)];
            if (!code.Read()) {
                allClip = false;
                continue;
            }
            const auto item = ItemOf(code);
            auto &now = current[std::size_t(s)];
            if (now != item) {
                const int occurrence = begun[std::size_t(s)][item]++;
                if (now) {
                    const TKey key{item, occurrence};
                    sightings[key][s] = round.At;
                    ways.emplace(key, now->first == TKind::Clip   ? TSwitch::ClipToPicture
                                      : item.first == TKind::Clip ? TSwitch::PictureToClip
                                                                  : TSwitch::PictureToPicture);
                }
                now = item;
            }
            if (code.Kind == TKind::Clip) {
                frames[{begun[std::size_t(s)][item], code.Number}].emplace(s, round.At);
                lowest = lowest < 0 ? code.Number : std::min(lowest, code.Number);
                highest = std::max(highest, code.Number);
            } else {
                allClip = false;
            }
        }
        if (allClip && lowest >= 0)
            result.ClipRoundMs.push_back((highest - lowest) * 20.0);
    }
    int wanted = 0;
    for (int s = 0; s < screens; ++s)
        wanted += counted(s) ? 1 : 0;
    for (const auto &[key, seen] : sightings) {
        if (int(seen.size()) != wanted)
            continue;
        const auto [first, last] = std::minmax_element(
            seen.begin(), seen.end(), [](const auto &a, const auto &b) { return a.second < b.second; });
        result.Switches.push_back({ways[key], first->second, ms(last->second - first->second), last->first});
    }
    std::sort(result.Switches.begin(), result.Switches.end(),
              [](const TSwitch &a, const TSwitch &b) { return a.First < b.First; });
    for (const auto &[frame, seen] : frames) {
        if (int(seen.size()) != wanted)
            continue;
        const auto [first, last] = std::minmax_element(
            seen.begin(), seen.end(), [](const auto &a, const auto &b) { return a.second < b.second; });
        result.ClipOnsetMs.push_back(ms(last->second - first->second));
    }
    return result;
}

// How long after `killed` the displays were back in step: the time to the first switch from which
// on every switch (at least `atLeast` of them) is within `boundMs`; nothing when they never were.
inline std::optional<double> BackInStep(const TResult &result, Clock::time_point killed, double boundMs,
                                        std::size_t atLeast = 3)
{
    const std::vector<TSwitch> &all = result.Switches;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].First < killed)
            continue;
        const bool held = std::all_of(all.begin() + qsizetype(i), all.end(),
                                      [&](const TSwitch &s) { return s.OffsetMs <= boundMs; });
        if (held && all.size() - i >= atLeast)
            return std::chrono::duration<double, std::milli>(all[i].First - killed).count();
        if (held)
            return std::nullopt;
    }
    return std::nullopt;
}

} // namespace SyncAnalysis
