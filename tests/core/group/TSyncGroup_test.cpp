/*
 * Runs several TSyncGroup objects in one process over UDP and watches whom they follow, what they
 * pass on and what they refuse. The fixture's raw socket is a peer of its three displays, so it
 * hears what they send and can send recorded or altered datagrams back. The groups work from the
 * event loop, so the tests wait with qWait and qWaitFor, which keep it running. The tests outside
 * the fixture use single groups for failed starts, the panel's rows and multicast.
 */
#include "group/TSyncGroup.h"

#include "diagnostics/TLogging.h"
#include "support/LiveLogCapture.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Long enough for Start to accept; the nine characters of "too short" further down are not.
const QString key = QStringLiteral("a key of twenty characters");
const QString groupName = QStringLiteral("window");

// A free UDP port on loopback: taken and given back at once.
quint16 freePort()
{
    QUdpSocket probe;
    // Port 0 lets the system choose one.
    EXPECT_TRUE(probe.bind(QHostAddress::LocalHost, 0));
    return probe.localPort();
}

QString peersOf(const QList<quint16> &ports)
{
    QStringList peers;
    for (quint16 port : ports)
        peers.append(QStringLiteral("127.0.0.1:%1").arg(port));
    return peers.join(u',');
}

// Three displays "a" < "b" < "c" on loopback, each on its own port and with the others (and a
// listener, the test's raw socket) as its peers; no multicast, so the test stays on this machine.
class TSyncGroupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Bound before the groups are made, because its port goes into their peer lists.
        ASSERT_TRUE(FListener.bind(QHostAddress::LocalHost, 0));
        const QList<quint16> ports{freePort(), freePort(), freePort()};
        const QStringList ids{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
        for (int i = 0; i < 3; ++i) {
            TSyncSettings settings;
            settings.Group = groupName;
            settings.Key = key;
            settings.Address.clear();
            settings.Port = ports[i];
            // The list is the same for all three displays and so names a display's own port as
            // well.
            settings.Peers = peersOf(ports) + QStringLiteral(",127.0.0.1:%1").arg(FListener.localPort());
            FGroups[i] = std::make_unique<TSyncGroup>(settings, ids[i]);
            FPorts[i] = ports[i];
            ASSERT_TRUE(FGroups[i]->Start());
        }
    }

    bool AgreeOn(const QString &leader, int timeoutMs)
    {
        return QTest::qWaitFor(
            [&] {
                // A group that was reset is passed over, so the same check serves after the
                // leader's object is gone.
                for (const auto &group : FGroups)
                    if (group && group->LeaderID() != leader)
                        return false;
                return true;
            },
            timeoutMs);
    }

    // The datagrams the listener heard since the last call, of `kind`.
    QList<QByteArray> Heard(SyncMessage::TKind kind)
    {
        // Empties the socket: datagrams of other kinds are dropped, not kept for a later call. The
        // raw bytes are returned, so a test can replay them exactly as they were sent.
        QList<QByteArray> found;
        while (FListener.hasPendingDatagrams()) {
            const QByteArray data = FListener.receiveDatagram().data();
            const auto decoded = SyncMessage::Decode(data, key.toUtf8(), groupName);
            if (decoded.Message && decoded.Message->Kind == kind)
                found.append(data);
        }
        return found;
    }

    // Sends from the listener's own socket, so that is the sender a display sees. The function
    // returns void because ASSERT_EQ needs that.
    void SendTo(int display, const QByteArray &datagram)
    {
        ASSERT_EQ(FListener.writeDatagram(datagram, QHostAddress::LocalHost, FPorts[display]),
                  datagram.size());
    }

    QUdpSocket FListener;
    std::unique_ptr<TSyncGroup> FGroups[3];
    quint16 FPorts[3] = {};
};

} // namespace

