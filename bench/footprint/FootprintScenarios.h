#pragma once

// The scenarios of footprint_bench (see there). Each prints its figures and, with --table,
// its line for scripts/bench; a run that does not reach its state (no PLAYING record, a black
// screen) throws instead of reporting a flattering figure.
#include "BenchTable.h"
#include "footprint/LoopbackContent.h"
#include "footprint/Media.h"
#include "footprint/PlayerRun.h"
#include "footprint/ProcessTree.h"
#include "footprint/Screen.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

class FootprintScenarios final {
public:
    FootprintScenarios(QString work, QString media, TLoopbackContent &content, QString player,
                       QString bareWebView)
        : FWork(std::move(work)), FMedia(std::move(media)), FContent(content), FPlayer(std::move(player)),
          FBareWebView(std::move(bareWebView))
    {
    }

    // Runs the two programs in turn, so a machine that slows down during the bench affects both.
    // One root serves all the runs, which is what lets run 0 warm the caches for the three that
    // count. The ratio is that of the two medians, not a median of ratios.
    void StartUp(bool table)
    {
        UsePictures();
        const QString root = NewRoot(QStringLiteral("startup"), Pictures());
        std::vector<double> player, bare;
        for (int run = 0; run <= StartUpRuns; ++run) { // run 0 warms the caches and is not counted
            const double ours = PlayerStartUp(root);
            const double theirs = BareStartUp(root);
            std::printf(
                "start-up run %d%s: player to first PLAYING %.0f ms, bare QWebEngineView page %.0f ms\n", run,
                run == 0 ? " (warm-up)" : "", ours, theirs);
            if (run > 0) {
                player.push_back(ours);
                bare.push_back(theirs);
            }
        }
        const double ours = Median(player), theirs = Median(bare);
        std::printf(
            "start-up: player %.0f ms (%.0f-%.0f), bare QWebEngineView %.0f ms (%.0f-%.0f), ratio %.2f\n",
            ours, Min(player), Max(player), theirs, Min(bare), Max(bare), ours / theirs);
        if (table)
            BenchTable::Reported("start-up to first PLAYING, all cached", BenchTable::Format("%.0f ms", ours),
                                 BenchTable::Format("%.0f ms bare QWebEngineView page", theirs),
                                 ours / theirs);
    }

    void Pictures(bool table)
    {
        UsePictures();
        const QString root = NewRoot(QStringLiteral("pictures"), Pictures());
        QProcess player;
        PlayerRun::Start(player, root, FContent.BaseUrl());
        if (!PlayerRun::WaitForPlaying(player, root, StartTimeoutMs))
            throw std::runtime_error("the player played nothing");
        QThread::msleep(SettleMs); // start-up excluded
        // The first round still holds the one look at each picture's copy (decoded once per copy
        // to keep a broken file out of play); the second is what every later round costs.
        const int roundMs = FootprintMedia::PictureCount * PictureSeconds * 1000;
        const TShare share = Measure(player.processId(), roundMs);
        const TShare steady = Measure(player.processId(), roundMs);
        const bool shown = Screen::PlayerShowsPicture();
        StopProcess(player);
        if (!shown)
            throw std::runtime_error("the player window showed no picture");
        Print("pictures, first round", share);
        Print("pictures, second round", steady);
        if (table) {
            BenchTable::Line("CPU playing 10 cached 1920x1080 pictures of 5 s",
                             BenchTable::Format("%.2f %% of a core", share.Percent), "-", "-", "< 1 %",
                             share.Percent < 1 ? "met" : "missed");
            BenchTable::Line("the same, the second round",
                             BenchTable::Format("%.2f %% of a core", steady.Percent), "-", "-", "-", "-");
        }
    }

