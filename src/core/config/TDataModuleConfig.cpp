/*
 * Keeps the player's settings in plain fields between one read of an INI file and one write of it.
 * The constructor has the held TIniFile read the file, then DataModuleCreate copies the keys into
 * the fields; in between, setters change memory alone. DataModuleDestroy puts the fields back into
 * the same TIniFile and saves it. Both name the same sections and keys, so a new setting needs a
 * line in each. ProtectSecret narrows the file's permissions after loading and around the save.
 */
#include "config/TDataModuleConfig.h"

#include "config/TIniFile.h"
#include "diagnostics/TLogging.h"
#include "platform/BuildInfo.h"
#include "platform/EOrvError.h"

#include <QDir>
#include <QFile>

namespace {

// Reading and writing use the same file here, and the empty notes leave LogSettingsPlace nothing
// to send.
TSettingsPlace besideIn(const QString &folder)
{
    const QString file = QDir(folder).filePath(QStringLiteral("playerconfig.ini"));
    return {file, file, {}};
}

} // namespace

TDataModuleConfig::TDataModuleConfig(const QString &folder, const TLogSettings &logNow, QObject *parent)
    : TDataModuleConfig(besideIn(folder), logNow, {}, parent)
{
}

// FSettingsFile has read the disk before the body starts, which DataModuleCreate relies on.
// FConfigurationFilename and the held file's own name are both place.FileName, so ProtectSecret
// acts on the file that Save writes, even when place.ReadFrom is another one.
TDataModuleConfig::TDataModuleConfig(const TSettingsPlace &place, const TLogSettings &logNow,
                                     const DurableFile::TSyncCalls &syncCalls, QObject *parent)
    : QObject(parent), FConfigurationFilename(place.FileName),
      FSettingsFile(TIniFile::Held(place.ReadFrom, place.FileName)), FSyncCalls(syncCalls),
      FPlaceNotes(place.Notes)
{
    DataModuleCreate(logNow);
}

TDataModuleConfig::~TDataModuleConfig()
{
    // The members are still alive in the destructor's body, so the save can use them; whatever the
    // windows or the log want kept has to be in this object by now.
    DataModuleDestroy();
}

QString TDataModuleConfig::BuiltInBaseUrl()
{
    // A variable that is set but empty counts as unset, and the built-in value is used.
    const QString env = qEnvironmentVariable("ORV_CONTENT_SERVER_URL");
    QString url = env.isEmpty() ? QString::fromUtf8(BuildInfo::ContentServerUrl) : env;
    while (url.endsWith(u'/'))
        url.chop(1);
    return url;
}

QString TDataModuleConfig::DefaultPlayerID()
{
    return QString::fromUtf8(BuildInfo::DefaultDisplayId);
}

void TDataModuleConfig::SetProxyPort(int value)
{
    FProxyPort = value;
}
void TDataModuleConfig::SetProxyServer(const QString &value)
{
    FProxyServer = value;
}

void TDataModuleConfig::LogSettingsPlace() const
{
    for (const TSettingsNote &note : FPlaceNotes)
        TLogging::Send(note.Text, note.Severity);
}

