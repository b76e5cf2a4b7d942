/*
 * Keeps the members heard and their sessions, and works out the role from them. Heard must run
 * first for a datagram, since it creates the entries that Verify marks. Leader, Role and
 * ToChallenge are computed anew at each call, so silence changes their results without any event
 * here. The times passed in must all come from one clock, or the freshness tests mean nothing.
 */
#include "group/TGroupMembers.h"

#include <algorithm>

TGroupMembers::TGroupMembers(const QString &ownID) : FOwnID(ownID)
{
}

TGroupMembers::TMember *TGroupMembers::Find(const QString &id)
{
    const auto it =
        std::find_if(FMembers.begin(), FMembers.end(), [&id](const TMember &m) { return m.ID == id; });
    // The pointer goes into FMembers and is good only until the list is next changed.
    return it == FMembers.end() ? nullptr : &*it;
}

const TGroupMembers::TMember *TGroupMembers::Find(const QString &id) const
{
    return const_cast<TGroupMembers *>(this)->Find(id);
}

bool TGroupMembers::Heard(const QString &id, quint64 session, quint64 sequence, qint64 nowMs)
{
    TMember *member = Find(id);
    if (!member) {
        if (FMembers.size() >= MaxMembers)
            FMembers.erase(
                std::min_element(FMembers.begin(), FMembers.end(), [](const TMember &a, const TMember &b) {
                    return a.LastHeardMs < b.LastHeardMs;
                }));
        FMembers.append({id, {}, nowMs});
        member = &FMembers.last();
    }
    QList<TSession> &sessions = member->Sessions;
    const auto it = std::find_if(sessions.begin(), sessions.end(),
                                 [session](const TSession &s) { return s.Session == session; });
    TSession entry;
    entry.Session = session;
    if (it != sessions.end()) {
        // A refused number returns before any time is updated, so a replay does not keep a member
        // heard.
        if (!it->Take(sequence))
            return false;
        entry = *it;
        sessions.erase(it);
    } else {
        // The list is ordered by last hearing, so the last entry is the session silent longest.
        if (sessions.size() >= SessionsPerMember)
            sessions.removeLast();
        // The first number of a new session is accepted whatever it is, so the result is not
        // looked at.
        entry.Take(sequence);
    }
    entry.LastHeardMs = nowMs;
    sessions.prepend(entry);
    member->LastHeardMs = nowMs;
    return true;
}

// With 10 as the highest, 13 shifts the bits by 3 and sets bit 2, which stands for 10. A late 12
// then finds bit 0 clear, sets it and is taken; a second 12 is refused.
bool TGroupMembers::TSession::Take(quint64 sequence)
{
    if (sequence > LastSequence) {
        const quint64 up = sequence - LastSequence;
        // The highest so far becomes bit up - 1; what moves beyond the window is forgotten (a
        // shift by the whole width of the word would be undefined).
        if (up > ReplayWindow)
            TakenBelow = 0;
        else
            TakenBelow = (up == ReplayWindow ? 0 : TakenBelow << up) | (quint64(1) << (up - 1));
        LastSequence = sequence;
        return true;
    }
    const quint64 back = LastSequence - sequence;
    if (back == 0 || back > ReplayWindow)
        return false;
    const quint64 bit = quint64(1) << (back - 1);
    if ((TakenBelow & bit) != 0)
        return false;
    TakenBelow |= bit;
    return true;
}

void TGroupMembers::Verify(const QString &id, quint64 session, qint64 nowMs)
{
    if (TMember *member = Find(id))
        for (TSession &s : member->Sessions)
            if (s.Session == session)
                s.AnsweredMs = nowMs;
}

bool TGroupMembers::Verified(const QString &id, quint64 session, qint64 nowMs) const
{
    const TMember *member = Find(id);
    return member && std::any_of(member->Sessions.begin(), member->Sessions.end(), [&](const TSession &s) {
               return s.Session == session && s.AnsweredMs && Fresh(*s.AnsweredMs, nowMs);
           });
}

std::optional<TGroupMembers::TPeer> TGroupMembers::Leader(qint64 nowMs) const
{
    std::optional<TPeer> lowest;
    for (const TMember &member : FMembers) {
        // FMembers is not ordered by ID, so each candidate is held against the lowest found so
        // far.
        if (member.ID >= FOwnID || (lowest && member.ID >= lowest->ID))
            continue;
        // The most recently heard session that answers.
        for (const TSession &s : member.Sessions)
            if (s.AnsweredMs && Fresh(*s.AnsweredMs, nowMs)) {
                lowest = TPeer{member.ID, s.Session};
                break;
            }
    }
    return lowest;
}

TSyncRole TGroupMembers::Role(qint64 nowMs) const
{
    if (HeardCount(nowMs) == 0)
        return TSyncRole::Alone;
    // Without a verified member below its own ID, this display leads those it hears.
    return Leader(nowMs) ? TSyncRole::Follower : TSyncRole::Leader;
}

QList<TGroupMembers::TPeer> TGroupMembers::ToChallenge(qint64 nowMs) const
{
    // With no leader the comparison below is true for every peer, so none is left out.
    const std::optional<TPeer> leader = Leader(nowMs);
    QList<TPeer> peers;
    for (const TMember &member : FMembers)
        if (member.ID < FOwnID)
            for (const TSession &s : member.Sessions)
                if (Fresh(s.LastHeardMs, nowMs) && TPeer{member.ID, s.Session} != leader)
                    peers.append({member.ID, s.Session});
    return peers;
}

int TGroupMembers::HeardCount(qint64 nowMs) const
{
    return int(std::count_if(FMembers.begin(), FMembers.end(),
                             [nowMs](const TMember &m) { return Fresh(m.LastHeardMs, nowMs); }));
}
