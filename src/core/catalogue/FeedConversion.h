#pragma once

#include "platform/TLocaleFormats.h"

#include <QString>

// The text conversions the playlist merge applies to feed cells. Each failing conversion throws
// EOrvError with the offending text, which ends the merge at that row.
namespace FeedConversion {

// Percent-decoding of a feed URL: "%" and two hexadecimal digits (either case) give one byte, "+"
// stays "+", a "%" without two hexadecimal digits and every other character stand for themselves
// (characters above U+007F as their UTF-8 bytes, a lone surrogate as U+FFFD). The bytes are read as
// UTF-8; a sequence that is not UTF-8 becomes U+FFFD, so a bad byte costs its own item a download,
// not the whole merge.
QString PercentDecodeUrl(const QString &text);

// The whole text as a decimal 32-bit integer with an optional sign; no blanks, nothing else.
qint32 StrToInt(const QString &text);

// A date, a time, or a date and a time joined by a blank, read with the given regional settings:
// the date as day, month and year numbers in the order and with the separator of the short date
// format (a year of one or two digits lies within 50 years of the current one), the time as hours
// and minutes with optional seconds and an optional AM/PM, joined by the time separator. Returns
// the day-based date-time (a time alone gives the fraction of a day).
double StrToDateTime(const QString &text, const TLocaleFormats &formats);

} // namespace FeedConversion
