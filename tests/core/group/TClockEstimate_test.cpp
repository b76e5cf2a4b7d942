#include "group/TClockEstimate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

// A leader clock that runs `offsetUs` ahead of the local one at local 0 and faster by `rate`,
// reached through a network of `baseUs` each way plus a jitter of up to `jitterUs`, drawn
// separately for each direction (so the two ways differ), and now and then an outlier stuck in a
// queue for `outlierUs`.
struct TLink {
    double OffsetUs;
    double Rate;
    double BaseUs;
    double JitterUs;
    double OutlierShare;
    double OutlierUs;
};

double leaderAt(const TLink &link, double localUs)
{
    return link.OffsetUs + localUs * (1.0 + link.Rate);
}

// Runs the exchanges the group makes (every 250 ms for 5 s, then every second) up to `untilUs`
// and returns the largest error of LeaderFromLocalUs, looked at half way between exchanges and
// 2 s after the last one, from 10 s on.
double worstError(const TLink &link, TClockEstimate &estimate, double untilUs, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> jitter(0.0, link.JitterUs);
    std::uniform_real_distribution<double> share(0.0, 1.0);
    const auto way = [&] {
        return link.BaseUs + jitter(random) + (share(random) < link.OutlierShare ? link.OutlierUs : 0.0);
    };
    const double startUs = 5e11; // a machine up for some days
    double worst = 0;
    const auto check = [&](double localUs) {
        if (localUs - startUs < 10e6)
            return;
        worst = std::max(worst, std::abs(estimate.LeaderFromLocalUs(localUs) - leaderAt(link, localUs)));
        const double leaderUs = leaderAt(link, localUs);
        worst = std::max(worst, std::abs(estimate.LocalFromLeaderUs(leaderUs) - localUs));
    };
    for (double t1 = startUs; t1 < startUs + untilUs;) {
        const double up = way();
        const double down = way();
        const double t2 = leaderAt(link, t1 + up);
        const double t3 = leaderAt(link, t1 + up + 50);
        estimate.Add(qint64(t1), qint64(t2), qint64(t3), qint64(t1 + up + 50 + down));
        const double stepUs = t1 - startUs < 5e6 ? 250e3 : 1e6;
        check(t1 + stepUs / 2);
        t1 += stepUs;
    }
    check(startUs + untilUs + 2e6);
    return worst;
}

} // namespace

TEST(TClockEstimate, FollowsOffsetAndDriftWithinBounds)
{
    struct TCase {
        const char *Name;
        TLink Link;
        double BoundUs;
    };
    const TCase cases[] = {
        {"loopback, ahead", {3e6, 0, 30, 40, 0, 0}, 100},
        {"loopback, behind, fast", {-3e6, 100e-6, 30, 40, 0, 0}, 100},
        {"loopback, ahead, slow", {3e6, -100e-6, 30, 40, 0, 0}, 100},
        {"lan, 5 ms jitter, slow", {-3e6, -100e-6, 300, 5000, 0, 0}, 4000},
        {"lan, 5 ms jitter, outliers", {3e6, 100e-6, 300, 5000, 0.1, 80000}, 4000},
    };
    for (const TCase &c : cases)
        for (unsigned seed = 1; seed <= 5; ++seed) {
            TClockEstimate estimate;
            const double error = worstError(c.Link, estimate, 120e6, seed);
            EXPECT_LT(error, c.BoundUs) << c.Name << ", seed " << seed;
            EXPECT_NEAR(estimate.Drift(), c.Link.Rate, c.Link.JitterUs > 1000 ? 40e-6 : 3e-6)
                << c.Name << ", seed " << seed;
            ASSERT_TRUE(estimate.ResidualUs());
            EXPECT_LT(std::abs(*estimate.ResidualUs()), c.BoundUs) << c.Name;
        }
}

TEST(TClockEstimate, TheWindowIsBoundedAndANewLeaderStartsOver)
{
    TClockEstimate estimate;
    EXPECT_FALSE(estimate.Valid());
    EXPECT_FALSE(estimate.ResidualUs());
    for (qint64 i = 0; i < 200; ++i)
        estimate.Add(i * 1000000, i * 1000000 + 5000100, i * 1000000 + 5000150, i * 1000000 + 250);
    EXPECT_EQ(estimate.Samples(), TClockEstimate::WindowSamples);
    EXPECT_NEAR(estimate.LeaderFromLocalUs(300e6), 300e6 + 5e6, 1.0);
    estimate.Clear();
    EXPECT_FALSE(estimate.Valid());
}

TEST(TClockEstimate, ImpossibleStampsAreLeftOut)
{
    TClockEstimate estimate;
    estimate.Add(1000, 500, 400, 2000);  // the leader answered before it heard
    estimate.Add(1000, 500, 600, 900);   // the answer came before the request went
    estimate.Add(1000, 500, 2600, 2000); // a turnaround longer than the round trip
    EXPECT_FALSE(estimate.Valid());
    estimate.Add(1000, 5000, 5100, 1300);
    EXPECT_TRUE(estimate.Valid());
    EXPECT_DOUBLE_EQ(estimate.LeaderFromLocalUs(1150), 1150 + 3900); // half way, half the two ways
}