void TDataModuleConfig::DataModuleCreate(const TLogSettings &logNow)
{
    const TIniFile &ini = FSettingsFile;
    // BuiltInBaseUrl strips every trailing slash, so the default ends in exactly one. A value
    // found in the file is taken as written, slash or not, and once a save has stored the key it
    // wins over the environment variable.
    FConfigUrl =
        ini.ReadString(QStringLiteral("Server"), QStringLiteral("APIBaseUrl"), BuiltInBaseUrl() + u'/');
    SetProxyServer(ini.ReadString(QStringLiteral("Server"), QStringLiteral("ProxyServer"), QString()));
    SetProxyPort(ini.ReadInteger(QStringLiteral("Server"), QStringLiteral("ProxyPort"), 0));
    FSendEventFrequency =
        ini.ReadInteger(QStringLiteral("Server"), QStringLiteral("SendEventFrequency"), 300000);
    FPlaylistPollFrequency =
        ini.ReadInteger(QStringLiteral("Server"), QStringLiteral("PlaylistPollFrequency"), 60000);

    FPlayerLeft = ini.ReadInteger(QStringLiteral("Player"), QStringLiteral("Left"), 0);
    FPlayerTop = ini.ReadInteger(QStringLiteral("Player"), QStringLiteral("Top"), 0);
    // Only the range of the type is checked: 3000000000 does not fit an int and gives 800, while
    // -5 is taken as it is.
    FPlayerWidth = ini.ReadInteger(QStringLiteral("Player"), QStringLiteral("Width"), 800);
    FPlayerHeight = ini.ReadInteger(QStringLiteral("Player"), QStringLiteral("Height"), 600);
    FPlayerID = ini.ReadString(QStringLiteral("Player"), QStringLiteral("ID"), DefaultPlayerID());
    FEnableBackground = ini.ReadBool(QStringLiteral("Player"), QStringLiteral("EnableBackground"), false);
    FPlayVideos = ini.ReadBool(QStringLiteral("Player"), QStringLiteral("PlayVideos"), false);
    FDiskReserveMB = ini.ReadInt64(QStringLiteral("Player"), QStringLiteral("DiskReserveMB"), 0);
    FPictureMemoryMB = ini.ReadInteger(QStringLiteral("Player"), QStringLiteral("PictureMemoryMB"), 0);
    FMaxDownloadKBps = ini.ReadInt64(QStringLiteral("Player"), QStringLiteral("MaxDownloadKBps"), 0);
    // Stored as read; the getter applies the lower bound, so a 0 in the file is written back as 0
    // while callers see 1.
    FWebLoadTimeoutSeconds =
        ini.ReadInteger(QStringLiteral("Player"), QStringLiteral("WebLoadTimeoutSeconds"), 15);

    FMetricsFolder = ini.ReadString(QStringLiteral("Monitoring"), QStringLiteral("MetricsFolder"), QString());
    FKioskOnX11 = ini.ReadBool(QStringLiteral("Kiosk"), QStringLiteral("OnX11"), false);
    FKioskOutput = ini.ReadString(QStringLiteral("Kiosk"), QStringLiteral("Output"), QString());

    // A default-made TSyncSettings supplies the defaults, so a missing Port gives 47810. A key
    // with nothing after its equals sign is not missing: an empty Address stays empty and does not
    // turn into the default group.
    const TSyncSettings sync;
    FSync.Group = ini.ReadString(QStringLiteral("Sync"), QStringLiteral("Group"), sync.Group);
    FSync.Key = ini.ReadString(QStringLiteral("Sync"), QStringLiteral("Key"), sync.Key);
    FSync.Address = ini.ReadString(QStringLiteral("Sync"), QStringLiteral("Address"), sync.Address);
    FSync.Port = ini.ReadInteger(QStringLiteral("Sync"), QStringLiteral("Port"), sync.Port);
    FSync.Peers = ini.ReadString(QStringLiteral("Sync"), QStringLiteral("Peers"), sync.Peers);
    // Has to follow the reading of the Sync keys, because it does nothing while FSync.Key is
    // empty.
    ProtectSecret();

    // The frame applies these to the log; the last two default to what the log holds now.
    FLogSettings.DoLog = ini.ReadBool(QStringLiteral("Debug"), QStringLiteral("DoLog"), false);
    FLogSettings.DoFileLog = ini.ReadBool(QStringLiteral("Debug"), QStringLiteral("DoFileLog"), false);
    FLogSettings.LogFileName = ini.ReadString(QStringLiteral("Debug"), QStringLiteral("LogFileName"),
                                              QStringLiteral("orvdebug.log"));
    FLogSettings.MaxLogFiles =
        ini.ReadInteger(QStringLiteral("Debug"), QStringLiteral("MaxLogs"), logNow.MaxLogFiles);
    FLogSettings.MaxLogFileSize =
        ini.ReadInt64(QStringLiteral("Debug"), QStringLiteral("MaxLogFileSize"), logNow.MaxLogFileSize);
}

