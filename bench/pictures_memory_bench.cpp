// The running client's memory while it plays 200 different 3840 x 2160 JPEGs against the same
// client playing 2 of them at the same time: the real program twice under the display it is given
// (xvfb-run), each fed by a loopback content server of its own in this process, its memory taken as the sum
// of PSS over its process tree (the program and the browser's helper processes) from
// /proc/<pid>/smaps_rollup.
//
//   build/bench/pictures_memory_bench [--table] [--seconds S]
//
// The pictures are frames of ffmpeg's test pattern, each one different, written as JPEG. Every
// item plays for 1 s. After every file is on disk the client plays for S seconds (default 60);
// the figure is the largest sum of PSS seen in the last two thirds of that time.
#include "BenchTable.h"
#include "footprint/ProcessTree.h"
#include "support/LoopbackHttpServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr double MiB = 1024.0 * 1024.0;

bool MakePictures(const QString &dir, int count)
{
    QProcess ffmpeg;
    ffmpeg.setWorkingDirectory(dir);
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                  QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("testsrc2=size=3840x2160:rate=1"), QStringLiteral("-frames:v"),
                  QString::number(count), QStringLiteral("-q:v"), QStringLiteral("3"),
                  QStringLiteral("p%03d.jpg")});
    return ffmpeg.waitForFinished(30 * 60000) && ffmpeg.exitCode() == 0;
}

QByteArray Playlist(const std::string &base, int count)
{
    QStringList media;
    for (int i = 1; i <= count; ++i)
        media << QStringLiteral(R"({"playlistid":"P1","playlistversion":"1","playlistdescription":"m",)"
                                R"("mediaid":"M%1","order":"%1","mediaversion":"1","url":"%2media/p%3.jpg",)"
                                R"("duration":1,"volume":0,"type":"image/jpeg","description":"",)"
                                R"("startdate":null,"starttime":null,"enddate":null,"endtime":null,)"
                                R"("days":"1111111","displaytags":"","mediatags":""})")
                     .arg(i)
                     .arg(QString::fromStdString(base))
                     .arg(i, 3, 10, QLatin1Char('0'));
    return (QStringLiteral(R"({"media":[)") + media.join(u',') + QStringLiteral("]}")).toUtf8();
}

// One client with a loopback content server of its own that lists `count` of the pictures.
class Client {
public:
    Client(const QString &pictures, int count) : FCount(count)
    {
        const std::string base = FHttp.Url("/");
        const QByteArray playlist = Playlist(base, count);
        FHttp.Server().Get("/displayInit.php", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("<html><body><script>moveVideo(0,0,1920,1080);</script></body></html>",
                            "text/html");
        });
        FHttp.Server().Get("/getPlaylistFlatJson.php",
                           [playlist](const httplib::Request &, httplib::Response &res) {
                               res.set_content(playlist.toStdString(), "application/json");
                           });
        FHttp.Server().set_mount_point("/media", pictures.toStdString());
        FHttp.Start();

        QDir(FRoot.path()).mkpath(QStringLiteral("player"));
        const QString program = FRoot.filePath(QStringLiteral("player/orvanta-player"));
        QFile::copy(QStringLiteral(ORV_PLAYER_BINARY), program);
        QFile ini(FRoot.filePath(QStringLiteral("player/playerconfig.ini")));
        if (!ini.open(QIODevice::WriteOnly))
            return;
        ini.write(QStringLiteral("[Server]\r\nAPIBaseUrl=%1\r\nSendEventFrequency=600000\r\n"
                                 "PlaylistPollFrequency=600000\r\n")
                      .arg(QString::fromStdString(base))
                      .toUtf8());
        ini.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORV_CONTENT_SERVER_URL"), QString::fromStdString(base));
        env.insert(QStringLiteral("XDG_DATA_HOME"), FRoot.filePath(QStringLiteral("xdg")));
        env.insert(QStringLiteral("XDG_STATE_HOME"), FRoot.filePath(QStringLiteral("state")));
        FPlayer.setProcessEnvironment(env);
        FPlayer.setWorkingDirectory(FRoot.filePath(QStringLiteral("player")));
        FPlayer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FPlayer.setStandardOutputFile(QProcess::nullDevice());
        FPlayer.start(program, {});
        FPlayer.waitForStarted();
    }
    ~Client()
    {
        FPlayer.terminate();
        if (!FPlayer.waitForFinished(20000))
            FPlayer.kill();
        FPlayer.waitForFinished(5000);
        FHttp.Stop();
    }
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;

    bool Running() const { return FPlayer.state() == QProcess::Running; }
    bool Downloaded() const
    {
        const QDir media(FRoot.filePath(QStringLiteral("xdg/Orvanta")));
        return media.entryList({QStringLiteral("p*.jpg")}, QDir::Files).size() == FCount;
    }
    qint64 Pid() const { return FPlayer.processId(); }

    double PeakMiB = 0;

private:
    int FCount;
    QTemporaryDir FRoot;
    LoopbackHttpServer FHttp;
    QProcess FPlayer;
};

} // namespace

int main(int argc, char **argv)
{
    const bool table = BenchTable::TakeFlag(argc, argv);
    QCoreApplication app(argc, argv);
    int seconds = 60;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::max(15, std::atoi(argv[++i]));
    }
    QTemporaryDir pictures;
    if (!MakePictures(pictures.path(), 200)) {
        std::fprintf(stderr, "ffmpeg could not make the pictures\n");
        return 1;
    }
    // Both clients at once on the same display, sampled at the same moments: the libraries they
    // share with each other and with whatever else runs on the machine are split alike in both.
    Client few(pictures.path(), 2);
    Client many(pictures.path(), 200);
    QElapsedTimer waited;
    waited.start();
    while (!(few.Downloaded() && many.Downloaded()) && waited.elapsed() < 10 * 60000 && few.Running() &&
           many.Running())
        QThread::msleep(500);
    QElapsedTimer playing;
    playing.start();
    while (playing.elapsed() < seconds * 1000 && few.Running() && many.Running()) {
        QThread::msleep(500);
        if (playing.elapsed() >= seconds * 1000 / 3) {
            few.PeakMiB = std::max(few.PeakMiB, ProcessTree::PssBytes(few.Pid()) / MiB);
            many.PeakMiB = std::max(many.PeakMiB, ProcessTree::PssBytes(many.Pid()) / MiB);
        }
    }
    if (!few.Running() || !many.Running() || !few.Downloaded() || !many.Downloaded()) {
        std::fprintf(stderr, "the clients did not play (run under xvfb-run with the build's player)\n");
        return 1;
    }
    const double ratio = many.PeakMiB / few.PeakMiB;
    const bool met = ratio <= 1.2;
    if (table) {
        BenchTable::Compared(
            "memory: PSS playing 200 different 4K pictures", BenchTable::Format("%.0f MiB", many.PeakMiB),
            BenchTable::Format("%.0f MiB playing 2 of them", few.PeakMiB), ratio, "<= 1.2x", met);
    } else {
        std::printf("sum of PSS over the client's processes, peak over the last %d s of %d s playing\n",
                    seconds * 2 / 3, seconds);
        std::printf("  2 pictures:   %7.1f MiB (%lld processes)\n", few.PeakMiB,
                    qlonglong(ProcessTree::Members(few.Pid()).size()));
        std::printf("  200 pictures: %7.1f MiB (%lld processes)\n", many.PeakMiB,
                    qlonglong(ProcessTree::Members(many.Pid()).size()));
        std::printf("  ratio %.2f (goal <= 1.2): %s\n", ratio, met ? "met" : "missed");
    }
    return met ? 0 : 2;
}