    void Video(bool table)
    {
        const QString clip = QDir(FMedia).filePath(FootprintMedia::ClipName());
        FContent.SetPlaylist({{FootprintMedia::ClipName(), QStringLiteral("video/mp4"), 0}});
        const QString root = NewRoot(QStringLiteral("video"), {clip});
        QProcess player;
        PlayerRun::Start(player, root, FContent.BaseUrl());
        if (!PlayerRun::WaitForPlaying(player, root, StartTimeoutMs))
            throw std::runtime_error("the player played nothing");
        QThread::msleep(VideoSettleMs);
        const TShare ours = Measure(player.processId(), VideoMeasureMs);
        const bool oursShown = Screen::PlayerShowsPicture();
        StopProcess(player);

        QProcess gst;
        StartGstPlaybin(gst, clip);
        QThread::msleep(VideoSettleMs);
        const TShare theirs = Measure(gst.processId(), VideoMeasureMs);
        const bool theirsShown = Screen::SomethingShown();
        const bool theirsRan = gst.state() == QProcess::Running;
        StopProcess(gst);

        QProcess decoder;
        StartGstDecodeOnly(decoder, clip);
        QThread::msleep(VideoSettleMs);
        const TShare decode = Measure(decoder.processId(), VideoMeasureMs);
        const bool decoderRan = decoder.state() == QProcess::Running;
        StopProcess(decoder);
        if (!oursShown || !theirsShown || !theirsRan)
            throw std::runtime_error("a video was not on screen while it was measured");
        if (!decoderRan)
            throw std::runtime_error("the decode alone ended before it was measured");
        Print("video, player", ours);
        Print("video, gst-launch-1.0 playbin", theirs);
        Print("video, gst-launch-1.0 decode alone", decode);
        const double ratio = ours.Percent / theirs.Percent;
        const double overDecode = ours.Percent / decode.Percent;
        std::printf("video: player / gst-launch-1.0 = %.2f, player / decode alone = %.2f\n", ratio,
                    overDecode);
        if (table) {
            BenchTable::Compared("CPU playing 1080p H.264 in 1600x900",
                                 BenchTable::Format("%.1f %% of a core", ours.Percent),
                                 BenchTable::Format("%.1f %% gst-launch playbin ximagesink", theirs.Percent),
                                 ratio, "<= 1.2", ratio <= 1.2);
            BenchTable::Compared("CPU playing 1080p H.264 in 1600x900, against the decode",
                                 BenchTable::Format("%.1f %% of a core", ours.Percent),
                                 BenchTable::Format("%.1f %% gst-launch avdec_h264 fakesink", decode.Percent),
                                 overDecode, "<= 1.5", overDecode <= 1.5);
        }
    }

    // Peak resident memory of the program's main process while it plays a 3840x2160 10-bit HEVC
    // clip and switches to the next one (beside a video this large the next is not pre-rolled),
    // beside gst-launch-1.0 playbin playing the same file into a 1600x900 ximagesink on the same
    // screen.
    void Video4K(bool table)
    {
        QString error;
        if (!FootprintMedia::MakeClip4K(FMedia, error))
            throw std::runtime_error(error.toStdString());
        const QStringList names = FootprintMedia::Clip4KNames();
        FContent.SetPlaylist(
            {{names.at(0), QStringLiteral("video/mp4"), 0}, {names.at(1), QStringLiteral("video/mp4"), 0}});
        const QString clip = QDir(FMedia).filePath(names.at(0));
        const QString root = NewRoot(QStringLiteral("video4k"), {clip, QDir(FMedia).filePath(names.at(1))});
        QProcess player;
        PlayerRun::Start(player, root, FContent.BaseUrl());
        if (!PlayerRun::WaitForPlaying(player, root, StartTimeoutMs))
            throw std::runtime_error("the player played nothing");
        const TPeak ours = WatchMemory(player, Video4KWatchMs, Screen::PlayerShowsPicture);
        StopProcess(player);

        QProcess gst;
        StartGstPlaybin(gst, clip);
        // It ends with the clip; its peak is read until then.
        const TPeak theirs = WatchMemory(gst, Video4KWatchMs, Screen::SomethingShown);
        StopProcess(gst);
        const double mib = 1024.0 * 1024.0;
        if (!ours.Shown || !theirs.Shown || ours.Bytes <= 0 || theirs.Bytes <= 0)
            throw std::runtime_error(QStringLiteral("a 4K video was not on screen while it was measured "
                                                    "(player %1, %2 MiB; gst-launch-1.0 %3, %4 MiB)")
                                         .arg(ours.Shown ? "shown" : "not shown")
                                         .arg(ours.Bytes / mib, 0, 'f', 0)
                                         .arg(theirs.Shown ? "shown" : "not shown")
                                         .arg(theirs.Bytes / mib, 0, 'f', 0)
                                         .toStdString());
        const double ratio = static_cast<double>(ours.Bytes) / static_cast<double>(theirs.Bytes);
        std::printf("4K 10-bit HEVC, peak resident: player main process %.0f MiB, gst-launch-1.0 playbin "
                    "%.0f MiB, ratio %.2f\n",
                    ours.Bytes / mib, theirs.Bytes / mib, ratio);
        std::fflush(stdout);
        if (table)
            BenchTable::Compared(
                "peak resident playing 2160p 10-bit HEVC through the switch to the next",
                BenchTable::Format("%.0f MiB", ours.Bytes / mib),
                BenchTable::Format("%.0f MiB gst-launch playbin ximagesink", theirs.Bytes / mib), ratio,
                "<= 1.3", ratio <= 1.3);
    }

private:
    // The same clip played by gst-launch-1.0's playbin into an X window of the player's size: the
    // baseline of the video rows.
    static void StartGstPlaybin(QProcess &gst, const QString &clip)
    {
        // Both streams are discarded, so this process need not read or store what gst-launch-1.0
        // prints.
        gst.setStandardOutputFile(QProcess::nullDevice());
        gst.setStandardErrorFile(QProcess::nullDevice());
        // The arguments go to the program without a shell, so the sink's spaces and exclamation
        // marks need no quoting.
        gst.start(
            QStringLiteral("gst-launch-1.0"),
            {QStringLiteral("-q"), QStringLiteral("playbin"), QStringLiteral("uri=file://") + clip,
             QStringLiteral("video-sink=videoconvert ! videoscale ! video/x-raw,width=1600,height=900 ! "
                            "ximagesink")});
        // The callers read the process ID right after this returns, and QProcess has none to give
        // before the program has started.
        if (!gst.waitForStarted())
            throw std::runtime_error("gst-launch-1.0 did not start");
    }