void TDataModuleConfig::DataModuleDestroy()
{
    // The keys go into the held file beside the windows' places, and the file is written once: a
    // failure leaves the old file whole, and the program still ends normally.
    try {
        // The held form changes memory alone, so nothing reaches the disk before Save. Values that
        // came from defaults are written too, so after a save the file spells them out and a
        // default changed later in the code no longer applies to it.
        TIniFile &ini = FSettingsFile;
        ini.WriteString(QStringLiteral("Server"), QStringLiteral("APIBaseUrl"), FConfigUrl);
        ini.WriteString(QStringLiteral("Server"), QStringLiteral("ProxyServer"), FProxyServer);
        ini.WriteInteger(QStringLiteral("Server"), QStringLiteral("ProxyPort"), FProxyPort);
        ini.WriteInteger(QStringLiteral("Server"), QStringLiteral("SendEventFrequency"), FSendEventFrequency);
        ini.WriteInteger(QStringLiteral("Server"), QStringLiteral("PlaylistPollFrequency"),
                         FPlaylistPollFrequency);

        ini.WriteInteger(QStringLiteral("Player"), QStringLiteral("Left"), FPlayerLeft);
        ini.WriteInteger(QStringLiteral("Player"), QStringLiteral("Top"), FPlayerTop);
        ini.WriteInteger(QStringLiteral("Player"), QStringLiteral("Width"), FPlayerWidth);
        ini.WriteInteger(QStringLiteral("Player"), QStringLiteral("Height"), FPlayerHeight);
        ini.WriteString(QStringLiteral("Player"), QStringLiteral("ID"), FPlayerID);
        ini.WriteBool(QStringLiteral("Player"), QStringLiteral("EnableBackground"), FEnableBackground);
        ini.WriteBool(QStringLiteral("Player"), QStringLiteral("PlayVideos"), FPlayVideos);
        ini.WriteInt64(QStringLiteral("Player"), QStringLiteral("DiskReserveMB"), FDiskReserveMB);
        ini.WriteInteger(QStringLiteral("Player"), QStringLiteral("PictureMemoryMB"), FPictureMemoryMB);
        ini.WriteInt64(QStringLiteral("Player"), QStringLiteral("MaxDownloadKBps"), FMaxDownloadKBps);
        ini.WriteInteger(QStringLiteral("Player"), QStringLiteral("WebLoadTimeoutSeconds"),
                         FWebLoadTimeoutSeconds);

        ini.WriteBool(QStringLiteral("Debug"), QStringLiteral("DoLog"), FLogSettings.DoLog);
        ini.WriteBool(QStringLiteral("Debug"), QStringLiteral("DoFileLog"), FLogSettings.DoFileLog);
        ini.WriteString(QStringLiteral("Debug"), QStringLiteral("LogFileName"), FLogSettings.LogFileName);
        ini.WriteInteger(QStringLiteral("Debug"), QStringLiteral("MaxLogs"), FLogSettings.MaxLogFiles);
        ini.WriteInt64(QStringLiteral("Debug"), QStringLiteral("MaxLogFileSize"),
                       FLogSettings.MaxLogFileSize);

        ini.WriteString(QStringLiteral("Monitoring"), QStringLiteral("MetricsFolder"), FMetricsFolder);
        ini.WriteBool(QStringLiteral("Kiosk"), QStringLiteral("OnX11"), FKioskOnX11);
        ini.WriteString(QStringLiteral("Kiosk"), QStringLiteral("Output"), FKioskOutput);

        ini.WriteString(QStringLiteral("Sync"), QStringLiteral("Group"), FSync.Group);
        ini.WriteString(QStringLiteral("Sync"), QStringLiteral("Key"), FSync.Key);
        ini.WriteString(QStringLiteral("Sync"), QStringLiteral("Address"), FSync.Address);
        ini.WriteInteger(QStringLiteral("Sync"), QStringLiteral("Port"), FSync.Port);
        ini.WriteString(QStringLiteral("Sync"), QStringLiteral("Peers"), FSync.Peers);

        // The replacement keeps the permissions of the file it replaces: tightened before, and
        // once more after for a file made new.
        ProtectSecret();
        // Throws when the file cannot be written or could not be read at the start; the second
        // ProtectSecret is then skipped. The handler below matters because this runs in the
        // destructor, where an escaping exception would end the program.
        ini.Save(FSyncCalls);
        ProtectSecret();
    } catch (const std::exception &e) {
        TLogging::LogE(QStringLiteral("Error in DataModuleDestroy ") + ExceptionMessage(e));
    }
}

void TDataModuleConfig::ProtectSecret() const
{
    // Without a key there is nothing to hide, and before the first save there may be no file to
    // change.
    if (FSync.Key.isEmpty() || !QFile::exists(FConfigurationFilename))
        return;
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    // A file at 0644 has the read bits of group and others set and goes on to be changed; one at
    // 0600 has none of the six and is left alone.
    if (!(QFile::permissions(FConfigurationFilename) & others))
        return;
    // Sets the whole mode and does not just clear the six bits, so 0755 becomes 0600. A failure is
    // logged and the run goes on.
    if (!QFile::setPermissions(FConfigurationFilename, QFile::ReadOwner | QFile::WriteOwner))
        TLogging::LogE(QStringLiteral("Cannot make ") + FConfigurationFilename +
                       QStringLiteral(" readable by its owner alone; it holds the sync group's key"));
}
