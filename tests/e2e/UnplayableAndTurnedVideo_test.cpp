// The whole client with videos made the way the world makes them, judged by what a person sees and
// by what the records claim: an MP4 cut in half (its index gone) between two pictures is named in an
// error line, counted as a playback error and passed over at once, with no record of a showing; a
// clip tagged as turned a quarter, as a phone stores a portrait video, is shown as a tall column
// centred on black.
#include "support/LoopbackHttpServer.h"
#include "support/PromParser.h"

#include "EndToEnd.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>

namespace {

using EndToEnd::Minute;
using EndToEnd::Near;
using EndToEnd::WaitUntil;

// The layout page puts the player here: landscape, as most screens are, its middle clear of the
// controller window in the top left corner.
const QRect Place(600, 300, 1280, 720);
const QColor Green(0, 200, 0);
const QColor Blue(0, 0, 220);

QRgb At(const QImage &screen, double x, double y)
{
    return screen.pixel(Place.left() + int(x * Place.width()), Place.top() + int(y * Place.height()));
}

bool Solid(const QImage &screen, QColor colour)
{
    for (const auto &[x, y] : {std::pair{0.5, 0.5}, {0.2, 0.8}, {0.8, 0.5}, {0.9, 0.2}, {0.5, 0.8}})
        if (!Near(At(screen, x, y), colour))
            return false;
    return true;
}

std::string Item(const QString &base, int order, const QString &name, const std::string &type, int duration)
{
    return EndToEnd::Item({.MediaId = "M" + std::to_string(order),
                           .Url = (base + QStringLiteral("media/") + name).toStdString(),
                           .Order = order,
                           .Type = type,
                           .Duration = duration});
}

// One event log record, split into its fields; its time stamp as seconds of the day.
struct TRecord {
    QStringList Fields;
    int Second = -1;
    QString Kind() const { return Fields.value(0); }
    QString File() const { return Fields.value(6).trimmed(); }
};

class UnplayableAndTurnedVideo : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Root.isValid()); }

    void TearDown() override
    {
        EndToEnd::Stop(Player);
        Http.Stop();
    }

    bool Ffmpeg(const QStringList &args, QString &error) const
    {
        QProcess process;
        process.setWorkingDirectory(Root.path());
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("ffmpeg"),
                      QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")} +
                          args);
        if (!process.waitForFinished(2 * Minute) || process.exitCode() != 0) {
            error = QString::fromLocal8Bit(process.readAll());
            return false;
        }
        return true;
    }

    QByteArray ReadFile(const QString &path) const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Serves `files` (name to content) under /media/ and `items` as the playlist, then starts the
    // player with its diagnostic log and metrics in the test's folder.
    void Start(const std::map<QString, QByteArray> &files, const std::vector<std::string> &items)
    {
        auto &s = Http.Server();
        s.Get("/displayInit.php", [](const httplib::Request &, httplib::Response &res) {
            res.set_content(EndToEnd::LayoutPage(Place), "text/html");
        });
        const std::string playlist = EndToEnd::Playlist(items);
        s.Get("/getPlaylistFlatJson.php", [playlist](const httplib::Request &, httplib::Response &res) {
            res.set_content(playlist, "application/json");
        });
        s.Get(R"(/media/(.+))", [files](const httplib::Request &req, httplib::Response &res) {
            const auto file = files.find(QString::fromStdString(req.matches[1]));
            if (file == files.end()) {
                res.status = 404;
                return;
            }
            res.set_content(file->second.toStdString(), "application/octet-stream");
        });
        Http.Start();
        ASSERT_TRUE(EndToEnd::StartPlayer(
            Player, Root,
            QStringLiteral("[Server]\r\nAPIBaseUrl=%1\r\nSendEventFrequency=600000\r\n"
                           "PlaylistPollFrequency=60000\r\n[Player]\r\nPlayVideos=1\r\n"
                           "[Debug]\r\nDoFileLog=1\r\nLogFileName=%2\r\n[Monitoring]\r\nMetricsFolder=%3\r\n")
                .arg(Base(), Root.filePath(QStringLiteral("debug.log")),
                     Root.filePath(QStringLiteral("metrics"))),
            Base()));
    }

    QString Base() const { return QString::fromStdString(Http.Url("/")); }

    std::vector<TRecord> Records() const
    {
        std::vector<TRecord> records;
        const QString text =
            QString::fromUtf8(ReadFile(Root.filePath(QStringLiteral("xdg/Orvanta/playerevent.log"))));
        for (const QString &line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
            TRecord record{line.split(u',')};
            if (record.Kind() != QLatin1String("PLAYING") && record.Kind() != QLatin1String("PLAYINGEND"))
                continue;
            // The stamp's separators follow the locale; its digits are year, month, day, hour,
            // minute and second.
            const QString digits = record.Fields.value(1).remove(QRegularExpression(QStringLiteral("\\D")));
            if (digits.size() == 14)
                record.Second = digits.mid(8, 2).toInt() * 3600 + digits.mid(10, 2).toInt() * 60 +
                                digits.mid(12, 2).toInt();
            records.push_back(record);
        }
        return records;
    }

    double PlaybackErrors() const
    {
        const PromParser::TExposition metrics = PromParser::Parse(
            QString::fromUtf8(ReadFile(Root.filePath(QStringLiteral("metrics/orvanta_player.prom")))));
        const auto found = metrics.Find(QStringLiteral("orvanta_errors_total"),
                                        {{QStringLiteral("kind"), QStringLiteral("playback")}});
        return found.size() == 1 ? found[0].Value : -1;
    }

    QTemporaryDir Root;
    LoopbackHttpServer Http;
    QProcess Player;
};

