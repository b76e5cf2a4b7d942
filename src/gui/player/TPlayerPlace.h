#pragma once

#include <QRect>

class TIniFile;

// The player window's remembered place: the integer keys "Left", "Top", "Width" and "Height" of
// section "Player" in the settings file, the very keys the configuration writes its player place
// to when it goes (so its values end in the file).
class TPlayerPlace final {
public:
    TPlayerPlace() = delete;

    // The remembered place, key by key with `current` as the default for a key that is missing
    // or not an integer; `current` itself when the file or the section is missing.
    static QRect Read(const TIniFile &settings, const QRect &current);
    // Sets the four keys, keeping every other key and section.
    static void Write(TIniFile &settings, const QRect &place);
};
