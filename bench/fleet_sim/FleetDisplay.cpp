#include "FleetDisplay.h"

#include "config/TDataModuleConfig.h"
#include "platform/TClock.h"
#include "reporting/TReporting.h"
#include "sync/TDataModuleMedia.h"

#include <QDir>

FleetDisplay::FleetDisplay(const QString &folder, const QString &displayId, const QString &baseUrl,
                           const TTiming &timing, const TSystemFacts &facts)
    : FConfig(std::make_unique<TDataModuleConfig>(folder)),
      FCache(QDir(folder).filePath(QStringLiteral("state/playlist.json")))
{
    const QDir dir(folder);
    if (!dir.mkpath(QStringLiteral("state")))
        throw std::runtime_error("cannot create " + dir.filePath(QStringLiteral("state")).toStdString());
    FConfig->SetConfigUrl(baseUrl);
    FConfig->SetPlayerID(displayId);
    FConfig->SetPlaylistPollFrequency(timing.PollMs);
    FConfig->SetSendEventFrequency(timing.UploadMs);
    // The default reserve (5 % of the disk, at least 500 MiB) is one shared disk's business here.
    FConfig->SetDiskReserveMB(1);

    TClock &clock = TSystemClock::Instance();
    FMedia = std::make_unique<TDataModuleMedia>(*FConfig, FServer, FFetcher, clock,
                                                dir.filePath(QStringLiteral("media")));
    FMedia->SetPlaylistCache(&FCache);
    FMedia->UseVersionRecord(dir.filePath(QStringLiteral("state/media-versions.json")));
    FMedia->MergeCachedPlaylist();
    FReporting = std::make_unique<TReporting>(*FConfig, FMedia->BasePath(),
                                              dir.filePath(QStringLiteral("state/unsent")), *FMedia, FServer,
                                              facts, clock);
    // The program's start of the core (the reporting took its interval from the settings): the
    // first poll now, then the timer. The simulation's server has no layout page to ask for.
    FMedia->Start();
}

FleetDisplay::~FleetDisplay()
{
    // Reporting reads the synchroniser's queue; it goes first.
    FReporting.reset();
    FMedia.reset();
}
