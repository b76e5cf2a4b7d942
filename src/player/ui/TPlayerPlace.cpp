#include "player/ui/TPlayerPlace.h"

#include "platform/EOrvError.h"

#include <QFile>

// Keys and numbers only: the bytes pass through unconverted, and other sections are kept as read.
#define SI_NO_CONVERSION
#include <SimpleIni.h>

namespace {

constexpr const char *section = "Player";

} // namespace

QRect TPlayerPlace::Read(const QString &fileName, const QRect &current)
{
    CSimpleIniA ini;
    const QByteArray path = QFile::encodeName(fileName);
    if (ini.LoadFile(path.constData()) < 0 || !ini.SectionExists(section))
        return current;
    QRect place = current;
    place.moveLeft(int(ini.GetLongValue(section, "Left", current.left())));
    place.moveTop(int(ini.GetLongValue(section, "Top", current.top())));
    place.setWidth(int(ini.GetLongValue(section, "Width", current.width())));
    place.setHeight(int(ini.GetLongValue(section, "Height", current.height())));
    return place;
}

void TPlayerPlace::Write(const QString &fileName, const QRect &place)
{
    CSimpleIniA ini;
    const QByteArray path = QFile::encodeName(fileName);
    // A missing file is fine: it is created with the one section.
    const SI_Error loaded = ini.LoadFile(path.constData());
    if (loaded < 0 && QFile::exists(fileName))
        throw EOrvError(QStringLiteral("Cannot read ") + fileName);
    ini.SetLongValue(section, "Left", place.left());
    ini.SetLongValue(section, "Top", place.top());
    ini.SetLongValue(section, "Width", place.width());
    ini.SetLongValue(section, "Height", place.height());
    if (ini.SaveFile(path.constData()) < 0)
        throw EOrvError(QStringLiteral("Cannot write ") + fileName);
}
