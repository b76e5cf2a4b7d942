#pragma once

class QWidget;
class TIniFile;

// A window's place kept in the settings file, in the section named after the window's object name
// (TWindowPlace holds the file's rules). The controller, the file manager and the diagnostics window
// restore theirs at creation and save it when destroyed, into the run's one copy of the settings
// file (TDataModuleConfig::SettingsFile), which is written once when the settings go.
namespace RememberedPlace {

// Moves and sizes the window to its remembered place; keys that are missing keep the window's own.
void Restore(QWidget &window, const TIniFile &settings);
// Sets the window's place in the settings.
void Save(const QWidget &window, TIniFile &settings);

} // namespace RememberedPlace
