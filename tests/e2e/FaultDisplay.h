#pragma once

#include "support/LoopbackHttpServer.h"

#include "EndToEnd.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QScreen>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// One display of the fault tests: a copy of the program in a scratch root of its own, the loopback
// content server it talks to, and what a test needs to judge it from outside: the screen in its
// rectangle, the diagnostic log, the event records that reached the server and those it kept in
// its files, and the files it left anywhere else.
//
// The root holds player/ (the program, its settings and its diagnostic log), xdg/ and state/ (its
// data and state homes), home/ (HOME), and cache/, config/ and runtime/ for the desktop libraries
// it links (GStreamer's registry, Qt's shader cache, the sound client's cookie).
#include <linux/capability.h>
#include <sys/prctl.h>

namespace EndToEnd {

// A playlist item of a picture of two seconds.
inline std::string PictureItem(const std::string &mediaId, int order, const std::string &url)
{
    return Item({.MediaId = mediaId, .Url = url, .Order = order});
}

class TFaultDisplay {
public:
    using THandler = httplib::Server::Handler;
    // Decides how the `index`-th upload (from 0) is answered: its status and headers over the
    // answer "ok". Only an upload answered 2xx counts as received.
    using TUploadAnswer = std::function<void(std::size_t index, httplib::Response &res)>;
    // The same, from the upload's "log" text as well.
    using TUploadJudge = std::function<void(std::size_t index, const QString &log, httplib::Response &res)>;

