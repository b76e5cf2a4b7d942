// The whole client against a content server that fails it. Two displays run side by side, since a
// playlist request that fails holds the next one back for two minutes (the busy mark) and each
// display waits that out once:
// - one meets a bad playlist answer at each start (500, a cut JSON text, an HTML page, an empty
//   body, 100 MB), then one that trickles a byte a second, and takes the next good answer while
//   that one still trickles;
// - the other starts while its server is down, which comes back at the same port, and then meets
//   media downloads that fail (a redirect loop, a self-signed TLS server, a 404) until they are
//   mended.
// Each keeps showing the media it has, loses no event record, writes nothing outside its folders
// and ends normally on SIGTERM in the middle of a fault.
//
// Covered elsewhere: a restart with the server gone for good plays the cached media, and uploads
// made while the server was away arrive once it is back (KeepPlaying_test); a download cut
// half-way and uploads answered 500 (FaultRecovery_test); a picture that is an error page and a
// download that trickles (BadMediaAndSlowDownloads_test).
#include "FaultDisplay.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using EndToEnd::Amber;
using EndToEnd::Minute;
using EndToEnd::PictureItem;
using EndToEnd::Playlist;
using EndToEnd::Png;
using EndToEnd::Teal;
using EndToEnd::TFaultDisplay;
using EndToEnd::Violet;
using EndToEnd::WaitUntil;

const QColor Green(40, 200, 60);
const QColor Blue(20, 60, 230);

// Clear of the controllers of both displays, which open in the top left corner.
const QRect AnswersPlace(1240, 40, 640, 360);
const QRect OutagePlace(1240, 660, 640, 360);

// Whether `display` shows `colour` now and keeps showing it over the next few seconds.
bool KeepsShowing(const TFaultDisplay &display, QColor colour)
{
    if (!WaitUntil([&] { return display.Shows(colour); }, Minute))
        return false;
    for (int i = 0; i < 6; ++i) {
        QTest::qWait(500);
        if (!display.Shows(colour))
            return false;
    }
    return true;
}

// Ends the program as a service manager does; true when it ends normally and in time.
bool EndsNormally(TFaultDisplay &display)
{
    EndToEnd::Stop(display.Player);
    return display.Player.exitStatus() == QProcess::NormalExit && display.Player.exitCode() == 0;
}

// A certificate nobody vouches for, in a folder of its own.
bool MakeSelfSignedCertificate(const QTemporaryDir &dir)
{
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                   QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                   QStringLiteral("-keyout"), dir.filePath(QStringLiteral("key.pem")), QStringLiteral("-out"),
                   dir.filePath(QStringLiteral("cert.pem"))});
    return openssl.waitForFinished(60000) && openssl.exitCode() == 0;
}

struct TPlaylistFault {
    const char *Name;
    TFaultDisplay::THandler Answer;
    const char *Logged; // what the diagnostic log says about it
};

std::vector<TPlaylistFault> PlaylistFaults()
{
    const auto text = [](std::string body, const char *type) {
        return
            [body, type](const httplib::Request &, httplib::Response &res) { res.set_content(body, type); };
    };
    return {
        {"500",
         [](const httplib::Request &, httplib::Response &res) {
             res.status = 500;
             res.set_content("database away", "text/plain");
         },
         "Error getPlaylistFlatJson.php failed: status 500 Internal Server Error"},
        {"cut JSON", text(R"({"media":[{"playlistid":"P1","mediaid")", "application/json"),
         "Error getPlaylistFlatJson.php answer is not JSON: "},
        {"HTML page", text("<html><body><h1>Service unavailable</h1></body></html>", "text/html"),
         "Error getPlaylistFlatJson.php answer is not JSON: "},
        {"empty body", text("", "application/json"), "Error getPlaylistFlatJson.php answer is not JSON: "},
        {"100 MB",
         [](const httplib::Request &, httplib::Response &res) {
             res.set_content_provider(100 * 1024 * 1024, "application/json",
                                      [](size_t offset, size_t length, httplib::DataSink &sink) {
                                          static const std::string block(1024 * 1024, ' ');
                                          const size_t n = std::min(length, block.size());
                                          return sink.write(offset == 0 ? "{" : block.data(),
                                                            offset == 0 ? 1 : n);
                                      });
         },
         "Error getPlaylistFlatJson.php failed: answer larger than 67108864 bytes"},
    };
}

