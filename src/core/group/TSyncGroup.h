#pragma once

#include "config/TSyncSettings.h"
#include "group/SyncMessage.h"
#include "group/TClockEstimate.h"
#include "group/TGroupMembers.h"
#include "group/TSyncTimeline.h"

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QTimer>
#include <QUdpSocket>

#include <optional>
#include <utility>

// A display's sync group on the network: one UDP socket (the multicast group of `Address`, with
// loopback on and TTL 1, and unicast to every entry of `Peers`), a beacon every BeaconIntervalMs,
// the time exchanges with the leader (every FastExchangeMs for FastExchangeForMs after a leader
// is found, then every ExchangeMs) and the leader's announcements, each sent AnnounceCopies
// times AnnounceCopyGapMs apart. Every datagram carries the group's HMAC (SyncMessage); what
// fails it, replays, announcements from anyone but the leader this display verified and answers
// to no challenge of its own are dropped, with at most one log line per sender a minute. The
// system clock is never set: the leader's clock is only estimated (TClockEstimate).
//
// A display leads only once it has listened for TGroupMembers::HeardWithinMs after Start. Without
// a key of MinKeyLength characters, on a port in use or a multicast join that fails, Start logs
// one error line and the display plays alone (role Alone, no socket).
// User-interface thread only; owned by the program frame.
class TSyncGroup final : public TSyncTimeline {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSyncGroup)

public:
    static constexpr int BeaconIntervalMs = 500;
    static constexpr int FastExchangeMs = 250;
    static constexpr int ExchangeMs = 1000;
    static constexpr qint64 FastExchangeForMs = 5000;
    static constexpr int AnnounceCopies = 3;
    static constexpr int AnnounceCopyGapMs = 20;
    static constexpr qint64 LateAfterMs = 20; // one frame at 50 frames a second
    static constexpr int MinKeyLength = 16;
    static constexpr qint64 LogEveryMs = 60000;
    static constexpr qint64 ChallengeLifeMs = 2000;
    static constexpr int MaxChallenges = 64;
    static constexpr int MaxLogSenders = 256;

    TSyncGroup(const TSyncSettings &settings, const QString &displayID, QObject *parent = nullptr);
    ~TSyncGroup() override;

    // Opens the socket and starts the timers. False when the display plays alone (logged).
    bool Start();

    TSyncRole Role() const override { return FRole; }
    qint64 LeaderFromLocal(qint64 localMs) const override;
    qint64 LocalFromLeader(qint64 leaderMs) const override;
    void Announce(const TSyncItem &item, qint64 leaderStartMs) override;
    void SwitchDone(const TSyncItem &item, qint64 lateMs) override;

    const QString &GroupName() const { return FSettings.Group; }
    bool HasKey() const { return !FSettings.Key.isEmpty(); }
    // The leader's display ID: this display's own while it leads, empty while alone.
    QString LeaderID() const;
    // Follower: the offset the last exchanges measured after the estimate's correction.
    std::optional<double> OffsetSeconds() const;
    qint64 LateSwitches() const { return FLateSwitches; }
    quint16 LocalPort() const { return FSocket.localPort(); }

    // The settings panel's rows (caption, text) for `group`, or for no group at all: the same
    // rows in the same order either way. The key is shown only as set or not.
    static QList<std::pair<QString, QString>> PanelRows(const TSyncGroup *group);
    // Microseconds of the monotonic clock behind TClock::MonotonicMs.
    static qint64 MonotonicUs();

private:
    struct TChallenge {
        quint64 Value = 0;
        TGroupMembers::TPeer Peer;
        qint64 SentUs = 0;
    };

    void AddPeers();
    void AddTarget(const QHostAddress &address, quint16 port);
    void ReadDatagrams();
    void Take(const SyncMessage::TMessage &message, qint64 heardUs);
    void TakeAnswer(const SyncMessage::TMessage &message, qint64 heardUs);
    void TakeSwitch(const SyncMessage::TMessage &message);
    void SendBeacon();
    void Exchange();
    void Challenge(const TGroupMembers::TPeer &peer);
    void Send(SyncMessage::TMessage message);
    // The leader followed; a new one, for a display that goes on following, is told as a
    // RoleChanged by the next UpdateRole.
    void Follow(const std::optional<TGroupMembers::TPeer> &leader);
    void UpdateRole();
    // The followed leader's clock, when this display follows one and has measured it.
    const TClockEstimate *LeaderClock() const;
    // One line per `sender` and minute.
    void LogRefusal(const QString &sender, const QString &why);
    static qint64 NowMs() { return MonotonicUs() / 1000; }

    TSyncSettings FSettings;
    QByteArray FKey;
    QString FDisplayID;
    quint64 FSession;
    quint64 FSequence = 0;
    QUdpSocket FSocket;
    QList<std::pair<QHostAddress, quint16>> FTargets;
    QTimer FBeaconTimer;
    QTimer FExchangeTimer;
    TGroupMembers FMembers;
    struct TMeasured {
        quint64 Session = 0;
        TClockEstimate Clock;
    };
    QHash<QString, TMeasured> FClocks; // by display ID: every display that answered a challenge
    std::optional<TGroupMembers::TPeer> FLeader;
    bool FLeaderChanged = false; // from one leader to another, not told yet
    TSyncRole FRole = TSyncRole::Alone;
    qint64 FFastUntilMs = 0;
    qint64 FStartedMs = 0;
    QList<TChallenge> FChallenges;
    quint32 FCounter = 0;          // this display's last announcement
    quint32 FLastHeardCounter = 0; // the leader's last announcement taken
    QHash<QString, qint64> FLoggedAt;
    qint64 FLateSwitches = 0;
};
