// The whole client watching its own screen: a clip whose picture never moves (colour bars), a
// clip that moves, and a white web page, each shown for longer than the threshold. The diagnostic
// log must name the standing clip and the white page and never the moving clip, and the metrics
// file must count their seconds by type; the records go on as usual.
#include "support/LoopbackHttpServer.h"
#include "support/PromParser.h"

#include "EndToEnd.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

using EndToEnd::Minute;
using EndToEnd::WaitUntil;

// Encodes a generated lavfi source to H.264 as `name` inside `dir`. False when ffmpeg cannot
// start, takes over two minutes or exits with an error, so a missing tool fails the test before
// the player is started.
bool Ffmpeg(const QString &dir, const QString &source, const QString &name)
{
    QProcess ffmpeg;
    ffmpeg.setWorkingDirectory(dir);
    // ffmpeg's own error messages go to the test's output, as nothing here reads them.
    ffmpeg.setProcessChannelMode(QProcess::ForwardedChannels);
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                  QStringLiteral("lavfi"), QStringLiteral("-i"), source, QStringLiteral("-c:v"),
                  QStringLiteral("libx264"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), name});
    return ffmpeg.waitForFinished(2 * Minute) && ffmpeg.exitCode() == 0;
}

TEST(ScreenWatch, BlankAndFrozenScreensAreLoggedAndCountedByType)
{
    QTemporaryDir media;
    QTemporaryDir root;
    ASSERT_TRUE(media.isValid() && root.isValid());
    // 16 s at 25 frames a second gives 400 equal frames: the video keeps playing while the picture
    // stands still.
    ASSERT_TRUE(
        Ffmpeg(media.path(), QStringLiteral("smptebars=s=640x360:r=25:d=16"), QStringLiteral("bars.mp4")));
    // The counterpart: same size, rate and length, but with a moving picture, so only the motion
    // sets the two clips apart.
    ASSERT_TRUE(
        Ffmpeg(media.path(), QStringLiteral("testsrc2=s=640x360:r=25:d=16"), QStringLiteral("moving.mp4")));

    LoopbackHttpServer http;
    const std::string base = http.Url("/");
    auto &s = http.Server();
    s.Get("/displayInit.php", [](const httplib::Request &, httplib::Response &res) {
        res.set_content(EndToEnd::LayoutPage(QRect(960, 540, 640, 360)), "text/html");
    });
    // Each item lasts 16 s, past the 10 s threshold with room for a late sample. A full turn takes
    // about 48 s, so the four minutes allowed below cover several turns. The text is built once,
    // so every poll gets the same playlist.
    const std::string playlist = EndToEnd::Playlist({
        EndToEnd::Item({.MediaId = "bars",
                        .Url = base + "media/bars.mp4",
                        .Order = 1,
                        .Type = "video/mp4",
                        .Duration = 16}),
        EndToEnd::Item({.MediaId = "moving",
                        .Url = base + "media/moving.mp4",
                        .Order = 2,
                        .Type = "video/mp4",
                        .Duration = 16}),
        EndToEnd::Item({.MediaId = "white",
                        .Url = base + "pages/white.html",
                        .Order = 3,
                        .Type = "text/html",
                        .Duration = 16}),
    });
    s.Get("/getPlaylistFlatJson.php", [playlist](const httplib::Request &, httplib::Response &res) {
        res.set_content(playlist, "application/json");
    });
    const QString mediaPath = media.path();
    // The pattern takes word characters and ".mp4" only, so the captured name cannot hold a slash
    // and stays within the media folder. The path is captured by value, giving the handler its own
    // copy.
    s.Get(R"(/media/(\w+\.mp4))", [mediaPath](const httplib::Request &req, httplib::Response &res) {
        QFile file(QDir(mediaPath).filePath(QString::fromStdString(req.matches[1])));
        if (!file.open(QIODevice::ReadOnly)) {
            res.status = 404;
            return;
        }
        res.set_content(file.readAll().toStdString(), "video/mp4");
    });
    s.Get("/pages/white.html", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("<!DOCTYPE html><html><body style=\"margin:0;background:#ffffff\"></body></html>",
                        "text/html");
    });
    s.Post("/postevents.php",
           [](const httplib::Request &, httplib::Response &res) { res.set_content("ok", "text/plain"); });
    http.Start();

    // Declared after the server and the folders, so an early return destroys it first, and
    // QProcess kills a child that is still running.
    QProcess player;
    const QString log = root.filePath(QStringLiteral("debug.log"));
    const QString metrics = root.filePath(QStringLiteral("metrics"));
    // Uploads are set 10 minutes apart, longer than the two waits below together. MetricsFolder
    // points into the test's folder, where the .prom file is read back.
    ASSERT_TRUE(EndToEnd::StartPlayer(
        player, root,
        QStringLiteral(
            "[Server]\r\nAPIBaseUrl=%1\r\nSendEventFrequency=600000\r\nPlaylistPollFrequency=60000\r\n"
            "[Player]\r\nPlayVideos=1\r\n[Debug]\r\nDoFileLog=1\r\nLogFileName=%2\r\n"
            "[Monitoring]\r\nMetricsFolder=%3\r\n")
            .arg(QString::fromStdString(base), log, metrics),
        QString::fromStdString(base)));
    const auto debugLog = [&log] {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
    };
    // The line gives the episode's length when a sample first finds it past the threshold: 10 s
    // and up to one sampling interval more.
    const QRegularExpression frozenBars(QStringLiteral(
        "Screen frozen for 1[0-2] s while playing video bars\\.mp4 \\(playlist P1, media bars\\)"));
    const QRegularExpression blankPage(QStringLiteral("Screen blank \\(white\\) for 1[0-2] s while playing "
                                                      "web white\\.html \\(playlist P1, media white\\)"));
    // The play records are looked for in the diagnostic log, the same text as the alarms, so their
    // positions can be compared.
    const QRegularExpression barsStart(QStringLiteral("PLAYING,[^\\n]*,bars\\.mp4,"));
    const QRegularExpression movingStart(QStringLiteral("PLAYING,[^\\n]*,moving\\.mp4,"));
    // Play goes on: the item after each one named in an alarm starts after the alarm.
    const auto followed = [](const QString &text, const QRegularExpression &alarm,
                             const QRegularExpression &next) {
        // Only a record after the first alarm counts. With the alarm at 500, a record at 200 is
        // passed over and one at 900 is accepted. A missing record gives -1, which is never above
        // `at`.
        const qsizetype at = text.indexOf(alarm);
        return at >= 0 && text.indexOf(next, at) > at;
    };
    const bool seen = WaitUntil(
        [&] {
            const QString text = debugLog();
            // The white page is the last item, so the record after its alarm is that of the bars,
            // at the start of the next turn.
            return followed(text, frozenBars, movingStart) && followed(text, blankPage, barsStart);
        },
        4 * Minute);
    const auto metricsNow = [&metrics] {
        QFile file(QDir(metrics).filePath(QStringLiteral("orvanta_player.prom")));
        // A file that is not there yet is parsed as empty text, so the wait below simply tries
        // again.
        return PromParser::Parse(file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll())
                                                                : QString());
    };
    const auto value = [](const PromParser::TExposition &e, const char *name, const char *type) {
        const auto found =
            e.Find(QString::fromLatin1(name), {{QStringLiteral("type"), QString::fromLatin1(type)}});
        // -1 stands for a series that is missing or found more than once, which keeps it apart
        // from a real count of 0.
        return found.size() == 1 ? found[0].Value : -1.0;
    };
    // The file is rewritten every 15 s.
    const bool counted = WaitUntil(
        [&] {
            const auto e = metricsNow();
            // Ten seconds is one threshold's worth, so a single episode of each kind is enough.
            return value(e, "orvanta_screen_frozen_seconds_total", "video") >= 10 &&
                   value(e, "orvanta_screen_blank_seconds_total", "web") >= 10;
        },
        Minute);
    EndToEnd::Stop(player);

    const QString text = debugLog();
    // Not an ASSERT, so the checks after it still run and report. The message shows the last 4000
    // characters of the log.
    EXPECT_TRUE(seen) << qPrintable(text.right(4000));
    EXPECT_TRUE(counted);
    // Frozen and blank alarms share this wording, so one search rules out both for the moving
    // clip.
    EXPECT_FALSE(text.contains(QLatin1String("while playing video moving.mp4")))
        << qPrintable(text.right(4000));
    // Without this, a quiet log for the moving clip could just mean that the screen was never
    // sampled.
    EXPECT_FALSE(text.contains(QLatin1String("Screen watch cannot read")));
    const auto e = metricsNow();
    EXPECT_TRUE(e.Errors.isEmpty()) << qPrintable(e.Errors.join(u'\n'));
    // The white page stands still as well, yet its seconds must count as blank and not also as
    // frozen.
    EXPECT_EQ(value(e, "orvanta_screen_frozen_seconds_total", "web"), 0);
    // No picture is in the playlist, but the series must still be present with 0: a missing one
    // would give -1 and fail.
    EXPECT_EQ(value(e, "orvanta_screen_blank_seconds_total", "picture"), 0);
}

} // namespace
