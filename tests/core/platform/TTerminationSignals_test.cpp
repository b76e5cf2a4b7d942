#include "platform/TTerminationSignals.h"

#include "platform/EOrvError.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <csignal>
#include <pthread.h>

namespace {

TEST(TTerminationSignals, SignalBecomesQtSignalAndHandlersAreRestored)
{
    for (const int signalNumber : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signalNumber);
        {
            TTerminationSignals watcher;
            QSignalSpy spy(&watcher, &TTerminationSignals::Requested);
            ASSERT_EQ(::raise(signalNumber), 0);
            // wait() counts only emissions made while it runs its event loop, so Requested has to
            // come after raise() returns.
            ASSERT_TRUE(spy.wait(20000));
            ASSERT_EQ(spy.count(), 1);
            EXPECT_EQ(spy.first().first().toInt(), signalNumber);
        }
        // A null new action only reads the current one.
        struct sigaction current {};
        ASSERT_EQ(::sigaction(signalNumber, nullptr, &current), 0);
        EXPECT_EQ(current.sa_handler, SIG_DFL);
    }
}

// The service's reload: every SIGHUP is a reload, none a termination, and the handler stays for the next.
TEST(TTerminationSignals, HangUpIsAReloadEachTimeAndNeverATermination)
{
    {
        TTerminationSignals watcher;
        QSignalSpy reloads(&watcher, &TTerminationSignals::ReloadRequested);
        QSignalSpy terminations(&watcher, &TTerminationSignals::Requested);
        for (int time = 1; time <= 2; ++time) {
            ASSERT_EQ(::raise(SIGHUP), 0);
            ASSERT_TRUE(reloads.wait(20000));
            EXPECT_EQ(reloads.count(), time);
        }
        EXPECT_EQ(terminations.count(), 0);
    }
    struct sigaction current {};
    ASSERT_EQ(::sigaction(SIGHUP, nullptr, &current), 0);
    EXPECT_EQ(current.sa_handler, SIG_DFL);
}

// A launcher that hands the program SIGTERM blocked (weston's autolaunch does) must not leave it
// deaf to the service manager's stop; the mask it had comes back afterwards.
TEST(TTerminationSignals, ABlockedTerminationSignalIsUnblockedAndReachesTheWatcher)
{
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &term, nullptr), 0);
    {
        TTerminationSignals watcher;
        QSignalSpy spy(&watcher, &TTerminationSignals::Requested);
        ASSERT_EQ(::raise(SIGTERM), 0);
        ASSERT_TRUE(spy.wait(20000));
        EXPECT_EQ(spy.first().first().toInt(), SIGTERM);
    }
    sigset_t now;
    ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, nullptr, &now), 0);
    EXPECT_EQ(sigismember(&now, SIGTERM), 1);
    ASSERT_EQ(::pthread_sigmask(SIG_UNBLOCK, &term, nullptr), 0);
}

TEST(TTerminationSignals, OneWatcherAtATime)
{
    TTerminationSignals first;
    EXPECT_THROW(TTerminationSignals second, EOrvError);
}

} // namespace
