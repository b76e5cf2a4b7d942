// What the player window does to keep a video at the leader's position, by how far out it is.
#include "playback/VideoPace.h"

#include <gtest/gtest.h>

namespace {

using VideoPace::TAction;

TEST(VideoPace, TableOfErrors)
{
    struct TCase {
        qint64 position;
        qint64 target;
        double rate;
        TAction action;
        double newRate;
        qint64 seekTo;
    };
    const TCase cases[] = {
        {10'000, 10'000, 1.0, TAction::Keep, 1.0, 0},      // on time
        {10'040, 10'000, 1.0, TAction::Keep, 1.0, 0},      // within two frames ahead
        {9'960, 10'000, 1.0, TAction::Keep, 1.0, 0},       // within two frames behind
        {10'041, 10'000, 1.0, TAction::SetRate, 0.99, 0},  // just out: the smallest nudge, slower
        {9'900, 10'000, 1.0, TAction::SetRate, 1.03, 0},   // 100 ms behind: 2.5 % rounds to 3 %, faster
        {10'160, 10'000, 1.0, TAction::SetRate, 0.96, 0},  // 160 ms ahead: 4 %
        {10'300, 10'000, 1.0, TAction::SetRate, 0.95, 0},  // at the seek bound: the largest nudge
        {10'301, 10'000, 1.0, TAction::Seek, 1.0, 10'035}, // past it: a seek, ahead by its own lag
        {9'000, 10'000, 0.97, TAction::Seek, 1.0, 10'035}, // a nudge under way does not stop a seek
        {2'000, 12'500, 1.0, TAction::Seek, 1.0, 12'000},  // the target past the end: the last frame
        {500, -200, 1.0, TAction::Seek, 1.0, 0},           // never before the start
        // Slowed down while ahead: kept, larger when the error outgrew it, ended once the lag of
        // changing back brings it to the target, or when it has turned.
        {10'050, 10'000, 0.98, TAction::Keep, 1.0, 0},
        {10'080, 10'000, 0.98, TAction::Keep, 1.0, 0}, // 2 % is what 80 ms calls for: no change
        {10'200, 10'000, 0.99, TAction::SetRate, 0.95, 0},
        {10'030, 10'000, 0.98, TAction::SetRate, 1.0, 0},
        {9'990, 10'000, 0.98, TAction::SetRate, 1.0, 0},
        // Sped up while behind: kept on past the target until it is as far ahead as changing back
        // will cost.
        {9'950, 10'000, 1.02, TAction::Keep, 1.0, 0},
        {10'010, 10'000, 1.02, TAction::Keep, 1.0, 0},
        {9'800, 10'000, 1.01, TAction::SetRate, 1.05, 0},
        {10'030, 10'000, 1.02, TAction::SetRate, 1.0, 0},
    };
    for (const TCase &c : cases) {
        const VideoPace::TPace pace = VideoPace::Decide(c.position, c.target, 12'000, c.rate, 1.0);
        const std::string what =
            std::to_string(c.position) + " for " + std::to_string(c.target) + " at " + std::to_string(c.rate);
        EXPECT_EQ(pace.Action, c.action) << what;
        if (pace.Action == TAction::SetRate) {
            EXPECT_DOUBLE_EQ(pace.Rate, c.newRate) << what;
        }
        if (pace.Action == TAction::Seek) {
            EXPECT_EQ(pace.SeekToMs, c.seekTo) << what;
            EXPECT_DOUBLE_EQ(pace.Rate, 1.0) << what;
        }
    }
}

TEST(VideoPace, NudgesAndReturnsAreRelativeToTheBaseRate)
{
    const double base = 1.00005; // the leader's clock 50 ppm fast against this display's
    struct TCase {
        qint64 position;
        double rate;
        TAction action;
        double newRate;
    };
    const TCase cases[] = {
        {10'000, base, TAction::Keep, base},
        {10'030, 1.0, TAction::Keep, base},            // within the band a rate near the base stays
        {9'900, base, TAction::SetRate, base * 1.03},  // 100 ms behind: 3 % over the base
        {10'160, base, TAction::SetRate, base * 0.96}, // 160 ms ahead: 4 % under it
        {10'030, base * 0.98, TAction::SetRate, base}, // a nudge ends at the base, not at 1
        {10'010, base * 1.02, TAction::Keep, base},    // sped up and not yet far enough ahead
        {10'301, base * 0.97, TAction::Seek, base},    // a seek plays on at the base
    };
    for (const TCase &c : cases) {
        const VideoPace::TPace pace = VideoPace::Decide(c.position, 10'000, 12'000, c.rate, base);
        const std::string what = std::to_string(c.position) + " at " + std::to_string(c.rate);
        EXPECT_EQ(pace.Action, c.action) << what;
        if (pace.Action != TAction::Keep) {
            EXPECT_DOUBLE_EQ(pace.Rate, c.newRate) << what;
        }
    }
}

TEST(VideoPace, UnknownLengthSeeksToTheTargetItself)
{
    const VideoPace::TPace pace = VideoPace::Decide(0, 20'000, 0, 1.0, 1.0);
    EXPECT_EQ(pace.Action, TAction::Seek);
    EXPECT_EQ(pace.SeekToMs, 20'035);
}

} // namespace
