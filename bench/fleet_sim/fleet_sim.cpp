// Fleet simulation: many displays, each with the real synchroniser (and its download thread over
// curl) and the real reporting, against one loopback content server that goes away for a while
// and comes back. Writes the server's per-second table to a CSV and prints the summary: the peak
// request rate after the outage against the steady rate, the median display's time to be back in
// step against one poll interval, and the bytes fetched again after a transfer cut at 60 %.
// See bench/fleet.md. Run by hand (scripts/bench fleet_sim); it takes warm-up + outage + recovery.
#include "BenchTable.h"
#include "FleetDisplay.h"
#include "FleetServer.h"
#include "FleetSummary.h"

#include "diagnostics/TLogging.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <random>

namespace {

// Both the interval of the lag probe's timer and the step by which its next due time is set, so
// the two must stay one value.
constexpr qint64 ProbeMs = 100;

// The initial values are also the command line's defaults: Parse hands them to the parser, which
// shows them in the help. Cut has no option and keeps its value here.
struct TOptions {
    int Displays = 1000;
    int PollSeconds = 20;
    int UploadSeconds = 30;
    int Warmup = 120;
    int Outage = 600;
    int Recovery = 180;
    int LargeKiB = 2048;
    double Cut = 0.6;
    QString Csv = QStringLiteral("fleet.csv");
    QString Root;
    bool Table = false;
};

TOptions Parse(const QCoreApplication &app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Fleet simulation against a loopback server with an outage"));
    parser.addHelpOption();
    // Registers an option with its default as text, so that value() yields a number even when the
    // option is not given and the reader below needs no isSet check. The option is returned
    // because its value is looked up with it after parsing.
    const auto number = [&](const char *name, const char *help, int value) {
        QCommandLineOption option(QString::fromLatin1(name), QString::fromLatin1(help), QStringLiteral("n"),
                                  QString::number(value));
        parser.addOption(option);
        return option;
    };
    TOptions o;
    const auto displays = number("displays", "displays in the fleet", o.Displays);
    const auto poll = number("poll", "playlist poll interval, s", o.PollSeconds);
    const auto upload = number("upload", "event upload interval, s", o.UploadSeconds);
    const auto warmup =
        number("warmup", "seconds before the outage (displays start in the first poll interval)", o.Warmup);
    const auto outage = number("outage", "seconds the server is away", o.Outage);
    const auto recovery = number("recovery", "seconds after the outage", o.Recovery);
    const auto large = number("large-kib", "size of the large media file, KiB", o.LargeKiB);
    const QCommandLineOption csv(QStringLiteral("csv"), QStringLiteral("per-second CSV"),
                                 QStringLiteral("file"), o.Csv);
    const QCommandLineOption root(QStringLiteral("root"),
                                  QStringLiteral("folder for the displays (default: a temporary one)"),
                                  QStringLiteral("folder"));
    const QCommandLineOption table(QStringLiteral("table"),
                                   QStringLiteral("also print the bench table lines"));
    parser.addOptions({csv, root, table});
    // Handles --help and unknown options itself by ending the process, so the code below sees only
    // a command line that parsed.
    parser.process(app);
    // Text that is not a whole number, a number too large for an int and one below the minimum all
    // end the program with exit code 2, before any server or display exists.
    const auto get = [&](const QCommandLineOption &option, int min) {
        bool ok = false;
        const int value = parser.value(option).toInt(&ok);
        if (!ok || value < min) {
            std::fprintf(stderr, "--%s must be a whole number >= %d\n", qPrintable(option.names().front()),
                         min);
            std::exit(2);
        }
        return value;
    };
    o.Displays = get(displays, 1);
    o.PollSeconds = get(poll, 1);
    o.UploadSeconds = get(upload, 1);
    o.Warmup = get(warmup, 1);
    // Zero is allowed here alone: the server then runs through without being stopped.
    o.Outage = get(outage, 0);
    o.Recovery = get(recovery, 1);
    o.LargeKiB = get(large, 1);
    o.Csv = parser.value(csv);
    o.Root = parser.value(root);
    o.Table = parser.isSet(table);
    return o;
}

// The large file has to come first, because the server cuts the transfers of files[0] and the
// summary measures refetched bytes against that file's size.
std::vector<FleetServer::TFile> Files(int largeKiB)
{
    // The fixed seed gives the same bytes on every run, so runs with the same size serve the same
    // content.
    std::mt19937 random(7);
    const auto bytes = [&](size_t n) {
        std::string data(n, '\0');
        for (char &c : data)
            c = char(random());
        return data;
    };
    return {{"fleet-clip.mp4", "video/mp4", bytes(size_t(largeKiB) * 1024)},
            {"fleet-picture-1.jpg", "image/jpeg", bytes(96 * 1024)},
            {"fleet-picture-2.jpg", "image/jpeg", bytes(160 * 1024)}};
}

// Writes one row for each second of the run, including those of the outage. False means the file
// could not be opened or its last buffered bytes not written; main turns that into a failing exit
// code.
bool WriteCsv(const QString &fileName, const FleetServer &server)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(fileName), qPrintable(file.errorString()));
        return false;
    }
    file.write("second,server_up,requests,playlists,uploads,media,bytes_out,bytes_in,connections\n");
    const auto &seconds = server.Seconds();
    for (size_t i = 0; i < seconds.size(); ++i) {
        const FleetServer::TSecond &s = seconds[i];
        // The counters are atomics, which cannot be passed through a variable argument list; each
        // cast reads the value and gives it the type its format expects.
        file.write(QString::asprintf("%zu,%d,%lld,%lld,%lld,%lld,%lld,%lld,%d\n", i, s.Up ? 1 : 0,
                                     (long long)s.Requests, (long long)s.Playlists, (long long)s.Uploads,
                                     (long long)s.Media, (long long)s.BytesOut, (long long)s.BytesIn,
                                     int(s.Connections))
                       .toLatin1());
    }
    return file.flush();
}

