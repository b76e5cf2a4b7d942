#include "catalogue/FeedConversion.h"

#include "platform/EOrvError.h"

#include <QByteArray>
#include <QDate>
#include <QStringDecoder>
#include <QStringView>

#include <array>
#include <optional>

namespace {

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// Digits only, at most maxDigits of them; the value or nothing.
std::optional<int> number(QStringView text, int maxDigits)
{
    if (text.isEmpty() || text.size() > maxDigits)
        return std::nullopt;
    int value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

// The positions of day, month and year in the short date format, e.g. {1, 0, 2} for "M/d/yy".
struct DateOrder {
    int day = 0;
    int month = 1;
    int year = 2;
};

DateOrder dateOrder(const QString &format)
{
    std::array<qsizetype, 3> first{-1, -1, -1};
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == u'\'')
            quoted = !quoted;
        else if (!quoted && c == u'd' && first[0] < 0)
            first[0] = i;
        else if (!quoted && c == u'M' && first[1] < 0)
            first[1] = i;
        else if (!quoted && c == u'y' && first[2] < 0)
            first[2] = i;
    }
    if (first[0] < 0 || first[1] < 0 || first[2] < 0)
        return {};
    DateOrder order;
    const auto rank = [&](int which) {
        int r = 0;
        for (const qsizetype pos : first)
            r += pos < first[static_cast<size_t>(which)] ? 1 : 0;
        return r;
    };
    order.day = rank(0);
    order.month = rank(1);
    order.year = rank(2);
    return order;
}

int fullYear(int year, qsizetype digits)
{
    if (digits > 2)
        return year;
    // Two-digit years take the century that puts them within 50 years of today.
    const int current = QDate::currentDate().year();
    int full = current / 100 * 100 + year;
    if (full > current + 50)
        full -= 100;
    else if (full <= current - 50)
        full += 100;
    return full;
}

std::optional<QDate> readDate(QStringView text, const TLocaleFormats &formats)
{
    text = text.trimmed();
    // Some regional formats end in their separator ("yyyy. MM. dd.").
    if (formats.ShortDateFormat.trimmed().endsWith(formats.DateSeparator) &&
        text.endsWith(formats.DateSeparator))
        text.chop(1);
    const auto parts = text.split(formats.DateSeparator);
    if (parts.size() != 3)
        return std::nullopt;
    const DateOrder order = dateOrder(formats.ShortDateFormat);
    const QStringView yearText = parts[order.year].trimmed();
    const auto day = number(parts[order.day].trimmed(), 2);
    const auto month = number(parts[order.month].trimmed(), 2);
    const auto year = number(yearText, 4);
    if (!day || !month || !year)
        return std::nullopt;
    const QDate date(fullYear(*year, yearText.size()), *month, *day);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

std::optional<int> readTimeMs(QStringView text, QChar separator)
{
    text = text.trimmed();
    int pmShift = -1; // -1: a 24-hour time
    if (text.endsWith(u"AM", Qt::CaseInsensitive) || text.endsWith(u"PM", Qt::CaseInsensitive)) {
        pmShift = text.endsWith(u"PM", Qt::CaseInsensitive) ? 12 : 0;
        text = text.chopped(2).trimmed();
    }
    const auto parts = text.split(separator);
    if (parts.size() < 2 || parts.size() > 3)
        return std::nullopt;
    const auto hours = number(parts[0], 2);
    const auto minutes = number(parts[1], 2);
    const auto seconds = parts.size() == 3 ? number(parts[2], 2) : std::optional<int>(0);
    if (!hours || !minutes || !seconds || *minutes > 59 || *seconds > 59)
        return std::nullopt;
    int hour = *hours;
    if (pmShift >= 0) {
        if (hour < 1 || hour > 12)
            return std::nullopt;
        hour = hour % 12 + pmShift;
    } else if (hour > 23) {
        return std::nullopt;
    }
    return ((hour * 60 + *minutes) * 60 + *seconds) * 1000;
}

double dayNumber(const QDate &date, int timeMs)
{
    static const QDate epoch(1899, 12, 30);
    const auto days = static_cast<double>(epoch.daysTo(date));
    const double fraction = timeMs / 86400000.0;
    // Before the epoch the fraction counts forwards from the negative day (platform/DayTime).
    return days >= 0 ? days + fraction : days - fraction;
}

} // namespace

namespace FeedConversion {

QString PercentDecodeUrl(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'%' && i + 2 < text.size() && hexValue(text.at(i + 1)) >= 0 &&
            hexValue(text.at(i + 2)) >= 0) {
            bytes.append(static_cast<char>(hexValue(text.at(i + 1)) * 16 + hexValue(text.at(i + 2))));
            i += 2;
        } else if (c.unicode() < 0x80) {
            bytes.append(static_cast<char>(c.unicode()));
        } else if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            // A whole surrogate pair at once, so it encodes as one character.
            bytes.append(QStringView(text).mid(i, 2).toUtf8());
            ++i;
        } else if (c.isSurrogate()) {
            // A lone surrogate (a JSON escape can send one) has no UTF-8 form; UTF-8 encoding would
            // make it a "?", which starts a query in a URL.
            bytes.append("\xEF\xBF\xBD");
        } else {
            bytes.append(QStringView(&c, 1).toUtf8());
        }
    }
    // A leading U+FEFF is a character of the URL like any other; QString::fromUtf8 would drop it
    // as a byte-order mark.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless);
    return utf8.decode(bytes);
}

qint32 StrToInt(const QString &text)
{
    QStringView digits(text);
    bool negative = false;
    if (!digits.isEmpty() && (digits.front() == u'-' || digits.front() == u'+')) {
        negative = digits.front() == u'-';
        digits = digits.mid(1);
    }
    qint64 value = 0;
    bool valid = !digits.isEmpty();
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9' || value > 2147483648LL) {
            valid = false;
            break;
        }
        value = value * 10 + (c.unicode() - u'0');
    }
    if (negative)
        value = -value;
    if (!valid || value > 2147483647LL || value < -2147483648LL)
        throw EOrvError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return static_cast<qint32>(value);
}

double StrToDateTime(const QString &text, const TLocaleFormats &formats)
{
    if (const auto date = readDate(text, formats))
        return dayNumber(*date, 0);
    if (const auto ms = readTimeMs(text, formats.TimeSeparator))
        return *ms / 86400000.0;
    // A date and a time joined by a blank; the date part may hold blanks of its own.
    for (qsizetype blank = text.indexOf(u' '); blank >= 0; blank = text.indexOf(u' ', blank + 1)) {
        const auto date = readDate(QStringView(text).left(blank), formats);
        const auto ms =
            date ? readTimeMs(QStringView(text).mid(blank + 1), formats.TimeSeparator) : std::nullopt;
        if (date && ms)
            return dayNumber(*date, *ms);
    }
    throw EOrvError(QStringLiteral("'%1' is not a valid date and time").arg(text));
}

} // namespace FeedConversion
