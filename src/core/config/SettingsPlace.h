#pragma once

#include "diagnostics/TLogSeverity.h"

#include <QList>
#include <QString>
#include <QStringList>

// A line for the diagnostic log about where the settings are, with its severity.
struct TSettingsNote {
    TLogSeverity Severity;
    QString Text;
};

// Where one run keeps its settings file.
struct TSettingsPlace {
    // Written at the end of the run; the windows keep their places in it too.
    QString FileName;
    // Read at start: FileName, or the file it should have been made from when that failed.
    QString ReadFrom;
    // What locating the file did or could not do, for the diagnostic log once it is set up.
    QList<TSettingsNote> Notes;

    QStringList NoteTexts() const;
};

namespace SettingsPlace {

// Beside the program in `programFolder` when that folder is writable and not under /usr (a program
// unpacked or copied into a folder of the account's own); otherwise, for an installed program,
// InConfigHome().
TSettingsPlace Locate(const QString &programFolder);

// In $XDG_CONFIG_HOME/orvanta-player (else ~/.config/orvanta-player); when that has no settings file
// yet, one is made from the first of these that exists:
//   - the file that earlier packages kept beside each account's copy of the program,
//     $XDG_DATA_HOME/orvanta-player/playerconfig.ini (else under ~/.local/share), moved;
//   - the seed file (SeedFile()), copied.
// A home that is read-only or full still gets its settings: a file that cannot be moved or copied
// is read where it lies, and the notes say what could not be done.
TSettingsPlace InConfigHome();

// The settings file an installed program's account starts from: the build's value (see the
// deployment values), or the file the environment variable ORV_SETTINGS_SEED names.
QString SeedFile();

} // namespace SettingsPlace
