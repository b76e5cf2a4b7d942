// The whole client when the server's media change under the same address: an operator replaces a
// picture and bumps its version, and the new picture comes on screen within a poll or two and
// survives a restart without being fetched again; a picture this machine cannot decode (an AVIF)
// is kept out of play and not fetched again poll after poll.
#include "support/LoopbackHttpServer.h"

#include "EndToEnd.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>

#include <atomic>

namespace {

using EndToEnd::Minute;
using EndToEnd::Near;
using EndToEnd::WaitUntil;

// The layout page puts the player here, clear of the controller window in the top left corner.
const QRect Place(960, 540, 640, 360);
const QColor Red(220, 30, 30);
const QColor Green(30, 200, 60);

// The player's whole rectangle in one colour: its centre and four points around it.
bool Solid(QColor colour)
{
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    for (const auto &[x, y] : {std::pair{0.5, 0.5}, {0.2, 0.5}, {0.8, 0.5}, {0.5, 0.2}, {0.5, 0.8}})
        if (!Near(screen.pixel(Place.left() + int(x * Place.width()), Place.top() + int(y * Place.height())),
                  colour, 40))
            return false;
    return true;
}

class MediaVersions : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Root.isValid());
        RedPng = Magick(Red, QStringLiteral("png"));
        GreenPng = Magick(Green, QStringLiteral("png"));
        Avif = Magick(Green, QStringLiteral("avif"));
        ASSERT_FALSE(RedPng.empty());
        ASSERT_FALSE(GreenPng.empty());
        ASSERT_FALSE(Avif.empty());
        const std::string base = Http.Url("/");
        auto &s = Http.Server();
        s.Get("/displayInit.php", [](const httplib::Request &, httplib::Response &res) {
            res.set_content(EndToEnd::LayoutPage(Place), "text/html");
        });
        s.Get("/getPlaylistFlatJson.php", [this, base](const httplib::Request &, httplib::Response &res) {
            ++Polls;
            const std::string version = std::to_string(PictureVersion.load());
            res.set_content(
                EndToEnd::Playlist(
                    {EndToEnd::Item({.MediaId = "pic", .Url = base + "media/pic.png", .Version = version}),
                     EndToEnd::Item({.MediaId = "avif",
                                     .Url = base + "media/photo.avif",
                                     .Order = 2,
                                     .Type = "image/avif"})}),
                "application/json");
        });
        s.Get("/media/pic.png", [this](const httplib::Request &, httplib::Response &res) {
            ++PictureRequests;
            res.set_content(PictureVersion == 1 ? RedPng : GreenPng, "image/png");
        });
        s.Get("/media/photo.avif", [this](const httplib::Request &, httplib::Response &res) {
            ++AvifRequests;
            res.set_content(Avif, "image/avif");
        });
        s.Post("/postevents.php",
               [](const httplib::Request &, httplib::Response &res) { res.set_content("ok", "text/plain"); });
        Http.Start();
    }

    void TearDown() override { EndToEnd::Stop(Player); }

    QString Settings() const
    {
        // The shortest poll period the settings panel accepts.
        return QStringLiteral("[Server]\r\nAPIBaseUrl=%1\r\nSendEventFrequency=600000\r\n"
                              "PlaylistPollFrequency=10000\r\n[Debug]\r\nDoFileLog=1\r\nLogFileName=%2\r\n")
            .arg(QString::fromStdString(Http.Url("/")), Root.filePath(QStringLiteral("debug.log")));
    }

    QString DebugText() const
    {
        QFile file(Root.filePath(QStringLiteral("debug.log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
    }

    // A picture of one colour the way a content tool writes one.
    std::string Magick(QColor colour, const QString &suffix) const
    {
        const QString path = Root.filePath(QStringLiteral("made.") + suffix);
        const int rc =
            QProcess::execute(QStringLiteral("convert"), {QStringLiteral("-size"), QStringLiteral("160x90"),
                                                          QStringLiteral("xc:") + colour.name(), path});
        QFile file(path);
        return rc == 0 && file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }

    // Lets `polls` more playlist polls happen.
    bool WaitForPolls(int polls) const
    {
        const int until = Polls + polls;
        return WaitUntil([&] { return Polls >= until; }, polls * 20000);
    }

    QTemporaryDir Root;
    LoopbackHttpServer Http;
    QProcess Player;
    std::string RedPng;
    std::string GreenPng;
    std::string Avif;
    std::atomic<int> PictureVersion{1};
    std::atomic<int> Polls{0};
    std::atomic<int> PictureRequests{0};
    std::atomic<int> AvifRequests{0};
};

TEST_F(MediaVersions, ANewVersionComesOnScreenAndAnUndecodablePictureIsFetchedOnce)
{
    const QString base = QString::fromStdString(Http.Url("/"));
    ASSERT_TRUE(EndToEnd::StartPlayer(Player, Root, Settings(), base));
    ASSERT_TRUE(WaitUntil([] { return Solid(Red); }, 2 * Minute));
    EXPECT_EQ(PictureRequests, 1);

    // The operator replaces the picture under the same address.
    PictureVersion = 2;
    QElapsedTimer changed;
    changed.start();
    // A poll (10 s), the transfer, and at most one turn of the playlist (two items of 2 s), with
    // room for a loaded machine.
    EXPECT_TRUE(WaitUntil([] { return Solid(Green); }, 45000)) << "green not seen";
    const qint64 seenAfterMs = changed.elapsed();
    EXPECT_EQ(PictureRequests, 2);

    // Several polls later the AVIF has still been fetched once, and was named once.
    ASSERT_TRUE(WaitForPolls(3));
    EXPECT_EQ(AvifRequests, 1);
    EXPECT_EQ(PictureRequests, 2);
    const QString log = DebugText();
    EXPECT_EQ(log.count(QStringLiteral("Error Cannot decode picture ")), 1) << qPrintable(log);
    EXPECT_TRUE(log.contains(QStringLiteral("Error Cannot decode picture ") +
                             Root.filePath(QStringLiteral("xdg/Orvanta/photo.avif"))));
    EXPECT_FALSE(log.contains(QStringLiteral("Error TP2"))) << "the AVIF failed a scheduling step";
    EXPECT_TRUE(log.contains(QStringLiteral(" again: version 2 is listed, the copy on disk is version 1")));

    // After a restart the green copy plays from disk: neither picture is fetched again.
    EndToEnd::Stop(Player);
    ASSERT_TRUE(EndToEnd::RunPlayer(Player, Root, base));
    EXPECT_TRUE(WaitUntil([] { return Solid(Green); }, Minute));
    ASSERT_TRUE(WaitForPolls(2));
    EXPECT_EQ(PictureRequests, 2);
    EXPECT_EQ(AvifRequests, 1);
    std::printf("green on screen %lld ms after the version changed\n", static_cast<long long>(seenAfterMs));
}

} // namespace
