// The whole client against the bundled demo content server, under Xvfb: the media arrive in the
// media folder, the player window moves to the layout's rectangle and shows a picture there, the
// event log reaches the server with play records followed by the machine records, and SIGTERM
// leaves a settings file holding the layout's place; and the demo's own web page is on screen while
// its record says it plays.
#include "EndToEnd.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <functional>

namespace {

using EndToEnd::Minute;
using EndToEnd::WaitUntil;

QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool isDemoColour(QRgb pixel)
{
    static const QList<QColor> colours{{211, 47, 47}, {21, 101, 192}, {249, 168, 37}, {46, 125, 50}};
    for (const QColor &c : colours)
        if (std::abs(qRed(pixel) - c.red()) < 16 && std::abs(qGreen(pixel) - c.green()) < 16 &&
            std::abs(qBlue(pixel) - c.blue()) < 16)
            return true;
    return false;
}

class DemoPlayback : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Root.isValid());

        ServerUrl = EndToEnd::StartDemoServer(Server, Root.filePath(QStringLiteral("server")));
        ASSERT_FALSE(ServerUrl.isEmpty()) << "the demo content server did not start";

        ASSERT_TRUE(EndToEnd::StartPlayer(
            Player, Root,
            QStringLiteral("[Server]\r\nAPIBaseUrl=%1/\r\nSendEventFrequency=15000\r\n"
                           "PlaylistPollFrequency=60000\r\n[Player]\r\nPlayVideos=0\r\n"
                           "EnableBackground=1\r\n[Debug]\r\nDoFileLog=1\r\nLogFileName=%2\r\n")
                .arg(ServerUrl, Root.filePath(QStringLiteral("debug.log"))),
            ServerUrl));
    }

    void TearDown() override
    {
        EndToEnd::Stop(Player);
        EndToEnd::Stop(Server);
    }

    QString MediaFile(const QString &name) const
    {
        return Root.filePath(QStringLiteral("xdg/Orvanta/") + name);
    }

    QImage GrabScreen() const
    {
        const QString path = Root.filePath(QStringLiteral("screen.png"));
        QProcess::execute(QStringLiteral("import"),
                          {QStringLiteral("-window"), QStringLiteral("root"), path});
        return QImage(path);
    }

    // The newest upload whose text satisfies the predicate.
    QString FindUpload(const std::function<bool(const QString &)> &wanted) const
    {
        const QDir uploads(Root.filePath(QStringLiteral("server/uploads")));
        const auto files = uploads.entryInfoList(QDir::Files, QDir::Time);
        for (const QFileInfo &file : files) {
            const QString text = readText(file.filePath());
            if (wanted(text))
                return text;
        }
        return QString();
    }

    QTemporaryDir Root;
    QProcess Server;
    QProcess Player;
    QString ServerUrl;
};

