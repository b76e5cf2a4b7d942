// The whole program's first interval: the start asks for the playlist once, and neither a timed
// poll nor an upload comes before one interval has passed (polls and uploads every 5 s here).
// A timed poll at the display's phase of the first interval only repeated the start's request.
#include "FaultDisplay.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <mutex>

namespace {

using namespace EndToEnd;

constexpr qint64 IntervalMs = 5000;

TEST(FirstInterval, NoTimedPollOrUploadComesBeforeOneInterval)
{
    TFaultDisplay display{QRect(960, 540, 640, 360)};
    std::mutex mutex;
    QElapsedTimer clock;
    QList<qint64> polls;
    QList<qint64> uploads;
    display.Serve();
    display.SetPlaylist([&](const httplib::Request &, httplib::Response &res) {
        {
            std::lock_guard lock(mutex);
            polls.append(clock.elapsed());
        }
        res.set_content(Playlist({}), "application/json");
    });
    display.SetUploadAnswer([&](std::size_t, httplib::Response &) {
        std::lock_guard lock(mutex);
        uploads.append(clock.elapsed());
    });
    const auto taken = [&](const QList<qint64> &times) {
        std::lock_guard lock(mutex);
        return times;
    };
    clock.start();
    ASSERT_TRUE(display.Start());
    ASSERT_TRUE(WaitUntil([&] { return taken(polls).size() >= 3 && !taken(uploads).isEmpty(); }, 2 * Minute))
        << taken(polls).size() << " polls, " << taken(uploads).size() << " uploads\n"
        << display.LogOfThisRun().right(3000).toStdString();

    // The start's request comes first. The timers start a little earlier, when the media module
    // and the reporting are made (before the windows), so a second of slack is allowed.
    const qint64 start = taken(polls).front();
    EXPECT_GE(taken(polls)[1] - start, IntervalMs - 1000) << "a timed poll came within the first interval";
    EXPECT_GE(taken(uploads).front() - start, IntervalMs - 1000)
        << "an upload came within the first interval";
    // And the timed ones then follow the interval (within its ±10 % and the phase).
    EXPECT_LE(taken(polls)[1] - start, 2 * IntervalMs + 1000);
    EXPECT_LE(taken(polls)[2] - taken(polls)[1], IntervalMs * 11 / 10 + 1000);
    const QByteArray log = display.LogOfThisRun();
    EXPECT_TRUE(log.contains("first timed poll in")) << log.toStdString();
    EXPECT_TRUE(log.contains("first timed upload in")) << log.toStdString();
}

} // namespace
