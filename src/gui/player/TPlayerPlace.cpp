/*
 * Ties the window-place reader and writer to one shared section name, so what Write stores, Read
 * finds again.
 */
#include "player/TPlayerPlace.h"

#include "config/TWindowPlace.h"

namespace {

const QString section = QStringLiteral("Player");

} // namespace

QRect TPlayerPlace::Read(const QString &fileName, const QRect &current)
{
    return TWindowPlace::Read(fileName, section, current);
}

void TPlayerPlace::Write(const QString &fileName, const QRect &place)
{
    TWindowPlace::Write(fileName, section, place);
}
