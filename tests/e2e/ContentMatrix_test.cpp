// The whole client with content made the way the world makes it: ffmpeg encodes H.264/AAC, VP9, VP8,
// 10-bit HEVC and AV1 clips (every codec the README promises), ImageMagick writes a PNG with alpha, a
// progressive JPEG, a phone photo turned by its EXIF orientation, a 3840x2160 JPEG, an animated GIF and a
// 1-bit palette PNG, and the loopback server adds three web pages. One playlist runs every change of surface
// in both directions (picture, video and web page into each other, video into video, page into page), and
// each item is judged by what a person sees: its colour, the right way up, in the player's rectangle of a
// screen grab.
#include "support/LoopbackHttpServer.h"

#include "EndToEnd.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

namespace {

using EndToEnd::Minute;
using EndToEnd::WaitUntil;

// The layout page puts the player here.
const QRect Place(160, 120, 1280, 720);

// Each channel must lie within the tolerance by itself, so the differences are never summed, and
// alpha is ignored. With the default of 40, Red (220,0,0) matches (185,30,10) but not Brown
// (150,75,20), whose red channel is 70 away.
bool Near(QRgb pixel, QColor colour, int tolerance = 40)
{
    return std::abs(qRed(pixel) - colour.red()) <= tolerance &&
           std::abs(qGreen(pixel) - colour.green()) <= tolerance &&
           std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
}

// A point of the player's rectangle, given as fractions of its width and height.
QRgb At(const QImage &screen, double x, double y)
{
    // Fractions must stay below 1: x = 1.0 would read column 160 + 1280 = 1440, one past the
    // rectangle. As an example, (0.5, 0.5) is pixel (800, 480). The offsets are pixels of the grab
    // itself, so the image has to cover at least 1440x840 at one image pixel per layout unit.
    return screen.pixel(Place.left() + int(x * Place.width()), Place.top() + int(y * Place.height()));
}

// The whole rectangle in one colour: its centre and four points around it, so a dot pattern or a
// picture drawn small or off-centre fails.
bool Solid(const QImage &screen, QColor colour)
{
    // Only the first point spells out std::pair: the list's element type is deduced from it, and
    // the bare braces after it convert to that type.
    for (const auto &[x, y] : {std::pair{0.5, 0.5}, {0.3, 0.5}, {0.7, 0.5}, {0.5, 0.25}, {0.5, 0.75}})
        if (!Near(At(screen, x, y), colour))
            return false;
    return true;
}

// One playlist entry together with its expected look. Playlist() turns the entry into JSON, and
// the test uses Name to find the downloaded file and Seen to recognise the item in a grab of the
// whole screen.
struct TItem {
    QString Name;    // the file name as the display stores it
    QString UrlPath; // how the server lists it (raw or percent-encoded)
    // Also picks the server folder: "text/html" is listed under pages/, everything else under
    // media/.
    QString Type;
    // Copied unchanged into the playlist. The video entries carry 0, the pictures and web pages a
    // positive value.
    int Duration;
    // Left empty for the animated GIF alone, because one grab can hold only one of its two frames;
    // the test looks for an empty Seen to find that entry.
    std::function<bool(const QImage &)> Seen;
};

// Gives "#rrggbb", for example "#dc0000" for Red. ImageMagick and CSS take it as it is; the ffmpeg
// source wants "0x" in front, so the clip helper cuts off the "#" with mid(1).
QString Hex(QColor c)
{
    return c.name(QColor::HexRgb);
}

// The encoded media are made once for the suite and shared through static pointers, while each
// test gets its own directory, server and player process. SetUp registers the routes, starts the
// server and then the player; the test body only watches the media folder and the screen.
class ContentMatrix : public ::testing::Test {
protected:
    // A failure to make the media is stored rather than reported here, so that SetUp can fail each
    // test with the tool's own message.
    static void SetUpTestSuite()
    {
        Media = new QTemporaryDir;
        const QString error = MakeMedia(Media->path());
        if (!error.isEmpty())
            MediaError = new QString(error);
    }
    // The pointers go back to null because SetUpTestSuite assigns MediaError only on failure: if
    // the suite is run again in the same process, as with --gtest_repeat, SetUp would otherwise
    // test a deleted string.
    static void TearDownTestSuite()
    {
        delete Media;
        delete MediaError;
        Media = nullptr;
        MediaError = nullptr;
    }

