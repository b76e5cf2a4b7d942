// How closely the displays of a sync group keep together, judged from outside as a camera on the
// wall would: two and four real programs, each on its own screen of one Xvfb and with its own
// wrong clocks (libfaketime), play coded pictures of 2 s and a coded 50 fps clip; one thread grabs
// every screen back to back and reads which item and frame each shows (bench/sync.md).
//
//   build/bench/sync_wall [--table] [--displays 2,4] [--clip-seconds 300] [--pictures 6]
//                          [--loops 1] [--hours H] [--runs 1] [--baseline-only | --group-only]
//                          [--right-clocks] [--netns] [--delay-ms D] [--jitter-ms J]
//                          [--grab-seconds S]
//
// Each run plays the playlist `loops` times (or for `hours`), then kills the leader (the lowest
// ID, display 1) with SIGKILL as its second picture comes and watches the others through the
// pictures (at least 20 s). The first configuration is the baseline (unless --group-only): the
// same displays without a group, each playing by itself. Each display's wall and monotonic
// clocks are seconds off and up to 100 ppm apart (SyncWall.h); --right-clocks leaves them alone.
// --delay-ms and --jitter-ms put a network between the displays (JitterRelay.h): every message of
// the group delayed by D ms plus a random part of up to J ms.
// --netns puts each display in a network namespace of its own, joined by vde switches with a
// wirefilter to each display (NetNamespaces.h, needs root and vde2); the group then goes by
// multicast over that wire, and --delay-ms and --jitter-ms are the wire's, each direction its own.
// SIGINT, SIGTERM and SIGHUP end the run at its next wait, and what it made is taken down.
// --grab-seconds S only runs the grab instrument on the display $DISPLAY names for S seconds and
// prints one line a round: the monotonic time in ms, the spread of the round's grabs in us, and
// each screen's item or frame (P<n>, C<frame>, - unread).
#include "BenchTable.h"
#include "sync/SyncAnalysis.h"
#include "sync/SyncWall.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

using SyncAnalysis::TSwitch;

struct TSettings {
    std::vector<int> Displays{2, 4};
    int ClipSeconds = 300;
    int Pictures = 6;
    int Loops = 1;
    double Hours = 0;
    int Runs = 1;
    bool BaselineOnly = false;
    bool GroupOnly = false;
    bool WrongClocks = true;
    int DelayUs = 0;
    int JitterUs = 0;
    bool Netns = false;
};

// Set by SIGINT, SIGTERM and SIGHUP: the run stops at its next wait, so that the destructors take
// down the programs, the X server and the namespaces (a signal handler has no other way to say it).
volatile std::sig_atomic_t interrupted = 0;

void OnSignal(int)
{
    interrupted = 1;
}

// Waits `ms`; false when interrupted.
bool Pause(int ms)
{
    for (int waited = 0; waited < ms && !interrupted; waited += 50)
        QThread::msleep(std::min(50, ms - waited));
    return !interrupted;
}

double Seconds(ScreenGrabber::Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// The grab instrument alone, on the display of the environment.
int GrabOnly(double seconds)
{
    ScreenGrabber grabber(qEnvironmentVariable("DISPLAY"), TSyncWall::Place());
    if (!grabber.Error().isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(grabber.Error()));
        return 1;
    }
    ScreenGrabber::TRound round;
    const auto until = ScreenGrabber::Clock::now() + std::chrono::duration<double>(seconds);
    while (ScreenGrabber::Clock::now() < until) {
        if (!grabber.Grab(round))
            return 1;
        std::printf("%.3f %lld",
                    std::chrono::duration<double, std::milli>(round.At.time_since_epoch()).count(),
                    qlonglong(round.Spread.count()));
        for (const auto &code : round.Codes)
            std::printf(" %s", qPrintable(BlockCode::Text(code)));
        std::printf("\n");
    }
    return 0;
}

struct TRun {
    SyncAnalysis::TResult Wall;         // every display, up to the kill
    std::optional<double> BackInStepMs; // after the leader's kill
    SyncAnalysis::TResult AfterKill;
    double PlayedSeconds = 0;
    QStringList Wire; // with --netns: what crossed each display's tap, and its group's metrics
};