TEST_F(UnplayableAndTurnedVideo, CutMp4BetweenTwoPicturesIsNamedCountedAndPassedOver)
{
    QString error;
    ASSERT_TRUE(Ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("testsrc=size=640x360:rate=25:duration=6"), QStringLiteral("-c:v"),
                        QStringLiteral("libx264"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                        QStringLiteral("whole.mp4")},
                       error))
        << error.toStdString();
    const QByteArray whole = ReadFile(Root.filePath(QStringLiteral("whole.mp4")));
    ASSERT_GT(whole.size(), 1000);
    // The index sits at the end, as ffmpeg writes it without faststart: the first half has none.
    const QByteArray cut = whole.left(whole.size() / 2);

    const QString base = Base();
    Start({{QStringLiteral("amber.png"), EndToEnd::Png(EndToEnd::Amber)},
           {QStringLiteral("cut.mp4"), cut},
           {QStringLiteral("violet.png"), EndToEnd::Png(EndToEnd::Violet)}},
          {Item(base, 1, QStringLiteral("amber.png"), "image/png", 3),
           Item(base, 2, QStringLiteral("cut.mp4"), "video/mp4", 10),
           Item(base, 3, QStringLiteral("violet.png"), "image/png", 3)});

    // Three rounds of both pictures, each seen on screen.
    const auto played = [&](const QString &file) {
        int count = 0;
        for (const TRecord &r : Records())
            count += r.Kind() == QLatin1String("PLAYINGEND") && r.File() == file;
        return count;
    };
    bool amberSeen = false, violetSeen = false;
    QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(WaitUntil(
        [&] {
            const QImage grab = screen->grabWindow(0).toImage();
            amberSeen = amberSeen || Solid(grab, EndToEnd::Amber);
            violetSeen = violetSeen || Solid(grab, EndToEnd::Violet);
            return played(QStringLiteral("amber.png")) >= 3 && played(QStringLiteral("violet.png")) >= 3;
        },
        3 * Minute));
    EXPECT_TRUE(amberSeen);
    EXPECT_TRUE(violetSeen);

    // The error line names the file and the media framework's reason.
    const QString log = QString::fromUtf8(ReadFile(Root.filePath(QStringLiteral("debug.log"))));
    const QString named = QStringLiteral("Error playing video ") +
                          Root.filePath(QStringLiteral("xdg/Orvanta/cut.mp4")) + QStringLiteral(": ");
    ASSERT_TRUE(log.contains(named)) << log.toStdString();
    const QString line = log.mid(log.indexOf(named)).section(u'\n', 0, 0).trimmed();
    EXPECT_GT(line.size(), named.size() + 3) << "a reason follows: " << line.toStdString();
    EXPECT_EQ(log.count(named), 1) << "repeats are summed up, not logged each round";

    // No record claims a showing of it: a start it had is ended within the second, and says so.
    const std::vector<TRecord> records = Records();
    for (size_t i = 0; i < records.size(); ++i) {
        if (records[i].File() != QLatin1String("cut.mp4"))
            continue;
        if (records[i].Kind() == QLatin1String("PLAYING")) {
            ASSERT_LT(i + 1, records.size());
            EXPECT_EQ(records[i + 1].Kind(), QStringLiteral("PLAYINGEND"));
            EXPECT_EQ(records[i + 1].File(), QStringLiteral("cut.mp4"));
            EXPECT_LE(records[i + 1].Second - records[i].Second, 1);
        } else {
            // The time it really was on screen, not its 10 s: how long the media framework takes
            // to find the file broken (about a second here), within the two stamps' second apart.
            EXPECT_LT(records[i].Fields.value(7).toInt(), 2000) << records[i].Fields.join(u',').toStdString();
        }
    }
    // Violet follows amber at once, every round once all three files are there (before, amber may
    // start over while the others download).
    size_t settled = 0;
    while (settled < records.size() && records[settled].File() != QLatin1String("violet.png"))
        ++settled;
    int followed = 0;
    for (size_t i = settled; i + 1 < records.size(); ++i) {
        if (records[i].Kind() != QLatin1String("PLAYINGEND") ||
            records[i].File() != QLatin1String("amber.png"))
            continue;
        size_t next = i + 1;
        while (next < records.size() && records[next].File() == QLatin1String("cut.mp4"))
            ++next;
        if (next == records.size())
            break;
        EXPECT_EQ(records[next].File(), QStringLiteral("violet.png"));
        EXPECT_EQ(records[next].Kind(), QStringLiteral("PLAYING"));
        EXPECT_LE(records[next].Second - records[i].Second, 1) << "violet came late after amber";
        ++followed;
    }
    EXPECT_GE(followed, 2);

    // Counted as a playback error in the metrics (written every 15 s).
    EXPECT_TRUE(WaitUntil([&] { return PlaybackErrors() >= 1; }, Minute)) << PlaybackErrors();
    EXPECT_EQ(Player.state(), QProcess::Running);
}

