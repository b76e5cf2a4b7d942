#include "playback/UnitUnixTime.h"

#include <cmath>

namespace {
constexpr double UnixEpochDay = 25569.0;
constexpr double SecondsPerDay = 86400.0;
constexpr double TwoTo32 = 4294967296.0;
} // namespace

qint32 UnitUnixTime::DateTimeToUnix(double dateTime)
{
    if (!std::isfinite(dateTime))
        return 0;
    // nearbyint rounds halves to even in the default rounding mode, which the program never changes.
    const double seconds = std::nearbyint((dateTime - UnixEpochDay) * SecondsPerDay);
    // fmod is exact, so the low 32 bits survive however far the value lies from 1970 and the
    // conversion below never leaves the range of a 64-bit integer.
    const auto low = static_cast<qint64>(std::fmod(seconds, TwoTo32));
    return static_cast<qint32>(static_cast<quint32>(low));
}
