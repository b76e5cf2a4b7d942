#pragma once

#include <QString>

// Whole numbers typed by an operator or written by the content server.
namespace IntegerText {

// The settings panel's reading: optional leading blanks, an optional sign, then decimal digits,
// or hexadecimal digits after "$", "0x" or "0X"; nothing may follow. A text that does not parse,
// an empty one included, or whose value does not fit, throws EOrvError (the conversion error).
qint32 StrToInt(const QString &text);
qint64 StrToInt64(const QString &text);

// The lenient reading of the layout call's arguments: leading blanks skipped, one sign, "$", "x",
// "X", "0x" or "0X" for hexadecimal, then digits up to the end. A character that is not a digit
// ends the reading with the value of the digits so far, and the sign is then not applied; no
// digits at all give 0. A digit that would take the value out of the 32-bit range ends the
// reading the same way, so a server's overlong number cannot wrap into a different place.
qint32 LenientInteger(const QString &text);

} // namespace IntegerText
