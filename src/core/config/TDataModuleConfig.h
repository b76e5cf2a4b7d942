#pragma once

#include "config/SettingsPlace.h"
#include "config/TIniFile.h"
#include "config/TSyncSettings.h"
#include "diagnostics/TLogSettings.h"
#include "platform/DurableFile.h"

#include <QObject>
#include <QString>

#include <algorithm>

// The settings in memory. Loaded from "playerconfig.ini" when created (beside the executable, or
// where SettingsPlace puts an installed program's settings), written back when destroyed; nothing
// is written in between. The file itself is held here too (SettingsFile): every other reader of
// the settings file reads this copy, and the windows put their places into it, so a run reads and
// writes one file even when the file had to be read from elsewhere (a seed that could not be
// copied into a read-only or full home keeps its other keys), and the file is written once, with
// everything, at the end. A missing file, section or key, or a value that does not read as its
// type, gives that key's default; a failing write is logged and leaves the file as it was.
//
// The five diagnostic-log settings ("Debug") are kept here as they were read (LogSettings) but
// belong to the log while the program runs: the program frame applies them to TLogging once this
// object exists and hands the log's values back (SetLogSettings) before it is destroyed.
class TDataModuleConfig final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TDataModuleConfig)

public:
    // `folder` is where "playerconfig.ini" lives (read and written there).
    // `logNow` is what the diagnostic log holds at this moment: its two rotation limits are the
    // defaults of "MaxLogs" and "MaxLogFileSize".
    explicit TDataModuleConfig(const QString &folder, const TLogSettings &logNow = TLogSettings(),
                               QObject *parent = nullptr);
    // The program's way: the file SettingsPlace::Locate found, read from `place.ReadFrom`.
    // `syncCalls` are the save's flushes (tests count them).
    TDataModuleConfig(const TSettingsPlace &place, const TLogSettings &logNow,
                      const DurableFile::TSyncCalls &syncCalls = {}, QObject *parent = nullptr);
    ~TDataModuleConfig() override;

    // The built-in base URL of the content server without a trailing slash: the configured
    // deployment value, or the environment variable ORV_CONTENT_SERVER_URL when set.
    static QString BuiltInBaseUrl();
    static QString DefaultPlayerID();

    // Sends what locating the settings file did (a move, a copy, a failure) to the diagnostic log;
    // the program calls it once the log has taken its settings from this object.
    void LogSettingsPlace() const;

    const QString &ConfigUrl() const { return FConfigUrl; }
    void SetConfigUrl(const QString &value) { FConfigUrl = value; }
    const QString &ConfigData() const { return FConfigData; }
    void SetConfigData(const QString &value) { FConfigData = value; }
    int PlayerLeft() const { return FPlayerLeft; }
    void SetPlayerLeft(int value) { FPlayerLeft = value; }
    int PlayerTop() const { return FPlayerTop; }
    void SetPlayerTop(int value) { FPlayerTop = value; }
    int PlayerWidth() const { return FPlayerWidth; }
    void SetPlayerWidth(int value) { FPlayerWidth = value; }
    int PlayerHeight() const { return FPlayerHeight; }
    void SetPlayerHeight(int value) { FPlayerHeight = value; }
    const QString &PlayerID() const { return FPlayerID; }
    void SetPlayerID(const QString &value) { FPlayerID = value; }
    // The proxy is passed to the content server with every request, so storing it here is all it
    // takes for the display initialisation's client to use it from the next request on.
    int ProxyPort() const { return FProxyPort; }
    void SetProxyPort(int value);
    const QString &ProxyServer() const { return FProxyServer; }
    void SetProxyServer(const QString &value);
    int SendEventFrequency() const { return FSendEventFrequency; }
    void SetSendEventFrequency(int value) { FSendEventFrequency = value; }
    int PlaylistPollFrequency() const { return FPlaylistPollFrequency; }
    void SetPlaylistPollFrequency(int value) { FPlaylistPollFrequency = value; }
    const QString &ConfigurationFileName() const { return FConfigurationFilename; }
    // The settings file as this run holds it: read at creation, changed in memory (the windows'
    // places), written to ConfigurationFileName once, at destruction.
    const TIniFile &SettingsFile() const { return FSettingsFile; }
    TIniFile &SettingsFile() { return FSettingsFile; }
    bool EnableBackground() const { return FEnableBackground; }
    void SetEnableBackground(bool value) { FEnableBackground = value; }
    bool PlayVideos() const { return FPlayVideos; }
    void SetPlayVideos(bool value) { FPlayVideos = value; }
    // The free space kept on the media folder's disk, in MiB: downloads stop short of it and unlisted
    // media files are deleted to get it back. 0 (or less) means the default rule: the larger of 5 %
    // of the disk and 500 MiB. Read at each download run and each clean-up.
    qint64 DiskReserveMB() const { return FDiskReserveMB; }
    void SetDiskReserveMB(qint64 value) { FDiskReserveMB = value; }
    // Where the fleet metrics file goes ("Monitoring"/"MetricsFolder"); empty, the default, means
    // no metrics file. Read at start only: the settings panel does not show it.
    const QString &MetricsFolder() const { return FMetricsFolder; }
    void SetMetricsFolder(const QString &value) { FMetricsFolder = value; }
    // The memory for decoded pictures in MiB; 0 or less leaves it to the machine's memory
    // (TPictureCache::BudgetFor). Read when the player window is made.
    int PictureMemoryMB() const { return FPictureMemoryMB; }
    void SetPictureMemoryMB(int value) { FPictureMemoryMB = value; }
    // The most media downloads may take, in KiB a second; 0 (or less), the default, means no limit.
    // Read at each download run.
    qint64 MaxDownloadKBps() const { return FMaxDownloadKBps; }
    void SetMaxDownloadKBps(qint64 value) { FMaxDownloadKBps = value; }
    // The kiosk surface ("Kiosk"): on X11 only when "OnX11" asks for it (Wayland always has it), on
    // the output "Output" names by name or index; empty, the default, means the primary one. Read
    // at start only.
    bool KioskOnX11() const { return FKioskOnX11; }
    void SetKioskOnX11(bool value) { FKioskOnX11 = value; }
    const QString &KioskOutput() const { return FKioskOutput; }
    void SetKioskOutput(const QString &value) { FKioskOutput = value; }
    // How long a web page may take from its start to its first paint before it is given up as
    // unplayable for that turn, in seconds; default 15, at least 1. Read at each page's start.
    int WebLoadTimeoutSeconds() const { return std::max(1, FWebLoadTimeoutSeconds); }
    void SetWebLoadTimeoutSeconds(int value) { FWebLoadTimeoutSeconds = value; }
    // The sync group ("Sync"). Read at start only. When the file holds a key, the file is kept
    // readable by its owner alone (0600), at the start and at every save.
    const TSyncSettings &Sync() const { return FSync; }
    void SetSync(const TSyncSettings &value) { FSync = value; }
    const TLogSettings &LogSettings() const { return FLogSettings; }
    void SetLogSettings(const TLogSettings &value) { FLogSettings = value; }

private:
    void DataModuleCreate(const TLogSettings &logNow);
    void DataModuleDestroy();
    // Owner-only permissions for the file while it holds the sync key.
    void ProtectSecret() const;

    QString FConfigUrl;
    QString FConfigData;
    int FPlayerTop = 0;
    int FPlayerWidth = 800;
    int FPlayerHeight = 600;
    int FPlayerLeft = 0;
    QString FPlayerID;
    int FProxyPort = 0;
    QString FProxyServer;
    int FSendEventFrequency = 300000;
    int FPlaylistPollFrequency = 60000;
    QString FConfigurationFilename;
    TIniFile FSettingsFile;
    DurableFile::TSyncCalls FSyncCalls;
    QList<TSettingsNote> FPlaceNotes;
    bool FEnableBackground = false;
    bool FPlayVideos = false;
    qint64 FDiskReserveMB = 0;
    QString FMetricsFolder;
    int FPictureMemoryMB = 0;
    qint64 FMaxDownloadKBps = 0;
    bool FKioskOnX11 = false;
    QString FKioskOutput;
    int FWebLoadTimeoutSeconds = 15;
    TSyncSettings FSync;
    TLogSettings FLogSettings;
};
