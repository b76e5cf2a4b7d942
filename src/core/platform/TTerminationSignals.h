#pragma once

#include <QObject>

#include <csignal>
#include <memory>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into the Qt signal Requested on the thread that made this object, so the
// program can end through its normal path (stop line, destruction in reverse order, settings
// written). The signal handler only writes one byte to a pipe: nothing else is safe there. The
// handlers reset themselves after the first signal, so a second one ends a stuck shutdown at once.
//
// SIGHUP, which the service manager's reload sends (`systemctl reload`), does not end the program:
// it becomes ReloadRequested, every time it comes (its handler stays).
//
// A launcher may hand the program these signals blocked (weston's autolaunch does): they are
// unblocked on the thread that made this object, which is then the one they reach.
// One instance at a time; the previous handlers come back when it is destroyed.
class TTerminationSignals final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TTerminationSignals)

public:
    explicit TTerminationSignals(QObject *parent = nullptr);
    ~TTerminationSignals() override;

signals:
    void Requested(int signalNumber);
    void ReloadRequested();

private:
    void ReadPipe();

    std::unique_ptr<QSocketNotifier> FNotifier;
    struct sigaction FPreviousTerm {};
    struct sigaction FPreviousInt {};
    struct sigaction FPreviousHup {};
    sigset_t FPreviousMask{};
};
