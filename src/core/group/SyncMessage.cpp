/*
 * Turns a TMessage into the bytes of one datagram and back. Encode writes the fields through
 * TWriter and closes with an HMAC over all of them; Decode walks the same layout through TReader,
 * so a field added, moved or resized in one must change in the other. Decode gives the reason of
 * the first check that fails, from the size down to the HMAC and the group, and hands out a
 * message only when all of them pass.
 */
#include "group/SyncMessage.h"

#include <QMessageAuthenticationCode>

namespace SyncMessage {

namespace {

const QByteArray magic = QByteArrayLiteral("OVS1");

class TWriter {
public:
    // Writes the lowest `bytes` bytes, highest first: 0x0102 in two bytes goes out as 01, then 02.
    // Higher bits are dropped without notice, so the width must fit the value.
    void Integer(quint64 value, int bytes)
    {
        for (int i = bytes - 1; i >= 0; --i)
            FBytes.append(char((value >> (8 * i)) & 0xff));
    }
    void Text(const QString &text)
    {
        const QByteArray utf8 = text.toUtf8();
        // The length counts UTF-8 bytes, not characters: a text of one "é" is written as length 2
        // and two bytes.
        Integer(quint64(utf8.size()), 2);
        FBytes.append(utf8);
    }
    void Raw(const QByteArray &bytes) { FBytes.append(bytes); }
    QByteArray &Bytes() { return FBytes; }

private:
    QByteArray FBytes;
};

// Reads within the bytes before the HMAC; a read past them marks the reader failed and gives 0.
class TReader {
public:
    TReader(const char *data, qsizetype size) : FData(data), FSize(size) {}
    quint64 Integer(int bytes)
    {
        // Nothing is consumed on failure, but FFailed stays set, so Decode can read field after
        // field and ask once at the end.
        if (FSize - FAt < bytes) {
            FFailed = true;
            return 0;
        }
        quint64 value = 0;
        for (int i = 0; i < bytes; ++i)
            value = (value << 8) | quint8(FData[FAt++]);
        return value;
    }
    QString Text()
    {
        const auto size = qsizetype(Integer(2));
        // The length comes from the datagram itself, so it is held against the bytes left before
        // anything is copied.
        if (FFailed || FSize - FAt < size) {
            FFailed = true;
            return {};
        }
        const QByteArray utf8(FData + FAt, size);
        FAt += size;
        const QString text = QString::fromUtf8(utf8);
        // A text that is not valid UTF-8 would not come back the same; the sender is not ours.
        if (text.toUtf8() != utf8)
            FFailed = true;
        return text;
    }
    bool Complete() const { return !FFailed && FAt == FSize; }
    bool Failed() const { return FFailed; }

private:
    const char *FData;
    qsizetype FSize;
    qsizetype FAt = 0;
    bool FFailed = false;
};

QByteArray macOf(const char *data, qsizetype size, const QByteArray &key)
{
    // fromRawData does not copy, so the data has to outlive the hash call; the result is an array
    // of its own.
    return QMessageAuthenticationCode::hash(QByteArray::fromRawData(data, size), key,
                                            QCryptographicHash::Sha256);
}

// Compares in time independent of where the two differ.
bool sameMac(const char *a, const QByteArray &b)
{
    quint8 difference = 0;
    for (qsizetype i = 0; i < MacBytes; ++i)
        difference |= quint8(a[i]) ^ quint8(b[i]);
    return difference == 0;
}

// Shortest possible datagram: magic, kind, two empty texts, session, sequence, time, one-byte
// beacon, HMAC.
constexpr qsizetype minBytes = 4 + 1 + 2 + 2 + 8 + 8 + 8 + 1 + MacBytes;

} // namespace

QByteArray Encode(const TMessage &m, const QByteArray &key)
{
    TWriter w;
    w.Raw(magic);
    w.Integer(quint8(m.Kind), 1);
    w.Text(m.Group);
    w.Text(m.Sender);
    w.Integer(m.Session, 8);
    w.Integer(m.Sequence, 8);
    w.Integer(quint64(m.SentUs), 8);
    switch (m.Kind) {
    case TKind::Beacon:
        w.Integer(quint8(m.Role), 1);
        break;
    case TKind::TimeRequest:
    case TKind::TimeAnswer:
        w.Text(m.Target);
        w.Integer(m.TargetSession, 8);
        w.Integer(m.Challenge, 8);
        if (m.Kind == TKind::TimeAnswer) {
            w.Integer(quint64(m.RequestSentUs), 8);
            w.Integer(quint64(m.RequestHeardUs), 8);
        }
        break;
    case TKind::Switch:
        w.Text(m.Item.PlaylistID);
        w.Text(m.Item.MediaID);
        w.Text(m.Item.FileName);
        w.Integer(quint64(m.LeaderStartMs), 8);
        w.Integer(m.Counter, 4);
        break;
    }
    QByteArray &bytes = w.Bytes();
    // The HMAC is computed before append touches the buffer, so it covers everything up to but not
    // including itself.
    bytes.append(macOf(bytes.constData(), bytes.size(), key));
    return bytes;
}

TDecoded Decode(const QByteArray &datagram, const QByteArray &key, const QString &group)
{
    if (datagram.size() > MaxBytes)
        return {TRefusal::Oversized, {}};
    // minBytes is 66: 34 bytes of fields and 32 of HMAC. From here on the magic can be compared
    // and bodySize is at least 34.
    if (datagram.size() < minBytes)
        return {TRefusal::Truncated, {}};
    const qsizetype bodySize = datagram.size() - MacBytes;
    TReader r(datagram.constData(), bodySize);
    if (QByteArray(datagram.constData(), magic.size()) != magic)
        return {TRefusal::Malformed, {}};
    r.Integer(int(magic.size()));
    TMessage m;
    // Stays a plain number until the switch has matched it to a TKind.
    const auto kind = quint8(r.Integer(1));
    m.Group = r.Text();
    m.Sender = r.Text();
    m.Session = r.Integer(8);
    m.Sequence = r.Integer(8);
    m.SentUs = qint64(r.Integer(8));
    switch (kind) {
    case quint8(TKind::Beacon): {
        const auto role = quint8(r.Integer(1));
        // A read past the end gives 0, which passes here and is reported as Truncated below.
        if (role > quint8(TSyncRole::Leader))
            return {TRefusal::Malformed, {}};
        m.Role = TSyncRole(role);
        break;
    }
    case quint8(TKind::TimeRequest):
    case quint8(TKind::TimeAnswer):
        m.Target = r.Text();
        m.TargetSession = r.Integer(8);
        m.Challenge = r.Integer(8);
        if (kind == quint8(TKind::TimeAnswer)) {
            m.RequestSentUs = qint64(r.Integer(8));
            m.RequestHeardUs = qint64(r.Integer(8));
        }
        break;
    case quint8(TKind::Switch):
        m.Item.PlaylistID = r.Text();
        m.Item.MediaID = r.Text();
        m.Item.FileName = r.Text();
        m.LeaderStartMs = qint64(r.Integer(8));
        m.Counter = quint32(r.Integer(4));
        break;
    default:
        return {TRefusal::Malformed, {}};
    }
    m.Kind = TKind(kind);
    // A field running into the HMAC is a datagram cut short somewhere.
    if (r.Failed())
        return {TRefusal::Truncated, {}};
    if (!r.Complete())
        return {TRefusal::Malformed, {}};
    // The fields above were parsed before the HMAC was checked, so m must not leave this function
    // on any path before this one.
    if (!sameMac(datagram.constData() + bodySize, macOf(datagram.constData(), bodySize, key)))
        return {TRefusal::WrongMac, {}};
    // Compared after the HMAC, so OtherGroup means a sender with the same key but another group
    // name.
    if (m.Group != group)
        return {TRefusal::OtherGroup, {}};
    return {TRefusal::None, m};
}

QString RefusalText(TRefusal refusal)
{
    switch (refusal) {
    case TRefusal::None:
        return QStringLiteral("accepted");
    case TRefusal::Truncated:
        return QStringLiteral("cut short");
    case TRefusal::Oversized:
        return QStringLiteral("too long");
    case TRefusal::Malformed:
        return QStringLiteral("not a sync message");
    case TRefusal::WrongMac:
        return QStringLiteral("wrong HMAC (another key)");
    case TRefusal::OtherGroup:
        return QStringLiteral("another group");
    }
    return QStringLiteral("unknown");
}

} // namespace SyncMessage
