// The running client's memory while it plays 200 different 3840 x 2160 JPEGs against the same
// client playing 2 of them: the real program under the display it is given (xvfb-run), fed by a
// loopback content server in this process, its memory taken as the sum of PSS over its process
// tree (the program and the browser's helper processes) from /proc/<pid>/smaps_rollup.
//
//   build/bench/pictures_memory_bench [--table] [--seconds S]
//
// The pictures are frames of ffmpeg's test pattern, each one different, written as JPEG. Every
// item plays for 1 s. After every file is on disk the client plays for S seconds (default 60);
// the figure is the largest sum of PSS seen in the last two thirds of that time.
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
#include <map>

namespace {

constexpr double MiB = 1024.0 * 1024.0;

bool MakePictures(const QString &dir, int count)
{
    QProcess ffmpeg;
    ffmpeg.setWorkingDirectory(dir);
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                  QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc2=size=3840x2160:rate=1"),
                  QStringLiteral("-frames:v"), QString::number(count), QStringLiteral("-q:v"),
                  QStringLiteral("3"), QStringLiteral("p%03d.jpg")});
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

// The process and every descendant, from the parent links in /proc.
QList<qint64> Tree(qint64 root)
{
    std::multimap<qint64, qint64> children;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!number || !stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold blanks, so read after its closing bracket.
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1)
            children.emplace(fields[1].toLongLong(), pid);
    }
    QList<qint64> tree{root};
    for (qsizetype i = 0; i < tree.size(); ++i) {
        const auto [from, to] = children.equal_range(tree[i]);
        for (auto it = from; it != to; ++it)
            tree.append(it->second);
    }
    return tree;
}

qint64 PssBytes(qint64 root)
{
    qint64 kb = 0;
    for (const qint64 pid : Tree(root)) {
        QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
        if (!rollup.open(QIODevice::ReadOnly))
            continue; // ended meanwhile
        for (const QByteArray &line : rollup.readAll().split('\n'))
            if (line.startsWith("Pss:"))
                kb += line.mid(4).trimmed().split(' ').first().toLongLong();
    }
    return kb * 1024;
}

struct Run {
    double PeakMiB = 0;
    int Processes = 0;
    bool Ok = false;
};

// Plays `count` pictures and returns the peak memory of the client's process tree.
Run Play(const QString &pictures, int count, int seconds)
{
    Run run;
    QTemporaryDir root;
    LoopbackHttpServer http;
    const std::string base = http.Url("/");
    const QByteArray playlist = Playlist(base, count);
    http.Server().Get("/displayInit.php", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("<html><body><script>moveVideo(0,0,1920,1080);</script></body></html>", "text/html");
    });
    http.Server().Get("/getPlaylistFlatJson.php", [playlist](const httplib::Request &, httplib::Response &res) {
        res.set_content(playlist.toStdString(), "application/json");
    });
    http.Server().set_mount_point("/media", pictures.toStdString());
    http.Start();

    const QDir folder(root.path());
    folder.mkpath(QStringLiteral("player"));
    const QString program = root.filePath(QStringLiteral("player/orvanta-player"));
    QFile::copy(QStringLiteral(ORV_PLAYER_BINARY), program);
    QFile ini(root.filePath(QStringLiteral("player/playerconfig.ini")));
    if (!ini.open(QIODevice::WriteOnly))
        return run;
    ini.write(QStringLiteral("[Server]\r\nAPIBaseUrl=%1\r\nSendEventFrequency=600000\r\n"
                             "PlaylistPollFrequency=600000\r\n")
                  .arg(QString::fromStdString(base))
                  .toUtf8());
    ini.close();
    QProcess player;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORV_CONTENT_SERVER_URL"), QString::fromStdString(base));
    env.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("xdg")));
    env.insert(QStringLiteral("XDG_STATE_HOME"), root.filePath(QStringLiteral("state")));
    player.setProcessEnvironment(env);
    player.setWorkingDirectory(root.filePath(QStringLiteral("player")));
    player.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    player.setStandardOutputFile(QProcess::nullDevice());
    player.start(program, {});
    if (!player.waitForStarted())
        return run;

    const QString media = root.filePath(QStringLiteral("xdg/Orvanta"));
    QElapsedTimer waited;
    waited.start();
    const auto downloaded = [&] {
        return QDir(media).entryList({QStringLiteral("p*.jpg")}, QDir::Files).size();
    };
    while (downloaded() < count && waited.elapsed() < 10 * 60000 && player.state() == QProcess::Running)
        QThread::msleep(500);
    if (downloaded() == count) {
        QElapsedTimer playing;
        playing.start();
        while (playing.elapsed() < seconds * 1000 && player.state() == QProcess::Running) {
            QThread::msleep(500);
            if (playing.elapsed() >= seconds * 1000 / 3) {
                run.PeakMiB = std::max(run.PeakMiB, PssBytes(player.processId()) / MiB);
                run.Processes = std::max(run.Processes, int(Tree(player.processId()).size()));
            }
        }
        run.Ok = player.state() == QProcess::Running;
    }
    player.terminate();
    if (!player.waitForFinished(20000))
        player.kill();
    player.waitForFinished(5000);
    http.Stop();
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    bool table = false;
    int seconds = 60;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--table") == 0)
            table = true;
        else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::max(15, std::atoi(argv[++i]));
    }
    QTemporaryDir pictures;
    if (!MakePictures(pictures.path(), 200)) {
        std::fprintf(stderr, "ffmpeg could not make the pictures\n");
        return 1;
    }
    const Run few = Play(pictures.path(), 2, seconds);
    const Run many = Play(pictures.path(), 200, seconds);
    if (!few.Ok || !many.Ok) {
        std::fprintf(stderr, "the client did not play (run under xvfb-run with the build's player)\n");
        return 1;
    }
    const double ratio = many.PeakMiB / few.PeakMiB;
    const bool met = ratio <= 1.2;
    if (table) {
        std::printf("pictures_memory\tPSS playing 200 different 4K pictures: %.0f MiB\t"
                    "2 of them: %.0f MiB\t%.2f\t<= 1.2x\t%s\n",
                    many.PeakMiB, few.PeakMiB, ratio, met ? "met" : "missed");
    } else {
        std::printf("sum of PSS over the client's processes, peak over the last %d s of %d s playing\n",
                    seconds * 2 / 3, seconds);
        std::printf("  2 pictures:   %7.1f MiB (%d processes)\n", few.PeakMiB, few.Processes);
        std::printf("  200 pictures: %7.1f MiB (%d processes)\n", many.PeakMiB, many.Processes);
        std::printf("  ratio %.2f (goal <= 1.2): %s\n", ratio, met ? "met" : "missed");
    }
    return met ? 0 : 2;
}
