#pragma once

#include "download/TCurlFetcher.h"
#include "platform/TPlatformSystemFacts.h"
#include "server/TQtContentServer.h"
#include "sync/TPlaylistCache.h"

#include <QString>

#include <memory>

class TDataModuleConfig;
class TDataModuleMedia;
class TReporting;

// The machine facts of a simulated display: the real OS line and disk, a fixed 1920x1080 screen
// (the simulation has no screen to ask).
class FleetFacts final : public TSystemFacts {
public:
    QString OsText() const override { return FPlatform.OsText(); }
    QSize ScreenSize() const override { return {1920, 1080}; }
    TDiskSpace CurrentDirectoryDisk() const override { return FPlatform.CurrentDirectoryDisk(); }

private:
    TPlatformSystemFacts FPlatform;
};

// One display of the fleet without any window: its own settings, content-server client, file
// fetcher, synchroniser (with its download thread) and reporting, wired as the program frame wires
// them, in a folder of its own:
//   <folder>/playerconfig.ini   the settings
//   <folder>/media/             the media folder and the event log
//   <folder>/state/             the last good playlist, the media versions, unsent event logs
// Creating it sends the first poll and starts both timers through the calls the program's start-up
// makes (TDataModuleMedia::Start, TReporting's interval from the settings).
// GUI thread only; the facts are borrowed and outlive it.
class FleetDisplay {
public:
    struct TTiming {
        int PollMs = 20000;
        int UploadMs = 30000;
    };

    FleetDisplay(const QString &folder, const QString &displayId, const QString &baseUrl,
                 const TTiming &timing, const TSystemFacts &facts);
    ~FleetDisplay();
    FleetDisplay(const FleetDisplay &) = delete;
    FleetDisplay &operator=(const FleetDisplay &) = delete;

private:
    std::unique_ptr<TDataModuleConfig> FConfig;
    TQtContentServer FServer;
    TCurlFetcher FFetcher;
    TPlaylistCache FCache;
    std::unique_ptr<TDataModuleMedia> FMedia;
    std::unique_ptr<TReporting> FReporting;
};
