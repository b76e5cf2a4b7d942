#include "group/TGroupMembers.h"

#include <gtest/gtest.h>

using TPeer = TGroupMembers::TPeer;

TEST(TGroupMembers, TheLowestVerifiedIDLeadsAndAQuietLeaderIsLeftAfterTheWait)
{
    TGroupMembers members(QStringLiteral("m"));
    EXPECT_EQ(members.Role(0), TSyncRole::Alone);

    // A higher ID heard: this display leads it.
    EXPECT_TRUE(members.Heard(QStringLiteral("z"), 7, 1, 0));
    EXPECT_EQ(members.Role(0), TSyncRole::Leader);

    // A lower ID heard but not verified yet: to be challenged, not followed.
    EXPECT_TRUE(members.Heard(QStringLiteral("b"), 9, 1, 100));
    EXPECT_EQ(members.Role(100), TSyncRole::Leader);
    EXPECT_EQ(members.ToChallenge(100), (QList<TPeer>{{QStringLiteral("b"), 9}}));
    members.Verify(QStringLiteral("b"), 9, 100);
    EXPECT_EQ(members.Role(100), TSyncRole::Follower);
    EXPECT_EQ(members.Leader(100), (TPeer{QStringLiteral("b"), 9}));
    EXPECT_TRUE(members.ToChallenge(100).isEmpty());

    // An even lower one is challenged while b leads, then leads once verified; b, no longer
    // the leader, is challenged from then on.
    EXPECT_TRUE(members.Heard(QStringLiteral("a"), 3, 1, 200));
    EXPECT_EQ(members.ToChallenge(200), (QList<TPeer>{{QStringLiteral("a"), 3}}));
    members.Verify(QStringLiteral("a"), 3, 200);
    EXPECT_EQ(members.Leader(200), (TPeer{QStringLiteral("a"), 3}));
    EXPECT_EQ(members.ToChallenge(200), (QList<TPeer>{{QStringLiteral("b"), 9}}));

    // a goes quiet: b, which keeps answering, leads after the wait, not before.
    EXPECT_TRUE(members.Heard(QStringLiteral("b"), 9, 2, 3000));
    members.Verify(QStringLiteral("b"), 9, 3000);
    EXPECT_TRUE(members.Heard(QStringLiteral("z"), 7, 2, 3000));
    EXPECT_EQ(members.Leader(3200)->ID, QStringLiteral("a"));
    EXPECT_EQ(members.Leader(3201)->ID, QStringLiteral("b"));
    // Then everyone: this display leads nobody, it is alone.
    EXPECT_EQ(members.Role(6001), TSyncRole::Alone);
    EXPECT_FALSE(members.Leader(6001));
    EXPECT_EQ(members.HeardCount(6001), 0);
}

TEST(TGroupMembers, ReplaysAreRefusedAndAnOldSessionCannotLead)
{
    TGroupMembers members(QStringLiteral("m"));
    EXPECT_TRUE(members.Heard(QStringLiteral("a"), 1, 5, 0));
    EXPECT_FALSE(members.Heard(QStringLiteral("a"), 1, 5, 10)) << "the same sequence again";
    EXPECT_TRUE(members.Heard(QStringLiteral("a"), 1, 4, 10)) << "an older one, overtaken on the way";
    EXPECT_FALSE(members.Heard(QStringLiteral("a"), 1, 4, 10)) << "the older one again";
    EXPECT_TRUE(members.Heard(QStringLiteral("a"), 1, 6, 10));
    members.Verify(QStringLiteral("a"), 1, 10);
    EXPECT_EQ(members.Role(10), TSyncRole::Follower);

    // a restarts (session 2) while datagrams of session 1 that this display never heard are
    // replayed: a recording answers no new challenge, so only the new session, once it answers,
    // leads.
    EXPECT_TRUE(members.Heard(QStringLiteral("a"), 2, 1, 5000));
    EXPECT_TRUE(members.Heard(QStringLiteral("a"), 1, 7, 5000));
    EXPECT_FALSE(members.Leader(5000)) << "session 1 answered long ago, session 2 never";
    EXPECT_EQ(members.Role(5000), TSyncRole::Leader);
    EXPECT_EQ(members.ToChallenge(5000).size(), 2) << "both sessions are heard, neither leads";
    members.Verify(QStringLiteral("a"), 2, 5000);
    EXPECT_EQ(members.Leader(5000), (TPeer{QStringLiteral("a"), 2}));
    EXPECT_FALSE(members.Verified(QStringLiteral("a"), 1, 5000));
}

TEST(TGroupMembers, MembersAndSessionsAreBounded)
{
    TGroupMembers members(QStringLiteral("0"));
    for (int i = 0; i < TGroupMembers::MaxMembers * 3; ++i)
        EXPECT_TRUE(members.Heard(QStringLiteral("id%1").arg(i), 1, 1, i));
    EXPECT_EQ(members.HeardCount(TGroupMembers::MaxMembers * 3), TGroupMembers::MaxMembers);
    // The ones heard longest ago made room: the first is a stranger again.
    EXPECT_TRUE(members.Heard(QStringLiteral("id0"), 1, 1, 1000));

    for (quint64 session = 1; session <= 10; ++session)
        EXPECT_TRUE(members.Heard(QStringLiteral("s"), session, 1, 2000));
    members.Verify(QStringLiteral("s"), 1, 2000);
    EXPECT_FALSE(members.Verified(QStringLiteral("s"), 1, 2000)) << "only the last sessions are kept";
    members.Verify(QStringLiteral("s"), 10, 2000);
    EXPECT_TRUE(members.Verified(QStringLiteral("s"), 10, 2000));
}

// Datagrams that overtake each other on a jittery link are each taken once, in any order, within
// the window below the highest number taken; a copy, or one from beyond the window, is refused.
TEST(TGroupMembers, DatagramsOutOfOrderAreTakenOnceWithinTheWindow)
{
    TGroupMembers members(QStringLiteral("m"));
    const auto heard = [&](quint64 sequence) { return members.Heard(QStringLiteral("a"), 1, sequence, 0); };
    const quint64 window = TGroupMembers::ReplayWindow;
    struct TCase {
        quint64 Sequence;
        bool Taken;
        const char *Why;
    };
    const TCase cases[] = {
        {10, true, "the first"},
        {12, true, "one skipped"},
        {11, true, "the skipped one, late"},
        {11, false, "a copy of it"},
        {12, false, "a copy of the highest"},
        {1, true, "never taken, within the window"},
        {10 + window, true, "far up"},
        {10 + window - 1, true, "just below it"},
        {9, false, "beyond the window now"},
        {10, false, "taken, now at the window's edge"},
        {11, false, "taken, within the window"},
        {100 + window, true, "beyond the window up"},
        {100, true, "the window's edge: never taken"},
        {99, false, "beyond it"},
        {200 + 2 * window, true, "a jump of more than the window"},
        {200 + window, true, "the bottom of the new window"},
        {200 + window + 1, true, "and the next, not taken"},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(heard(c.Sequence), c.Taken) << c.Sequence << ": " << c.Why;
}
