#pragma once

#include "group/TSyncTimeline.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The datagrams a sync group's displays exchange. Each one is
//   "OVS1", kind (1 byte), group and sender (each a 16-bit length and UTF-8), session, sequence
//   (64 bits each), the sender's monotonic clock in microseconds (64 bits), the kind's fields,
//   and an HMAC-SHA256 with the group's key over everything before it (32 bytes),
// integers big-endian. A datagram that is cut short, too long, carries trailing bytes, another
// group or a wrong HMAC is refused, with the reason.
namespace SyncMessage {

constexpr qsizetype MaxBytes = 1400; // one Ethernet frame's payload, with room to spare
constexpr qsizetype MacBytes = 32;

enum class TKind : quint8 {
    Beacon = 1,      // the sender is alive, in the role it names
    TimeRequest = 2, // a challenge to the named display, stamped with the sender's clock
    TimeAnswer = 3,  // the answer: the challenge echoed and the four time stamps' middle two
    Switch = 4,      // leader: the item and the leader-clock instant it goes on screen
};

enum class TRefusal {
    None,
    Truncated,
    Oversized,
    Malformed,
    WrongMac,
    OtherGroup,
};

struct TMessage {
    TKind Kind = TKind::Beacon;
    QString Group;
    QString Sender;       // the sender's display ID
    quint64 Session = 0;  // random, new at each start of the sender
    quint64 Sequence = 0; // rises with every datagram of a session
    qint64 SentUs = 0;    // the sender's monotonic clock when it sent the datagram

    TSyncRole Role = TSyncRole::Alone; // Beacon
    // TimeRequest and TimeAnswer: the display asked (its ID and session) and the random challenge.
    QString Target;
    quint64 TargetSession = 0;
    quint64 Challenge = 0;
    qint64 RequestSentUs = 0;  // TimeAnswer: the request's SentUs, echoed
    qint64 RequestHeardUs = 0; // TimeAnswer: the answerer's clock when the request came in
    // Switch
    TSyncItem Item;
    qint64 LeaderStartMs = 0;
    quint32 Counter = 0; // one per announcement; its copies share it

    bool operator==(const TMessage &) const = default;
};

struct TDecoded {
    TRefusal Refusal = TRefusal::None;
    std::optional<TMessage> Message; // set exactly when Refusal is None
};

QByteArray Encode(const TMessage &message, const QByteArray &key);
TDecoded Decode(const QByteArray &datagram, const QByteArray &key, const QString &group);
// The reason in words, for the log.
QString RefusalText(TRefusal refusal);

} // namespace SyncMessage
