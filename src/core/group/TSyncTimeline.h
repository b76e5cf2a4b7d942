#pragma once

#include <QObject>
#include <QString>

// Which item a sync group switches to: the same playlist item on every display of the group.
struct TSyncItem {
    QString PlaylistID;
    QString MediaID;
    QString FileName;

    bool operator==(const TSyncItem &) const = default;
};

// A display's part in its sync group; the numbers are those of the metric orvanta_sync_role.
enum class TSyncRole {
    Alone = 0,    // no group, or nobody heard: the display plays by itself
    Follower = 1, // switches when and to what the leader announces
    Leader = 2,   // chooses the items and announces each switch ahead
};

// What the play scheduler needs from the display's sync group: the group's role, the leader's
// clock, and the switches the leader announces. Implemented by TSyncGroup and by the tests'
// fakes; every call and signal on the user-interface thread.
//
// Times are milliseconds of a monotonic clock: "local" is this display's (TClock::MonotonicMs),
// "leader" the leader's. On the leader the two are the same.
class TSyncTimeline : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSyncTimeline)

public:
    using QObject::QObject;
    ~TSyncTimeline() override = default;

    virtual TSyncRole Role() const = 0;
    // The leader's clock at the given reading of this display's, and back, as the group measures
    // them now (offset and drift); on a display without a leader, the same value.
    virtual qint64 LeaderFromLocal(qint64 localMs) const = 0;
    virtual qint64 LocalFromLeader(qint64 leaderMs) const = 0;
    // Leader only: `item` goes on screen at `leaderStartMs`; the group tells the followers.
    virtual void Announce(const TSyncItem &item, qint64 leaderStartMs) = 0;
    // A switch went on screen `lateMs` after its instant (counted as late past one frame).
    virtual void SwitchDone(const TSyncItem &item, qint64 lateMs) = 0;

signals:
    // Follower: the leader announced that `item` goes on screen at `leaderStartMs`.
    void SwitchAnnounced(const TSyncItem &item, qint64 leaderStartMs);
    // The role changed (a leader found, lost or elected).
    void RoleChanged(TSyncRole role);
};
