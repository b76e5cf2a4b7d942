/*
 * Checks the messages a TServiceNotifier sends to the socket named in NOTIFY_SOCKET: readiness,
 * status, watchdog pings and stopping. Each test sets the environment variables before it builds
 * the notifier, which asks a TPlayerHealth whether playback advances. That verdict rests on a
 * manual clock and a progress record moved by hand, so a stall of 31 seconds takes no real time.
 * Manager.Take() hands over what has arrived since the last call.
 */
#include "monitoring/TServiceNotifier.h"

#include "monitoring/TPlayerHealth.h"
#include "support/LiveLogCapture.h"
#include "support/ManualClock.h"
#include "support/NotifySocket.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

class ServiceNotifierTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        ASSERT_TRUE(Manager.Bound());
    }
    void TearDown() override
    {
        // The environment belongs to the whole process, so a variable left set would reach the
        // next test and change what its notifier finds.
        qunsetenv("NOTIFY_SOCKET");
        qunsetenv("WATCHDOG_USEC");
        qunsetenv("WATCHDOG_PID");
    }
    static void SetWatchdog(const QByteArray &usec, qint64 pid)
    {
        qputenv("WATCHDOG_USEC", usec);
        qputenv("WATCHDOG_PID", QByteArray::number(pid));
    }

    QTemporaryDir FDir;
    NotifySocket Manager{FDir.filePath(QStringLiteral("notify"))};
    const QDateTime start{QDate(2025, 1, 3), QTime(9, 5, 7)};
    ManualClock clock{start};
    TPlayProgress progress{clock.MonotonicMs(), true, 500};
    // The lambda reads progress when called, so a test can change the field later and health sees
    // it. Members are built in declaration order: clock must precede progress, which takes its
    // first stamp from it.
    TPlayerHealth health{[this] { return progress; }, clock};
};

TEST_F(ServiceNotifierTest, WithoutAServiceManagerNothingIsSent)
{
    SetWatchdog("4000000", ::getpid());
    TServiceNotifier notifier(health);
    EXPECT_FALSE(notifier.Active());
    EXPECT_EQ(notifier.PingInterval(), 0);
    notifier.NotifyReady();
    notifier.Ping();
    notifier.NotifyStopping();
    EXPECT_TRUE(Manager.Take().isEmpty());
}

TEST_F(ServiceNotifierTest, PingIntervalIsHalfTheWatchdogPeriodMeantForThisProcess)
{
    const struct {
        const char *usec; // nullptr: no watchdog asked for
        qint64 pid;
        // In milliseconds, while usec is in microseconds: 4000000 us are 4000 ms, and half of that
        // is 2000.
        int interval;
    } cases[] = {
        {nullptr, 0, 0},
        {"60000000", ::getpid(), 30000},
        {"4000000", ::getpid(), 2000},
        {"4000000", ::getpid() + 1, 0}, // the watchdog belongs to another process
    };
    qputenv("NOTIFY_SOCKET", Manager.Path());
    for (const auto &c : cases) {
        qunsetenv("WATCHDOG_USEC");
        qunsetenv("WATCHDOG_PID");
        if (c.usec)
            SetWatchdog(c.usec, c.pid);
        const TServiceNotifier notifier(health);
        EXPECT_TRUE(notifier.Active());
        EXPECT_EQ(notifier.PingInterval(), c.interval) << (c.usec ? c.usec : "none");
    }
}

TEST_F(ServiceNotifierTest, PingsGoOutOnlyWhileThePlayerAdvances)
{
    qputenv("NOTIFY_SOCKET", Manager.Path());
    SetWatchdog("60000000", ::getpid());
    TServiceNotifier notifier(health);
    notifier.NotifyReady();
    EXPECT_EQ(Manager.Take(), QStringList{QStringLiteral("READY=1\nSTATUS=Playing")});

    notifier.Ping();
    EXPECT_EQ(Manager.Take(), QStringList{QStringLiteral("WATCHDOG=1")});

    // Only the clock moves, so the last progress is now 31 s old and a status goes out in place of
    // the ping.
    clock.AdvanceMs(31000);
    notifier.Ping();
    EXPECT_EQ(Manager.Take(),
              QStringList{QStringLiteral("STATUS=Player not advancing for 31 seconds, watchdog withheld")});
    // 41 s without progress now, but the stall has already been announced, so nothing at all is
    // sent.
    clock.AdvanceMs(10000);
    notifier.Ping();
    EXPECT_TRUE(Manager.Take().isEmpty());

    progress.WatchDogMs = clock.MonotonicMs();
    notifier.Ping();
    EXPECT_EQ(Manager.Take(), QStringList({QStringLiteral("STATUS=Playing"), QStringLiteral("WATCHDOG=1")}));

    notifier.NotifyStopping();
    EXPECT_EQ(Manager.Take(), QStringList{QStringLiteral("STOPPING=1")});
}

TEST_F(ServiceNotifierTest, ReadyStartsThePingTimer)
{
    qputenv("NOTIFY_SOCKET", Manager.Path());
    SetWatchdog("200000", ::getpid());
    TServiceNotifier notifier(health);
    ASSERT_EQ(notifier.PingInterval(), 100);
    notifier.NotifyReady();
    QStringList received = Manager.Take();
    QElapsedTimer waited;
    waited.start();
    // qWait runs the event loop, without which a timer could not fire. Two pings show that it
    // repeats; 5 s bound the wait for an interval of 100 ms. The manual clock stands still, so no
    // stall withholds them.
    while (received.count(QStringLiteral("WATCHDOG=1")) < 2 && waited.elapsed() < 5000) {
        QTest::qWait(50);
        received += Manager.Take();
    }
    EXPECT_GE(received.count(QStringLiteral("WATCHDOG=1")), 2) << qPrintable(received.join(u'|'));
}

TEST_F(ServiceNotifierTest, AManagerThatCannotBeReachedIsReportedOnce)
{
    // Nothing is bound at this path, so sending fails.
    qputenv("NOTIFY_SOCKET", FDir.filePath(QStringLiteral("gone")).toLocal8Bit());
    LiveLogCapture log;
    TServiceNotifier notifier(health);
    notifier.NotifyReady();
    notifier.Ping();
    ASSERT_EQ(log.Lines.size(), 1) << qPrintable(log.Lines.join(u'\n'));
    EXPECT_TRUE(log.Lines[0].startsWith(QStringLiteral("Error notifying the service manager: ")))
        << qPrintable(log.Lines[0]);
}

} // namespace
