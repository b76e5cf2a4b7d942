// The whole client against a content server whose media hurt: a picture that is an error page, and
// a download that trickles a byte a second. The display keeps playing, uploading and polling; the
// picture is kept out of play until a new version of it comes, and then it is on screen.
#include "support/LoopbackHttpServer.h"

#include "EndToEnd.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

using EndToEnd::Minute;
using EndToEnd::WaitUntil;

// The layout page puts the player here, clear of the controller window in the top left corner.
const QRect Place(1180, 560, 640, 480);
const QColor Orange(250, 120, 10);
const QColor Blue(20, 60, 230);

bool Near(QRgb pixel, QColor colour)
{
    return std::abs(qRed(pixel) - colour.red()) <= 40 && std::abs(qGreen(pixel) - colour.green()) <= 40 &&
           std::abs(qBlue(pixel) - colour.blue()) <= 40;
}

// The player's whole rectangle in one colour: its centre and four points around it.
bool Solid(const QImage &screen, QColor colour)
{
    for (const auto &[x, y] : {std::pair{0.5, 0.5}, {0.2, 0.5}, {0.8, 0.5}, {0.5, 0.2}, {0.5, 0.8}})
        if (!Near(screen.pixel(Place.left() + int(x * Place.width()), Place.top() + int(y * Place.height())),
                  colour))
            return false;
    return true;
}

std::string Item(const std::string &base, const std::string &id, const std::string &name,
                 const std::string &type, const std::string &version = "1")
{
    return R"({"playlistid":"P1","playlistversion":"1","playlistdescription":"harm","mediaid":")" + id +
           R"(","order":"1","mediaversion":")" + version + R"(","url":")" + base + "media/" + name +
           R"(","duration":2,"volume":0,"type":")" + type +
           R"(","description":"","startdate":null,"starttime":null,"enddate":null,"endtime":null,)"
           R"("days":"1111111","displaytags":"","mediatags":""})";
}

class BadMediaAndSlowDownloads : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Root.isValid());
        auto &s = Http.Server();
        s.Get("/displayInit.php", [](const httplib::Request &, httplib::Response &res) {
            res.set_content(EndToEnd::LayoutPage(Place), "text/html");
        });
        s.Get("/getPlaylistFlatJson.php", [this](const httplib::Request &, httplib::Response &res) {
            if (TricklesRunning > 0)
                ++PollsDuringTrickle;
            std::lock_guard lock(PlaylistMutex);
            res.set_content(Playlist, "application/json");
        });
        s.Post("/postevents.php", [this](const httplib::Request &req, httplib::Response &res) {
            std::lock_guard lock(UploadsMutex);
            Uploads.append(QString::fromStdString(req.get_file_value("log").content));
            res.set_content("ok", "text/plain");
        });
    }

    void StartPlayer()
    {
        Http.Start();
        ASSERT_TRUE(EndToEnd::StartPlayer(
            Player, Root,
            // The shortest periods the settings panel accepts.
            QStringLiteral(
                "[Server]\r\nAPIBaseUrl=%1\r\nSendEventFrequency=10000\r\nPlaylistPollFrequency=10000\r\n"
                "[Debug]\r\nDoFileLog=1\r\nLogFileName=%2\r\n")
                .arg(QString::fromStdString(Http.Url("/")), DebugLog()),
            QString::fromStdString(Http.Url("/"))));
    }

    void TearDown() override
    {
        EndToEnd::Stop(Player);
        StopTrickle = true;
        Http.Stop();
    }

    QString DebugLog() const { return Root.filePath(QStringLiteral("debug.log")); }
    QByteArray DebugText() const
    {
        QFile log(DebugLog());
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    }
    QString MediaFile(const QString &name) const
    {
        return Root.filePath(QStringLiteral("xdg/Orvanta/") + name);
    }

    // The uploads that arrived from `from` on.
    QStringList UploadsFrom(qsizetype from)
    {
        std::lock_guard lock(UploadsMutex);
        return Uploads.mid(from);
    }
    qsizetype UploadCount()
    {
        std::lock_guard lock(UploadsMutex);
        return Uploads.size();
    }
    // Whether an upload from `from` on holds a QUEUE record that contains `text`.
    bool QueueRecordFrom(qsizetype from, const QString &text)
    {
        for (const QString &upload : UploadsFrom(from))
            for (const QString &line : upload.split(QStringLiteral("\r\n")))
                if (line.startsWith(QStringLiteral("QUEUE,")) && line.contains(text))
                    return true;
        return false;
    }

    // A picture the way a content tool writes one.
    static QByteArray MagickPicture(const QTemporaryDir &dir, QColor colour)
    {
        const QString path = dir.filePath(QStringLiteral("made.png"));
        const int rc =
            QProcess::execute(QStringLiteral("convert"), {QStringLiteral("-size"), QStringLiteral("160x120"),
                                                          QStringLiteral("xc:") + colour.name(), path});
        QFile file(path);
        return rc == 0 && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir Root;
    LoopbackHttpServer Http;
    std::mutex PlaylistMutex;
    std::string Playlist; // under PlaylistMutex once the server runs
    std::atomic<int> TricklesRunning{0};
    std::atomic<int> PollsDuringTrickle{0};
    std::atomic<bool> StopTrickle{false};
    std::mutex UploadsMutex;
    QStringList Uploads;
    QProcess Player;
};

} // namespace

