#pragma once

#include <QRect>
#include <QString>

// The player window's remembered place: the integer keys "Left", "Top", "Width" and "Height" of
// section "Player" in the settings file, the very keys the configuration writes its player place
// to when it goes.
class TPlayerPlace final {
public:
    TPlayerPlace() = delete;

    // The remembered place, key by key with `current` as the default for a key that is missing
    // or not an integer; `current` itself when the file or the section is missing.
    static QRect Read(const QString &fileName, const QRect &current);
    // Writes the four keys, keeping every other key and section. Throws EOrvError when the file
    // cannot be written.
    static void Write(const QString &fileName, const QRect &place);
};
