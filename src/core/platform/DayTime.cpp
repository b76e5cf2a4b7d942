#include "platform/DayTime.h"

#include <cmath>

namespace {
const QDate epoch(1899, 12, 30);
constexpr double msPerDay = 86400000.0;
} // namespace

namespace DayTime {

double FromDateTime(const QDateTime &dt)
{
    const QDateTime local = dt.toLocalTime();
    const double days = static_cast<double>(epoch.daysTo(local.date()));
    const double fraction = local.time().msecsSinceStartOfDay() / msPerDay;
    // Before the epoch the fraction counts forwards from the (negative) whole day, as it always has
    // for this representation: -1.25 is 1899-12-29 06:00.
    return days >= 0 ? days + fraction : days - fraction;
}

QDateTime ToDateTime(double days)
{
    const double whole = std::trunc(days);
    const double fraction = std::fabs(days - whole);
    const auto ms = static_cast<int>(std::llround(fraction * msPerDay));
    const QDate date = epoch.addDays(static_cast<qint64>(whole));
    return QDateTime(date, QTime(0, 0)).addMSecs(ms);
}

} // namespace DayTime