TEST_F(BadMediaAndSlowDownloads, UndecodablePictureIsFetchedAgainWithANewVersionAndUploadsGoOn)
{
    const std::string orange = MagickPicture(Root, Orange).toStdString();
    const std::string blue = MagickPicture(Root, Blue).toStdString();
    ASSERT_FALSE(orange.empty());
    ASSERT_FALSE(blue.empty());
    std::atomic<bool> goodCopy{false};
    std::atomic<int> pictureRequests{0};
    const std::string base = Http.Url("/");
    Playlist = R"({"media":[)" + Item(base, "M1", "x.png", "image/png") + "," +
               Item(base, "M2", "other.png", "image/png") + "]}";
    Http.Server().Get("/media/x.png", [&](const httplib::Request &, httplib::Response &res) {
        ++pictureRequests;
        if (goodCopy)
            res.set_content(orange, "image/png");
        else // a proxy's error page, answered with 200
            res.set_content("<html><body><h1>Service unavailable</h1></body></html>", "text/html");
    });
    Http.Server().Get("/media/other.png", [&](const httplib::Request &, httplib::Response &res) {
        res.set_content(blue, "image/png");
    });
    StartPlayer();

    // The error page arrives, is named in an "Error" line and is kept out of play.
    const QByteArray named =
        "Error Cannot decode picture " + MediaFile(QStringLiteral("x.png")).toUtf8() + ": ";
    ASSERT_TRUE(WaitUntil([&] { return DebugText().contains(named); }, Minute));
    // Uploads go on, their QUEUE record marking the picture as still to come, and the other
    // picture plays meanwhile.
    const qsizetype before = UploadCount();
    QScreen *screen = QGuiApplication::primaryScreen();
    bool blueSeen = false;
    ASSERT_TRUE(WaitUntil(
        [&] {
            blueSeen = blueSeen || Solid(screen->grabWindow(0).toImage(), Blue);
            return blueSeen && QueueRecordFrom(before, QStringLiteral("/media/x.png[P]"));
        },
        Minute))
        << "blue seen: " << blueSeen;
    // Fetching it again at every poll would only bring the same page: it is not asked for again
    // until its version changes (or an hour has passed).
    EXPECT_EQ(pictureRequests.load(), 1);

    // Now a good copy is served under a new version: it is fetched at a later poll and shown.
    goodCopy = true;
    {
        std::lock_guard lock(PlaylistMutex);
        Playlist = R"({"media":[)" + Item(base, "M1", "x.png", "image/png", "2") + "," +
                   Item(base, "M2", "other.png", "image/png") + "]}";
    }
    const qsizetype fixed = UploadCount();
    ASSERT_TRUE(WaitUntil([&] { return Solid(screen->grabWindow(0).toImage(), Orange); }, Minute));
    ASSERT_TRUE(WaitUntil([&] { return QueueRecordFrom(fixed, QStringLiteral("/media/x.png[D]")); }, Minute));
    EXPECT_EQ(Player.state(), QProcess::Running);

    const QByteArray text = DebugText();
    EXPECT_FALSE(text.contains("Error in SendEventLog")) << "one bad picture stopped an upload";
    EXPECT_FALSE(text.contains("Error in Timer1Timer")) << "one bad picture stopped the watchdog";
}

TEST_F(BadMediaAndSlowDownloads, ATrickleDoesNotStopThePlaylistPolls)
{
    std::atomic<int> clipRequests{0};
    Playlist = R"({"media":[)" + Item(Http.Url("/"), "M1", "slow.mp4", "video/mp4") + "]}";
    Http.Server().Get("/media/slow.mp4", [&](const httplib::Request &, httplib::Response &res) {
        ++clipRequests;
        ++TricklesRunning;
        res.set_content_provider(
            100000, "video/mp4",
            [this](size_t, size_t, httplib::DataSink &sink) {
                std::this_thread::sleep_for(std::chrono::seconds(1));
                return !StopTrickle && sink.write("v", 1);
            },
            [this](bool) { --TricklesRunning; });
    });
    StartPlayer();

    // Polls go on while the first transfer crawls ...
    ASSERT_TRUE(WaitUntil([&] { return clipRequests.load() >= 1; }, Minute));
    EXPECT_TRUE(WaitUntil([&] { return PollsDuringTrickle.load() >= 2; }, Minute))
        << PollsDuringTrickle.load() << " polls while the trickle ran";
    // ... which is given up after half a minute below a kibibyte a second and tried again at a
    // later poll.
    EXPECT_TRUE(WaitUntil([&] { return clipRequests.load() >= 2; }, 75000));
    EXPECT_TRUE(DebugText().contains("FileManagementForm Error Operation too slow"));
    EXPECT_FALSE(QFile::exists(MediaFile(QStringLiteral("slow.mp4"))));
    EXPECT_EQ(Player.state(), QProcess::Running);
}
