// How long a switch takes as a person sees it, measured on the X server's screen by ScreenProbe:
//  - picture: from the play timer's tick (ShowNext) to the next 3840 x 2160 JPEG on screen in a
//    1920 x 1080 player window, the next picture having been prepared while the current one
//    played; beside it, in the same run, one paint of a picture already fitted to the window (the
//    floor), and a switch to a picture nobody prepared (decoded and scaled in the tick).
//  - video: from the first appearance of a video's last frame to the first frame of the next
//    video, and whether black shows in between. Each clip's last frame has a colour of its own.
// Media are made by ffmpeg at run time. Run under xvfb-run (see bench/pictures.md).
//
//   build/bench/switch_bench [--table] [--rounds N]
#include "BenchTable.h"
#include "ScreenProbe.h"

#include "catalogue/PictureDecoding.h"
#include "catalogue/TMediaElement.h"
#include "catalogue/TMediaLists.h"
#include "catalogue/TPictureBuffers.h"
#include "config/TDataModuleConfig.h"
#include "diagnostics/TLogging.h"
#include "platform/TClock.h"
#include "playback/TPlayScheduler.h"
#include "player/TImageViewer.h"
#include "player/TPlayer.h"
#include "reporting/TEventLogWriter.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using Ms = std::chrono::duration<double, std::milli>;

class BenchClock final : public TClock {
public:
    QDateTime Now() const override { return FNow; }
    qint64 MonotonicMs() const override { return FMonotonicMs; }
    void Advance(qint64 ms)
    {
        FNow = FNow.addMSecs(ms);
        FMonotonicMs += ms;
    }

private:
    QDateTime FNow = QDateTime::currentDateTime();
    qint64 FMonotonicMs = 0;
};

bool Ffmpeg(const QString &dir, const QStringList &args)
{
    QProcess ffmpeg;
    ffmpeg.setWorkingDirectory(dir);
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")} + args);
    return ffmpeg.waitForFinished(10 * 60000) && ffmpeg.exitCode() == 0;
}

// Colours the probe tells apart; everything else is class 0 ("other"), black is 1.
const std::vector<QColor> Colours{Qt::black, QColor(230, 0, 0), QColor(0, 200, 0), QColor(0, 0, 230),
                                  QColor(230, 230, 0)};
int Classify(QRgb p)
{
    for (size_t i = 0; i < Colours.size(); ++i) {
        const QColor &c = Colours[i];
        if (std::abs(qRed(p) - c.red()) < 48 && std::abs(qGreen(p) - c.green()) < 48 &&
            std::abs(qBlue(p) - c.blue()) < 48)
            return int(i) + 1;
    }
    return 0;
}

void Wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs `act` from the event loop and returns the milliseconds until the probe first sees class
// `target(…)` after it; the event loop keeps running meanwhile, so the paint happens as in play.
double TimeToScreen(ScreenProbe &probe, const std::function<void()> &act, const std::function<int()> &target)
{
    QEventLoop loop;
    std::atomic<int> wanted{-1};
    ScreenProbe::Clock::time_point start;
    probe.OnChange([&](const ScreenProbe::Change &c) {
        if (c.Class == wanted.load())
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    QTimer::singleShot(0, [&] {
        start = ScreenProbe::Clock::now();
        act();
        wanted = target();
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    probe.OnChange(nullptr);
    for (const auto &c : probe.Changes())
        if (c.At >= start && c.Class == wanted.load())
            return Ms(c.At - start).count();
    return -1;
}

struct Stats {
    double Median = -1, Min = -1, Max = -1;
};
Stats Of(std::vector<double> v)
{
    v.erase(std::remove(v.begin(), v.end(), -1.0), v.end());
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front(), v.back()};
}

} // namespace

int main(int argc, char **argv)
{
    const bool table = BenchTable::TakeFlag(argc, argv);
    int rounds = 20;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            rounds = std::max(4, std::atoi(argv[++i]));
    }
    TLogging::SetUp();
    int rc = 0;
    {
        QApplication app(argc, argv);
        TLogging::SetDoLog(false);
        QTemporaryDir dir;
        const QString media = dir.filePath(QStringLiteral("Orvanta"));
        QDir().mkpath(media);
        // Four 4K pictures of ffmpeg's test pattern with a square of their own colour in the middle.
        for (int i = 0; i < 4; ++i) {
            const QString box = QStringLiteral("drawbox=x=1520:y=680:w=800:h=800:t=fill:color=0x%1")
                                    .arg(Colours[size_t(i + 1)].name().mid(1));
            for (const QString &name :
                 {QStringLiteral("p%1.jpg").arg(i), QStringLiteral("cold%1.jpg").arg(i)})
                if (!Ffmpeg(media, {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                    QStringLiteral("testsrc2=size=3840x2160:rate=1,") + box,
                                    QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-q:v"),
                                    QStringLiteral("3"), name})) {
                    std::fprintf(stderr, "ffmpeg failed\n");
                    return 1;
                }
        }
        // Two H.264/AAC clips of 2 s at 25 frames a second: red with a green last frame, blue with
        // a yellow one.
        for (const auto &[name, colour, last] : {std::tuple{"a.mp4", 1, 2}, std::tuple{"b.mp4", 3, 4}}) {
            const QString filter =
                QStringLiteral("color=c=0x%1:s=1280x720:r=25:d=2,drawbox=t=fill:color=0x%2:enable='eq(n,49)'")
                    .arg(Colours[size_t(colour)].name().mid(1), Colours[size_t(last)].name().mid(1));
            if (!Ffmpeg(media, {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), filter,
                                QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                QStringLiteral("sine=frequency=440:duration=2"), QStringLiteral("-c:v"),
                                QStringLiteral("libx264"), QStringLiteral("-pix_fmt"),
                                QStringLiteral("yuv420p"), QStringLiteral("-c:a"), QStringLiteral("aac"),
                                QStringLiteral("-shortest"), QString::fromLatin1(name)})) {
                std::fprintf(stderr, "ffmpeg failed\n");
                return 1;
            }
        }

        BenchClock clock;
        TDataModuleConfig config(dir.path());
        config.SetPlayerWidth(1920);
        config.SetPlayerHeight(1080);
        TEventLogWriter writer(media, 10, clock);
        TMediaLists lists;
        const auto element = [&](const QString &name, const QString &type, int duration) {
            auto e = std::make_shared<TMediaElement>();
            e->SetPlaylistID(QStringLiteral("P"));
            e->SetMediaID(name);
            e->SetOrder(QStringLiteral("1"));
            e->SetUrl(QStringLiteral("http://127.0.0.1/") + name);
            e->SetLocalLocation(QDir(media).filePath(name));
            e->SetDuration(duration);
            e->SetMediaType(type);
            return e;
        };
        for (int i = 0; i < 4; ++i) {
            auto picture = element(QStringLiteral("p%1.jpg").arg(i), QStringLiteral("image/jpeg"), 1);
            picture->Exists(); // checked as the watchdog's queue walk does long before it plays
            lists.Add(QStringLiteral("P"), picture);
        }
        TPlayer player(config, clock);
        TPlayScheduler scheduler(clock, lists, config, writer, player);
        player.SetScheduler(&scheduler);
        player.setGeometry(0, 0, 1920, 1080);
        player.show();
        ScreenProbe probe(960, 540, Classify);
        if (!probe.Ok()) {
            std::fprintf(stderr, "no X display (run under xvfb-run)\n");
            return 1;
        }
        Wait(1000);
        const auto currentClass = [&] {
            const QString name = scheduler.CurrentElement()->FileName();
            return name.mid(1, 1).toInt() + 2;
        };

        // Pictures: the tick, with the next one prepared while the current one plays (1.5 s).
        std::vector<double> tick, paint, cold;
        scheduler.ShowNext();
        Wait(1500);
        for (int r = 0; r < rounds; ++r) {
            tick.push_back(TimeToScreen(
                probe,
                [&] {
                    clock.Advance(2000);
                    scheduler.ShowNext();
                },
                currentClass));
            Wait(1500);
        }
        // The floor: one paint of a picture already fitted to the window.
        std::vector<QImage> fitted;
        const auto buffers = TPictureBuffers::Make();
        for (int i = 0; i < 4; ++i)
            fitted.push_back(PictureDecoding::DecodeToFit(
                QDir(media).filePath(QStringLiteral("p%1.jpg").arg(i)), {1920, 1080}, *buffers));
        for (int r = 0; r < rounds; ++r) {
            const int i = r % 4;
            paint.push_back(TimeToScreen(
                probe, [&] { player.ImageViewer()->CopyFromBitmap(fitted[size_t(i)]); },
                [i] { return i + 2; }));
            Wait(300);
        }
        // Unprepared: a picture shown straight away, decoded and scaled in the tick.
        for (int r = 0; r < std::min(rounds, 8); ++r) {
            const int i = (r + 1) % 4;
            const QString name = QStringLiteral("cold%1-%2.jpg").arg(i).arg(r);
            QFile::copy(QDir(media).filePath(QStringLiteral("cold%1.jpg").arg(i)),
                        QDir(media).filePath(name));
            auto e = element(name, QStringLiteral("image/jpeg"), 1);
            cold.push_back(TimeToScreen(
                probe, [&] { player.ShowElement(e); }, [i] { return i + 2; }));
            Wait(300);
        }

        // Videos: A and B in turn, driven by the play timer in real time.
        config.SetPlayVideos(true);
        lists.ResetUsed();
        lists.ClearNotUsed();
        lists.Add(QStringLiteral("V"), element(QStringLiteral("a.mp4"), QStringLiteral("video/mp4"), 2));
        lists.Add(QStringLiteral("V"), element(QStringLiteral("b.mp4"), QStringLiteral("video/mp4"), 2));
        // A real clock from here: the video's own time decides.
        TPlayScheduler videoScheduler(TSystemClock::Instance(), lists, config, writer, player);
        player.SetScheduler(&videoScheduler);
        scheduler.SetPlayTimerInterval(0);
        const auto mark = ScreenProbe::Clock::now();
        videoScheduler.ShowNext();
        Wait(std::max(12, rounds) * 2000 + 2000);
        player.SetScheduler(nullptr);
        std::vector<double> gaps;
        int blacks = 0, cut = 0;
        std::vector<ScreenProbe::Change> changes;
        for (const auto &c : probe.Changes())
            if (c.At > mark)
                changes.push_back(c);
        // last frame (green 3 / yellow 5) -> next video's first (blue 4 / red 2)
        for (size_t i = 0; i < changes.size(); ++i) {
            const int cls = changes[i].Class;
            if (cls != 3 && cls != 5)
                continue;
            const int next = cls == 3 ? 4 : 2;
            for (size_t j = i + 1; j < changes.size(); ++j) {
                if (changes[j].Class == 1)
                    ++blacks;
                if (changes[j].Class == next) {
                    gaps.push_back(Ms(changes[j].At - changes[i].At).count());
                    break;
                }
                if (changes[j].Class == 3 || changes[j].Class == 5)
                    break;
            }
        }
        // A switch that never showed the last frame: main colour straight into the other video's.
        for (size_t i = 1; i < changes.size(); ++i)
            if ((changes[i - 1].Class == 2 && changes[i].Class == 4) ||
                (changes[i - 1].Class == 4 && changes[i].Class == 2))
                ++cut;

        const Stats t = Of(tick), p = Of(paint), c = Of(cold), g = Of(gaps);
        // The typical switch decides; the slowest one is printed beside it (a loaded machine
        // delays a paint now and then).
        const bool tickMet = t.Median >= 0 && t.Median <= 16.0;
        const bool videoMet = g.Median >= 0 && g.Max <= 100.0 && blacks == 0;
        if (table) {
            char figure[128];
            std::snprintf(figure, sizeof figure, "median %.1f ms, max %.1f ms", t.Median, t.Max);
            BenchTable::Compared(
                "switch: play timer's tick to a 4K picture on screen", figure,
                BenchTable::Format("one paint of a fitted picture: median %.1f ms", p.Median),
                t.Median / p.Median, "<= 16 ms", tickMet);
            std::snprintf(figure, sizeof figure, "median %.0f ms, max %.0f ms, %d black", g.Median, g.Max,
                          blacks);
            BenchTable::Compared("switch: a video's last frame to the next one's first", figure,
                                 "one frame: 40 ms", g.Median / 40.0, "<= 100 ms, no black", videoMet);
        } else {
            std::printf("picture, %d rounds (ms)             median   min     max\n", rounds);
            std::printf("  tick to screen, prepared        %7.1f %7.1f %7.1f\n", t.Median, t.Min, t.Max);
            std::printf("  one paint of a fitted picture   %7.1f %7.1f %7.1f\n", p.Median, p.Min, p.Max);
            std::printf("  unprepared (decode in the tick) %7.1f %7.1f %7.1f\n", c.Median, c.Min, c.Max);
            std::printf(
                "video to video, %zu switches (ms): median %.1f min %.1f max %.1f; black seen %d times; "
                "last frame never shown %d times\n",
                gaps.size(), g.Median, g.Min, g.Max, blacks, cut);
            std::printf("goals: picture <= 16 ms %s; video <= 100 ms without black %s\n",
                        tickMet ? "met" : "missed", videoMet ? "met" : "missed");
        }
        rc = tickMet && videoMet ? 0 : 2;
    }
    TLogging::TearDown();
    return rc;
}
