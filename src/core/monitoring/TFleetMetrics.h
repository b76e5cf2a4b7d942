#pragma once

#include "monitoring/FleetMetrics.h"
#include "monitoring/TMetricsFile.h"

#include <QObject>
#include <QTimer>

class TClock;
class TDataModuleMedia;
class TErrorTally;
class TPlayScheduler;
class TPlayerHealth;
class TReporting;
class TScreenJudge;
class TSyncGroup;

// Gathers the fleet metrics from the program's objects and writes them to the metrics file: at
// every playlist poll, when a poll's answer has been merged, when the server answers an upload,
// and every RefreshInterval in between so the uptime and the stall state stay fresh while
// polling is off. With no folder set it does nothing at all.
//
// Owned by the program frame, created after the play scheduler, the player health and the screen
// judge and destroyed before them; every reference is the frame's and outlives this object.
// User-interface thread only.
class TFleetMetrics final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFleetMetrics)

public:
    static constexpr int RefreshInterval = 15000;

    TFleetMetrics(const QString &folder, TDataModuleMedia &media, TReporting &reporting,
                  const TPlayScheduler &scheduler, TPlayerHealth &health, TErrorTally &errors,
                  const TScreenJudge &screen, const TClock &clock, QObject *parent = nullptr);

    // The display's sync group, read at every snapshot; none without a group. It outlives this
    // object.
    void SetSyncGroup(const TSyncGroup *group) { FSyncGroup = group; }

    TFleetSnapshot Snapshot();
    // Never throws: a failure is logged and the next write tries again.
    void Write();

private:
    TMetricsFile FFile;
    TDataModuleMedia &FMedia;
    TReporting &FReporting;
    const TPlayScheduler &FScheduler;
    TPlayerHealth &FHealth;
    TErrorTally &FErrors;
    const TClock &FClock;
    const TScreenJudge &FScreen;
    const TSyncGroup *FSyncGroup = nullptr;
    qint64 FLastPlaylistPoll = 0;
    qint64 FLastUpload = 0;
    QTimer FTimer;
};