// Prints the readable table every time and the bench table's lines only with --table. Both take
// their figures from the same summary, so a goal changed in one place has to be changed in the
// other.
void Report(const TOptions &o, const FleetSummary &s)
{
    const double poll = o.PollSeconds;
    std::printf("\n## Fleet simulation\n\n");
    std::printf(
        "%d displays, poll %d s, upload %d s, outage %d s (from %d s to %d s), large file %d KiB cut at "
        "%.0f %%\n\n",
        o.Displays, o.PollSeconds, o.UploadSeconds, o.Outage, o.Warmup, o.Warmup + o.Outage, o.LargeKiB,
        o.Cut * 100);
    std::printf("| Figure | Measured | Against | Ratio | Goal |\n|---|---|---|---|---|\n");
    std::printf(
        "| peak requests/s in the 60 s after the outage | %lld (second %d) | steady %.1f/s | %.1f | <= 2 |\n",
        (long long)s.Peak, s.PeakSecond, s.SteadyRate, s.SteadyRate > 0 ? double(s.Peak) / s.SteadyRate : 0);
    if (s.MedianBackInStep)
        std::printf("| median display back in step | %.1f s | poll interval %d s | %.2f | <= 1 |\n",
                    *s.MedianBackInStep, o.PollSeconds, *s.MedianBackInStep / poll);
    else
        std::printf(
            "| median display back in step | more than half never | poll interval %d s | - | <= 1 |\n",
            o.PollSeconds);
    std::printf("| displays never back in step | %d of %d | - | - | - |\n", s.NeverBack, s.Displays);
    // The mean is read without a check of its own: the summary sets it whenever there is a median,
    // as both come from the same list.
    if (s.MedianRefetchPercent)
        std::printf("| bytes fetched again after a cut at %.0f %% | median %.1f %%, mean %.1f %% of the file "
                    "| - | - | "
                    "<= 45 %% |\n",
                    o.Cut * 100, *s.MedianRefetchPercent, *s.MeanRefetchPercent);
    std::printf("| cut transfers never completed | %d of %d | - | - | - |\n", s.CutNeverCompleted,
                s.CutDisplays);

    if (!o.Table)
        return;
    const auto text = [](const char *pattern, double value) { return BenchTable::Format(pattern, value); };
    const double ratio = s.SteadyRate > 0 ? double(s.Peak) / s.SteadyRate : 0;
    // A steady rate of zero leaves the ratio at 0, which would pass as <= 2, so the rate is tested
    // as well. A steady 50/s with a peak of 90 gives 1.8 and is met.
    BenchTable::Line("fleet: peak requests/s in 60 s after the outage", std::to_string(s.Peak) + "/s",
                     text("%.1f/s steady", s.SteadyRate), text("%.1f", ratio), "<= 2",
                     s.SteadyRate > 0 && ratio <= 2 ? "met" : "missed");
    // An empty median counts as missed; the test before the dereference also keeps an empty
    // optional from being read.
    const bool back = s.MedianBackInStep && *s.MedianBackInStep <= poll;
    BenchTable::Line("fleet: median display back in step after the outage",
                     s.MedianBackInStep ? text("%.1f s", *s.MedianBackInStep) : "never",
                     text("poll interval %.0f s", poll),
                     s.MedianBackInStep ? text("%.2f", *s.MedianBackInStep / poll) : "-", "<= 1",
                     back ? "met" : "missed");
    const bool resumed = s.MedianRefetchPercent && *s.MedianRefetchPercent <= 45;
    BenchTable::Line("fleet: bytes fetched again after a cut at 60 %",
                     s.MedianRefetchPercent ? text("%.1f %% of the file", *s.MedianRefetchPercent)
                                            : "never completed",
                     "-", "-", "<= 45 %", resumed ? "met" : "missed");
}

} // namespace

