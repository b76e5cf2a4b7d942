#pragma once

#include <QtGlobal>

// Day-based date-time (days since 1899-12-30, local time) to whole seconds since 1970-01-01, as the
// play records carry them: no time-zone conversion, rounded to the nearest second with halves to
// the even neighbour, and only the low 32 bits kept, read as a signed number. So a date-time of 0
// gives -25569 * 86400 wrapped into 32 bits, a large positive number. A value that is not a
// number gives 0.
namespace UnitUnixTime {

qint32 DateTimeToUnix(double dateTime);

} // namespace UnitUnixTime
