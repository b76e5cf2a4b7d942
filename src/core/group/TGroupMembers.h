#pragma once

#include "group/TSyncTimeline.h"

#include <QList>
#include <QString>

#include <optional>

// Who is in the group, as this display hears it, and so its role. Fed with the datagrams that
// passed the HMAC; pure logic on the caller's monotonic milliseconds.
//
// A member is heard while a datagram of any of its sessions came within HeardWithinMs. It can
// lead only through a session that answered one of this display's own fresh challenges within
// HeardWithinMs (Verify): a recording replayed on the network may make the group hear a member
// that is gone, but it can never lead the wall, and a leader that stops answering is left like
// one that went quiet. The leader is the lowest display ID among
// this display and the members heard through a verified session; with no other member heard the
// role is Alone. IDs are compared code unit by code unit.
//
// Memory is bounded: MaxMembers members (the one heard longest ago gives way), SessionsPerMember
// sessions each, each with the highest sequence number taken from it and which of the
// ReplayWindow below it were.
class TGroupMembers final {
public:
    static constexpr qint64 HeardWithinMs = 3000;
    static constexpr int MaxMembers = 64;
    static constexpr int SessionsPerMember = 4;

    struct TPeer {
        QString ID;
        quint64 Session = 0;
        bool operator==(const TPeer &) const = default;
    };

    explicit TGroupMembers(const QString &ownID);

    // A datagram from `id`'s `session` numbered `sequence`: false, and nothing learnt, when that
    // number was taken from the session before (a replay or a copy) or is more than ReplayWindow
    // below the highest taken. One below the highest but not taken yet is a datagram that another
    // overtook on the way (a jittery link) and is taken once.
    bool Heard(const QString &id, quint64 session, quint64 sequence, qint64 nowMs);
    static constexpr quint64 ReplayWindow = 64;
    // The session answered one of this display's fresh challenges.
    void Verify(const QString &id, quint64 session, qint64 nowMs);
    bool Verified(const QString &id, quint64 session, qint64 nowMs) const;

    TSyncRole Role(qint64 nowMs) const;
    // The member this display follows: set only when the role is Follower.
    std::optional<TPeer> Leader(qint64 nowMs) const;
    // Sessions heard that could lead this display (their ID is below its own) other than the
    // leader's: each is to be challenged at every exchange, so that the next leader is known to
    // answer before the present one goes.
    QList<TPeer> ToChallenge(qint64 nowMs) const;
    // Members heard within HeardWithinMs, this display not counted.
    int HeardCount(qint64 nowMs) const;

private:
    struct TSession {
        // Takes `sequence` unless it was taken before or lies beyond the window.
        bool Take(quint64 sequence);
        quint64 Session = 0;
        quint64 LastSequence = 0;
        quint64 TakenBelow = 0; // bit i: LastSequence - 1 - i was taken
        qint64 LastHeardMs = 0;
        std::optional<qint64> AnsweredMs; // the last answer to one of this display's challenges
    };
    struct TMember {
        QString ID;
        QList<TSession> Sessions; // the most recently heard first
        qint64 LastHeardMs = 0;
    };

    static bool Fresh(qint64 heardMs, qint64 nowMs) { return nowMs - heardMs <= HeardWithinMs; }
    TMember *Find(const QString &id);
    const TMember *Find(const QString &id) const;

    QString FOwnID;
    QList<TMember> FMembers;
};