// Three parties run at once: the displays on this thread's event loop, the server's workers, and a
// clock thread that samples and stops the server. The figures are taken only after all three have
// finished.
int main(int argc, char **argv)
{
    TLogging::SetUp();
    // The diagnostic log is one per process: hundreds of displays' lines in one stream would read
    // as noise and cost the run's one core for nothing a figure uses.
    TLogging::SetDoLog(false);
    QCoreApplication app(argc, argv);
    const TOptions o = Parse(app);

    // Created even when --root is given, but used only without it. It is removed with its contents
    // when main returns, so displays' files outlive the run only under --root.
    QTemporaryDir temporary;
    const QString root = o.Root.isEmpty() ? temporary.path() : o.Root;
    if ((o.Root.isEmpty() && !temporary.isValid()) || !QDir().mkpath(root)) {
        std::fprintf(stderr, "cannot create the displays' folder %s\n", qPrintable(root));
        return 1;
    }

    // Also the number of rows in the server's table: the defaults give 120 + 600 + 180 = 900, one
    // for each sample of the clock thread.
    const int total = o.Warmup + o.Outage + o.Recovery;
    // A display keeps up to three connections open: its poll, its upload and its download.
    FleetServer server(Files(o.LargeKiB), o.Cut, total, std::max<size_t>(96, 3 * size_t(o.Displays)));
    // The first start takes any free port. It is kept because the displays hold this address for
    // the whole run and the server must come back on it.
    const int port = server.Start();
    const QString baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(port);
    const auto start = std::chrono::steady_clock::now();
    // Set before the first display exists, since the field is not guarded and request handlers may
    // use it. The clock thread counts from the same moment, so its samples and the requests fall
    // into the same rows.
    server.SetStart(start);
    std::fprintf(stderr, "server on %s; %d displays in %s; %d s in all\n", qPrintable(baseUrl), o.Displays,
                 qPrintable(root), total);

    // The server's own clock: one sample a second, and the outage on schedule, off the displays'
    // thread so that neither waits for the other.
    std::thread clock([&] {
        for (int second = 0; second < total; ++second) {
            // Sleeping until a fixed moment, not for one second, keeps the time spent in sampling,
            // stopping or starting from adding up over the run.
            std::this_thread::sleep_until(start + std::chrono::seconds(second + 1));
            server.Sample(second);
            // The row is sampled before the stop, so it still shows the open connections. With the
            // defaults row 119 is the last one before the stop and row 720 the first after the
            // restart, which matches the timeline given to the summary.
            if (second + 1 == o.Warmup && o.Outage > 0) {
                server.Stop();
                std::fprintf(stderr, "%d s: server stopped\n", second + 1);
            } else if (second + 1 == o.Warmup + o.Outage && o.Outage > 0) {
                server.Start(port);
                std::fprintf(stderr, "%d s: server back\n", second + 1);
            }
        }
    });

    // A fleet's displays were switched on at different moments: the starts are spread evenly over
    // one poll interval, in a shuffled order.
    std::vector<int> order(size_t(o.Displays));
    std::iota(order.begin(), order.end(), 0);
    // The fixed seed repeats the same order from run to run with the same standard library.
    std::shuffle(order.begin(), order.end(), std::mt19937(1));
    // Sized in advance so that each start fills its own slot; the slot of a display that failed to
    // start stays null.
    std::vector<std::unique_ptr<FleetDisplay>> displays(size_t(o.Displays));
    const FleetFacts facts;
    const FleetDisplay::TTiming timing{o.PollSeconds * 1000, o.UploadSeconds * 1000};
    int failures = 0;
    for (int i = 0; i < o.Displays; ++i) {
        // With 1000 displays and a 20 s poll, place 500 starts at 500 * 20 * 1000 / 1000 = 10000
        // ms and the last at 19980 ms, still inside the interval. The product is taken in 64 bits
        // because a large fleet would overflow an int.
        const int at = int(qint64(order[size_t(i)]) * o.PollSeconds * 1000 / o.Displays);
        // The index is copied because the loop has moved on when the timer fires; the rest is
        // taken by reference and lives in main beyond the event loop. The calls run on this
        // thread, so the failure count needs no lock.
        QTimer::singleShot(at, &app, [&, i] {
            const QString id = QString::asprintf("fleet-%04d", i);
            try {
                displays[size_t(i)] =
                    std::make_unique<FleetDisplay>(QDir(root).filePath(id), id, baseUrl, timing, facts);
            } catch (const std::exception &e) {
                ++failures;
                std::fprintf(stderr, "display %s not started: %s\n", qPrintable(id), e.what());
            }
        });
    }
    // The displays share this one thread, where in the field each has its own: a slow handler of
    // one delays the timers of all, and their requests then reach the server in bursts. The probe
    // says how late the shared event loop ran.
    QElapsedTimer lagClock;
    lagClock.start();
    qint64 due = ProbeMs;
    qint64 worstLag = 0;
    int lateTicks = 0;
    QTimer lagProbe;
    // Qt's default coarse timer may be off by some 5 % of its interval, which would show up as lag
    // that the event loop did not cause.
    lagProbe.setTimerType(Qt::PreciseTimer);
    // The next due time is counted from the actual tick, so one delay is not charged to the ticks
    // after it. A tick due at 100 ms that runs at 450 ms has a lag of 350 ms and counts as late;
    // the next is due at 550 ms.
    QObject::connect(&lagProbe, &QTimer::timeout, &app, [&] {
        const qint64 now = lagClock.elapsed();
        worstLag = std::max(worstLag, now - due);
        lateTicks += now - due > 250 ? 1 : 0;
        due = now + ProbeMs;
    });
    lagProbe.start(ProbeMs);
    QTimer::singleShot(total * 1000, &app, &QCoreApplication::quit);
    app.exec();
    std::fprintf(stderr,
                 "displays' event loop: worst lag %lld ms, %d of its %lld ms ticks more than 250 ms late\n",
                 static_cast<long long>(worstLag), lateTicks, static_cast<long long>(ProbeMs));
    // The order matters: the clock thread takes its last sample and no longer touches the server,
    // then the displays go while the server still listens, and then Stop waits for the workers, so
    // the records read below are final.
    clock.join();
    displays.clear();
    server.Stop();

    FleetSummary::TTimeline timeline;
    timeline.OutageStart = o.Warmup;
    timeline.OutageEnd = o.Warmup + o.Outage;
    // At least the first half of the warm-up is left out of the steady rate, as the displays are
    // still being started early on. A warm-up of 120 s gives seconds 60 to 119, one of 30 s gives
    // 15 to 29.
    timeline.SteadyWindow = std::min(60, o.Warmup / 2);
    // Displays that failed to start are taken off, or they would count as never back in step.
    const FleetSummary summary = FleetSummary::Of(server, timeline, o.Displays - failures);
    const bool written = WriteCsv(o.Csv, server);
    Report(o, summary);
    if (written)
        std::fprintf(stderr, "per-second table in %s\n", qPrintable(o.Csv));
    // Missed goals do not change the exit code; only an unwritten CSV or a display that did not
    // start does.
    return written && failures == 0 ? 0 : 1;
}
