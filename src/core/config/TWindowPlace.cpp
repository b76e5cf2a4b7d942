/*
 * Loads and stores a window's rectangle through a TIniFile opened for each call, so each call
 * works on the file as it is at that moment.
 */
#include "config/TWindowPlace.h"

#include "config/TIniFile.h"

QRect TWindowPlace::Read(const QString &fileName, const QString &section, const QRect &current)
{
    const TIniFile ini(fileName);
    if (!ini.SectionExists(section))
        return current;
    QRect place = current;
    // moveLeft keeps the width, which setLeft would change: a window 300 wide moved from 10 to 50
    // stays 300 wide instead of shrinking to 260.
    place.moveLeft(ini.ReadInteger(section, QStringLiteral("Left"), current.left()));
    place.moveTop(ini.ReadInteger(section, QStringLiteral("Top"), current.top()));
    place.setWidth(ini.ReadInteger(section, QStringLiteral("Width"), current.width()));
    place.setHeight(ini.ReadInteger(section, QStringLiteral("Height"), current.height()));
    return place;
}

void TWindowPlace::Write(const QString &fileName, const QString &section, const QRect &place)
{
    TIniFile ini(fileName);
    // Each call saves the file, so a failure at "Width" leaves the new "Left" and "Top" stored.
    ini.WriteInteger(section, QStringLiteral("Left"), place.left());
    ini.WriteInteger(section, QStringLiteral("Top"), place.top());
    ini.WriteInteger(section, QStringLiteral("Width"), place.width());
    ini.WriteInteger(section, QStringLiteral("Height"), place.height());
}
