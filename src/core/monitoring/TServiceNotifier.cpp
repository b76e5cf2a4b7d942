/*
 * Passes the player's state to systemd as notification strings. The constructor reads the socket
 * variable and watchdog period, NotifyReady starts the ping timer, and each Ping asks FHealth
 * whether to send the keep-alive. NotifyStopping ends the pings, and all messages go through
 * Notify, which keeps the failure state.
 */
#include "monitoring/TServiceNotifier.h"

#include "diagnostics/TLogging.h"
#include "monitoring/TPlayerHealth.h"

#include <systemd/sd-daemon.h>

#include <algorithm>
#include <cstring>
#include <limits>

TServiceNotifier::TServiceNotifier(TPlayerHealth &health, QObject *parent)
    : QObject(parent), FHealth(health), FActive(!qEnvironmentVariableIsEmpty("NOTIFY_SOCKET"))
{
    if (!FActive)
        return;
    uint64_t usec = 0;
    const int watchdog = sd_watchdog_enabled(0, &usec);
    if (watchdog < 0)
        TLogging::LogE(QStringLiteral("Error reading the service watchdog period: ") +
                       QString::fromLocal8Bit(std::strerror(-watchdog)));
    else if (watchdog > 0)
        FPingInterval = int(std::clamp<uint64_t>(usec / 2000, 1, std::numeric_limits<int>::max()));
    connect(&FPingTimer, &QTimer::timeout, this, &TServiceNotifier::Ping);
}

void TServiceNotifier::NotifyReady()
{
    if (!FActive)
        return;
    Notify(QStringLiteral("READY=1\nSTATUS=Playing"));
    if (FPingInterval > 0)
        FPingTimer.start(FPingInterval);
}

void TServiceNotifier::Ping()
{
    if (!FActive)
        return;
    const bool advancing = FHealth.Check();
    // FLastAdvancing starts true to match the status NotifyReady sends, so only a real change
    // sends a new one.
    if (advancing != FLastAdvancing)
        Notify(advancing ? QStringLiteral("STATUS=Playing")
                         : QStringLiteral("STATUS=Player not advancing for %1 seconds, watchdog withheld")
                               .arg(FHealth.AgeSeconds()));
    FLastAdvancing = advancing;
    if (advancing)
        Notify(QStringLiteral("WATCHDOG=1"));
}

void TServiceNotifier::NotifyStopping()
{
    if (!FActive)
        return;
    FPingTimer.stop();
    Notify(QStringLiteral("STOPPING=1"));
}

void TServiceNotifier::Notify(const QString &state)
{
    // The 0 leaves the socket variable in the environment, which later calls need.
    const int result = sd_notify(0, state.toUtf8().constData());
    if (result > 0) {
        FFailing = false;
        return;
    }
    if (FFailing)
        return;
    FFailing = true;
    // 0 means the socket variable went away after start-up, which nothing here does.
    TLogging::LogE(
        QStringLiteral("Error notifying the service manager: ") +
        (result < 0 ? QString::fromLocal8Bit(std::strerror(-result)) : QStringLiteral("no socket")));
}
