#pragma once

#include <QList>
#include <QString>

// File size, numbered rotation of a log file and random strings.
namespace FileHelper {

// `length` characters drawn uniformly and independently from `chars`; empty for length <= 0.
// Throws EOrvError for an empty character set with a positive length. The draws come from the
// system's cryptographically secure source: the result becomes a display ID, which must not be
// guessable from the start time.
QString MakeRandomString(int length, const QString &chars);

// The file's size in bytes; 0 when there is no such file. The name is taken literally (no
// wildcards). The full 64-bit size is returned so that a log of 2 GiB or more still rotates.
qint64 TextfileSize(const QString &fileName);

// The n of every "<name>.<n>" present with 1 <= n < `below`, highest first. Rotation walks these
// instead of every number up to its count, so a count in the millions costs no more than ten.
QList<int> NumberedCopies(const QString &fileName, int below);

// Shifts "<name>.<n>" up by one for n = count-1 .. 1 after deleting "<name>.<count>", then moves
// the file itself to "<name>.1". A count below 1 is treated as 1, so an existing ".1" is replaced
// rather than blocking the rotation for ever. A failing delete or move throws EOrvError and stops
// the rotation at that step.
void RotateFiles(const QString &fileName, int count);

} // namespace FileHelper
