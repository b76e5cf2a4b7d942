#pragma once

#include <QRect>
#include <QString>

class TIniFile;

// A window's remembered place in the settings file: the integer keys "Left", "Top", "Width" and
// "Height" of a section named after the window. Every window that remembers its place goes through
// here, so they all follow the same rules. The file is the run's one copy of the settings file
// (TDataModuleConfig::SettingsFile), written once when the settings go.
class TWindowPlace final {
public:
    TWindowPlace() = delete;

    // The remembered place, key by key with `current` as the default for a key that is missing or
    // not an integer; `current` itself when the file or the section is missing.
    static QRect Read(const TIniFile &settings, const QString &section, const QRect &current);
    // Sets the four keys, keeping every other key and section.
    static void Write(TIniFile &settings, const QString &section, const QRect &place);
};
