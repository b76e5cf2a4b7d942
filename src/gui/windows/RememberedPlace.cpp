/*
 * Moves a window's position and size between the widget and its settings section, which is looked
 * up by object name, so that name must be set before either call.
 */
#include "windows/RememberedPlace.h"

#include "config/TWindowPlace.h"
#include "diagnostics/TLogging.h"
#include "platform/EOrvError.h"

#include <QWidget>

namespace RememberedPlace {

void Restore(QWidget &window, const QString &settingsFile)
{
    const QRect place =
        TWindowPlace::Read(settingsFile, window.objectName(), QRect(window.pos(), window.size()));
    window.move(place.topLeft());
    window.resize(place.size());
}

void Save(const QWidget &window, const QString &settingsFile)
{
    try {
        // pos() and move() both count the window frame, size() and resize() both leave it out, so
        // a saved place comes back without drifting.
        TWindowPlace::Write(settingsFile, window.objectName(), QRect(window.pos(), window.size()));
    } catch (const std::exception &e) {
        TLogging::LogE(QStringLiteral("Error in FormDestroy ") + ExceptionMessage(e));
    }
}

} // namespace RememberedPlace