TEST_F(DemoPlayback, DownloadsPlaysReportsAndSavesTheLayoutPlace)
{
    // Media downloaded into the media folder, the encoded name decoded, no partial file left.
    ASSERT_TRUE(WaitUntil(
        [&] {
            return QFile::exists(MediaFile(QStringLiteral("demo-red.png"))) &&
                   QFile::exists(MediaFile(QStringLiteral("demo-blue.png"))) &&
                   QFile::exists(MediaFile(QStringLiteral("offers&deals.png"))) &&
                   QFile::exists(MediaFile(QStringLiteral("demo-green.png")));
        },
        2 * Minute));

    // The layout page of a 1920x1080 screen places the player at 160,120 1600x900: a demo
    // picture's colour shows at both corners of that rectangle.
    bool pictureSeen = WaitUntil(
        [&] {
            const QImage screen = GrabScreen();
            return !screen.isNull() && isDemoColour(screen.pixel(160 + 40, 120 + 40)) &&
                   isDemoColour(screen.pixel(160 + 1600 - 40, 120 + 900 - 40));
        },
        Minute);
    EXPECT_TRUE(pictureSeen);

    // An upload that carries play records, then the four machine records as its last lines.
    QString upload;
    ASSERT_TRUE(WaitUntil(
        [&] {
            upload =
                FindUpload([](const QString &text) { return text.contains(QStringLiteral("PLAYINGEND,")); });
            return !upload.isEmpty();
        },
        2 * Minute));
    const QStringList lines = upload.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 6);
    EXPECT_TRUE(upload.contains(QStringLiteral("PLAYING,")));
    EXPECT_TRUE(lines[lines.size() - 4].startsWith(QStringLiteral("QUEUE,")));
    EXPECT_TRUE(lines[lines.size() - 3].startsWith(QStringLiteral("BUILD,")));
    EXPECT_TRUE(lines[lines.size() - 3].endsWith(QStringLiteral(",DODARI2020")));
    EXPECT_TRUE(lines[lines.size() - 2].startsWith(QStringLiteral("DISK,")));
    EXPECT_TRUE(lines[lines.size() - 1].startsWith(QStringLiteral("SYSTEM,")));
    EXPECT_TRUE(lines[lines.size() - 1].contains(QStringLiteral("RESOLUTION:1920x1080")));

    // SIGTERM ends the program normally: stop line and the layout's place in the settings file.
    Player.terminate();
    ASSERT_TRUE(Player.waitForFinished(30000));
    EXPECT_EQ(Player.exitStatus(), QProcess::NormalExit);
    EXPECT_TRUE(readText(Root.filePath(QStringLiteral("debug.log")))
                    .contains(QStringLiteral("Program stopping at ")));
    QSettings settings(Root.filePath(QStringLiteral("player/playerconfig.ini")), QSettings::IniFormat);
    EXPECT_EQ(settings.value(QStringLiteral("Player/Left")).toInt(), 160);
    EXPECT_EQ(settings.value(QStringLiteral("Player/Top")).toInt(), 120);
    EXPECT_EQ(settings.value(QStringLiteral("Player/Width")).toInt(), 1600);
    EXPECT_EQ(settings.value(QStringLiteral("Player/Height")).toInt(), 900);
}

TEST_F(DemoPlayback, WebPageIsOnScreenWhileItsRecordSaysItPlays)
{
    // The page's purple over the player's rectangle, away from its text, 2.5 s into each of two
    // showings of "welcome.html" (with the layout page behind the player, as the demo runs it).
    const QColor purple(0x7b, 0x1f, 0xa2);
    qint64 read = 0;
    int showings = 0;
    QStringList failures;
    const bool done = WaitUntil(
        [&] {
            // Opened anew at every look: each upload rotates the file away and starts a new one.
            QFile events(MediaFile(QStringLiteral("playerevent.log")));
            if (!events.open(QIODevice::ReadOnly))
                return false;
            if (events.size() < read)
                read = 0;
            events.seek(read);
            const QByteArray more = events.readAll();
            for (qsizetype from = 0, end; (end = more.indexOf('\n', from)) >= 0; from = end + 1) {
                const QByteArray line = more.mid(from, end + 1 - from);
                read += line.size();
                if (!line.startsWith("PLAYING,") || !line.contains(",welcome.html,"))
                    continue;
                QTest::qWait(2500);
                const QImage screen = GrabScreen();
                ++showings;
                for (const auto &[x, y] :
                     {std::pair{170, 130}, {1750, 130}, {170, 1010}, {1750, 1010}, {960, 1000}})
                    if (screen.isNull() || !EndToEnd::Near(screen.pixel(x, y), purple, 24)) {
                        failures << QStringLiteral("showing %1: %2 at %3,%4")
                                        .arg(showings)
                                        .arg(screen.isNull() ? QStringLiteral("no grab")
                                                             : QColor(screen.pixel(x, y)).name())
                                        .arg(x)
                                        .arg(y);
                        break;
                    }
                break;
            }
            return showings >= 2;
        },
        3 * Minute);
    EXPECT_TRUE(done) << "welcome.html was recorded " << showings << " time(s)";
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QStringLiteral("; ")).toStdString();

    // Xvfb's OpenGL is Mesa's software rasteriser: the pages above were drawn without it, and it
    // never entered the program's process.
    const QString maps = readText(QStringLiteral("/proc/%1/maps").arg(Player.processId()));
    ASSERT_FALSE(maps.isEmpty());
    EXPECT_FALSE(maps.contains(QLatin1String("libLLVM")));
    EXPECT_FALSE(maps.contains(QLatin1String("swrast_dri")));
}

} // namespace