TEST_F(TSyncGroupTest, TheLowestIDLeadsFollowersHearItOnceAndANewLeaderComesWhenItGoes)
{
    ASSERT_TRUE(AgreeOn(QStringLiteral("a"), 5000));
    EXPECT_EQ(FGroups[0]->Role(), TSyncRole::Leader);
    EXPECT_EQ(FGroups[1]->Role(), TSyncRole::Follower);
    // One machine, one clock: the estimate of the leader's clock is the local one, closely.
    QTest::qWait(1500);
    // One reading serves as input for both conversions and as the base of the switch times below.
    // The tolerance is 3 ms, which is the 0.003 s allowed for the offset.
    const qint64 nowMs = TSyncGroup::MonotonicUs() / 1000;
    for (int i : {1, 2}) {
        EXPECT_NEAR(double(FGroups[i]->LeaderFromLocal(nowMs)), double(nowMs), 3.0);
        EXPECT_NEAR(double(FGroups[i]->LocalFromLeader(nowMs)), double(nowMs), 3.0);
        ASSERT_TRUE(FGroups[i]->OffsetSeconds());
        EXPECT_LT(std::abs(*FGroups[i]->OffsetSeconds()), 0.003);
    }
    EXPECT_FALSE(FGroups[0]->OffsetSeconds()) << "the leader measures no offset";

    QSignalSpy heardB(FGroups[1].get(), &TSyncTimeline::SwitchAnnounced);
    QSignalSpy heardC(FGroups[2].get(), &TSyncTimeline::SwitchAnnounced);
    QSignalSpy heardA(FGroups[0].get(), &TSyncTimeline::SwitchAnnounced);
    const TSyncItem item{QStringLiteral("p1"), QStringLiteral("m1"), QStringLiteral("clip.mp4")};
    // Called just to throw away what is queued, so that the copies collected later come from the
    // announcement below.
    Heard(SyncMessage::TKind::Switch);
    FGroups[0]->Announce(item, nowMs + 500);
    FGroups[1]->Announce(item, nowMs + 900); // a follower announces nothing
    ASSERT_TRUE(QTest::qWaitFor([&] { return heardB.size() == 1 && heardC.size() == 1; }, 2000));
    // The wait above ends at the first announcement; this one gives the remaining copies time to
    // arrive and, wrongly, be counted again.
    QTest::qWait(200); // the other copies
    EXPECT_EQ(heardB.size(), 1);
    EXPECT_EQ(heardC.size(), 1);
    EXPECT_EQ(heardA.size(), 0);
    EXPECT_EQ(heardB.first().at(0).value<TSyncItem>(), item);
    EXPECT_EQ(heardB.first().at(1).toLongLong(), nowMs + 500);

    // A copy of the leader's own announcement, replayed; one signed with another key; one signed
    // right but from a session of "a" that never answered a challenge: all refused.
    const QList<QByteArray> copies = Heard(SyncMessage::TKind::Switch);
    // The listener is a peer of b too, so an announcement sent by the follower would raise this
    // number.
    ASSERT_EQ(copies.size(), TSyncGroup::AnnounceCopies);
    SyncMessage::TMessage forged = *SyncMessage::Decode(copies.first(), key.toUtf8(), groupName).Message;
    // Higher counter and sequence numbers keep the forgery from being refused as a mere repeat,
    // which leaves the wrong key as the reason. The next datagram has the right key and differs in
    // the session instead.
    forged.Counter += 10;
    forged.Sequence += 1000;
    SendTo(1, copies.first());
    SendTo(1, SyncMessage::Encode(forged, "some other key, long enough"));
    forged.Session ^= 1;
    SendTo(1, SyncMessage::Encode(forged, key.toUtf8()));
    QTest::qWait(300);
    EXPECT_EQ(heardB.size(), 1);
    EXPECT_EQ(FGroups[1]->LeaderID(), QStringLiteral("a"));

    // The leader's object goes: b leads within the wait and a little, and c, still a follower,
    // hears that it follows another.
    QSignalSpy roleC(FGroups[2].get(), &TSyncTimeline::RoleChanged);
    // Started before the object is destroyed, so the measured time covers the whole change of
    // leader.
    QElapsedTimer sinceGone;
    sinceGone.start();
    FGroups[0].reset();
    ASSERT_TRUE(AgreeOn(QStringLiteral("b"), 6000));
    EXPECT_LT(sinceGone.elapsed(), 4500);
    EXPECT_EQ(FGroups[1]->Role(), TSyncRole::Leader);
    EXPECT_EQ(FGroups[2]->Role(), TSyncRole::Follower);
    ASSERT_FALSE(roleC.isEmpty());
    EXPECT_EQ(roleC.last().at(0).value<TSyncRole>(), TSyncRole::Follower);

    // The old leader's announcements, recorded and replayed into the group it left: copies of
    // datagrams taken before, from a session that no longer answers, so nobody follows them.
    QSignalSpy heardAfter(FGroups[2].get(), &TSyncTimeline::SwitchAnnounced);
    for (const QByteArray &copy : copies)
        SendTo(2, copy);
    QTest::qWait(300);
    EXPECT_TRUE(heardAfter.isEmpty());
    EXPECT_EQ(FGroups[2]->LeaderID(), QStringLiteral("b"));
}

