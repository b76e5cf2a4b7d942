/*
 * Picks one character set for the process and converts text to and from it. Name() runs detectName
 * once and keeps the result, and Encode and Decode both go by it, so the two directions agree.
 * ISO-8859-1 takes a direct path through Qt's Latin-1 functions; another set goes through
 * QStringEncoder and QStringDecoder.
 */
#include "platform/SystemCharset.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <clocale>
#include <langinfo.h>

namespace {

QByteArray detectName()
{
    // nl_langinfo follows the C library's locale; take the environment's without disturbing
    // whatever the program set up.
    const char *previous = std::setlocale(LC_CTYPE, nullptr);
    // Copied, because the next setlocale call may overwrite the string that previous points to.
    const QByteArray saved = previous ? QByteArray(previous) : QByteArray("C");
    std::setlocale(LC_CTYPE, "");
    QByteArray codeset = nl_langinfo(CODESET);
    std::setlocale(LC_CTYPE, saved.constData());
    const QByteArray upper = codeset.toUpper();
    if (upper.isEmpty() || upper.contains("UTF") || upper == "ANSI_X3.4-1968" || upper == "ASCII")
        return "ISO-8859-1";
    // Without a Qt converter for the set, Encode and Decode could not work with it.
    if (!QStringEncoder(codeset.constData()).isValid())
        return "ISO-8859-1";
    return codeset;
}

} // namespace

namespace SystemCharset {

QByteArray Name()
{
    static const QByteArray name = detectName();
    return name;
}

QByteArray Encode(const QString &text, bool *lossless)
{
    if (Name() == "ISO-8859-1") {
        if (lossless) {
            *lossless = true;
            // Latin-1 ends at U+00FF: U+00E9 (e acute) fits, U+20AC (the euro sign) does not.
            for (const QChar c : text)
                if (c.unicode() > 0xFF) {
                    *lossless = false;
                    break;
                }
        }
        return text.toLatin1();
    }
    QStringEncoder encoder(Name().constData());
    QByteArray out = encoder.encode(text);
    if (lossless) {
        // Round-trip to find characters the set could not hold.
        QStringDecoder decoder(Name().constData());
        *lossless = !encoder.hasError() && QString(decoder.decode(out)) == text;
    }
    return out;
}

QString Decode(const QByteArray &bytes)
{
    if (Name() == "ISO-8859-1")
        return QString::fromLatin1(bytes);
    QStringDecoder decoder(Name().constData());
    return decoder.decode(bytes);
}

} // namespace SystemCharset