TEST(ServerFaults, BadAnswersAnOutageAndFailedDownloadsThenRecovery)
{
    // Read by the servers' handlers, so made before the displays and gone after them.
    std::atomic<bool> looping{true};
    std::atomic<int> trickling{0};
    std::atomic<int> tlsRequests{0};
    TFaultDisplay answers(AnswersPlace);
    TFaultDisplay outage(OutagePlace);
    // For the outage display's downloads: a redirect loop until it is mended, and a server whose
    // certificate nobody vouches for.
    outage.Route("/media/loop.png", [&](const httplib::Request &, httplib::Response &res) {
        if (looping)
            res.set_redirect("/media/loop.png");
        else
            res.set_content(Png(Violet).toStdString(), "image/png");
    });
    QTemporaryDir certificate;
    ASSERT_TRUE(MakeSelfSignedCertificate(certificate));
    LoopbackHttpServer tls(certificate.filePath(QStringLiteral("cert.pem")).toStdString(),
                           certificate.filePath(QStringLiteral("key.pem")).toStdString());
    tls.Server().Get("/media/tls.png", [&](const httplib::Request &, httplib::Response &res) {
        ++tlsRequests;
        res.set_content(Png(Green).toStdString(), "image/png");
    });
    tls.Start();
    for (TFaultDisplay *display : {&answers, &outage}) {
        display->Serve();
        display->SetMedia("teal.png", Png(Teal));
        display->SetMedia("amber.png", Png(Amber));
        display->Seed(Playlist({PictureItem("teal", 1, display->Url("/media/teal.png"))}),
                      {{"teal.png", Png(Teal)}});
    }
    const auto good = [](TFaultDisplay &display, std::vector<std::string> more = {}) {
        std::vector<std::string> items = {PictureItem("teal", 1, display.Url("/media/teal.png")),
                                          PictureItem("amber", 2, display.Url("/media/amber.png"))};
        items.insert(items.end(), more.begin(), more.end());
        return Playlist(items);
    };

    // The outage display starts with nobody at its server's port, and keeps its cached picture.
    outage.Down();
    ASSERT_TRUE(outage.Start());
    ASSERT_TRUE(WaitUntil(
        [&] { return outage.LogOfThisRun().contains("Error getPlaylistFlatJson.php failed: "); }, Minute));
    EXPECT_TRUE(KeepsShowing(outage, Teal));
    // Back at the same port; the failed request holds the next one back for two minutes.
    outage.SetPlaylist(good(outage));
    outage.Serve();

    // Meanwhile the other display meets one bad answer at each start.
    for (const TPlaylistFault &fault : PlaylistFaults()) {
        SCOPED_TRACE(fault.Name);
        answers.SetPlaylist(fault.Answer);
        const int before = answers.PlaylistRequests;
        ASSERT_TRUE(answers.Start());
        EXPECT_TRUE(WaitUntil([&] { return answers.PlaylistRequests > before; }, Minute));
        EXPECT_TRUE(KeepsShowing(answers, Teal));
        EXPECT_TRUE(WaitUntil([&] { return answers.LogOfThisRun().contains(fault.Logged); }, Minute))
            << answers.LogOfThisRun().toStdString();
        EXPECT_TRUE(EndsNormally(answers));
    }

    // Then one that trickles a byte a second. The next poll after the busy mark's two minutes takes
    // the good answer while the trickle still runs.
    answers.SetPlaylist([&, body = good(answers)](const httplib::Request &, httplib::Response &res) {
        answers.SetPlaylist(body);
        ++trickling;
        res.set_content_provider(
            body.size(), "application/json",
            [&, body](size_t offset, size_t, httplib::DataSink &sink) {
                std::this_thread::sleep_for(std::chrono::seconds(1));
                return !answers.Closing() && sink.write(body.data() + offset, 1);
            },
            [&](bool) { --trickling; });
    });
    ASSERT_TRUE(answers.Start());
    ASSERT_TRUE(WaitUntil([&] { return trickling > 0; }, Minute));
    EXPECT_TRUE(KeepsShowing(answers, Teal));

    // The outage display has recovered by now, or does within the busy mark's two minutes.
    ASSERT_TRUE(WaitUntil([&] { return outage.Shows(Amber); }, 3 * Minute)) << "no recovery after the outage";
    EXPECT_TRUE(outage.LogOfThisRun().contains("getPlaylistFlatJson.php answered again after "));

    // Downloads that fail: a redirect loop, the untrusted server, a 404.
    outage.SetPlaylist(good(outage, {PictureItem("loop", 3, outage.Url("/media/loop.png")),
                                     PictureItem("tls", 4, tls.Url("/media/tls.png")),
                                     PictureItem("gone", 5, outage.Url("/media/gone.png"))}));
    for (const char *error : {"FileManagementForm Error Maximum number of redirects (15) exceeded",
                              "FileManagementForm Error SSL certificate problem: ",
                              "FileManagementForm Error HTTP/1.1 404 Not Found"})
        EXPECT_TRUE(WaitUntil([&] { return outage.LogOfThisRun().contains(error); }, Minute)) << error;
    EXPECT_EQ(tlsRequests.load(), 0) << "a request went over an untrusted connection";
    for (const char *name : {"loop.png", "tls.png", "gone.png"})
        EXPECT_FALSE(QFile::exists(outage.MediaFile(QString::fromLatin1(name)))) << name;
    EXPECT_TRUE(WaitUntil([&] { return outage.Shows(Teal); }, Minute) &&
                WaitUntil([&] { return outage.Shows(Amber); }, Minute))
        << "the pictures it has stopped playing";

    // Mended: the loop ends in the picture, the 404 is there, the TLS item moves to plain HTTP.
    looping = false;
    outage.SetMedia("gone.png", Png(Blue));
    outage.SetMedia("tls.png", Png(Green));
    outage.SetPlaylist(good(outage, {PictureItem("loop", 3, outage.Url("/media/loop.png")),
                                     PictureItem("tls", 4, outage.Url("/media/tls.png")),
                                     PictureItem("gone", 5, outage.Url("/media/gone.png"))}));
    for (const QColor &colour : {Violet, Green, Blue})
        EXPECT_TRUE(WaitUntil([&] { return outage.Shows(colour); }, Minute)) << colour.name().toStdString();

    // The trickling display takes the good answer beside the trickle.
    ASSERT_TRUE(WaitUntil([&] { return answers.Shows(Amber); }, 3 * Minute))
        << "no recovery after the trickle";
    EXPECT_GT(trickling.load(), 0) << "the trickle ended before the next answer was taken";

    // Nothing lost: every record set aside for the server reached it or waits to be sent. Checked
    // after an orderly end in the middle of the trickle, with nothing left outside the folders.
    EXPECT_TRUE(EndsNormally(answers));
    EXPECT_TRUE(EndsNormally(outage));
    for (TFaultDisplay *display : {&answers, &outage}) {
        EXPECT_GT(display->Received().filter(QStringLiteral("PLAYING,")).size(), 4);
        EXPECT_EQ(display->Lost(), QStringList());
        EXPECT_EQ(display->Stray(), QStringList());
    }
}

} // namespace
