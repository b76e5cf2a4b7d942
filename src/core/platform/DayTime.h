#pragma once

#include <QDateTime>

// Day-based date-times as the client's records and texts use them: whole days since 1899-12-30,
// the fraction being the time of day, in local time. Convert only at the edges.
namespace DayTime {

double FromDateTime(const QDateTime &dt);
QDateTime ToDateTime(double days);

} // namespace DayTime
