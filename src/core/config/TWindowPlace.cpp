/*
 * Reads and writes a window's rectangle as four integer keys of one section, working on the
 * TIniFile it is given; saving is left to that object.
 */
#include "config/TWindowPlace.h"

#include "config/TIniFile.h"

QRect TWindowPlace::Read(const TIniFile &settings, const QString &section, const QRect &current)
{
    if (!settings.SectionExists(section))
        return current;
    QRect place = current;
    // Moving keeps the size, and setting the size afterwards keeps the left and top edges, so each
    // missing key falls back to current alone.
    place.moveLeft(settings.ReadInteger(section, QStringLiteral("Left"), current.left()));
    place.moveTop(settings.ReadInteger(section, QStringLiteral("Top"), current.top()));
    place.setWidth(settings.ReadInteger(section, QStringLiteral("Width"), current.width()));
    place.setHeight(settings.ReadInteger(section, QStringLiteral("Height"), current.height()));
    return place;
}

void TWindowPlace::Write(TIniFile &settings, const QString &section, const QRect &place)
{
    settings.WriteInteger(section, QStringLiteral("Left"), place.left());
    settings.WriteInteger(section, QStringLiteral("Top"), place.top());
    settings.WriteInteger(section, QStringLiteral("Width"), place.width());
    settings.WriteInteger(section, QStringLiteral("Height"), place.height());
}
