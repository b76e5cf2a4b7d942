// The running client's footprint: the real program under Xvfb against a loopback content server,
// each figure beside a baseline measured in the same run on the same screen.
//   startup   process start to the first PLAYING record with every file cached, median of 3 runs
//             after one warm-up, beside a bare QWebEngineView program showing a page
//   pictures  CPU of the program and all its processes (QtWebEngineProcess included) while it
//             plays ten cached 1920x1080 pictures of 5 s each: one whole round of 50 s, start-up
//             excluded. Goal: under 1 % of one core. The second round is reported beside it
//   video     CPU while it plays a 1080p H.264 clip in its 1600x900 window, against gst-launch-1.0
//             playbin of the same file converted and scaled into a 1600x900 ximagesink window (the
//             client too converts every frame to RGB and scales it on the CPU). Goal: <= 1.2x
//   video4k   peak resident memory of the program's main process while it plays a 3840x2160 10-bit
//             HEVC clip and switches to the next one, against gst-launch-1.0
//             playbin of the same file into the same 1600x900 ximagesink. Goal: <= 1.3x. Not run
//             unless named: the clip takes minutes to encode
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/footprint_bench [--table] [scenario ...]
// with QTWEBENGINE_DISABLE_SANDBOX=1 QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu
// QT_MEDIA_BACKEND=gstreamer, as scripts/bench sets them.
#include "BenchTable.h"
#include "footprint/FootprintScenarios.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char **argv)
{
    const bool table = BenchTable::TakeFlag(argc, argv);
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "footprint_bench needs an X display: run it under xvfb-run\n");
        return 1;
    }
    QStringList wanted = QCoreApplication::arguments().mid(1);
    if (wanted.isEmpty())
        wanted = {QStringLiteral("startup"), QStringLiteral("pictures"), QStringLiteral("video")};

    QTemporaryDir work;
    const QString media = work.filePath(QStringLiteral("media"));
    QString error;
    if (!work.isValid() || !QDir().mkpath(media) || !FootprintMedia::Make(media, error)) {
        std::fprintf(stderr, "cannot make the media: %s\n", qPrintable(error));
        return 1;
    }
    TLoopbackContent content(media);
    FootprintScenarios scenarios(work.path(), media, content, QStringLiteral(ORV_PLAYER_BINARY),
                                 QStringLiteral(ORV_BARE_WEBVIEW_BINARY));
    try {
        for (const QString &name : wanted) {
            if (name == QLatin1String("startup"))
                scenarios.StartUp(table);
            else if (name == QLatin1String("pictures"))
                scenarios.Pictures(table);
            else if (name == QLatin1String("video"))
                scenarios.Video(table);
            else if (name == QLatin1String("video4k"))
                scenarios.Video4K(table);
            else
                throw std::runtime_error("unknown scenario " + name.toStdString());
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "footprint_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