    // Runs one tool to its end and returns false on a time-out, a failed start or a non-zero exit
    // code. Then `error` holds the program's name and whatever it printed; for a program that is
    // not installed the output part is empty. On success `error` is left untouched.
    static bool Run(const QString &program, const QStringList &args, const QString &dir, QString &error)
    {
        QProcess process;
        process.setWorkingDirectory(dir);
        // Merged so that readAll() also returns what the tools write to standard error, which is
        // where their messages go.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, args);
        if (!process.waitForFinished(2 * Minute) || process.exitCode() != 0) {
            error = program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAll());
            return false;
        }
        return true;
    }

    // Returns an empty string on success, otherwise the message of the first tool that failed.
    static QString MakeMedia(const QString &dir)
    {
        QString error;
        // Makes four seconds of one flat colour with a 440 Hz tone. The codec options stand after
        // both inputs and before the output name because ffmpeg applies options to the next file
        // named. 640x360 has the same 16:9 shape as the player's 1280x720 rectangle, so a clip can
        // fill it without bars and pass Solid().
        const auto clip = [&](const QString &name, QColor colour, const QStringList &codecs) {
            return Run(QStringLiteral("ffmpeg"),
                       QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                                   QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                   QStringLiteral("color=c=0x%1:s=640x360:r=25:d=4").arg(Hex(colour).mid(1)),
                                   QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                   QStringLiteral("sine=frequency=440:duration=4")} +
                           codecs + QStringList{QStringLiteral("-shortest"), name},
                       dir, error);
        };
        const auto magick = [&](const QStringList &args) {
            return Run(QStringLiteral("convert"), args, dir, error);
        };
        // The && chain stops at the first failure, so no later tool runs and overwrites `error`.
        // The order matters for phone.jpg, which must exist before exiftool tags it. Upright, that
        // photo is 600x400 with the yellow band in its top quarter, which is why the item is
        // checked for yellow at height 0.1 and for magenta at 0.6.
        const bool made =
            clip(QStringLiteral("clip one.mp4"), Red,
                 {QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-pix_fmt"),
                  QStringLiteral("yuv420p"), QStringLiteral("-c:a"), QStringLiteral("aac")}) &&
            clip(QStringLiteral("vid\u00e9o.webm"), Orange,
                 {QStringLiteral("-c:v"), QStringLiteral("libvpx-vp9"), QStringLiteral("-deadline"),
                  QStringLiteral("realtime"), QStringLiteral("-c:a"), QStringLiteral("libopus")}) &&
            clip(QStringLiteral("a+b.webm"), Purple,
                 {QStringLiteral("-c:v"), QStringLiteral("libvpx"), QStringLiteral("-deadline"),
                  QStringLiteral("realtime"), QStringLiteral("-c:a"), QStringLiteral("libvorbis")}) &&
            clip(QStringLiteral("clip hevc.mp4"), Sky,
                 {QStringLiteral("-c:v"), QStringLiteral("libx265"), QStringLiteral("-pix_fmt"),
                  QStringLiteral("yuv420p10le"), QStringLiteral("-tag:v"), QStringLiteral("hvc1"),
                  QStringLiteral("-x265-params"), QStringLiteral("log-level=error"), QStringLiteral("-c:a"),
                  QStringLiteral("aac")}) &&
            clip(QStringLiteral("clip av1.mp4"), Brown,
                 {QStringLiteral("-c:v"), QStringLiteral("libsvtav1"), QStringLiteral("-preset"),
                  QStringLiteral("10"), QStringLiteral("-c:a"), QStringLiteral("aac")}) &&
            // Transparent around an opaque green middle: the player draws the transparency black.
            magick({QStringLiteral("-size"), QStringLiteral("800x600"), QStringLiteral("xc:none"),
                    QStringLiteral("-fill"), Hex(Green), QStringLiteral("-draw"),
                    QStringLiteral("rectangle 100,100 699,499"), QStringLiteral("PNG32:alpha.png")}) &&
            magick({QStringLiteral("-size"), QStringLiteral("1280x720"), QStringLiteral("xc:") + Hex(Blue),
                    QStringLiteral("-interlace"), QStringLiteral("JPEG"),
                    QStringLiteral("summer sale.jpg")}) &&
            // Upright: a yellow band over magenta. Stored turned a quarter to the left, as a phone
            // held upright stores it, with the EXIF orientation that turns it back.
            magick({QStringLiteral("-size"), QStringLiteral("600x100"), QStringLiteral("xc:") + Hex(Yellow),
                    QStringLiteral("-size"), QStringLiteral("600x300"), QStringLiteral("xc:") + Hex(Magenta),
                    QStringLiteral("-append"), QStringLiteral("-rotate"), QStringLiteral("-90"),
                    QStringLiteral("phone.jpg")}) &&
            Run(QStringLiteral("exiftool"),
                {QStringLiteral("-q"), QStringLiteral("-overwrite_original"), QStringLiteral("-n"),
                 QStringLiteral("-Orientation=6"), QStringLiteral("phone.jpg")},
                dir, error) &&
            magick({QStringLiteral("-size"), QStringLiteral("3840x2160"), QStringLiteral("xc:") + Hex(Olive),
                    QStringLiteral("big 4k.jpg")}) &&
            magick({QStringLiteral("-delay"), QStringLiteral("50"), QStringLiteral("-size"),
                    QStringLiteral("320x180"), QStringLiteral("xc:") + Hex(Pink),
                    QStringLiteral("xc:") + Hex(Navy), QStringLiteral("-loop"), QStringLiteral("0"),
                    QStringLiteral("anim.gif")}) &&
            magick({QStringLiteral("-size"), QStringLiteral("1920x1080"), QStringLiteral("xc:yellow"),
                    QStringLiteral("-define"), QStringLiteral("png:bit-depth=1"), QStringLiteral("-define"),
                    QStringLiteral("png:color-type=3"), QStringLiteral("mono.png")});
        // Run() puts the program's name at the front of every error, so a failure never yields an
        // empty string that would pass for success.
        return made ? QString() : error;
    }

    // A fatal failure here skips the test body, but GoogleTest still calls TearDown, which may
    // then meet a player and a server that were never started.
    void SetUp() override
    {
        if (MediaError)
            FAIL() << MediaError->toStdString();
        ASSERT_TRUE(Root.isValid());
        // Read before Http.Start() and then written into the playlist and the player's settings,
        // so the server's address has to be settled by now and stay the same once it runs.
        const std::string base = Http.Url("/");
        auto &s = Http.Server();
        // The numbers must equal those of Place, since every colour check samples that rectangle.
        s.Get("/displayInit.php", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("<html><body><script>moveVideo(160,120,1280,720);</script></body></html>",
                            "text/html");
        });
        // Built once and captured by value: the handler outlives this function, so a reference to
        // the local would dangle. Every poll gets the same bytes.
        const QByteArray playlist = Playlist(QString::fromStdString(base));
        s.Get("/getPlaylistFlatJson.php", [playlist](const httplib::Request &, httplib::Response &res) {
            res.set_content(playlist.toStdString(), "application/json");
        });
        // httplib decodes the path before matching it, so a request for "clip%20one.mp4" arrives
        // as "clip one.mp4", the name on disk, and the "+" in "a+b.webm" stays a plus. The handler
        // reads the suite's Media directory, which outlives the server because TearDown stops the
        // server first.
        s.Get(R"(/media/(.+))", [](const httplib::Request &req, httplib::Response &res) {
            QFile file(QDir(Media->path()).filePath(QString::fromStdString(req.matches[1])));
            if (!file.open(QIODevice::ReadOnly)) {
                res.status = 404;
                return;
            }
            // Every file goes out under the same neutral content type, so the playlist's type
            // field is the only place where the server states the format.
            res.set_content(file.readAll().toStdString(), "application/octet-stream");
        });
        s.Get(R"(/pages/(\w+)\.html)", [](const httplib::Request &req, httplib::Response &res) {
            const std::map<std::string, QColor> pages{{"teal", Teal}, {"white", White}, {"grey", Grey}};
            const auto page = pages.find(req.matches[1]);
            if (page == pages.end()) {
                res.status = 404;
                return;
            }
            // The heading sits at the top of the page and the rest is plain background, so the
            // page checks sample at 0.6 and 0.9 of the height to keep clear of the text.
            res.set_content(
                "<!DOCTYPE html><html><head><title>" + page->first +
                    "</title></head><body style=\"margin:0;background:" + Hex(page->second).toStdString() +
                    "\"><h1 style=\"margin-top:0\">" + page->first + "</h1></body></html>",
                "text/html");
        });
        // Started only after all routes are registered, so the first request already finds its
        // handler.
        Http.Start();

        // The player comes last because it may ask for its layout and playlist as soon as it runs.
        // The two-argument arg() fills both markers in one pass, so a percent sign in the first
        // value is not taken for a marker.
        ASSERT_TRUE(EndToEnd::StartPlayer(
            Player, Root,
            QStringLiteral("[Server]\r\nAPIBaseUrl=%1\r\nSendEventFrequency=600000\r\n"
                           "PlaylistPollFrequency=60000\r\n[Player]\r\nPlayVideos=1\r\n"
                           "[Debug]\r\nDoFileLog=1\r\nLogFileName=%2\r\n")
                .arg(QString::fromStdString(base), Root.filePath(QStringLiteral("debug.log"))),
            QString::fromStdString(base)));
    }

    // The player ends before the server, so it does not spend its last moments on refused
    // connections.
    void TearDown() override
    {
        EndToEnd::Stop(Player);
        Http.Stop();
    }

    // Numbers the entries from 1 in the order of Items, so the second one becomes mediaid "M2"
    // with order "2". Values are inserted without JSON escaping, so names and types must hold no
    // quotes or backslashes.
    QByteArray Playlist(const QString &base) const
    {
        QStringList media;
        int order = 0;
        for (const TItem &item : Items) {
            ++order;
            const QString url = item.Type == QLatin1String("text/html")
                                    ? base + QStringLiteral("pages/") + item.UrlPath
                                    : base + QStringLiteral("media/") + item.UrlPath;
            // Each chained arg() fills the lowest-numbered marker still present. The "%20" of an
            // encoded URL counts as marker 20 and survives, because %3 and %4 are lower and are
            // filled first. An escape such as "%2B" would read as marker 2 and receive the
            // duration, so UrlPath must not contain one.
            media << QStringLiteral(
                         R"({"playlistid":"P1","playlistversion":"1","playlistdescription":"matrix",)"
                         R"("mediaid":"M%1","order":"%1","mediaversion":"1","url":"%2","duration":%3,)"
                         R"("volume":50,"type":"%4","description":"","startdate":null,"starttime":null,)"
                         R"("enddate":null,"endtime":null,"days":"1111111","displaytags":"",)"
                         R"("mediatags":"","mediadags":""})")
                         .arg(order)
                         .arg(url)
                         .arg(item.Duration)
                         .arg(item.Type);
        }
        return (QStringLiteral(R"({"media":[)") + media.join(u',') + QStringLiteral("]}")).toUtf8();
    }

    // Any two of these differ by more than Near()'s default tolerance of 40 in at least one
    // channel; the closest pair is Olive and Brown, 45 apart in green. Keep that distance when
    // adding a colour, or one item can be taken for another.
    static inline const QColor Red{220, 0, 0}, Orange{240, 140, 0}, Purple{130, 0, 200}, Green{0, 200, 0},
        Blue{0, 0, 220}, Yellow{230, 230, 0}, Magenta{230, 0, 230}, Olive{120, 120, 0}, Pink{255, 150, 200},
        Navy{0, 0, 100}, Teal{0, 200, 200}, White{255, 255, 255}, Grey{110, 110, 110}, Sky{100, 160, 255},
        Brown{150, 75, 20};
    // Owned by the suite: created in SetUpTestSuite, deleted in TearDownTestSuite.
    static QTemporaryDir *Media;
    // Null means that all media were made.
    static QString *MediaError;

    // One playlist in this order: every change of surface in both directions, and back to the top.
    const std::vector<TItem> Items{
        {QStringLiteral("alpha.png"), QStringLiteral("alpha.png"), QStringLiteral("image/png"), 3,
         [](const QImage &s) { return Near(At(s, 0.5, 0.5), Green) && Near(At(s, 0.5, 0.06), Qt::black); }},
        {QStringLiteral("clip one.mp4"), QStringLiteral("clip%20one.mp4"), QStringLiteral("video/mp4"), 0,
         [](const QImage &s) { return Solid(s, Red); }},
        {QStringLiteral("summer sale.jpg"), QStringLiteral("summer sale.jpg"), QStringLiteral("image/jpeg"),
         3, [](const QImage &s) { return Solid(s, Blue); }},
        {QStringLiteral("teal.html"), QStringLiteral("teal.html"), QStringLiteral("text/html"), 5,
         [](const QImage &s) { return Near(At(s, 0.5, 0.6), Teal, 16) && Near(At(s, 0.9, 0.9), Teal, 16); }},
        {QStringLiteral("vid\u00e9o.webm"), QStringLiteral("vid%C3%A9o.webm"), QStringLiteral("video/webm"),
         0, [](const QImage &s) { return Solid(s, Orange); }},
        {QStringLiteral("a+b.webm"), QStringLiteral("a+b.webm"), QStringLiteral("video/webm"), 0,
         [](const QImage &s) { return Solid(s, Purple); }},
        {QStringLiteral("clip hevc.mp4"), QStringLiteral("clip%20hevc.mp4"), QStringLiteral("video/mp4"), 0,
         [](const QImage &s) { return Solid(s, Sky); }},
        {QStringLiteral("white.html"), QStringLiteral("white.html"), QStringLiteral("text/html"), 5,
         [](const QImage &s) {
             // The tighter tolerance demands at least 239 in every channel, so a light grey does
             // not pass for the white page.
             return Near(At(s, 0.5, 0.6), White, 16) && Near(At(s, 0.9, 0.9), White, 16);
         }},
        {QStringLiteral("grey.html"), QStringLiteral("grey.html"), QStringLiteral("text/html"), 5,
         [](const QImage &s) { return Near(At(s, 0.5, 0.6), Grey, 16) && Near(At(s, 0.9, 0.9), Grey, 16); }},
        // Upright, the yellow band is on top across the middle; on its side the middle is magenta
        // from top to bottom.
        {QStringLiteral("phone.jpg"), QStringLiteral("phone.jpg"), QStringLiteral("image/jpeg"), 3,
         [](const QImage &s) { return Near(At(s, 0.5, 0.1), Yellow) && Near(At(s, 0.5, 0.6), Magenta); }},
        {QStringLiteral("big 4k.jpg"), QStringLiteral("big%204k.jpg"), QStringLiteral("image/jpeg"), 3,
         [](const QImage &s) { return Solid(s, Olive); }},
        {QStringLiteral("anim.gif"), QStringLiteral("anim.gif"), QStringLiteral("image/gif"), 4, nullptr},
        {QStringLiteral("mono.png"), QStringLiteral("mono.png"), QStringLiteral("image/png"), 3,
         [](const QImage &s) { return Solid(s, Yellow); }},
        {QStringLiteral("clip av1.mp4"), QStringLiteral("clip%20av1.mp4"), QStringLiteral("video/mp4"), 0,
         [](const QImage &s) { return Solid(s, Brown); }},
    };

    // Declared before the server and the player so that it is destroyed after them, and the
    // directory is still there while they shut down.
    QTemporaryDir Root;
    LoopbackHttpServer Http;
    QProcess Player;
};

