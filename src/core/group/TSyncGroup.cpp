/*
 * Runs one display's part in the group over UDP. Two timers drive the sending of beacons and time
 * requests, while ReadDatagrams decodes what comes in and passes it to Take, which records the
 * sender in FMembers and then acts on the kind. UpdateRole runs after each datagram taken and
 * before each beacon; it sets FLeader and FRole, which decide whose clock converts times and whose
 * announcements count. Nothing is sent until Start has bound the socket.
 */
#include "group/TSyncGroup.h"

#include "diagnostics/TLogging.h"

#include <QHostInfo>
#include <QNetworkDatagram>
#include <QRandomGenerator>

#include <chrono>
#include <cmath>
#include <utility>

using SyncMessage::TKind;
using SyncMessage::TMessage;

namespace {

QString roleName(TSyncRole role)
{
    switch (role) {
    case TSyncRole::Alone:
        return QStringLiteral("alone");
    case TSyncRole::Follower:
        return QStringLiteral("follower");
    case TSyncRole::Leader:
        return QStringLiteral("leader");
    }
    return QString();
}

} // namespace

// FSession is drawn anew for each object, so the others can tell a restarted display from its
// earlier run and track its numbers and clock afresh.
TSyncGroup::TSyncGroup(const TSyncSettings &settings, const QString &displayID, QObject *parent)
    : TSyncTimeline(parent), FSettings(settings), FKey(settings.Key.toUtf8()), FDisplayID(displayID),
      FSession(QRandomGenerator::system()->generate64()), FMembers(displayID)
{
    connect(&FSocket, &QUdpSocket::readyRead, this, &TSyncGroup::ReadDatagrams);
    connect(&FBeaconTimer, &QTimer::timeout, this, &TSyncGroup::SendBeacon);
    connect(&FExchangeTimer, &QTimer::timeout, this, &TSyncGroup::Exchange);
}

TSyncGroup::~TSyncGroup()
{
    FBeaconTimer.stop();
    FExchangeTimer.stop();
    FSocket.close();
}

