// The soak: the real program for MINUTES against a content server whose playlist changes at every
// poll (10 s) and which goes away for 90 s every 15 minutes, uploading every 30 s. Every 30 s it
// samples the memory (PSS of the program and all its processes), CPU and open files; at the end it
// stops the program as a service manager would and writes OUT/report.md: memory after warm-up and
// at the end, records written against records received, watchdog stalls and errors by kind.
// ORV_SOAK_REFUSE_EVERY=N answers every Nth upload 429 (Retry-After 5 s) without keeping it.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/soak_run [MINUTES [OUT]]
// (scripts/soak does the building and the environment).
#include "footprint/Media.h"
#include "footprint/PlayerRun.h"
#include "footprint/ProcessTree.h"
#include "soak/SoakRecords.h"
#include "soak/SoakReport.h"
#include "soak/SoakServer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <cstdio>

namespace {

constexpr qint64 SampleEveryMs = 30000;
constexpr qint64 OutageEveryMs = 15 * 60000;
constexpr qint64 OutageFirstMs = 7 * 60000;
constexpr qint64 OutageLengthMs = 90000;

QString Settings(const QString &root, const QString &baseUrl)
{
    return QStringLiteral("[Server]\nAPIBaseUrl=%1\nSendEventFrequency=30000\nPlaylistPollFrequency=10000\n"
                          "[Player]\nPlayVideos=1\n"
                          "[EventLog]\nMaxLogFiles=5000\n"
                          "[Monitoring]\nMetricsFolder=%2\n"
                          "[Debug]\nDoFileLog=1\nLogFileName=%3\nMaxLogs=100\nMaxLogFileSize=20000000\n")
        .arg(baseUrl, QDir(root).filePath(QStringLiteral("metrics")),
             QDir(root).filePath(QStringLiteral("debug.log")));
}

bool InOutage(qint64 ms)
{
    return ms >= OutageFirstMs && (ms - OutageFirstMs) % OutageEveryMs < OutageLengthMs;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const double minutes = args.size() > 1 ? args.at(1).toDouble() : 120;
    const QString out = QDir(args.size() > 2 ? args.at(2) : QStringLiteral("soak-run")).absolutePath();
    if (minutes <= 0 || qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "usage: soak_run [MINUTES [OUT]] under an X display (xvfb-run)\n");
        return 1;
    }
    const QDir folder(out);
    const QString root = folder.filePath(QStringLiteral("client"));
    const QString media = folder.filePath(QStringLiteral("server-media"));
    const QString uploads = folder.filePath(QStringLiteral("uploads"));
    QString error;
    if (!QDir(out).removeRecursively() || !QDir().mkpath(media) || !QDir().mkpath(uploads) ||
        !FootprintMedia::Make(media, error)) {
        std::fprintf(stderr, "cannot prepare %s: %s\n", qPrintable(out), qPrintable(error));
        return 1;
    }

    const int refuseEvery = qEnvironmentVariableIntValue("ORV_SOAK_REFUSE_EVERY");
    TSoakServer server(media, FootprintMedia::PictureCount, FootprintMedia::ClipName(), uploads, refuseEvery);
    QProcess player;
    if (!PlayerRun::Prepare(root, QStringLiteral(ORV_PLAYER_BINARY), Settings(root, server.BaseUrl()), {},
                            error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    PlayerRun::Start(player, root, server.BaseUrl());
    if (!player.waitForStarted()) {
        std::fprintf(stderr, "the program did not start\n");
        return 1;
    }
    const qint64 pid = player.processId();

    SoakReport::TRun run;
    run.Started = QDateTime::currentDateTime();
    QElapsedTimer clock;
    clock.start();
    double lastCpu = ProcessTree::Total(ProcessTree::SecondsByName(pid));
    qint64 lastSampleMs = 0;
    const qint64 endMs = qint64(minutes * 60000);
    while (clock.elapsed() < endMs) {
        if (player.waitForFinished(1000)) {
            run.Ended = QStringLiteral("the program ended by itself (exit %1) after %2 s")
                            .arg(player.exitCode())
                            .arg(clock.elapsed() / 1000);
            break;
        }
        const qint64 now = clock.elapsed();
        if (!InOutage(now)) {
            server.Up();
        } else if (server.IsUp()) {
            server.Down();
            ++run.Outages;
        }
        if (now - lastSampleMs >= SampleEveryMs) {
            const double cpu = ProcessTree::Total(ProcessTree::SecondsByName(pid));
            run.Samples.append({now / 1000, ProcessTree::PssBytes(pid), cpu - lastCpu,
                                (now - lastSampleMs) / 1000.0, ProcessTree::OpenFiles(pid),
                                ProcessTree::Members(pid).size(), server.Polls(), server.Uploads(),
                                !InOutage(now)});
            lastCpu = cpu;
            lastSampleMs = now;
            std::printf("%s\n", qPrintable(SoakReport::SampleLine(run.Samples.last())));
            std::fflush(stdout);
        }
    }
    server.Up(); // the last uploads and polls of the run get their answers
    run.Metrics = SoakReport::ReadFile(QDir(root).filePath(QStringLiteral("metrics/orvanta_player.prom")));
    StopProcess(player);
    if (run.Ended.isEmpty())
        run.Ended = QStringLiteral("stopped with SIGTERM after %1 min, exit code %2")
                        .arg(clock.elapsed() / 60000)
                        .arg(player.exitCode());
    run.Polls = server.Polls();
    run.Uploads = server.Uploads();
    run.Refused = server.Refused();
    run.Records = SoakRecords::Tally(PlayerRun::MediaFolder(root),
                                     QDir(root).filePath(QStringLiteral("state/Orvanta/unsent")), uploads);
    run.ErrorLines = SoakReport::ErrorLines(root);

    const QString report = SoakReport::Markdown(run);
    QFile file(folder.filePath(QStringLiteral("report.md")));
    if (!file.open(QIODevice::WriteOnly) || file.write(report.toUtf8()) < 0)
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
    std::printf("\n%s", qPrintable(report));
    return run.Records.Lost == 0 && run.Ended.startsWith(QLatin1String("stopped")) ? 0 : 2;
}
