#include "config/SettingsPlace.h"

#include "platform/BuildInfo.h"
#include "platform/DurableFile.h"
#include "platform/EOrvError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace {

const QString SettingsFileName = QStringLiteral("playerconfig.ini");
const QString ProgramFolderName = QStringLiteral("orvanta-player");

// An XDG base directory: the variable when it holds an absolute path (a relative one is invalid
// under the XDG rules), else `fallback` under the home folder.
QString xdgBase(const char *variable, const QString &fallback)
{
    const QString value = qEnvironmentVariable(variable);
    return !value.isEmpty() && QDir::isAbsolutePath(value) ? value : QDir::homePath() + fallback;
}

// Whether this process may write there: the permission bits for its own user, and a read-only
// mount too, which QFileInfo's permission bits do not show.
bool writable(const QString &path)
{
    return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

TSettingsNote info(const QString &text)
{
    return {TLogSeverity::info, text};
}

TSettingsNote error(const QString &text)
{
    return {TLogSeverity::error, text};
}

void moveEarlierFile(const QString &earlier, TSettingsPlace &place)
{
    try {
        DurableFile::CopyAs(earlier, place.FileName);
    } catch (const std::exception &e) {
        place.ReadFrom = earlier;
        place.Notes << error(
            QStringLiteral("Error moving settings %1 to %2: %3; they are read where they are")
                .arg(earlier, place.FileName, ExceptionMessage(e)));
        return;
    }
    place.Notes << info(
        QStringLiteral("Settings moved from %1 to %2; the program copy beside them is no longer used")
            .arg(earlier, place.FileName));
    if (!QFile::remove(earlier))
        place.Notes << error(QStringLiteral("Error removing %1 after moving it").arg(earlier));
}

void copySeed(const QString &seed, TSettingsPlace &place)
{
    try {
        DurableFile::CopyAs(seed, place.FileName);
        place.Notes << info(QStringLiteral("Settings started from %1").arg(seed));
    } catch (const std::exception &e) {
        place.ReadFrom = seed;
        place.Notes << error(
            QStringLiteral("Error copying settings %1 to %2: %3; they are read where they are")
                .arg(seed, place.FileName, ExceptionMessage(e)));
    }
}

} // namespace

QStringList TSettingsPlace::NoteTexts() const
{
    QStringList texts;
    for (const TSettingsNote &note : Notes)
        texts << note.Text;
    return texts;
}

namespace SettingsPlace {

QString SeedFile()
{
    const QString override = qEnvironmentVariable("ORV_SETTINGS_SEED");
    return override.isEmpty() ? QString::fromUtf8(BuildInfo::SettingsSeed) : override;
}

TSettingsPlace Locate(const QString &programFolder)
{
    // A program under /usr was installed there, even when the account running it (root) could
    // write beside it: the system's folders are never a place for one account's settings.
    const QString canonical = QDir(programFolder).canonicalPath();
    if (!writable(programFolder) || canonical == QLatin1String("/usr") ||
        canonical.startsWith(QLatin1String("/usr/")))
        return InConfigHome();
    const QString beside = QDir(programFolder).filePath(SettingsFileName);
    return {beside, beside, {}};
}

TSettingsPlace InConfigHome()
{
    const QString folder =
        QDir(xdgBase("XDG_CONFIG_HOME", QStringLiteral("/.config"))).filePath(ProgramFolderName);
    TSettingsPlace place;
    place.FileName = QDir(folder).filePath(SettingsFileName);
    place.ReadFrom = place.FileName;
    const bool made = QDir().mkpath(folder);
    if (!made)
        place.Notes << error(QStringLiteral("Error creating the settings folder %1").arg(folder));

    if (!QFileInfo::exists(place.FileName)) {
        const QString earlier = QDir(xdgBase("XDG_DATA_HOME", QStringLiteral("/.local/share")))
                                    .filePath(ProgramFolderName + u'/' + SettingsFileName);
        const QString seed = SeedFile();
        if (QFileInfo::exists(earlier))
            moveEarlierFile(earlier, place);
        else if (QFileInfo::exists(seed))
            copySeed(seed, place);
    }

    // The file is replaced through a new file in its folder, so both must be writable.
    if (made && (!writable(folder) || (QFileInfo::exists(place.FileName) && !writable(place.FileName))))
        place.Notes << error(QStringLiteral("Error: settings file %1 cannot be written; changes are not kept")
                                 .arg(place.FileName));
    return place;
}

} // namespace SettingsPlace
