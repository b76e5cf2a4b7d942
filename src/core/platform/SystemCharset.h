#pragma once

#include <QByteArray>
#include <QString>

// The system's 8-bit character set, in which the diagnostic log and the event log are written.
// It is the locale's code set when that is a single-byte set; for a UTF-8 or plain ASCII locale
// it is ISO-8859-1, so the logs stay 8-bit on every machine.
namespace SystemCharset {

// Encodes text; *lossless is false when a character had no place in the set (it is replaced).
QByteArray Encode(const QString &text, bool *lossless = nullptr);
QString Decode(const QByteArray &bytes);
// Name of the set in use, e.g. "ISO-8859-1".
QByteArray Name();

} // namespace SystemCharset
