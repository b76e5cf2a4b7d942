#include "catalogue/TMediaElement.h"

#include "catalogue/PictureDecoding.h"
#include "diagnostics/TLogging.h"
#include "platform/EOrvError.h"

#include <QFile>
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
    if (!QFileInfo(FLocalLocation).isFile())
        return false;
    if (FPlayerType == TPlayerType::ptImage && !FPictureChecked) {
        try {
            FAnimated = PictureDecoding::Check(FLocalLocation);
        } catch (const EOrvError &e) {
            DiscardUndecodable(e.Message());
            return false;
        }
        FPictureChecked = true;
    }
    return true;
}

void TMediaElement::DiscardUndecodable(const QString &reason) const
{
    // An error page saved under the picture's name, a file cut short by a power loss or a format
    // without a plugin would count as present for ever: never shown, never fetched again, and
    // failing every caller that asks. Without the file the item is simply missing, and the next
    // poll downloads it anew.
    QFile file(FLocalLocation);
    if (file.remove())
        TLogging::Send(
            QStringLiteral("Error %1; file deleted, downloaded again at the next poll").arg(reason));
    else
        TLogging::Send(QStringLiteral("Error %1; cannot delete it: %2").arg(reason, file.errorString()));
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
