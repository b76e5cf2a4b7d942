#include "platform/TTerminationSignals.h"

#include "platform/EOrvError.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <csignal>

namespace {

TEST(TTerminationSignals, SignalBecomesQtSignalAndHandlersAreRestored)
{
    for (const int signalNumber : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signalNumber);
        {
            TTerminationSignals watcher;
            QSignalSpy spy(&watcher, &TTerminationSignals::Requested);
            ASSERT_EQ(::raise(signalNumber), 0);
            ASSERT_TRUE(spy.wait(20000));
            ASSERT_EQ(spy.count(), 1);
            EXPECT_EQ(spy.first().first().toInt(), signalNumber);
        }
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

TEST(TTerminationSignals, OneWatcherAtATime)
{
    TTerminationSignals first;
    EXPECT_THROW(TTerminationSignals second, EOrvError);
}

} // namespace