QTemporaryDir *ContentMatrix::Media = nullptr;
QString *ContentMatrix::MediaError = nullptr;

// Goes in three stages: all files stored, every item seen at least once, and on request a longer
// loop that counts showings. The order of showing is not checked, only that each item's look
// appears.
TEST_F(ContentMatrix, EveryItemShowsOnScreenAfterEveryOtherKindOfItem)
{
    // Every file arrives under its decoded name, with no partial file beside it.
    const QDir folder(Root.filePath(QStringLiteral("xdg/Orvanta")));
    // The web pages are in this list too, so they must be stored as files like the pictures and
    // clips. A missing file ends the test here, since the screen checks could not succeed without
    // it.
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (const TItem &item : Items)
                if (!folder.exists(item.Name))
                    return false;
            return true;
        },
        2 * Minute))
        << folder.entryList(QDir::Files).join(u' ').toStdString();
    EXPECT_TRUE(folder.entryList({QStringLiteral("*.dl")}, QDir::Files).isEmpty());

    // Grab the screen until every item has been seen; the animation counts once both its frames
    // have been on screen.
    std::vector<bool> seen(Items.size(), false);
    // Items must hold exactly one entry without Seen. With none, this index would lie past the end
    // of `seen`; a second one would never be marked, and the wait below would run to its time
    // limit.
    const size_t animation =
        std::find_if(Items.begin(), Items.end(), [](const TItem &i) { return !i.Seen; }) - Items.begin();
    // Kept across grabs, because the two frames are never on screen together.
    bool pinkSeen = false;
    bool navySeen = false;
    QScreen *screen = QGuiApplication::primaryScreen();
    const bool allSeen = WaitUntil(
        [&] {
            // Window 0 is the whole screen, so Place's coordinates apply to the grab directly.
            const QImage grab = screen->grabWindow(0).toImage();
            // An item once seen stays marked and is not judged again, so each needs to match in
            // only one grab.
            for (size_t i = 0; i < Items.size(); ++i)
                if (Items[i].Seen && !seen[i] && Items[i].Seen(grab))
                    seen[i] = true;
            pinkSeen = pinkSeen || Solid(grab, Pink);
            navySeen = navySeen || Solid(grab, Navy);
            seen[animation] = pinkSeen && navySeen;
            return std::all_of(seen.begin(), seen.end(), [](bool b) { return b; });
        },
        4 * Minute);
    // Gathered whether or not the wait succeeded, so that a time-out names the items that never
    // appeared.
    QStringList missing;
    for (size_t i = 0; i < Items.size(); ++i)
        if (!seen[i])
            missing << Items[i].Name;
    EXPECT_TRUE(allSeen) << "never seen on screen: " << missing.join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(Player.state(), QProcess::Running) << "the player ended during the run";

    // A longer loop on request (ORV_CONTENT_MATRIX_SECONDS): every item must keep coming back.
    // Counted are its showings, a run of grabs that see it.
    const int extraSeconds = qEnvironmentVariableIntValue("ORV_CONTENT_MATRIX_SECONDS");
    // An unset or non-numeric variable reads as 0 and ends the test here.
    if (extraSeconds <= 0)
        return;
    // A showing is counted when an item goes from unseen to seen. Grabs of no, yes, yes, no, yes
    // give two showings; an item already on screen at the first grab counts as one.
    std::vector<int> showings(Items.size(), 0);
    std::vector<bool> before(Items.size(), false);
    int grabs = 0;
    // The result is ignored on purpose: running out of time is the normal end, and the condition
    // turns true only if the player has stopped.
    WaitUntil(
        [&] {
            const QImage grab = screen->grabWindow(0).toImage();
            ++grabs;
            for (size_t i = 0; i < Items.size(); ++i) {
                // Either frame counts for the animation, so a change from pink to navy between two
                // grabs does not start a new showing.
                const bool now = Items[i].Seen ? Items[i].Seen(grab) : Solid(grab, Pink) || Solid(grab, Navy);
                if (now && !before[i])
                    ++showings[i];
                before[i] = now;
            }
            return Player.state() != QProcess::Running;
        },
        extraSeconds * 1000);
    QStringList figures;
    for (size_t i = 0; i < Items.size(); ++i) {
        figures << QStringLiteral("%1: %2").arg(Items[i].Name).arg(showings[i]);
        // Every item must come round at least once, so the requested time has to cover a full
        // round of the playlist.
        EXPECT_GT(showings[i], 0) << Items[i].Name.toStdString();
    }
    std::printf("%d s, %d grabs; showings seen per item: %s\n", extraSeconds, grabs,
                qPrintable(figures.join(QStringLiteral(", "))));
    EXPECT_EQ(Player.state(), QProcess::Running) << "the player ended during the long loop";
}

} // namespace
