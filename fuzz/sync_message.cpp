// A sync group's datagram as anyone on the network may send it: decoded with the group's key and
// name. Nothing may crash; a datagram that passes must be the very bytes its message encodes to,
// so no two datagrams pass as one message and nothing unsigned rides along.
#include "FuzzSupport.h"

#include "group/SyncMessage.h"

#include <QMessageAuthenticationCode>

namespace {

const QByteArray key = QByteArrayLiteral("fuzzing key, 16+");
const QString group = QStringLiteral("wall");

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::SetUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray datagram(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const SyncMessage::TDecoded decoded = SyncMessage::Decode(datagram, key, group);
    FuzzSupport::Check(decoded.Message.has_value() == (decoded.Refusal == SyncMessage::TRefusal::None),
                       "a message without acceptance, or the other way round");
    if (decoded.Message)
        FuzzSupport::Check(SyncMessage::Encode(*decoded.Message, key) == datagram,
                           "an accepted datagram is not what its message encodes to");
    // The signature itself is left to the key: the same bytes re-signed must come through.
    if (datagram.size() > SyncMessage::MacBytes) {
        const QByteArray body = datagram.chopped(SyncMessage::MacBytes);
        const SyncMessage::TDecoded resigned = SyncMessage::Decode(
            body + QMessageAuthenticationCode::hash(body, key, QCryptographicHash::Sha256), key, group);
        if (resigned.Message)
            FuzzSupport::Check(SyncMessage::Encode(*resigned.Message, key).chopped(SyncMessage::MacBytes) ==
                                   body,
                               "a re-signed datagram decodes to another message");
    }
    return 0;
}
