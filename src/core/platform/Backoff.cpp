#include "platform/Backoff.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace Backoff {

// HTTP dates are always in GMT and always in English.
std::optional<QDateTime> HttpDate(const QByteArray &value)
{
    const QString text = QString::fromLatin1(value);
    const QLocale c = QLocale::c();
    QString body = text.simplified();
    if (body.endsWith(QLatin1String(" GMT")) && body.contains(QLatin1String(", "))) {
        body.chop(4);
        // The weekday says nothing the date does not, and Qt would check it against a two-digit
        // year taken as 19xx.
        body = body.section(QLatin1String(", "), 1);
        for (const char *format : {"dd MMM yyyy HH:mm:ss", "dd-MMM-yy HH:mm:ss"}) {
            QDateTime date = c.toDateTime(body, QString::fromLatin1(format));
            if (!date.isValid())
                continue;
            // The obsolete form has two digits for the year; Qt puts them in the 1900s.
            if (date.date().year() < 1970)
                date = date.addYears(100);
            date.setTimeSpec(Qt::UTC);
            return date;
        }
        return std::nullopt;
    }
    // asctime: "Sun Nov  6 08:49:37 1994", which Qt reads as a variant of RFC 2822 (in UTC).
    const QDateTime date = QDateTime::fromString(text.simplified(), Qt::RFC2822Date);
    if (date.isValid())
        return date;
    return std::nullopt;
}

QDateTime AnswerTime(const QByteArray &dateHeader, const QDateTime &clock)
{
    if (const std::optional<QDateTime> date = HttpDate(dateHeader))
        return *date;
    return clock;
}

std::optional<std::chrono::milliseconds> RetryAfter(const QByteArray &value, const QDateTime &now)
{
    const QByteArray text = value.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    if (std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        // More digits than a day's seconds need are a day's worth, not an overflow.
        if (text.size() > 9)
            return MaxRetryAfter;
        return std::chrono::milliseconds(text.toLongLong() * 1000);
    }
    const std::optional<QDateTime> date = HttpDate(text);
    if (!date)
        return std::nullopt;
    return std::chrono::milliseconds(std::max<qint64>(0, now.msecsTo(*date)));
}

std::chrono::milliseconds Exponential(int refusalsInARow, std::chrono::milliseconds interval, double unit)
{
    const std::chrono::milliseconds cap = interval * MaxIntervals;
    // Doubling past the cap gains nothing; stopping early keeps the shift in range.
    std::chrono::milliseconds ceiling = interval;
    for (int i = 1; i < refusalsInARow && ceiling < cap; ++i)
        ceiling *= 2;
    ceiling = std::min(ceiling, cap);
    const auto pick =
        std::chrono::milliseconds(qint64(std::floor(std::clamp(unit, 0.0, 1.0) * double(ceiling.count()))));
    return std::max(MinDelay, pick);
}

std::chrono::milliseconds Delay(int status, const QByteArray &retryAfter, int refusalsInARow,
                                std::chrono::milliseconds interval, const QDateTime &now, double unit)
{
    if (status == 429 || status == 503) {
        if (const std::optional<std::chrono::milliseconds> asked = RetryAfter(retryAfter, now))
            return std::clamp(*asked, MinDelay, MaxRetryAfter);
    }
    return Exponential(refusalsInARow, interval, unit);
}

} // namespace Backoff
