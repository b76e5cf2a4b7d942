/*
 * Takes messages through Encode and Decode in memory, without a socket. everyKind supplies
 * messages of differing kinds with awkward field values; one test expects them back unchanged, the
 * other damages the bytes, the key or the group and expects a refusal.
 */
#include "group/SyncMessage.h"

#include <gtest/gtest.h>

using namespace SyncMessage;

namespace {

const QByteArray key = QByteArrayLiteral("0123456789abcdef-shared");
const QString group = QStringLiteral("front window");

QList<TMessage> everyKind()
{
    TMessage beacon;
    beacon.Kind = TKind::Beacon;
    beacon.Role = TSyncRole::Leader;
    TMessage request;
    request.Kind = TKind::TimeRequest;
    request.Target = QStringLiteral("b-display");
    request.TargetSession = 0xfeedfacecafebeefULL;
    request.Challenge = 0x0102030405060708ULL;
    // The copy keeps the request's target, session and challenge.
    TMessage answer = request;
    answer.Kind = TKind::TimeAnswer;
    answer.RequestSentUs = 123456789012LL;
    answer.RequestHeardUs = -5; // another machine's clock may read anything
    TMessage announce;
    announce.Kind = TKind::Switch;
    announce.Item = {QStringLiteral("17"), QStringLiteral("m-42"), QStringLiteral("Menü ☕.mp4")};
    announce.LeaderStartMs = 987654321;
    // Above 2147483647, so a signed 32-bit field on the way would change it.
    announce.Counter = 4000000000U;
    QList<TMessage> all{beacon, request, answer, announce};
    for (TMessage &m : all) {
        m.Group = group;
        m.Sender = QStringLiteral("a-display");
        // The top bit is set here, and SentUs needs more than 32 bits; a narrowed field would make
        // the comparison fail.
        m.Session = 0x8000000000000001ULL;
        m.Sequence = 99;
        m.SentUs = 5000000000LL;
    }
    return all;
}

} // namespace

TEST(SyncMessage, EveryKindComesBackAsSent)
{
    for (const TMessage &m : everyKind()) {
        const TDecoded decoded = Decode(Encode(m, key), key, group);
        EXPECT_EQ(decoded.Refusal, TRefusal::None) << int(m.Kind);
        ASSERT_TRUE(decoded.Message);
        EXPECT_EQ(*decoded.Message, m) << int(m.Kind);
    }
}

TEST(SyncMessage, ForgedCutOrForeignDatagramsAreRefused)
{
    for (const TMessage &m : everyKind()) {
        const QByteArray good = Encode(m, key);
        EXPECT_EQ(Decode(good, "another key of 16+ chars", group).Refusal, TRefusal::WrongMac);
        EXPECT_EQ(Decode(good, key, QStringLiteral("back office")).Refusal, TRefusal::OtherGroup);
        // One bit is flipped in one byte at a time, through to the end of the MAC. Which refusal
        // results depends on the byte hit, so the test just rules out None.
        for (qsizetype at = 0; at < good.size(); ++at) {
            QByteArray flipped = good;
            flipped[at] = char(flipped[at] ^ 0x20);
            EXPECT_NE(Decode(flipped, key, group).Refusal, TRefusal::None) << "byte " << at;
        }
        for (qsizetype size = 0; size < good.size(); ++size)
            EXPECT_NE(Decode(good.left(size), key, group).Refusal, TRefusal::None) << "cut to " << size;
        EXPECT_EQ(Decode(good.left(10), key, group).Refusal, TRefusal::Truncated);
        EXPECT_NE(Decode(good + 'x', key, group).Refusal, TRefusal::None);
    }
    // One byte past the limit; the next datagram is within it but holds no valid message.
    EXPECT_EQ(Decode(QByteArray(MaxBytes + 1, 'a'), key, group).Refusal, TRefusal::Oversized);
    EXPECT_EQ(Decode(QByteArray(200, 'a'), key, group).Refusal, TRefusal::Malformed);

    // A datagram that claims more text than it holds, signed with the right key, is still refused.
    TMessage beacon = everyKind().first();
    QByteArray body = Encode(beacon, key).chopped(MacBytes);
    body[5] = char(0x7f);
    // The appended MAC is all zeros, yet the answer is Truncated and not WrongMac: the text's
    // length is judged before the MAC.
    EXPECT_EQ(Decode(body + QByteArray(MacBytes, 0), key, group).Refusal, TRefusal::Truncated);
}
