#pragma once

#include <QString>

class QWidget;

// A window's place kept in the settings file, in the section named after the window's object name
// (TWindowPlace holds the file's rules). The controller, the file manager and the diagnostics window
// restore theirs at creation and save it when destroyed.
namespace RememberedPlace {

// Moves and sizes the window to its remembered place; keys that are missing keep the window's own.
void Restore(QWidget &window, const QString &settingsFile);
// Writes the window's place. Runs while the window is destroyed, so a failure is logged as
// "Error in FormDestroy " with its message and the place is lost for this run.
void Save(const QWidget &window, const QString &settingsFile);

} // namespace RememberedPlace
