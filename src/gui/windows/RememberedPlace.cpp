#include "windows/RememberedPlace.h"

#include "config/TWindowPlace.h"

#include <QWidget>

namespace RememberedPlace {

void Restore(QWidget &window, const TIniFile &settings)
{
    const QRect place = TWindowPlace::Read(settings, window.objectName(), QRect(window.pos(), window.size()));
    window.move(place.topLeft());
    window.resize(place.size());
}

void Save(const QWidget &window, TIniFile &settings)
{
    TWindowPlace::Write(settings, window.objectName(), QRect(window.pos(), window.size()));
}

} // namespace RememberedPlace
