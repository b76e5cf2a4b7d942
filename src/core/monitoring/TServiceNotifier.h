#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class TPlayerHealth;

// Tells the service manager (systemd, through sd_notify) that the program is up, that it still
// plays, and that it is stopping. The watchdog ping goes out only while the player advances
// (TPlayerHealth), so a frozen player, or a frozen event loop that runs no timers at all, lets
// WatchdogSec run out and the service manager kills and restarts the program.
//
// Started by anything else (no NOTIFY_SOCKET in the environment) it does nothing at all: no timer,
// no message. A message the manager cannot take is logged once until one gets through again.
//
// Owned by the program frame, created after the player health it reads, which outlives it.
// User-interface thread only.
class TServiceNotifier final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TServiceNotifier)

public:
    explicit TServiceNotifier(TPlayerHealth &health, QObject *parent = nullptr);

    // Started by a service manager that listens for notifications.
    bool Active() const { return FActive; }
    // Half the watchdog period the manager asked for (WatchdogSec=), so one late ping is no kill;
    // 0 when it asked for none.
    int PingInterval() const { return FPingInterval; }

    // Start-up is over: READY=1, then a ping every PingInterval.
    void NotifyReady();
    // The ping: WATCHDOG=1 when the player advances, nothing when it does not. A change between
    // the two is also shown in the manager's status line.
    void Ping();
    void NotifyStopping();

private:
    void Notify(const QString &state);

    TPlayerHealth &FHealth;
    const bool FActive;
    int FPingInterval = 0;
    QTimer FPingTimer;
    bool FLastAdvancing = true;
    bool FFailing = false;
};
