#pragma once

#include <QRect>
#include <QString>

// A window's remembered place in the settings file: the integer keys "Left", "Top", "Width" and
// "Height" of a section named after the window. Every window that remembers its place goes through
// here, so they all follow the same rules.
class TWindowPlace final {
public:
    TWindowPlace() = delete;

    // The remembered place, key by key with `current` as the default for a key that is missing or
    // not an integer; `current` itself when the file or the section is missing.
    static QRect Read(const QString &fileName, const QString &section, const QRect &current);
    // Writes the four keys, keeping every other key and section. Throws EOrvError when the file
    // cannot be written.
    static void Write(const QString &fileName, const QString &section, const QRect &place);
};