    // The same clip decoded and thrown away at its own pace, shown nowhere: what any player pays
    // before it converts, scales and shows a frame.
    static void StartGstDecodeOnly(QProcess &gst, const QString &clip)
    {
        gst.setStandardOutputFile(QProcess::nullDevice());
        gst.setStandardErrorFile(QProcess::nullDevice());
        gst.start(QStringLiteral("gst-launch-1.0"),
                  {QStringLiteral("-q"), QStringLiteral("filesrc"), QStringLiteral("location=") + clip,
                   QStringLiteral("!"), QStringLiteral("qtdemux"), QStringLiteral("!"),
                   QStringLiteral("h264parse"), QStringLiteral("!"), QStringLiteral("avdec_h264"),
                   QStringLiteral("!"), QStringLiteral("fakesink"), QStringLiteral("sync=true")});
        if (!gst.waitForStarted())
            throw std::runtime_error("gst-launch-1.0 did not start");
    }

    // The counted runs; the warm-up comes on top, so each program starts four times. An odd count
    // gives Median a true middle value.
    static constexpr int StartUpRuns = 3;
    static constexpr int StartTimeoutMs = 60000;
    static constexpr int SettleMs = 5000;
    // Used both in the playlist and for the measuring time, so the two stay in step. The bench
    // line in Pictures names 5 s in its text and has to be changed along with it.
    static constexpr int PictureSeconds = 5;
    static constexpr int VideoSettleMs = 3000;
    static constexpr int VideoMeasureMs = 15000;
    // From the first PLAYING: the first 10 s clip, the switch to the second, and through it, with
    // room for a loaded machine's slow start.
    static constexpr int Video4KWatchMs = 25000;
    static constexpr int Video4KLookMs = 3000;

    // CPU use over one measurement. 100 is one core kept fully busy, so a program with several
    // busy threads can go above it.
    struct TShare {
        double Percent = 0; // of one core, over the measured time
        QMap<QString, double> ByName;
        // Stays at -1 when no Xvfb process was found, which keeps that case apart from an idle one
        // at 0.
        double XvfbPercent = -1;
    };

    struct TPeak {
        qint64 Bytes = -1; // the process's VmHWM when last read
        bool Shown = false;
    };

    // Reads `process`'s peak resident set every 100 ms for `ms` or until it ends, and looks at the
    // screen with `shows` every Video4KLookMs until it shows the video (a loaded machine may take
    // seconds to decode the first 4K frames).
    static TPeak WatchMemory(QProcess &process, int ms, bool (*shows)())
    {
        TPeak peak;
        const qint64 pid = process.processId();
        QElapsedTimer clock;
        clock.start();
        qint64 lookAt = Video4KLookMs;
        while (clock.elapsed() < ms) {
            const qint64 bytes = ProcessTree::StatusBytes(pid, "VmHWM");
            if (bytes > 0)
                peak.Bytes = bytes;
            if (!peak.Shown && clock.elapsed() >= lookAt) {
                lookAt += Video4KLookMs;
                peak.Shown = shows();
            }
            // A program started without waiting for it is still "Starting" to QProcess until
            // the event loop or a wait has seen it run.
            if (process.state() == QProcess::NotRunning || process.waitForFinished(100))
                break;
        }
        return peak;
    }

    QStringList Pictures() const
    {
        QStringList files;
        for (int i = 0; i < FootprintMedia::PictureCount; ++i)
            files << QDir(FMedia).filePath(FootprintMedia::PictureName(i));
        return files;
    }

    // Lists the pictures by the same index and names as Pictures(), so what the server offers is
    // what NewRoot is given as cached. It has to run before the player starts.
    void UsePictures()
    {
        std::vector<TLoopbackContent::TItem> items;
        for (int i = 0; i < FootprintMedia::PictureCount; ++i)
            items.push_back({FootprintMedia::PictureName(i), QStringLiteral("image/jpeg"), PictureSeconds});
        FContent.SetPlaylist(items);
    }

