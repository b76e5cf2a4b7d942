/*
 * Collects the program's state into a snapshot, renders it as text and hands that to the metrics
 * file. The signals and the timer connected in the constructor all lead to Write, which takes a
 * fresh snapshot each time. The only figures kept here between writes are the times of the last
 * playlist update and the last upload, each set just before the write it triggers.
 */
#include "monitoring/TFleetMetrics.h"

#include "catalogue/TMediaElement.h"
#include "catalogue/TMediaLists.h"
#include "diagnostics/TLogging.h"
#include "group/TSyncGroup.h"
#include "monitoring/TErrorTally.h"
#include "monitoring/TPlayerHealth.h"
#include "monitoring/TScreenJudge.h"
#include "platform/BuildInfo.h"
#include "platform/EOrvError.h"
#include "platform/TClock.h"
#include "playback/TPlayScheduler.h"
#include "reporting/TReporting.h"
#include "server/TContentServer.h"
#include "sync/TDataModuleMedia.h"

#include <QFileInfo>
#include <QMutexLocker>

TFleetMetrics::TFleetMetrics(const QString &folder, TDataModuleMedia &media, TReporting &reporting,
                             const TPlayScheduler &scheduler, TPlayerHealth &health, TErrorTally &errors,
                             const TScreenJudge &screen, const TClock &clock, QObject *parent)
    : QObject(parent), FFile(folder), FMedia(media), FReporting(reporting), FScheduler(scheduler),
      FHealth(health), FErrors(errors), FClock(clock), FScreen(screen)
{
    if (!FFile.Enabled())
        return;
    // The timeout leaves FLastPlaylistPoll as it was; only PlaylistUpdated moves it, so the time
    // ages while polls bring no update.
    connect(&media.TimerRefreshPlaylist(), &QTimer::timeout, this, &TFleetMetrics::Write);
    connect(&media, &TDataModuleMedia::PlaylistUpdated, this, [this] {
        FLastPlaylistPoll = FClock.Now().toSecsSinceEpoch();
        Write();
    });
    connect(&reporting, &TReporting::EventLogSent, this, [this] {
        FLastUpload = FClock.Now().toSecsSinceEpoch();
        Write();
    });
    // A refusal: its count and its log line are in by now.
    connect(&reporting, &TReporting::ServerAnswer, this, &TFleetMetrics::Write);
    connect(&FTimer, &QTimer::timeout, this, &TFleetMetrics::Write);
    FTimer.start(RefreshInterval);
    TLogging::Send(QStringLiteral("Writing metrics to ") + FFile.Path());
    // SetSyncGroup cannot have been called yet, so this first write reports role 0 and no other
    // sync figures.
    Write();
}

TFleetSnapshot TFleetMetrics::Snapshot()
{
    TFleetSnapshot s;
    s.Version = QString::fromLatin1(BuildInfo::Version);
    s.BuildTime = QString::fromLatin1(BuildInfo::BuildTime);
    s.CodeVersion = QString::fromLatin1(CodeVersion);
    s.UptimeSeconds = (FClock.MonotonicMs() - FReporting.StartMs()) / 1000;
    s.LastPlaylistPoll = FLastPlaylistPoll;
    s.LastUpload = FLastUpload;
    {
        TMediaLists &lists = FMedia.MediaLists();
        // Held through the file checks below as well, and released at the end of this block,
        // before the other objects are read.
        const QMutexLocker lock(&lists.Lock());
        for (const auto &playlist : lists.List())
            for (const auto &element : playlist->List()) {
                // Counts entries, not distinct files: an element in two playlists adds two here,
                // and two to the pending downloads if its file is missing.
                ++s.CatalogueItems;
                if (!QFileInfo(element->LocalLocation()).isFile())
                    ++s.DownloadsPending;
            }
    }
    s.UnsentEventLogCopies = FReporting.UnsentEventLogs();
    s.EventLogRefusals = FReporting.EventLogRefusals();
    s.SetAsideEventLogCopies = FReporting.SetAsideEventLogs();
    s.EventLogSetAside = FReporting.EventLogSetAside();
    if (const auto &current = FScheduler.CurrentElement())
        s.NowPlaying = TNowPlaying{current->PlaylistID(), current->MediaID(), current->FileName()};
    // Check comes before Stalls because it may count a new stall, which then shows in the same
    // snapshot.
    s.PlayerAdvancing = FHealth.Check();
    s.PlayerStalls = FHealth.Stalls();
    for (std::size_t i = 0; i < s.Errors.size(); ++i)
        s.Errors.at(i) = FErrors.Errors(TErrorKind(i));
    if (FSyncGroup) {
        s.Sync.Role = int(FSyncGroup->Role());
        s.Sync.OffsetSeconds = FSyncGroup->OffsetSeconds();
        s.Sync.LateSwitches = FSyncGroup->LateSwitches();
    }
    s.ScreenWatchAvailable = FScreen.WatchAvailable();
    // Leaves Screen empty, so an unreadable screen does not pass for one with zero blank seconds.
    // A figure that does not depend on the watch must be set above this return.
    if (!FScreen.WatchAvailable())
        return s;
    s.Screen.emplace();
    for (int i = 0; i < int(TScreenJudge::TypeWords.size()); ++i) {
        s.Screen->Blank.at(std::size_t(i)) = FScreen.BlankSeconds(i);
        s.Screen->Frozen.at(std::size_t(i)) = FScreen.FrozenSeconds(i);
    }
    return s;
}

void TFleetMetrics::Write()
{
    // Runs as a slot, and Qt does not support exceptions thrown through its signal delivery. If
    // Snapshot throws, FFile.Write is not reached and the previous file stays.
    try {
        FFile.Write(FleetMetricsText(Snapshot()));
    } catch (const std::exception &e) {
        TLogging::LogE(QStringLiteral("Error in metrics ") + ExceptionMessage(e));
    }
}
