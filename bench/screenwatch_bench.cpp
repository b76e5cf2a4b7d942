// What the self-watching screen costs: the player window at 1920 x 1080 plays a moving 720p clip
// while the real TScreenSampler takes its samples (grab from the X server, thumbnail, judge).
// Each sample is timed by the thread's CPU clock and by the wall clock. The player's CPU per
// sample, as a share of the sampling interval, is the figure held against the goal of 0.5 % of a
// core. The grab is a round trip to the X server, whose copy of the window happens while the player
// waits, so the fastest wall time of a sample bounds the player's and the server's work together
// (the median wall time on a loaded machine mostly measures the wait for a CPU). Beside them, the
// thumbnail of a full grab alone.
// Media are made by ffmpeg at run time. Run under xvfb-run at 1920x1080x24.
//
//   build/bench/screenwatch_bench [--table] [--samples N]
#include "BenchTable.h"

#include "catalogue/TMediaElement.h"
#include "catalogue/TMediaLists.h"
#include "config/TDataModuleConfig.h"
#include "diagnostics/TLogging.h"
#include "monitoring/TScreenJudge.h"
#include "platform/TClock.h"
#include "playback/TPlayScheduler.h"
#include "player/TPlayer.h"
#include "player/TScreenSampler.h"
#include "reporting/TEventLogWriter.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

using Ms = std::chrono::duration<double, std::milli>;

void Wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Stats {
    double Median = 0, Min = 0, Max = 0;
};
Stats Of(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? Stats{} : Stats{v[v.size() / 2], v.front(), v.back()};
}

} // namespace

int main(int argc, char **argv)
{
    const bool table = BenchTable::TakeFlag(argc, argv);
    int samples = 60;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--samples") == 0 && i + 1 < argc)
            samples = std::max(10, std::atoi(argv[++i]));
    TLogging::SetUp();
    int rc = 0;
    {
        QApplication app(argc, argv);
        TLogging::SetDoLog(false);
        QTemporaryDir dir;
        const QString media = dir.filePath(QStringLiteral("Orvanta"));
        QDir().mkpath(media);
        // Long enough for every sample, with motion in every frame.
        const int seconds = samples / 4 + 20;
        QProcess ffmpeg;
        ffmpeg.setWorkingDirectory(media);
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                      QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                      QStringLiteral("testsrc2=size=1280x720:rate=25:duration=%1").arg(seconds),
                      QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-pix_fmt"),
                      QStringLiteral("yuv420p"), QStringLiteral("clip.mp4")});
        if (!ffmpeg.waitForFinished(10 * 60000) || ffmpeg.exitCode() != 0) {
            std::fprintf(stderr, "ffmpeg failed\n");
            return 1;
        }

        TDataModuleConfig config(dir.path());
        config.SetPlayerWidth(1920);
        config.SetPlayerHeight(1080);
        config.SetPlayVideos(true);
        TEventLogWriter writer(media, 10, TSystemClock::Instance());
        TMediaLists lists;
        auto clip = std::make_shared<TMediaElement>();
        clip->SetPlaylistID(QStringLiteral("P"));
        clip->SetMediaID(QStringLiteral("1"));
        clip->SetOrder(QStringLiteral("1"));
        clip->SetUrl(QStringLiteral("http://127.0.0.1/clip.mp4"));
        clip->SetLocalLocation(QDir(media).filePath(QStringLiteral("clip.mp4")));
        clip->SetDuration(seconds);
        clip->SetMediaType(QStringLiteral("video/mp4"));
        lists.Add(QStringLiteral("P"), clip);

        TPlayer player(config, TSystemClock::Instance());
        TPlayScheduler scheduler(TSystemClock::Instance(), lists, config, writer, player);
        player.SetScheduler(&scheduler);
        player.setGeometry(0, 0, 1920, 1080);
        player.show();
        TScreenJudge judge;
        TScreenSampler sampler(
            player,
            [&scheduler]() -> std::optional<TScreenItem> {
                if (const auto &current = scheduler.CurrentElement())
                    return ScreenItemOf(*current, scheduler.LastStartTime());
                return std::nullopt;
            },
            judge, TSystemClock::Instance());
        Wait(1000);
        scheduler.ShowNext();
        Wait(3000);

        // Samples a quarter of a second apart while the clip plays: each costs what it would at
        // the sampler's own interval, and the run stays short.
        std::vector<double> wall, cpu;
        int judged = 0;
        QImage previous;
        int changed = 0;
        for (int i = 0; i < samples; ++i) {
            const auto start = std::chrono::steady_clock::now();
            const double cpuStart = ThreadCpuMs();
            sampler.Sample();
            cpu.push_back(ThreadCpuMs() - cpuStart);
            wall.push_back(Ms(std::chrono::steady_clock::now() - start).count());
            if (!sampler.LastThumbnail().isNull())
                ++judged;
            if (!TScreenJudge::Same(previous, sampler.LastThumbnail()))
                ++changed;
            previous = sampler.LastThumbnail();
            Wait(250);
        }
        player.SetScheduler(nullptr);

        QImage grab(1920, 1080, QImage::Format_RGB32);
        grab.fill(Qt::darkCyan);
        std::vector<double> thumb;
        for (int i = 0; i < 30; ++i) {
            const auto start = std::chrono::steady_clock::now();
            const QImage t = TScreenJudge::Thumbnail(grab);
            thumb.push_back(Ms(std::chrono::steady_clock::now() - start).count());
            if (t.isNull())
                return 1;
        }

        const Stats w = Of(wall), c = Of(cpu), t = Of(thumb);
        const double share = 100.0 * c.Median / TScreenSampler::SampleInterval;
        const double withServer = 100.0 * w.Min / TScreenSampler::SampleInterval;
        const bool met = judged == samples && share < 0.5;
        if (table) {
            char figure[160];
            std::snprintf(figure, sizeof figure, "%.3f %% of a core (CPU median %.2f ms a sample)", share,
                          c.Median);
            BenchTable::Compared(
                "screen watch: sampling while a 720p clip plays in 1920x1080", figure,
                BenchTable::Format("with the X server's copy (fastest wall time): %.3f %%", withServer),
                share / withServer, "< 0.5 % of a core", met);
        } else {
            std::printf(
                "%d samples of a 1920x1080 player window playing a 720p clip, %d judged, %d changed\n",
                samples, judged, changed);
            std::printf("                                   median     min     max (ms)\n");
            std::printf("  one sample, wall clock          %7.2f %7.2f %7.2f\n", w.Median, w.Min, w.Max);
            std::printf("  one sample, thread CPU          %7.2f %7.2f %7.2f\n", c.Median, c.Min, c.Max);
            std::printf("  thumbnail of a full grab        %7.2f %7.2f %7.2f\n", t.Median, t.Min, t.Max);
            std::printf(
                "share of a core at one sample every %d ms: player CPU %.3f %% (median); with the X server's "
                "copy, fastest wall time %.3f %%\n",
                TScreenSampler::SampleInterval, share, withServer);
            std::printf("goal < 0.5 %%: %s\n", met ? "met" : "missed");
        }
        rc = met ? 0 : 2;
    }
    TLogging::TearDown();
    return rc;
}