    // Polls and uploads every 5 s (the settings file is not held to the panel's minimum), every
    // rotated event log copy kept.
    explicit TFaultDisplay(QRect place) : Place(place)
    {
        for (const char *folder : {"player", "xdg", "state", "home", "cache", "config", "runtime"})
            QDir(Root.path()).mkpath(QString::fromLatin1(folder));
        QFile::setPermissions(Root.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    TFaultDisplay(const TFaultDisplay &) = delete;
    TFaultDisplay &operator=(const TFaultDisplay &) = delete;
    ~TFaultDisplay()
    {
        Stop(Player);
        Down();
    }

    // --- the content server -------------------------------------------------------------------

    // Routes the test adds, tried before the standard ones; kept across Down() and Serve().
    void Route(const std::string &pattern, THandler handler)
    {
        FRoutes.emplace_back(pattern, std::move(handler));
    }
    void SetPlaylist(THandler answer)
    {
        std::lock_guard lock(FMutex);
        FPlaylist = std::move(answer);
    }
    void SetPlaylist(const std::string &body)
    {
        SetPlaylist([body](const httplib::Request &, httplib::Response &res) {
            res.set_content(body, "application/json");
        });
    }
    void SetUploadAnswer(TUploadAnswer answer)
    {
        std::lock_guard lock(FMutex);
        FUploadAnswer = std::move(answer);
    }
    void SetUploadAnswer(TUploadJudge answer)
    {
        std::lock_guard lock(FMutex);
        FUploadJudge = std::move(answer);
    }
    void SetMedia(const std::string &name, const QByteArray &bytes)
    {
        std::lock_guard lock(FMutex);
        FMedia[name] = bytes.toStdString();
    }

    // Listens (again, at the same port after Down()).
    void Serve()
    {
        FClosing = false;
        FHttp = std::make_unique<LoopbackHttpServer>(FPort);
        FPort = FHttp->Port();
        auto &s = FHttp->Server();
        for (const auto &[pattern, handler] : FRoutes)
            s.Get(pattern, handler);
        s.Get("/displayInit.php", [place = Place](const httplib::Request &, httplib::Response &res) {
            res.set_content(LayoutPage(place), "text/html");
        });
        s.Get("/getPlaylistFlatJson.php", [this](const httplib::Request &req, httplib::Response &res) {
            THandler answer;
            {
                std::lock_guard lock(FMutex);
                answer = FPlaylist;
                ++PlaylistRequests;
            }
            answer(req, res);
        });
        s.Get("/media/(.+)", [this](const httplib::Request &req, httplib::Response &res) {
            std::lock_guard lock(FMutex);
            const auto media = FMedia.find(req.matches[1]);
            if (media == FMedia.end())
                res.status = 404;
            else
                res.set_content(media->second, "image/png");
        });
        s.Post("/postevents.php", [this](const httplib::Request &req, httplib::Response &res) {
            const QString log = QString::fromStdString(req.get_file_value("log").content);
            std::unique_lock lock(FMutex);
            if (FHoldUploads) {
                // Arrived whole, and held without an answer until the test lets go.
                FHeld.append(log);
                FGate.wait(lock, [this] { return !FHoldUploads; });
                return;
            }
            res.set_content("ok", "text/plain");
            if (FUploadAnswer)
                FUploadAnswer(FUploadsSeen, res);
            if (FUploadJudge)
                FUploadJudge(FUploadsSeen, log, res);
            ++FUploadsSeen;
            // Not set by the answer: httplib sends 200.
            if (res.status == -1 || (res.status >= 200 && res.status < 300))
                FUploads.append(log);
        });
        FHttp->Start();
    }
    // Nobody listens at the port any more.
    void Down()
    {
        FClosing = true;
        Release();
        FHttp.reset();
    }
    std::string Url(const std::string &path = "/") const
    {
        return "http://127.0.0.1:" + std::to_string(FPort) + path;
    }
    // True from Down() on: handlers that send slowly stop.
    bool Closing() const { return FClosing; }

    // From now on uploads that arrive are held unanswered.
    void HoldUploads()
    {
        std::lock_guard lock(FMutex);
        FHoldUploads = true;
    }
    void Release()
    {
        {
            std::lock_guard lock(FMutex);
            FHoldUploads = false;
        }
        FGate.notify_all();
    }
    // Uploads that arrived whole and were answered, accepted or not.
    std::size_t UploadsSeen()
    {
        std::lock_guard lock(FMutex);
        return FUploadsSeen;
    }
    QStringList Held()
    {
        std::lock_guard lock(FMutex);
        return FHeld;
    }

    // Record lines of the uploads the server answered.
    QStringList Received()
    {
        std::lock_guard lock(FMutex);
        return Lines(FUploads);
    }

    // --- the program --------------------------------------------------------------------------

    // The state a former run leaves: its last good playlist answer and its media files.
    void Seed(const std::string &playlist, const std::map<std::string, QByteArray> &media)
    {
        QDir(Root.path()).mkpath(QStringLiteral("state/Orvanta"));
        QDir(Root.path()).mkpath(QStringLiteral("xdg/Orvanta"));
        Write(Root.filePath(QStringLiteral("state/Orvanta/playlist.json")),
              QByteArray::fromStdString(playlist));
        for (const auto &[name, bytes] : media)
            Write(MediaFile(QString::fromStdString(name)), bytes);
    }

    // Starts the program: the first time as a copy with its settings file, later as a restart.
    // Its diagnostic log from here on is what LogOfThisRun() reads.
    bool Start()
    {
        FRunStart = QFileInfo(DebugLog()).size();
        QProcessEnvironment env;
        for (const auto &[name, folder] : {std::pair{"HOME", "home"},
                                           {"XDG_CACHE_HOME", "cache"},
                                           {"XDG_CONFIG_HOME", "config"},
                                           {"XDG_RUNTIME_DIR", "runtime"}})
            env.insert(QString::fromLatin1(name), Root.filePath(QString::fromLatin1(folder)));
        env.insert(Extra);
        const QString url = QString::fromStdString(Url());
        if (QFile::exists(Root.filePath(QStringLiteral("player/orvanta-player"))))
            return RunPlayer(Player, Root, url, env);
        return StartPlayer(
            Player, Root,
            QStringLiteral(
                "[Server]\r\nAPIBaseUrl=%1\r\nSendEventFrequency=5000\r\nPlaylistPollFrequency=5000\r\n"
                "[Player]\r\n%7Left=%2\r\nTop=%3\r\nWidth=%4\r\nHeight=%5\r\n[EventLog]\r\nMaxLogFiles="
                "1000\r\n"
                "[Debug]\r\nDoFileLog=1\r\nLogFileName=%6\r\n")
                .arg(url)
                .arg(Place.left())
                .arg(Place.top())
                .arg(Place.width())
                .arg(Place.height())
                .arg(DebugLog())
                .arg(PlayerSettings),
            url, env);
    }
    void Kill()
    {
        Player.kill();
        Player.waitForFinished(10000);
    }
    bool Running() const { return Player.state() == QProcess::Running; }

    QString DebugLog() const { return Root.filePath(QStringLiteral("player/debug.log")); }
    QByteArray LogOfThisRun() const
    {
        QFile file(DebugLog());
        if (!file.open(QIODevice::ReadOnly) || !file.seek(FRunStart))
            return QByteArray();
        return file.readAll();
    }
    QString MediaFolder() const { return Root.filePath(QStringLiteral("xdg/Orvanta")); }
    QString MediaFile(const QString &name) const { return MediaFolder() + u'/' + name; }

    // The player's whole rectangle in one colour: its centre and four points around it.
    // The colours of the five points that Shows looks at, as "#rrggbb", for a failure's message.
    QStringList PointColours() const
    {
        QStringList names;
        for (const QRgb pixel : Points())
            names << QColor(pixel).name();
        return names;
    }

    // Whether each of the five points shows one of `colours`: a switch between two of them, caught
    // half drawn, still counts.
    bool ShowsOnly(const QList<QColor> &colours) const
    {
        const QList<QRgb> points = Points();
        return std::all_of(points.begin(), points.end(), [&](QRgb pixel) {
            return std::any_of(colours.begin(), colours.end(), [&](QColor c) { return Near(pixel, c); });
        });
    }

    bool Shows(QColor colour) const
    {
        const QList<QRgb> points = Points();
        return std::all_of(points.begin(), points.end(), [&](QRgb pixel) { return Near(pixel, colour); });
    }

    // Record lines the program wrote and set aside for the server (the rotated event log copies
    // in the media folder) that neither reached it in an answered upload nor wait among the unsent
    // copies (in its state folder, or beside the event log when that folder took none), waiting
    // or set aside after refusals, counted line by line.
    QStringList Lost()
    {
        QHash<QString, int> delivered;
        const QStringList received = Received();
        for (const QString &line : received)
            ++delivered[line];
        for (const QString &copy : UnsentCopies(true))
            for (const QString &line : Lines({Read(copy)}))
                ++delivered[line];
        QStringList lost;
        for (const QString &copy : RotatedCopies())
            for (const QString &line : Lines({Read(copy)}))
                if (delivered[line]-- <= 0)
                    lost << line;
        return lost;
    }
    // The event log's numbered copies (paths).
    QStringList RotatedCopies() const
    {
        const QDir media(MediaFolder());
        QStringList copies;
        for (const QString &name : media.entryList({QStringLiteral("playerevent.log.*")}, QDir::Files))
            if (!name.startsWith(QLatin1String("playerevent.log.unsent.")))
                copies << media.filePath(name);
        return copies;
    }
    // The copies that wait for the server (paths), and with `refused` those set aside after
    // refusals too.
    QStringList UnsentCopies(bool refused) const
    {
        QStringList copies;
        const QDir store(Root.filePath(QStringLiteral("state/Orvanta/unsent")));
        const QDir media(MediaFolder());
        for (const auto &[folder, prefix] :
             {std::pair{&store, QString()}, std::pair{&media, QStringLiteral("playerevent.log.unsent.")}}) {
            QStringList patterns = {prefix + QStringLiteral("*.log")};
            if (refused)
                patterns << prefix + QStringLiteral("*.log.refused-*");
            for (const QString &name : folder->entryList(patterns, QDir::Files))
                copies << folder->filePath(name);
        }
        return copies;
    }

    // Whatever lies outside the program's own places (its copy, settings and diagnostic logs in
    // player/, Orvanta in the data and state homes) and the libraries' caches and runtime folder.
    QStringList Stray() const
    {
        static const QStringList allowed = {QStringLiteral("player/orvanta-player"),
                                            QStringLiteral("player/playerconfig.ini"),
                                            QStringLiteral("player/debug.log"),
                                            QStringLiteral("xdg/Orvanta"),
                                            QStringLiteral("state/Orvanta"),
                                            QStringLiteral("cache/gstreamer-1.0"),
                                            QStringLiteral("cache/fontconfig"),
                                            QStringLiteral("cache/mesa_shader_cache"),
                                            QStringLiteral("cache/qtshadercache-"),
                                            QStringLiteral("config/pulse"),
                                            QStringLiteral("runtime"),
                                            QStringLiteral("home")};
        QStringList stray;
        QDirIterator it(Root.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = QDir(Root.path()).relativeFilePath(it.next());
            // An allowed name, a file beside it with a longer name (debug.log.1, qtshadercache-x86_64...)
            // or anything below it, or a folder on the way to one; HOME itself stays empty.
            const bool fine = std::any_of(allowed.begin(), allowed.end(), [&](const QString &own) {
                return (path.startsWith(own) && own != QLatin1String("home")) ||
                       own.startsWith(path + u'/') || path == own;
            });
            if (!fine)
                stray << path;
        }
        return stray;
    }

    // Root passes over file permissions; without these two capabilities the program is held to
    // them like any other account, so a read-only folder is read-only to it.
    void HoldToFilePermissions()
    {
        Player.setChildProcessModifier([] {
            ::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
            ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
        });
    }

    const QRect Place;
    QTemporaryDir Root;
    // Added to the program's environment at each start.
    QProcessEnvironment Extra;
    // More "key=value\r\n" lines for the settings file's [Player] section at the first start.
    QString PlayerSettings;
    QProcess Player;
    std::atomic<int> PlaylistRequests{0};

private:
    // The player's place on the screen now: its centre and four points around it.
    QList<QRgb> Points() const
    {
        const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        QList<QRgb> points;
        for (const auto &[x, y] : {std::pair{0.5, 0.5}, {0.2, 0.5}, {0.8, 0.5}, {0.5, 0.2}, {0.5, 0.8}})
            points << screen.pixel(Place.left() + int(x * Place.width()),
                                   Place.top() + int(y * Place.height()));
        return points;
    }

    static QStringList Lines(const QStringList &uploads)
    {
        QStringList lines;
        for (const QString &upload : uploads)
            lines << upload.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        return lines;
    }
    static QString Read(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        QByteArray bytes = file.readAll();
        if (bytes.startsWith("\xEF\xBB\xBF"))
            bytes.remove(0, 3);
        return QString::fromUtf8(bytes);
    }
    static void Write(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }

    std::vector<std::pair<std::string, THandler>> FRoutes;
    std::unique_ptr<LoopbackHttpServer> FHttp;
    int FPort = 0;
    std::atomic<bool> FClosing{false};
    qint64 FRunStart = 0;

    std::mutex FMutex; // guards what follows
    std::condition_variable FGate;
    THandler FPlaylist = [](const httplib::Request &, httplib::Response &res) { res.status = 404; };
    std::map<std::string, std::string> FMedia;
    TUploadAnswer FUploadAnswer;
    TUploadJudge FUploadJudge;
    std::size_t FUploadsSeen = 0;
    QStringList FUploads;
    QStringList FHeld;
    bool FHoldUploads = false;
};

} // namespace EndToEnd
