#include "catalogue/TMediaElement.h"

#include "catalogue/PictureDecoding.h"
#include "diagnostics/TLogging.h"
#include "platform/EOrvError.h"

#include <QFileInfo>

namespace {

QString instanceNumber(const void *object)
{
    return QString::number(reinterpret_cast<quintptr>(object));
}

bool cannotStandInPath(QChar c)
{
    // The asterisk and the question mark are let through on purpose: a query part stays in the
    // file name.
    return c.unicode() < 0x20 || c == u'"' || c == u'<' || c == u'>' || c == u'|';
}

} // namespace

TMediaElement::TMediaElement()
{
    TLogging::Send(QStringLiteral("Creating TMediaElement ") + instanceNumber(this));
}

TMediaElement::~TMediaElement()
{
    TLogging::Send(QStringLiteral("Destroying TMediaElement ") + instanceNumber(this));
}

bool TMediaElement::Exists()
{
    if (!FRefusal.isEmpty() || !QFileInfo(FLocalLocation).isFile())
        return false;
    if (FPlayerType != TPlayerType::ptImage)
        return true;
    // Decoded once per copy: the scheduler asks at every turn, and a copy that cannot be decoded
    // must neither fail each turn nor be reported again until a new copy replaces it.
    const TPictureCache::TFileStamp copy = TPictureCache::TFileStamp::Of(FLocalLocation);
    if (copy == FCheckedCopy && (FPictureChecked || Undecodable()))
        return FPictureChecked;
    FCheckedCopy = copy;
    FPictureChecked = false;
    FAnimated = false;
    FUndecodableReason.clear();
    try {
        FAnimated = PictureDecoding::Check(FLocalLocation);
    } catch (const EOrvError &e) {
        // Deleting it would only fetch it again at the next poll, and a file that never decodes
        // (a format without its plugin, a picture over the decoder's limit) would cost its size
        // at every poll, for ever.
        FUndecodableReason = e.Message();
        TLogging::LogE(
            QStringLiteral("Error %1; kept out of play until a new copy is fetched").arg(FUndecodableReason),
            TErrorKind::playback);
        return false;
    }
    FPictureChecked = true;
    return true;
}

QString TMediaElement::FileName() const
{
    for (const QChar c : FUrl) {
        if (cannotStandInPath(c))
            throw EOrvError(QStringLiteral("Illegal character in path: %1").arg(FUrl));
    }
    for (qsizetype i = FUrl.size() - 1; i >= 0; --i) {
        const QChar c = FUrl.at(i);
        if (c == u'/' || c == u'\\' || c == u':')
            return FUrl.mid(i + 1);
    }
    return FUrl;
}

QString TMediaElement::StatusString()
{
    return FUrl + (Exists() ? QStringLiteral("[D]") : QStringLiteral("[P]"));
}

TPlayerType TMediaElement::GetPlayerType() const
{
    // A locale-free comparison: a Turkish upper-casing would turn "image" into a dotted I and
    // never match.
    if (FMediaType.startsWith(QLatin1String("IMAGE"), Qt::CaseInsensitive))
        return TPlayerType::ptImage;
    if (FMediaType.startsWith(QLatin1String("VIDEO"), Qt::CaseInsensitive))
        return TPlayerType::ptVideo;
    if (FMediaType.startsWith(QLatin1String("TEXT"), Qt::CaseInsensitive))
        return TPlayerType::ptUrl;
    return TPlayerType::ptUnknown;
}

void TMediaElement::CheckIdentityChange(const QString &current, const QString &value) const
{
    if (FListings > 0 && current != value)
        throw EOrvError(
            QStringLiteral("Cannot change the identity of listed media %1 order %2").arg(FMediaID, FOrder));
}

void TMediaElement::SetMediaID(const QString &value)
{
    CheckIdentityChange(FMediaID, value);
    FMediaID = value;
}

void TMediaElement::SetOrder(const QString &value)
{
    CheckIdentityChange(FOrder, value);
    FOrder = value;
}

void TMediaElement::SetMediaType(const QString &value)
{
    FMediaType = value;
    FPlayerType = GetPlayerType();
}
