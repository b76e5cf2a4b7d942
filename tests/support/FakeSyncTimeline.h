#pragma once

#include "group/TSyncTimeline.h"

#include <cmath>
#include <vector>

// A sync group under the test's control: its role, the leader's clock as this display's at Rate
// plus OffsetMs, and what the scheduler announced and reported. The test plays the group's part by
// SetRole and by emitting SwitchAnnounced itself.
class FakeSyncTimeline final : public TSyncTimeline {
public:
    struct TAnnouncement {
        TSyncItem Item;
        qint64 LeaderStartMs = 0;
    };
    struct TDone {
        TSyncItem Item;
        qint64 LateMs = 0;
    };

    explicit FakeSyncTimeline(TSyncRole role) : FRole(role) {}

    TSyncRole Role() const override { return FRole; }
    qint64 LeaderFromLocal(qint64 localMs) const override
    {
        return std::llround(double(localMs) * Rate) + OffsetMs;
    }
    qint64 LocalFromLeader(qint64 leaderMs) const override
    {
        return std::llround(double(leaderMs - OffsetMs) / Rate);
    }
    void Announce(const TSyncItem &item, qint64 leaderStartMs) override
    {
        Announced.push_back({item, leaderStartMs});
    }
    void SwitchDone(const TSyncItem &item, qint64 lateMs) override { Done.push_back({item, lateMs}); }

    void SetRole(TSyncRole role)
    {
        FRole = role;
        emit RoleChanged(role);
    }

    qint64 OffsetMs = 0;
    double Rate = 1.0;
    std::vector<TAnnouncement> Announced;
    std::vector<TDone> Done;

private:
    TSyncRole FRole;
};
