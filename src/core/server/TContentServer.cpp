/*
 * Joins request addresses and turns a response body into text by the charset its content type
 * names.
 */
#include "server/TContentServer.h"

#include <QRegularExpression>
#include <QStringDecoder>

QString JoinUrl(const QString &baseUrl, const QString &resource)
{
    QString base = baseUrl;
    // All slashes at the seam go, then one is put back: "base//" and "/x/y" give "base/x/y".
    while (base.endsWith(u'/'))
        base.chop(1);
    qsizetype start = 0;
    while (start < resource.size() && resource.at(start) == u'/')
        ++start;
    return base + u'/' + resource.mid(start);
}

QString TServerResponse::BodyText() const
{
    // Matches the name bare or in double quotes, in either case, and stops at a semicolon or
    // blank.
    static const QRegularExpression charsetPattern(QStringLiteral("charset\\s*=\\s*\"?([^\";\\s]+)"),
                                                   QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = charsetPattern.match(QString::fromLatin1(ContentType));
    if (match.hasMatch()) {
        QStringDecoder decoder(match.captured(1).toLatin1().constData());
        if (decoder.isValid())
            return decoder.decode(Body);
    }
    // No charset, or one Qt does not know: the server speaks UTF-8.
    return QString::fromUtf8(Body);
}