// With --netns, each display's tap counters and sync metrics, one line each.
QStringList WireLines(const TSyncWall &wall, int displays)
{
    QStringList lines;
    for (int k = 0; k < displays; ++k) {
        const auto packets = wall.Net()->Packets(k);
        QString line =
            QStringLiteral("display %1: tap %2")
                .arg(k + 1)
                .arg(packets
                         ? QStringLiteral("%1 packets out, %2 in").arg(packets->first).arg(packets->second)
                         : QStringLiteral("unreadable"));
        for (const char *metric : {"orvanta_sync_role ", "orvanta_sync_offset_seconds "})
            if (const QString value = wall.Metric(k, QLatin1String(metric)); !value.isEmpty())
                line += QStringLiteral("; ") + value;
        lines << line;
    }
    return lines;
}

std::optional<TRun> RunWall(const QString &content, const TSettings &settings, int displays, bool group)
{
    TSyncWall::TOptions options;
    options.Displays = displays;
    options.Group = group;
    options.WrongClocks = settings.WrongClocks;
    options.Pictures = settings.Pictures;
    options.ClipSeconds = settings.ClipSeconds;
    options.DelayUs = settings.DelayUs;
    options.JitterUs = settings.JitterUs;
    options.Netns = settings.Netns;
    TSyncWall wall(content, QStringLiteral(ORV_PLAYER_BINARY), QStringLiteral(ORV_SYNC_CLOCK_SHIM), options);
    if (QString error = wall.Start(); !error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return std::nullopt;
    }
    std::fprintf(stderr, "  %d displays on %s, %s, %s delayed %.1f ms + up to %.1f ms\n", displays,
                 qPrintable(wall.DisplayName()), group ? "one group" : "no group",
                 settings.Netns ? "each in a network namespace, the wire" : "messages",
                 settings.DelayUs / 1000.0, settings.JitterUs / 1000.0);
    if (settings.Netns) {
        const auto trips = SyncAnalysis::Spread(wall.Net()->RoundTrips(0, 1, 50));
        std::printf("  the wire from display 1 to 2 and back (UDP, 50 datagrams): %s\n",
                    qPrintable(trips.Text()));
    }
    bool shown = false;
    for (int i = 0; i < 1800 && !interrupted && !shown; ++i)
        shown = wall.WaitUntilAllShow(100);
    if (!shown) {
        if (!interrupted)
            std::fprintf(stderr, "the displays did not all show a coded item within 3 minutes\n");
        return std::nullopt;
    }
    const auto began = ScreenGrabber::Clock::now();
    const double cycle = settings.Pictures * 2 + settings.ClipSeconds;
    // The playing began about when the first picture did: a few seconds short of whole rounds of
    // the playlist, its first picture comes again soon after.
    const double play =
        std::max(5.0, (settings.Hours > 0 ? settings.Hours * 3600 : settings.Loops * cycle) - 5);
    while (Seconds(ScreenGrabber::Clock::now() - began) < play) {
        for (int k = 0; k < displays; ++k)
            if (!wall.Running(k)) {
                std::fprintf(stderr, "display %d ended while playing\n", k + 1);
                return std::nullopt;
            }
        if (!Pause(500))
            return std::nullopt;
    }
    // The leader goes just as its second picture comes (the clip's switch to the first is judged
    // with every display): what follows is the pictures' switches, judged without it.
    const auto secondPicture = [&] {
        const auto latest = wall.Latest();
        return latest && latest->Codes[0] == BlockCode::TCode{BlockCode::TKind::Picture, 2};
    };
    for (const auto until = ScreenGrabber::Clock::now() + std::chrono::duration<double>(cycle + 5);
         secondPicture() && ScreenGrabber::Clock::now() < until && !interrupted;)
        QThread::msleep(5);
    for (const auto until = ScreenGrabber::Clock::now() + std::chrono::duration<double>(cycle + 5);
         !secondPicture() && ScreenGrabber::Clock::now() < until && !interrupted;)
        QThread::msleep(5);
    TRun run;
    if (settings.Netns)
        run.Wire = WireLines(wall, displays);
    const auto killed = wall.Kill(0);
    if (!Pause(1000 * std::max(20, settings.Pictures * 2 + 6)))
        return std::nullopt;
    wall.StopGrabbing();
    if (!wall.GrabError().isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(wall.GrabError()));
        return std::nullopt;
    }
    const auto rounds = wall.Rounds();
    run.PlayedSeconds = Seconds(killed - began);
    std::vector<ScreenGrabber::TRound> before;
    for (const auto &round : rounds)
        if (round.At >= began && round.At < killed)
            before.push_back(round);
    run.Wall = SyncAnalysis::Analyse(before, displays);
    if (displays > 2) {
        std::vector<bool> alive(std::size_t(displays), true);
        alive[0] = false;
        run.AfterKill = SyncAnalysis::Analyse(rounds, displays, killed, alive);
        run.BackInStepMs = SyncAnalysis::BackInStep(run.AfterKill, killed, 20);
    } else {
        // One display is left: it is in step with itself; what counts is that it goes on switching.
        run.AfterKill = SyncAnalysis::Analyse(rounds, displays, killed, {false, true});
    }
    return run;
}