TEST_F(TSyncGroupTest, RefusalsAreLoggedOncePerSenderAMinute)
{
    LiveLogCapture log;
    // Twenty datagrams with different contents but one sender, so the limit has to go by the
    // sender and not by the bytes. A single line is expected for all of them.
    for (int i = 0; i < 20; ++i)
        SendTo(1, QByteArray(100, char(i)));
    QTest::qWait(300);
    const auto refusals = log.Lines.filter(QStringLiteral("refused a datagram"));
    ASSERT_EQ(refusals.size(), 1) << qPrintable(log.Lines.join(u'\n'));
    EXPECT_TRUE(refusals.first().contains(QStringLiteral("127.0.0.1:%1").arg(FListener.localPort())))
        << qPrintable(refusals.first());
    // A refusal may name the sender, but the key must not get into the log.
    EXPECT_FALSE(log.Lines.join(u'\n').contains(key));
}

TEST_F(TSyncGroupTest, LateSwitchesAreCountedPastOneFrame)
{
    // 5 and 20 are still in time, 21 and 400 are late, which makes two: the limit itself does not
    // count as late.
    FGroups[1]->SwitchDone({}, 5);
    FGroups[1]->SwitchDone({}, 20);
    FGroups[1]->SwitchDone({}, 21);
    FGroups[1]->SwitchDone({}, 400);
    EXPECT_EQ(FGroups[1]->LateSwitches(), 2);
}

TEST(TSyncGroup, WithoutAKeyOrPortTheDisplayPlaysAlone)
{
    TSyncSettings settings;
    settings.Group = groupName;
    settings.Address.clear();
    settings.Key = QStringLiteral("too short");
    settings.Port = freePort();
    TSyncGroup shortKey(settings, QStringLiteral("a"));
    EXPECT_FALSE(shortKey.Start());
    EXPECT_EQ(shortKey.Role(), TSyncRole::Alone);
    // Without a leader the time comes back unchanged, 1234 for 1234, so a caller can convert
    // without asking for the role first.
    EXPECT_EQ(shortKey.LeaderFromLocal(1234), 1234);

    // Stays bound until the end of the test, so the port is in use when Start tries it.
    QUdpSocket taken;
    ASSERT_TRUE(taken.bind(QHostAddress::AnyIPv4, 0));
    settings.Key = key;
    settings.Port = taken.localPort();
    TSyncGroup portInUse(settings, QStringLiteral("a"));
    EXPECT_FALSE(portInUse.Start());

    // Key and port are both good again, which leaves the unicast address as the reason for the
    // failure.
    settings.Port = freePort();
    settings.Address = QStringLiteral("10.1.2.3");
    TSyncGroup notMulticast(settings, QStringLiteral("a"));
    EXPECT_FALSE(notMulticast.Start());
}

