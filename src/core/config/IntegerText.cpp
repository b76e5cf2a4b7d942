/*
 * Reads whole numbers from text in two ways that share readStart and digitValue. strictParse
 * accepts the whole text or throws, while LenientInteger stops at the first character it cannot
 * use and returns what it has. Both build an unsigned magnitude first and apply the sign at the
 * end, which leaves room for the smallest negative value.
 */
#include "config/IntegerText.h"

#include "platform/EOrvError.h"

#include <limits>

namespace IntegerText {
namespace {

int digitValue(QChar c, int base)
{
    const char16_t u = c.unicode();
    int value = -1;
    if (u >= u'0' && u <= u'9')
        value = u - u'0';
    else if (u >= u'a' && u <= u'f')
        value = u - u'a' + 10;
    else if (u >= u'A' && u <= u'F')
        value = u - u'A' + 10;
    return value < base ? value : -1;
}

// Where the reading of a number starts: after the blanks, the sign and the base prefix.
struct TStart {
    qsizetype Pos = 0;
    bool Negative = false;
    int Base = 10;
};

TStart readStart(const QString &text, bool lenientPrefixes)
{
    TStart start;
    // A reference, so each step forward also moves the returned start: "-$1F" ends with Pos 2,
    // Negative set and Base 16.
    qsizetype &i = start.Pos;
    while (i < text.size() && text.at(i) == u' ')
        ++i;
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-')) {
        start.Negative = text.at(i) == u'-';
        ++i;
    }
    const QStringView rest = QStringView(text).mid(i);
    if (rest.startsWith(u'$')) {
        start.Base = 16;
        i += 1;
    } else if (rest.startsWith(u"0x", Qt::CaseInsensitive)) {
        start.Base = 16;
        i += 2;
    } else if (lenientPrefixes && rest.startsWith(u'x', Qt::CaseInsensitive)) {
        start.Base = 16;
        i += 1;
    }
    return start;
}

template <typename T> T strictParse(const QString &text)
{
    const auto fail = [&text]() {
        return EOrvError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    };
    const TStart start = readStart(text, false);
    // Catches a sign or prefix without digits, such as "-" or "0x", as well as the empty text.
    if (start.Pos >= text.size())
        throw fail();
    // The magnitude may reach one more than the largest positive value for a negative number.
    const quint64 limit = static_cast<quint64>(std::numeric_limits<T>::max()) + (start.Negative ? 1 : 0);
    quint64 magnitude = 0;
    for (qsizetype i = start.Pos; i < text.size(); ++i) {
        // The limit is tested before multiplying, so the product cannot overflow. For qint32,
        // 214748364 followed by 7 passes, as (2147483647 - 7) / 10 is 214748364; followed by 8 the
        // quotient is 214748363 and the text is refused.
        const int digit = digitValue(text.at(i), start.Base);
        if (digit < 0 || magnitude > (limit - static_cast<quint64>(digit)) / static_cast<quint64>(start.Base))
            throw fail();
        magnitude = magnitude * static_cast<quint64>(start.Base) + static_cast<quint64>(digit);
    }
    // Taking one off first keeps the cast in range: the magnitude 2^63 of the smallest qint64 does
    // not fit in qint64, but 2^63 - 1 does.
    if (start.Negative)
        return static_cast<T>(-static_cast<qint64>(magnitude - 1) - 1);
    return static_cast<T>(magnitude);
}

} // namespace

qint32 StrToInt(const QString &text)
{
    return strictParse<qint32>(text);
}

qint64 StrToInt64(const QString &text)
{
    return strictParse<qint64>(text);
}

qint32 LenientInteger(const QString &text)
{
    const TStart start = readStart(text, true);
    const quint64 limit = static_cast<quint64>(std::numeric_limits<qint32>::max()) + (start.Negative ? 1 : 0);
    quint64 magnitude = 0;
    for (qsizetype i = start.Pos; i < text.size(); ++i) {
        const int digit = digitValue(text.at(i), start.Base);
        // "99999999999" stops at 999999999, and "-12a" gives 12. The cap matters for
        // "-2147483648a", whose magnitude is one above the largest qint32.
        if (digit < 0 || magnitude * static_cast<quint64>(start.Base) + static_cast<quint64>(digit) > limit)
            return static_cast<qint32>(std::min<quint64>(magnitude, std::numeric_limits<qint32>::max()));
        magnitude = magnitude * static_cast<quint64>(start.Base) + static_cast<quint64>(digit);
    }
    if (start.Negative)
        return static_cast<qint32>(-static_cast<qint64>(magnitude));
    return static_cast<qint32>(magnitude);
}

} // namespace IntegerText
