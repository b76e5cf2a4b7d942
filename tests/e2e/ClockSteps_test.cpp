// The whole client while its wall clock is stepped, as NTP steps a board without a real-time clock
// by hours once the network answers: the video on screen plays on, the player's health never
// fails, and the service manager's watchdog pings keep coming. And a client whose clock is wrong
// from the start (a day behind, an hour ahead) still waits what a server's date-form Retry-After
// asks. The program runs under libfaketime, which moves what the wall clock reads
// (CLOCK_REALTIME) and leaves the monotonic clock alone; the test rewrites its time file to step.
#include "support/NotifySocket.h"

#include "FaultDisplay.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>

#include <mutex>

namespace {

using namespace EndToEnd;

const QString FakeTimeLibrary = QStringLiteral("/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1");
constexpr int WatchdogSec = 10;

// A clip that turns from teal to amber and back every second, so a frozen picture shows.
QString MakeClip(const QString &dir, int seconds)
{
    QProcess ffmpeg;
    ffmpeg.setWorkingDirectory(dir);
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                  QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("color=c=0x%1:s=320x180:r=25:d=%2").arg(Teal.name().mid(1)).arg(seconds),
                  QStringLiteral("-vf"),
                  QStringLiteral("drawbox=x=0:y=0:w=iw:h=ih:t=fill:color=0x%1:enable='lt(mod(t,2),1)'")
                      .arg(Amber.name().mid(1)),
                  QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-pix_fmt"),
                  QStringLiteral("yuv420p"), QStringLiteral("clip.mp4")});
    if (!ffmpeg.waitForFinished(2 * Minute) || ffmpeg.exitCode() != 0)
        return {};
    return QDir(dir).filePath(QStringLiteral("clip.mp4"));
}