void Report(const char *label, const SyncAnalysis::TResult &r)
{
    const auto line = [&](const char *what, const std::vector<double> &values) {
        std::printf("  %-34s %s\n", what, qPrintable(SyncAnalysis::Spread(values).Text()));
    };
    std::printf("%s\n", label);
    line("every switch", r.Offsets());
    line("picture to picture", r.Offsets(TSwitch::PictureToPicture));
    line("picture to clip", r.Offsets(TSwitch::PictureToClip));
    line("clip to picture", r.Offsets(TSwitch::ClipToPicture));
    line("clip, frames apart in one round", r.ClipRoundMs);
    line("clip, first sight of each frame", r.ClipOnsetMs);
    line("grab round to round", r.RoundMs);
    line("first to last screen in a round", r.SpreadMs);
    static const char *const ways[] = {"picture to picture", "picture to clip", "clip to picture"};
    for (const TSwitch &s : r.Switches)
        if (s.OffsetMs > 20)
            std::printf("  late switch: %s, display %d last, %.1f ms after the first\n", ways[s.Way],
                        s.Last + 1, s.OffsetMs);
}

} // namespace

int main(int argc, char **argv)
{
    const bool table = BenchTable::TakeFlag(argc, argv);
    QCoreApplication app(argc, argv);
    TSettings settings;
    for (int i = 1; i < argc; ++i) {
        const auto next = [&] { return i + 1 < argc ? argv[++i] : "0"; };
        if (std::strcmp(argv[i], "--displays") == 0) {
            settings.Displays.clear();
            for (const QString &n : QString::fromLatin1(next()).split(u','))
                settings.Displays.push_back(std::clamp(n.toInt(), 2, 4));
        } else if (std::strcmp(argv[i], "--clip-seconds") == 0) {
            settings.ClipSeconds = std::clamp(std::atoi(next()), 0, 320);
        } else if (std::strcmp(argv[i], "--pictures") == 0) {
            settings.Pictures = std::clamp(std::atoi(next()), 2, 50);
        } else if (std::strcmp(argv[i], "--loops") == 0) {
            settings.Loops = std::max(1, std::atoi(next()));
        } else if (std::strcmp(argv[i], "--hours") == 0) {
            settings.Hours = std::atof(next());
        } else if (std::strcmp(argv[i], "--runs") == 0) {
            settings.Runs = std::max(1, std::atoi(next()));
        } else if (std::strcmp(argv[i], "--baseline-only") == 0) {
            settings.BaselineOnly = true;
        } else if (std::strcmp(argv[i], "--group-only") == 0) {
            settings.GroupOnly = true;
        } else if (std::strcmp(argv[i], "--right-clocks") == 0) {
            settings.WrongClocks = false;
        } else if (std::strcmp(argv[i], "--delay-ms") == 0) {
            settings.DelayUs = int(std::clamp(std::atof(next()), 0.0, 1000.0) * 1000);
        } else if (std::strcmp(argv[i], "--jitter-ms") == 0) {
            settings.JitterUs = int(std::clamp(std::atof(next()), 0.0, 1000.0) * 1000);
        } else if (std::strcmp(argv[i], "--netns") == 0) {
            settings.Netns = true;
        } else if (std::strcmp(argv[i], "--grab-seconds") == 0) {
            return GrabOnly(std::atof(next()));
        } else {
            std::fprintf(stderr, "unknown argument %s\n", argv[i]);
            return 1;
        }
    }
    if (settings.Netns)
        if (const QString why = NetNamespaces::Unavailable(); !why.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(why));
            return 1;
        }
    // A signal ignored from the start (nohup's SIGHUP) stays ignored.
    struct sigaction stop {};
    stop.sa_handler = OnSignal;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction before {};
        if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler != SIG_IGN)
            ::sigaction(signal, &stop, nullptr);
    }
    if (settings.WrongClocks && !QFile::exists(TSyncWall::FakeTimeLibrary())) {
        std::fprintf(stderr, "libfaketime is missing: run scripts/bootstrap\n");
        return 1;
    }
    QTemporaryDir content;
    std::fprintf(stderr, "making %d pictures and a %d s clip ...\n", settings.Pictures, settings.ClipSeconds);
    if (QString error = TSyncWall::MakeContent(content.path(), settings.Pictures, settings.ClipSeconds);
        !error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    if (interrupted)
        return 130;
    std::printf("load average before: %s", qPrintable(QString::fromLatin1([] {
                    QFile f(QStringLiteral("/proc/loadavg"));
                    return f.open(QIODevice::ReadOnly) ? f.readLine() : QByteArray("?\n");
                }())));
    bool failed = false;
    bool allMet = true;
    std::string baselineSwitches = "-";
    std::string baselineFrames = "-";
    std::vector<std::pair<int, bool>> configurations;
    if (!settings.GroupOnly)
        configurations.push_back({settings.Displays.front(), false});
    if (!settings.BaselineOnly)
        for (const int n : settings.Displays)
            configurations.push_back({n, true});
    for (const auto &[displays, group] : configurations) {
        for (int r = 1; r <= settings.Runs; ++r) {
            const auto run = RunWall(content.path(), settings, displays, group);
            if (interrupted)
                return 130;
            if (!run) {
                failed = true;
                continue;
            }
            const QByteArray label =
                QStringLiteral("%1 displays, %2, run %3 (%4 s played)")
                    .arg(displays)
                    .arg(group ? QStringLiteral("one group") : QStringLiteral("no group"))
                    .arg(r)
                    .arg(run->PlayedSeconds, 0, 'f', 0)
                    .toUtf8();
            Report(label.constData(), run->Wall);
            std::printf("  leader killed: %s; switches seen after it: %zu\n",
                        displays > 2
                            ? (run->BackInStepMs ? qPrintable(QStringLiteral("back in step after %1 s")
                                                                  .arg(*run->BackInStepMs / 1000, 0, 'f', 1))
                                                 : "not back in step")
                            : "one display left",
                        run->AfterKill.Switches.size());
            for (const QString &line : run->Wire)
                std::printf("  %s\n", qPrintable(line));
            const auto switches = SyncAnalysis::Spread(run->Wall.Offsets());
            const auto frames = SyncAnalysis::Spread(run->Wall.ClipOnsetMs);
            const bool clip = settings.ClipSeconds > 0;
            const bool met = switches.Count > 0 && switches.Median <= 5 && switches.Max <= 20 &&
                             (!clip || (frames.Count > 0 && frames.Median <= 5 && frames.Max <= 20));
            if (group)
                allMet = allMet && met;
            if (table) {
                const std::string name =
                    QStringLiteral("sync: %1 displays %2, ")
                        .arg(displays)
                        .arg(group ? QStringLiteral("in a group") : QStringLiteral("without a group"))
                        .toStdString();
                const char *goal = group ? "median <= 5 ms, max <= 20 ms" : "-";
                const char *verdict = group ? (met ? "met" : "missed") : "-";
                if (!group) {
                    baselineSwitches =
                        "without a group: median " + BenchTable::Format("%.0f ms", switches.Median);
                    baselineFrames =
                        "without a group: median " + BenchTable::Format("%.0f ms", frames.Median);
                }
                BenchTable::Line(name + "switch offset", switches.Text().toStdString(),
                                 group ? baselineSwitches : "-", "-", goal, verdict);
                if (clip)
                    BenchTable::Line(name + "clip frame offset", frames.Text().toStdString(),
                                     group ? baselineFrames : "-", "-", goal, verdict);
                if (group && displays > 2) {
                    const bool back = run->BackInStepMs && *run->BackInStepMs <= 10000;
                    BenchTable::Line(
                        name + "back in step after the leader's kill",
                        run->BackInStepMs ? BenchTable::Format("%.1f s", *run->BackInStepMs / 1000) : "never",
                        "-", "-", "<= 10 s", back ? "met" : "missed");
                }
            }
            std::fflush(stdout);
        }
    }
    return failed ? 1 : (allMet ? 0 : 2);
}