TEST(TSyncGroup, ThePanelShowsWhetherAKeyIsSetButNeverTheKey)
{
    TSyncSettings settings;
    settings.Group = groupName;
    settings.Key = key;
    const TSyncGroup group(settings, QStringLiteral("a"));
    QString all;
    // Each row becomes "caption=text" with a line break, so the checks below match whole values:
    // "set" followed by anything else would fail.
    for (const auto &[caption, text] : TSyncGroup::PanelRows(&group))
        all += caption + u'=' + text + u'\n';
    EXPECT_TRUE(all.contains(QStringLiteral("Sync Group=window\n"))) << qPrintable(all);
    EXPECT_TRUE(all.contains(QStringLiteral("Sync Key=set\n"))) << qPrintable(all);
    // The group was not started, and the panel can still be asked for its rows.
    EXPECT_TRUE(all.contains(QStringLiteral("Sync Role=alone\n"))) << qPrintable(all);
    EXPECT_FALSE(all.contains(key));
    const auto none = TSyncGroup::PanelRows(nullptr);
    ASSERT_EQ(none.size(), TSyncGroup::PanelRows(&group).size()) << "the same rows without a group";
    EXPECT_EQ(none.first().second, QStringLiteral("none"));
}

// The multicast group, as a LAN uses it: a member heard there is challenged at once.
TEST(TSyncGroup, WhatComesThroughTheMulticastGroupIsTaken)
{
    QUdpSocket member;
    ASSERT_TRUE(member.bind(QHostAddress::LocalHost, 0));
    TSyncSettings settings;
    settings.Group = groupName;
    settings.Key = key;
    settings.Port = freePort();
    // The member's socket has a port of its own and is the one peer, so it hears what the group
    // sends, while the beacon below takes the multicast route.
    settings.Peers = QStringLiteral("127.0.0.1:%1").arg(member.localPort());
    TSyncGroup group(settings, QStringLiteral("m"));
    if (!group.Start())
        GTEST_SKIP() << "this machine has no multicast route";

    SyncMessage::TMessage beacon;
    beacon.Group = groupName;
    // Sorts before "m", so this sender could become the leader and has to be challenged first.
    beacon.Sender = QStringLiteral("0-lowest");
    beacon.Session = 77;
    beacon.Sequence = 1;
    beacon.SentUs = 1;
    const QByteArray datagram = SyncMessage::Encode(beacon, key.toUtf8());
    QUdpSocket sender; // on the LAN's side, as another display sends
    ASSERT_TRUE(sender.bind(QHostAddress::AnyIPv4, 0));
    // Lets the system hand the datagram back to this machine, where the group under test is
    // listening.
    sender.setSocketOption(QAbstractSocket::MulticastLoopbackOption, 1);
    ASSERT_EQ(sender.writeDatagram(datagram, QHostAddress(settings.Address), quint16(settings.Port)),
              datagram.size());
    std::optional<SyncMessage::TMessage> challenge;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Reads all that is waiting, since the group may send its peer other kinds as well;
            // those are passed over.
            while (member.hasPendingDatagrams()) {
                const auto decoded =
                    SyncMessage::Decode(member.receiveDatagram().data(), key.toUtf8(), groupName);
                if (decoded.Message && decoded.Message->Kind == SyncMessage::TKind::TimeRequest)
                    challenge = decoded.Message;
            }
            return challenge.has_value();
        },
        3000));
    EXPECT_EQ(challenge->Target, QStringLiteral("0-lowest"));
    // The session comes from the beacon, so the challenge is meant for that very run of the
    // sender.
    EXPECT_EQ(challenge->TargetSession, 77U);
}