// Runs `display`'s program under libfaketime with its wall clock at the offset `timeFile` holds.
void UseFakeTime(TFaultDisplay &display, const QString &timeFile)
{
    display.Extra.insert(QStringLiteral("LD_PRELOAD"), FakeTimeLibrary);
    display.Extra.insert(QStringLiteral("FAKETIME_TIMESTAMP_FILE"), timeFile);
    display.Extra.insert(QStringLiteral("FAKETIME_CACHE_DURATION"), QStringLiteral("1"));
    display.Extra.insert(QStringLiteral("FAKETIME_ONLY_CMDS"), QStringLiteral("orvanta-player"));
    display.Extra.insert(QStringLiteral("DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
    // Waits on a monotonic condition (Qt's QWaitCondition) must stay the system's own: the
    // library's time-out conversion there held the video surface's start-up past its limit.
    display.Extra.insert(QStringLiteral("FAKETIME_FORCE_MONOTONIC_FIX"), QStringLiteral("0"));
}

void WriteOffset(const QString &timeFile, const QString &offset)
{
    QFile file(timeFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(offset.toLatin1() + '\n');
}

// An HTTP date, as a server writes its Date header.
std::string HttpDate(const QDateTime &utc)
{
    return QLocale::c().toString(utc, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'")).toStdString();
}

// When a record was written, as the program's wall clock read it: field 2, "yyyy/MM/dd hh:mm:ss".
QDateTime StampOf(const QString &record)
{
    return QDateTime::fromString(record.section(u',', 1, 1), QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

class ClockSteps : public ::testing::Test {
protected:
    // Watches for `ms`: the colours the player's place shows, and the pings, each noted with the
    // test's own monotonic time.
    void Watch(int ms)
    {
        QElapsedTimer phase;
        phase.start();
        bool teal = false;
        bool amber = false;
        while (phase.elapsed() < ms) {
            teal = teal || display.Shows(Teal);
            amber = amber || display.Shows(Amber);
            for (const QString &message : notify.Take()) {
                if (message.contains(QStringLiteral("WATCHDOG=1")))
                    pings.append(clock.elapsed());
                messages << message;
            }
            QTest::qWait(100);
        }
        EXPECT_TRUE(teal && amber) << "the video stood still: "
                                   << display.PointColours().join(u' ').toStdString();
    }
    // The longest wait between two pings (or since the last one), in ms.
    qint64 LongestPingGap() const
    {
        qint64 longest = 0;
        for (qsizetype i = 1; i < pings.size(); ++i)
            longest = std::max(longest, pings[i] - pings[i - 1]);
        return pings.isEmpty() ? clock.elapsed() : std::max(longest, clock.elapsed() - pings.last());
    }
    // Sets the program's wall clock `offset` ("+3h") away from the real one, at once.
    void Step(const QString &offset) { WriteOffset(timeFile, offset); }
    // Whether an upload carries a record stamped between `from` and `to` hours ahead of now.
    bool RecordAhead(double from, double to)
    {
        const QDateTime now = QDateTime::currentDateTime();
        for (const QString &line : display.Received()) {
            const double hours = now.secsTo(StampOf(line)) / 3600.0;
            if (StampOf(line).isValid() && hours > from && hours < to)
                return true;
        }
        return false;
    }

    TFaultDisplay display{QRect(960, 540, 640, 360)};
    QString timeFile = display.Root.filePath(QStringLiteral("faketime.rc"));
    NotifySocket notify{display.Root.filePath(QStringLiteral("runtime/notify"))};
    QElapsedTimer clock;
    QList<qint64> pings;
    QStringList messages;
};

TEST_F(ClockSteps, ForwardThreeHoursAndBackOneDuringAVideo)
{
    ASSERT_TRUE(QFile::exists(FakeTimeLibrary)) << "libfaketime is missing: run scripts/bootstrap";
    ASSERT_TRUE(notify.Bound());
    const QString clip = MakeClip(display.Root.path(), 20);
    ASSERT_FALSE(clip.isEmpty()) << "ffmpeg could not make the clip";
    QFile clipFile(clip);
    ASSERT_TRUE(clipFile.open(QIODevice::ReadOnly));
    display.SetMedia("clip.mp4", clipFile.readAll());
    display.Serve(); // first: the playlist names the server's port
    display.SetPlaylist(Playlist({EndToEnd::Item(
        {.MediaId = "clip", .Url = display.Url("/media/clip.mp4"), .Type = "video/mp4", .Duration = 20})}));
    display.PlayerSettings = QStringLiteral("PlayVideos=1\r\n");
    Step(QStringLiteral("+0"));
    UseFakeTime(display, timeFile);
    display.Extra.insert(QStringLiteral("NOTIFY_SOCKET"), QString::fromLocal8Bit(notify.Path()));
    display.Extra.insert(QStringLiteral("WATCHDOG_USEC"), QString::number(WatchdogSec * 1000000));
    ASSERT_TRUE(display.Start());
    ASSERT_TRUE(WaitUntil([&] { return display.Shows(Teal) || display.Shows(Amber); }, 2 * Minute))
        << display.PointColours().join(u' ').toStdString() << "\n"
        << display.LogOfThisRun().right(4000).toStdString();
    clock.start();

    Watch(5000);
    Step(QStringLiteral("+3h"));
    Watch(25000);
    EXPECT_TRUE(RecordAhead(2.9, 3.1)) << "the program's wall clock never went forward";
    Step(QStringLiteral("+2h"));
    Watch(25000);
    EXPECT_TRUE(RecordAhead(1.9, 2.1)) << "the program's wall clock never went back";

    EXPECT_TRUE(display.Running());
    EXPECT_LT(LongestPingGap(), WatchdogSec * 1000)
        << "a service manager would have killed the player: " << messages.join(u' ').toStdString();
    EXPECT_GE(pings.size(), 8);
    const QByteArray log = display.LogOfThisRun();
    EXPECT_FALSE(log.contains("Player not advancing")) << log.toStdString();
    EXPECT_FALSE(log.contains("Player Watchdog Last Time")) << log.toStdString();
}

// A 503 whose Retry-After is a date, with the server's Date header beside it, to a display whose
// clock is a day behind or an hour ahead: the wait is the difference of the two dates. The
// playlist requests are answered 503 with a Retry-After of the server's now + 8 s, then + 5 min:
// the second request must come 8 s after the first (a day behind once waited the 24 h cap, an
// hour ahead retried at the 1 s floor), and after the second the program schedules its next try
// 5 minutes out, as its log says; no third request comes in the meantime.
TEST(RetryAfterDate, IsMeasuredFromTheServersDateWhateverTheDisplaysClock)
{
    ASSERT_TRUE(QFile::exists(FakeTimeLibrary)) << "libfaketime is missing: run scripts/bootstrap";
    for (const char *offset : {"-1d", "+1h"}) {
        SCOPED_TRACE(offset);
        TFaultDisplay display{QRect(960, 540, 640, 360)};
        std::mutex mutex;
        QElapsedTimer since;
        since.start();
        QList<qint64> requestsAt;
        display.SetPlaylist([&](const httplib::Request &, httplib::Response &res) {
            std::lock_guard lock(mutex);
            requestsAt.append(since.elapsed());
            const QDateTime now = QDateTime::currentDateTimeUtc();
            res.status = 503;
            res.set_header("Date", HttpDate(now));
            res.set_header("Retry-After", HttpDate(now.addSecs(requestsAt.size() == 1 ? 8 : 300)));
            res.set_content("busy", "text/plain");
        });
        display.Serve();
        const QString timeFile = display.Root.filePath(QStringLiteral("faketime.rc"));
        WriteOffset(timeFile, QString::fromLatin1(offset));
        UseFakeTime(display, timeFile);
        ASSERT_TRUE(display.Start());
        const auto requests = [&] {
            std::lock_guard lock(mutex);
            return requestsAt;
        };
        ASSERT_TRUE(WaitUntil([&] { return requests().size() >= 2; }, 2 * Minute))
            << "no second try: " << display.LogOfThisRun().right(3000).toStdString();
        const qint64 gap = requests()[1] - requests()[0];
        EXPECT_GE(gap, 6400) << "the 8 s wait was cut short";
        EXPECT_LE(gap, 9600) << "the 8 s wait was drawn out";

        const QRegularExpression scheduled(
            QStringLiteral("Playlist request failed 2 times in a row, next try in (\\d+) s"));
        QRegularExpressionMatch match;
        ASSERT_TRUE(WaitUntil(
            [&] { return (match = scheduled.match(QString::fromLatin1(display.LogOfThisRun()))).hasMatch(); },
            30000))
            << display.LogOfThisRun().right(3000).toStdString();
        const int seconds = match.captured(1).toInt();
        EXPECT_GE(seconds, 4 * 60);
        EXPECT_LE(seconds, 6 * 60);
        // A while later the program still keeps to it.
        QTest::qWait(10000);
        EXPECT_EQ(requests().size(), 2) << "a request came before the server's time";
        EXPECT_TRUE(display.Running());
    }
}

} // namespace
