/*
 * Ties the player window's rectangle to its own settings section and leaves the reading and
 * writing to TWindowPlace.
 */
#include "player/TPlayerPlace.h"

#include "config/TWindowPlace.h"

namespace {

const QString section = QStringLiteral("Player");

} // namespace

QRect TPlayerPlace::Read(const TIniFile &settings, const QRect &current)
{
    return TWindowPlace::Read(settings, section, current);
}

void TPlayerPlace::Write(TIniFile &settings, const QRect &place)
{
    TWindowPlace::Write(settings, section, place);
}