qint64 TSyncGroup::MonotonicUs()
{
    using namespace std::chrono;
    // steady_clock does not jump when the wall time is set, which would spoil the round trips.
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// On false no timer runs and the socket is not bound, so Send does nothing and the role stays as
// it was.
bool TSyncGroup::Start()
{
    const QString name = QStringLiteral("Sync group ") + FSettings.Group;
    if (FSettings.Key.size() < MinKeyLength) {
        TLogging::LogE(
            name +
            QStringLiteral(": [Sync] Key must hold at least %1 characters; playing alone").arg(MinKeyLength));
        return false;
    }
    // Tested before the cast below, which would turn 65536 into 0.
    if (FSettings.Port < 1 || FSettings.Port > 65535) {
        TLogging::LogE(
            name + QStringLiteral(": [Sync] Port %1 is not a UDP port; playing alone").arg(FSettings.Port));
        return false;
    }
    const auto port = quint16(FSettings.Port);
    // Comes before joinMulticastGroup, which needs a bound socket.
    if (!FSocket.bind(QHostAddress::AnyIPv4, port)) {
        TLogging::LogE(name + QStringLiteral(": cannot use UDP port %1 (%2); playing alone")
                                  .arg(port)
                                  .arg(FSocket.errorString()));
        return false;
    }
    if (!FSettings.Address.isEmpty()) {
        const QHostAddress multicast(FSettings.Address);
        QString failure;
        if (!multicast.isMulticast()) {
            failure = QStringLiteral("not a multicast address");
        } else {
            // A TTL of 1 keeps the datagrams on the local network. The loopback lets displays on
            // one machine hear each other; our own come back too, and Take drops them.
            FSocket.setSocketOption(QAbstractSocket::MulticastTtlOption, 1);
            FSocket.setSocketOption(QAbstractSocket::MulticastLoopbackOption, 1);
            if (!FSocket.joinMulticastGroup(multicast))
                failure = FSocket.errorString();
        }
        if (!failure.isEmpty()) {
            TLogging::LogE(name + QStringLiteral(": cannot join the multicast group %1 (%2); playing alone")
                                      .arg(FSettings.Address, failure));
            FSocket.close();
            return false;
        }
        AddTarget(multicast, port);
    }
    AddPeers();
    // Set before SendBeacon, whose UpdateRole measures the first wait from it.
    FStartedMs = NowMs();
    FBeaconTimer.start(BeaconIntervalMs);
    FExchangeTimer.start(FastExchangeMs);
    TLogging::Send(name + QStringLiteral(": display %1 on UDP port %2").arg(FDisplayID).arg(port));
    SendBeacon();
    return true;
}

void TSyncGroup::AddPeers()
{
    for (const QString &entry : FSettings.Peers.split(u',', Qt::SkipEmptyParts)) {
        const QString peer = entry.trimmed();
        QString host = peer;
        quint16 port = quint16(FSettings.Port);
        const qsizetype colon = peer.lastIndexOf(u':');
        // A bare IPv6 address has colons but parses as a whole and is not split. "wall2:5000" does
        // not parse, so it gives host wall2 and port 5000; without a colon the group's port stays.
        if (colon > 0 && QHostAddress(peer).isNull()) {
            bool ok = false;
            const uint number = peer.mid(colon + 1).toUInt(&ok);
            if (!ok || number < 1 || number > 65535) {
                TLogging::LogE(
                    QStringLiteral("Sync group: [Sync] Peers entry \"%1\" has no valid port; left out")
                        .arg(peer));
                continue;
            }
            host = peer.left(colon);
            port = quint16(number);
        }
        const QHostAddress address(host);
        if (!address.isNull()) {
            AddTarget(address, port);
            continue;
        }
        // The lookup ends later, in the event loop, so beacons sent before that miss this peer.
        // The first IPv4 address is used, as the socket is bound to IPv4; with `this` as context
        // the callback is not run once the object is gone.
        QHostInfo::lookupHost(host, this, [this, host, port](const QHostInfo &info) {
            for (const QHostAddress &found : info.addresses())
                if (found.protocol() == QAbstractSocket::IPv4Protocol) {
                    AddTarget(found, port);
                    return;
                }
            TLogging::LogE(QStringLiteral("Sync group: [Sync] Peers host %1 not found (%2); left out")
                               .arg(host, info.errorString()));
        });
    }
}

void TSyncGroup::AddTarget(const QHostAddress &address, quint16 port)
{
    if (!FTargets.contains(std::pair(address, port)))
        FTargets.append({address, port});
}

qint64 TSyncGroup::LeaderFromLocal(qint64 localMs) const
{
    // Without a measured leader clock, as when alone or leading, the time comes back unchanged.
    const TClockEstimate *clock = LeaderClock();
    if (!clock)
        return localMs;
    return qint64(std::llround(clock->LeaderFromLocalUs(double(localMs) * 1000.0) / 1000.0));
}

qint64 TSyncGroup::LocalFromLeader(qint64 leaderMs) const
{
    const TClockEstimate *clock = LeaderClock();
    if (!clock)
        return leaderMs;
    return qint64(std::llround(clock->LocalFromLeaderUs(double(leaderMs) * 1000.0) / 1000.0));
}

const TClockEstimate *TSyncGroup::LeaderClock() const
{
    if (FRole != TSyncRole::Follower || !FLeader)
        return nullptr;
    // The session has to match as well: after a restart of the leader the stored samples belong to
    // another clock. The pointer goes into FClocks, so it must not be kept across a change to that
    // table.
    const auto it = FClocks.constFind(FLeader->ID);
    return it != FClocks.constEnd() && it->Session == FLeader->Session && it->Clock.Valid() ? &it->Clock
                                                                                            : nullptr;
}

void TSyncGroup::Announce(const TSyncItem &item, qint64 leaderStartMs)
{
    if (FRole != TSyncRole::Leader)
        return;
    TMessage message;
    message.Kind = TKind::Switch;
    message.Item = item;
    message.LeaderStartMs = leaderStartMs;
    // All copies carry this one counter, while Send gives each its own sequence number: a copy
    // therefore passes the replay check in Heard and is then dropped in TakeSwitch if an earlier
    // one arrived.
    message.Counter = ++FCounter;
    Send(message);
    // The copies go with the timer's context: none is left behind once this object is gone.
    for (int copy = 1; copy < AnnounceCopies; ++copy)
        QTimer::singleShot(copy * AnnounceCopyGapMs, this, [this, message] { Send(message); });
}

void TSyncGroup::SwitchDone(const TSyncItem &, qint64 lateMs)
{
    if (lateMs > LateAfterMs)
        ++FLateSwitches;
}

QString TSyncGroup::LeaderID() const
{
    switch (FRole) {
    case TSyncRole::Leader:
        return FDisplayID;
    case TSyncRole::Follower:
        return FLeader ? FLeader->ID : QString();
    case TSyncRole::Alone:
        break;
    }
    return QString();
}

std::optional<double> TSyncGroup::OffsetSeconds() const
{
    // Microseconds to seconds; PanelRows turns them into milliseconds, so a residual of 2500 shows
    // as 2.50 ms.
    if (const TClockEstimate *clock = LeaderClock())
        if (const auto residual = clock->ResidualUs())
            return *residual / 1e6;
    return std::nullopt;
}

QList<std::pair<QString, QString>> TSyncGroup::PanelRows(const TSyncGroup *group)
{
    const std::optional<double> offset = group ? group->OffsetSeconds() : std::nullopt;
    const QString leader = group ? group->LeaderID() : QString();
    return {
        {QStringLiteral("Sync Group"), group ? group->GroupName() : QStringLiteral("none")},
        {QStringLiteral("Sync Key"),
         group && group->HasKey() ? QStringLiteral("set") : QStringLiteral("not set")},
        {QStringLiteral("Sync Role"), roleName(group ? group->Role() : TSyncRole::Alone)},
        {QStringLiteral("Sync Leader"), leader.isEmpty() ? QStringLiteral("none") : leader},
        {QStringLiteral("Sync Offset"),
         offset ? QStringLiteral("%1 ms").arg(*offset * 1000.0, 0, 'f', 2) : QStringLiteral("not measured")},
    };
}

void TSyncGroup::ReadDatagrams()
{
    // Drains the socket, since readyRead does not come again while datagrams are left unread.
    while (FSocket.hasPendingDatagrams()) {
        // One byte more than allowed: a longer datagram is cut to 1401 bytes and Decode refuses it
        // as Oversized. Cut to 1400 it would look like one damaged on the way.
        const QNetworkDatagram datagram = FSocket.receiveDatagram(SyncMessage::MaxBytes + 1);
        // Read before any decoding, because it becomes t2 or t4 of an exchange and a delay here
        // would count as travel time.
        const qint64 heardUs = MonotonicUs();
        if (!datagram.isValid())
            continue;
        const QString from =
            datagram.senderAddress().toString() + u':' + QString::number(datagram.senderPort());
        const SyncMessage::TDecoded decoded = SyncMessage::Decode(datagram.data(), FKey, FSettings.Group);
        if (!decoded.Message) {
            LogRefusal(from, SyncMessage::RefusalText(decoded.Refusal));
            continue;
        }
        Take(*decoded.Message, heardUs);
    }
}

void TSyncGroup::Take(const TMessage &message, qint64 heardUs)
{
    if (message.Sender == FDisplayID) {
        if (message.Session != FSession)
            LogRefusal(message.Sender, QStringLiteral("another display has this display's ID"));
        return; // our own, back through the multicast loopback or a Peers entry
    }
    const qint64 nowMs = heardUs / 1000;
    if (!FMembers.Heard(message.Sender, message.Session, message.Sequence, nowMs)) {
        LogRefusal(message.Sender, QStringLiteral("a datagram replayed or repeated"));
        return;
    }
    switch (message.Kind) {
    case TKind::Beacon:
        // Only a lower ID can lead this display. An unverified one is challenged on its beacon
        // instead of waiting for the next exchange.
        if (message.Sender < FDisplayID && !FMembers.Verified(message.Sender, message.Session, nowMs))
            Challenge({message.Sender, message.Session});
        break;
    case TKind::TimeRequest:
        if (message.Target == FDisplayID && message.TargetSession == FSession) {
            TMessage answer;
            answer.Kind = TKind::TimeAnswer;
            answer.Target = message.Sender;
            answer.TargetSession = message.Session;
            answer.Challenge = message.Challenge;
            // The requester checks this echo against its own record. SentUs stays 0 so that Send
            // stamps the answer just before it goes out, which gives t3.
            answer.RequestSentUs = message.SentUs;
            answer.RequestHeardUs = heardUs;
            Send(answer);
        }
        break;
    case TKind::TimeAnswer:
        TakeAnswer(message, heardUs);
        break;
    case TKind::Switch:
        TakeSwitch(message);
        break;
    }
    UpdateRole();
}

void TSyncGroup::TakeAnswer(const TMessage &message, qint64 heardUs)
{
    if (message.Target != FDisplayID || message.TargetSession != FSession)
        return;
    const TGroupMembers::TPeer peer{message.Sender, message.Session};
    // Peer and send time must match along with the random value, so an answer counts only from the
    // session that was asked.
    const auto it = std::find_if(FChallenges.begin(), FChallenges.end(), [&](const TChallenge &c) {
        return c.Value == message.Challenge && c.Peer == peer && c.SentUs == message.RequestSentUs;
    });
    if (it == FChallenges.end() || heardUs - it->SentUs > ChallengeLifeMs * 1000) {
        LogRefusal(message.Sender, QStringLiteral("an answer to no fresh challenge of this display's"));
        return;
    }
    const qint64 sentUs = it->SentUs;
    // Erased so that one challenge accepts one answer; sentUs was copied first because erasing
    // invalidates the iterator.
    FChallenges.erase(it);
    // Every display that could lead is measured, so that a follower has the next leader's clock
    // the moment it follows it; the sample goes in before the role can change.
    auto clock = FClocks.find(peer.ID);
    if (clock == FClocks.end()) {
        // A full table keeps only the leader's clock, or nothing when there is no leader; the
        // others are measured again at later exchanges.
        if (FClocks.size() >= TGroupMembers::MaxMembers)
            FClocks.removeIf([this](const auto &entry) { return !FLeader || entry.key() != FLeader->ID; });
        clock = FClocks.insert(peer.ID, {peer.Session, {}});
    } else if (clock->Session != peer.Session) {
        *clock = {peer.Session, {}}; // restarted: another clock
    }
    // The four stamps in order t1 to t4: the first and last from this display's clock, the middle
    // two from the peer's.
    clock->Clock.Add(sentUs, message.RequestHeardUs, message.SentUs, heardUs);
    FMembers.Verify(peer.ID, peer.Session, heardUs / 1000);
}

void TSyncGroup::TakeSwitch(const TMessage &message)
{
    if (FRole != TSyncRole::Follower || !FLeader || FLeader->ID != message.Sender)
        return; // a display that no longer leads, or one that never did, while the group changes
    if (FLeader->Session != message.Session) {
        LogRefusal(message.Sender,
                   QStringLiteral("an announcement from a session that answered no challenge"));
        return;
    }
    // Counters rise within a session, so this drops late copies and also an older announcement
    // that a newer one overtook.
    if (message.Counter <= FLastHeardCounter)
        return; // a copy of one taken
    FLastHeardCounter = message.Counter;
    emit SwitchAnnounced(message.Item, message.LeaderStartMs);
}

void TSyncGroup::SendBeacon()
{
    // Run first so that the beacon names the present role. It is also what notices a leader gone
    // quiet when no datagrams arrive.
    UpdateRole();
    TMessage beacon;
    beacon.Kind = TKind::Beacon;
    beacon.Role = FRole;
    Send(beacon);
}

void TSyncGroup::Exchange()
{
    const qint64 nowMs = NowMs();
    // The pace set by Start or a change of leader lasts until FFastUntilMs; then the timer goes to
    // ExchangeMs.
    if (nowMs >= FFastUntilMs && FExchangeTimer.interval() != ExchangeMs)
        FExchangeTimer.setInterval(ExchangeMs);
    for (const TGroupMembers::TPeer &peer : FMembers.ToChallenge(nowMs))
        Challenge(peer);
    if (FRole == TSyncRole::Follower && FLeader)
        Challenge(*FLeader);
}

void TSyncGroup::Challenge(const TGroupMembers::TPeer &peer)
{
    const qint64 nowUs = MonotonicUs();
    FChallenges.removeIf([nowUs](const TChallenge &c) { return nowUs - c.SentUs > ChallengeLifeMs * 1000; });
    if (FChallenges.size() >= MaxChallenges)
        FChallenges.removeFirst();
    TMessage request;
    request.Kind = TKind::TimeRequest;
    request.Target = peer.ID;
    request.TargetSession = peer.Session;
    request.Challenge = QRandomGenerator::system()->generate64();
    request.SentUs = nowUs;
    // The same nowUs goes into the request and the record, as TakeAnswer compares the two; Send
    // keeps a SentUs that is not 0.
    FChallenges.append({request.Challenge, peer, nowUs});
    Send(request);
}

// Takes a copy, so an announcement held for repeating keeps its SentUs of 0 and each repeat is
// stamped afresh.
void TSyncGroup::Send(TMessage message)
{
    if (FSocket.state() != QAbstractSocket::BoundState)
        return;
    message.Group = FSettings.Group;
    message.Sender = FDisplayID;
    message.Session = FSession;
    // Each call uses one number for all targets, so a display reached both by multicast and as a
    // peer takes the first and refuses the second.
    message.Sequence = ++FSequence;
    if (message.SentUs == 0)
        message.SentUs = MonotonicUs();
    const QByteArray datagram = SyncMessage::Encode(message, FKey);
    if (datagram.size() > SyncMessage::MaxBytes) {
        TLogging::LogE(QStringLiteral("Sync group: an announcement of %1 is too long to send")
                           .arg(message.Item.FileName));
        return;
    }
    for (const auto &[address, port] : FTargets)
        if (FSocket.writeDatagram(datagram, address, port) != datagram.size())
            LogRefusal(address.toString(), QStringLiteral("cannot send: ") + FSocket.errorString());
}

void TSyncGroup::Follow(const std::optional<TGroupMembers::TPeer> &leader)
{
    // Compares ID and session, so a leader that restarted counts as a new one.
    if (leader == FLeader)
        return;
    FLeaderChanged = FLeader.has_value() && leader.has_value();
    FLeader = leader;
    // The new leader counts its own announcements; the old one's number could hide them.
    FLastHeardCounter = 0;
    FFastUntilMs = NowMs() + FastExchangeForMs;
    FExchangeTimer.setInterval(FastExchangeMs);
    if (!leader)
        return;
    Challenge(*leader); // the new leader's clock at once, not at the next exchange
}

void TSyncGroup::UpdateRole()
{
    const qint64 nowMs = NowMs();
    // Comes before Role and with the same nowMs, so FLeader is set exactly when Role gives
    // Follower.
    Follow(FMembers.Leader(nowMs));
    TSyncRole role = FMembers.Role(nowMs);
    // A display that has just started listens for the group's whole wait before it leads: a
    // lower ID it has not verified yet would otherwise make it lead for a moment.
    if (role == TSyncRole::Leader && nowMs - FStartedMs < TGroupMembers::HeardWithinMs)
        role = TSyncRole::Alone;
    // A follower that goes on following, another leader: the play side hears of it too.
    const bool otherLeader = std::exchange(FLeaderChanged, false) && role == TSyncRole::Follower;
    if (role == FRole && !otherLeader)
        return;
    // Set before the signal, so that slots asking for the role or a converted time get the new
    // state.
    FRole = role;
    TLogging::Send(QStringLiteral("Sync group %1: %2%3")
                       .arg(FSettings.Group, roleName(role),
                            FLeader ? QStringLiteral(", following ") + FLeader->ID : QString()));
    emit RoleChanged(role);
}

void TSyncGroup::LogRefusal(const QString &sender, const QString &why)
{
    const qint64 nowMs = NowMs();
    const auto it = FLoggedAt.constFind(sender);
    if (it != FLoggedAt.constEnd() && nowMs - *it < LogEveryMs)
        return;
    // Entries this old no longer hold back a line, so dropping them changes nothing.
    if (FLoggedAt.size() >= MaxLogSenders)
        FLoggedAt.removeIf([nowMs](const auto &entry) { return nowMs - entry.value() >= LogEveryMs; });
    if (FLoggedAt.size() >= MaxLogSenders)
        return; // a flood from many senders: what is logged already says enough
    FLoggedAt.insert(sender, nowMs);
    TLogging::LogE(
        QStringLiteral("Sync group %1: refused a datagram from %2: %3").arg(FSettings.Group, sender, why));
}