TEST_F(UnplayableAndTurnedVideo, ClipTaggedAsTurnedShowsAsATallColumnOnBlack)
{
    // Stored 1280x720, green on the left and blue on the right, and tagged as turned: shown, as
    // ffmpeg itself turns it, 720 wide and 1280 high, the blue half on top.
    QString error;
    ASSERT_TRUE(
        Ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                QStringLiteral("color=c=0x00c800:s=640x720:r=25:d=4"), QStringLiteral("-f"),
                QStringLiteral("lavfi"), QStringLiteral("-i"),
                QStringLiteral("color=c=0x0000dc:s=640x720:r=25:d=4"), QStringLiteral("-filter_complex"),
                QStringLiteral("[0][1]hstack"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
                QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("flat.mp4")},
               error))
        << error.toStdString();
    ASSERT_TRUE(Ffmpeg({QStringLiteral("-i"), QStringLiteral("flat.mp4"), QStringLiteral("-c"),
                        QStringLiteral("copy"), QStringLiteral("-metadata:s:v:0"),
                        QStringLiteral("rotate=90"), QStringLiteral("phone.mp4")},
                       error))
        << error.toStdString();
    const QString base = Base();
    Start({{QStringLiteral("amber.png"), EndToEnd::Png(EndToEnd::Amber)},
           {QStringLiteral("phone.mp4"), ReadFile(Root.filePath(QStringLiteral("phone.mp4")))}},
          {Item(base, 1, QStringLiteral("amber.png"), "image/png", 2),
           Item(base, 2, QStringLiteral("phone.mp4"), "video/mp4", 0)});

    // The column is 720/1280 of the height wide: 405 of 1280 pixels, centred.
    QScreen *screen = QGuiApplication::primaryScreen();
    QImage last;
    const bool column = WaitUntil(
        [&] {
            last = screen->grabWindow(0).toImage();
            return Near(At(last, 0.45, 0.25), Blue) && Near(At(last, 0.55, 0.25), Blue) &&
                   Near(At(last, 0.45, 0.75), Green) && Near(At(last, 0.55, 0.75), Green) &&
                   Near(At(last, 0.3, 0.5), Qt::black) && Near(At(last, 0.7, 0.5), Qt::black) &&
                   Near(At(last, 0.05, 0.9), Qt::black) && Near(At(last, 0.95, 0.1), Qt::black);
        },
        2 * Minute);
    const QString saved = Root.filePath(QStringLiteral("last.png"));
    if (!column)
        last.copy(Place).save(saved);
    ASSERT_TRUE(column) << "no tall column on black; last grab of the player's rectangle in "
                        << saved.toStdString();

    // Its edges: within a few pixels of where a 405-pixel column centred in 1280 has them.
    const int y = Place.top() + Place.height() * 3 / 4;
    int left = Place.left(), right = Place.right();
    while (left < Place.right() && Near(last.pixel(left, y), Qt::black))
        ++left;
    while (right > Place.left() && Near(last.pixel(right, y), Qt::black))
        --right;
    EXPECT_NEAR(right - left + 1, 405, 6);
    EXPECT_NEAR((left + right) / 2.0 - Place.left(), Place.width() / 2.0, 4);
    EXPECT_EQ(Player.state(), QProcess::Running);
}

} // namespace
