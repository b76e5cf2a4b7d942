#pragma once

#include "monitoring/TErrorTally.h"
#include "monitoring/TScreenJudge.h"

#include <QString>

#include <array>
#include <map>
#include <optional>

// The item the player started last.
struct TNowPlaying {
    QString PlaylistID;
    QString MediaID;
    QString File;
};

// The seconds the player's screen was blank or frozen while an item played, in the order of
// TScreenJudge::TypeWords.
struct TScreenSeconds {
    std::array<qint64, TScreenJudge::TypeWords.size()> Blank{};
    std::array<qint64, TScreenJudge::TypeWords.size()> Frozen{};
};

// The display's sync group: the role always (0, alone, without a group), the rest only with one.
struct TSyncFigures {
    int Role = 0;                        // as TSyncRole numbers it
    std::optional<double> OffsetSeconds; // a follower's last measured offset after correction
    std::optional<qint64> LateSwitches;  // switches more than one frame late
};

// One moment of the program's state as the fleet sees it. Times are Unix seconds, 0 for never.
struct TFleetSnapshot {
    QString Version;
    QString BuildTime;
    QString CodeVersion;
    qint64 UptimeSeconds = 0;
    qint64 LastPlaylistPoll = 0;
    qint64 LastUpload = 0;
    qint64 CatalogueItems = 0;
    qint64 DownloadsPending = 0;
    qint64 UnsentEventLogCopies = 0;
    std::map<int, qint64> EventLogRefusals; // uploads the server refused, by status
    qint64 SetAsideEventLogCopies = 0;
    std::map<int, qint64> EventLogSetAside; // copies set aside after refusals, by status
    std::optional<TNowPlaying> NowPlaying;
    bool PlayerAdvancing = true;
    qint64 PlayerStalls = 0;
    std::array<qint64, TErrorTally::Kinds.size()> Errors{}; // in the order of TErrorTally::Kinds
    std::optional<bool> ScreenWatchAvailable;               // none without a screen watch
    std::optional<TScreenSeconds> Screen;                   // none while the screen is not watched
    TSyncFigures Sync;
};

// The snapshot in the text format, every family with its HELP and TYPE. Families without a sample
// are left out (nothing has played yet), the error kinds and, while the screen is watched, the
// screen's types are all written, 0 included, so a rate over them starts from the first scrape.
QString FleetMetricsText(const TFleetSnapshot &snapshot);