    // Makes a scenario's folder below the work folder, with settings that point the player at the
    // loopback server. A failed preparation throws, so the caller can start the player on the
    // returned path without a check.
    QString NewRoot(const QString &name, const QStringList &cached) const
    {
        const QString root = QDir(FWork).filePath(name);
        const QString settings = QStringLiteral("[Server]\r\nAPIBaseUrl=%1\r\n[Player]\r\nPlayVideos=1\r\n")
                                     .arg(FContent.BaseUrl());
        QString error;
        if (!PlayerRun::Prepare(root, FPlayer, settings, cached, error))
            throw std::runtime_error(error.toStdString());
        return root;
    }

    // Milliseconds from the program's start to its first PLAYING record (a fresh event log each run).
    double PlayerStartUp(const QString &root) const
    {
        QFile::remove(QDir(PlayerRun::MediaFolder(root)).filePath(QStringLiteral("playerevent.log")));
        QProcess player;
        QElapsedTimer clock;
        clock.start();
        PlayerRun::Start(player, root, FContent.BaseUrl());
        const bool playing = PlayerRun::WaitForPlaying(player, root, StartTimeoutMs);
        const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        StopProcess(player);
        if (!playing)
            throw std::runtime_error("the player played nothing");
        return ms;
    }

    // Milliseconds from the bare program's start to its page having loaded in its window.
    double BareStartUp(const QString &root) const
    {
        QProcess bare;
        bare.setProcessEnvironment(PlayerRun::Environment(root, FContent.BaseUrl()));
        bare.setStandardErrorFile(QProcess::nullDevice());
        QElapsedTimer clock;
        clock.start();
        bare.start(FBareWebView, {FContent.BaseUrl() + QStringLiteral("page.html")});
        QByteArray out;
        while (!out.contains('\n') && bare.waitForReadyRead(StartTimeoutMs))
            out += bare.readAllStandardOutput();
        const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        StopProcess(bare);
        if (!out.startsWith("shown"))
            throw std::runtime_error("the bare QWebEngineView program showed no page");
        return ms;
    }

    // Reads the CPU seconds used so far by process name, sleeps, reads them again and divides the
    // growth by the time passed: 0.45 s of CPU over 15 s is 3 % of a core. The process has to be
    // running already, as its start-up is not waited for here.
    static TShare Measure(qint64 pid, int ms)
    {
        const qint64 xvfb = Screen::XvfbPid();
        const double xvfbBefore = xvfb > 0 ? ProcessTree::Total(ProcessTree::SecondsByName(xvfb)) : 0;
        const QMap<QString, double> before = ProcessTree::SecondsByName(pid);
        QElapsedTimer clock;
        clock.start();
        QThread::msleep(static_cast<unsigned long>(ms));
        const QMap<QString, double> after = ProcessTree::SecondsByName(pid);
        // The measured time is used, not `ms`, because a sleep may last longer than asked and
        // would make the share look too high.
        const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        TShare share;
        // A name that first appears during the measurement has no earlier value; value() gives 0
        // for it, so all of its CPU time counts.
        for (auto it = after.constBegin(); it != after.constEnd(); ++it)
            share.ByName[it.key()] = (it.value() - before.value(it.key())) / seconds * 100;
        share.Percent = (ProcessTree::Total(after) - ProcessTree::Total(before)) / seconds * 100;
        // Xvfb draws for the measured program without being part of its process tree, so its share
        // is kept apart and not added to Percent.
        if (xvfb > 0)
            share.XvfbPercent =
                (ProcessTree::Total(ProcessTree::SecondsByName(xvfb)) - xvfbBefore) / seconds * 100;
        return share;
    }

    // Prints the total first and then the share of each process name, in name order because QMap
    // keeps its keys sorted.
    static void Print(const char *what, const TShare &share)
    {
        std::printf("%s: %.2f %% of one core (", what, share.Percent);
        for (auto it = share.ByName.constBegin(); it != share.ByName.constEnd(); ++it)
            std::printf("%s%s %.2f %%", it == share.ByName.constBegin() ? "" : ", ", qPrintable(it.key()),
                        it.value());
        std::printf("); Xvfb meanwhile %.2f %%\n", share.XvfbPercent);
        std::fflush(stdout);
    }

    // Takes a copy to sort, so the caller's run order stays. The list must not be empty; of 900,
    // 850 and 1000 it returns 900.
    static double Median(std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
    // Like Max below, it needs at least one value, since the end iterator of an empty list must
    // not be dereferenced.
    static double Min(const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); }
    static double Max(const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); }

    QString FWork;
    QString FMedia;
    // Held by reference and changed by the scenarios through SetPlaylist, so the content server
    // has to outlive this object, and each scenario sets its own playlist instead of relying on
    // the one before.
    TLoopbackContent &FContent;
    QString FPlayer;
    QString FBareWebView;
};
