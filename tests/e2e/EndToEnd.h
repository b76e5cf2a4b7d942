#pragma once

#include "support/StopProcess.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

// What the whole-program tests share: polling for an outcome while this process's events run, and
// ending a program they started.
namespace EndToEnd {

constexpr int Minute = 60000;

// Picture colours the whole-program tests serve and look for on the screen.
inline const QColor Teal(0, 160, 160);
inline const QColor Amber(240, 170, 20);
inline const QColor Violet(140, 40, 200);

// A PNG of one colour.
inline QByteArray Png(QColor colour, QSize size = {64, 36})
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Whether a screen pixel is `colour`, give or take `tolerance` in each channel.
inline bool Near(QRgb pixel, QColor colour, int tolerance = 40)
{
    return std::abs(qRed(pixel) - colour.red()) <= tolerance &&
           std::abs(qGreen(pixel) - colour.green()) <= tolerance &&
           std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
}

inline bool WaitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QTest::qWait(250);
    }
    return true;
}

// The environment the program runs in: the test runner's, without what the runner sets for its
// own windows and browsers. The platform is the display's, and the browser's GPU is the program's
// to decide (it leaves OpenGL out where it runs in software), as on a display in a shop; only the
// sandbox switch stays, which Qt WebEngine needs as root.
inline QProcessEnvironment ProgramEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"));
    return env;
}

// Starts the copy of the program in <root>/player (made by StartPlayer) again, as a restart would,
// with its media folder under <root>/xdg, its state under <root>/state and `serverUrl` as its
// built-in content server address; `extra` adds to or overrides its environment. False when the
// program does not start.
inline bool RunPlayer(QProcess &player, const QTemporaryDir &root, const QString &serverUrl,
                      const QProcessEnvironment &extra = {})
{
    QProcessEnvironment env = ProgramEnvironment();
    env.insert(extra);
    env.insert(QStringLiteral("ORV_CONTENT_SERVER_URL"), serverUrl);
    env.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("xdg")));
    env.insert(QStringLiteral("XDG_STATE_HOME"), root.filePath(QStringLiteral("state")));
    player.setProcessEnvironment(env);
    player.setProgram(root.filePath(QStringLiteral("player/orvanta-player")));
    player.setWorkingDirectory(root.filePath(QStringLiteral("player")));
    player.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    player.start();
    return player.waitForStarted();
}

// Starts a copy of the program in <root>/player beside `settings` as its playerconfig.ini (see
// RunPlayer). False when the copy cannot be made or the program does not start.
inline bool StartPlayer(QProcess &player, const QTemporaryDir &root, const QString &settings,
                        const QString &serverUrl, const QProcessEnvironment &extra = {})
{
    const QDir folder(root.path());
    const QString program = root.filePath(QStringLiteral("player/orvanta-player"));
    if (!folder.mkpath(QStringLiteral("player")) || !folder.mkpath(QStringLiteral("xdg")) ||
        !QFile::copy(QStringLiteral(ORV_PLAYER_BINARY), program))
        return false;
    QFile ini(root.filePath(QStringLiteral("player/playerconfig.ini")));
    if (!ini.open(QIODevice::WriteOnly) || ini.write(settings.toUtf8()) < 0)
        return false;
    ini.close();
    return RunPlayer(player, root, serverUrl, extra);
}

// The bundled demo content server on a free loopback port with its data in `dataFolder`: its
// address ("http://127.0.0.1:<port>"), or empty when it did not start and say its port within a
// minute.
inline QString StartDemoServer(QProcess &server, const QString &dataFolder)
{
    server.setProgram(QStringLiteral(ORV_DEMO_SERVER_BINARY));
    server.setArguments(
        {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), dataFolder});
    server.start();
    if (!server.waitForStarted())
        return {};
    QByteArray out;
    WaitUntil(
        [&] {
            out += server.readAllStandardOutput();
            return out.contains("port ") && out.contains('\n');
        },
        Minute);
    const auto match = QRegularExpression(QStringLiteral("port (\\d+)")).match(QString::fromUtf8(out));
    return match.hasMatch() ? QStringLiteral("http://127.0.0.1:") + match.captured(1) : QString();
}

// SIGTERM, as a service manager would send it; SIGKILL when that does not end it in 20 s.
inline void Stop(QProcess &process)
{
    StopProcess(process);
}

// One item of a playlist answer; what a test leaves out is a picture of two seconds in playlist P1.
struct TItem {
    std::string MediaId;
    std::string Url;
    int Order = 1;
    std::string Type = "image/png";
    int Duration = 2;
    std::string Version = "1";
    std::string PlaylistId = "P1";
};

// The item as the server writes it, in its own key order.
inline std::string Item(const TItem &item)
{
    return R"({"playlistid":")" + item.PlaylistId +
           R"(","playlistversion":"1","playlistdescription":"test","mediaid":")" + item.MediaId +
           R"(","order":")" + std::to_string(item.Order) + R"(","mediaversion":")" + item.Version +
           R"(","url":")" + item.Url + R"(","duration":)" + std::to_string(item.Duration) +
           R"(,"volume":0,"type":")" + item.Type +
           R"(","description":"","startdate":null,"starttime":null,"enddate":null,"endtime":null,)"
           R"("days":"1111111","displaytags":"","mediatags":"","mediadags":""})";
}

inline std::string Playlist(const std::vector<std::string> &items)
{
    std::string media;
    for (const std::string &item : items)
        media += (media.empty() ? "" : ",") + item;
    return R"({"media":[)" + media + "]}";
}

// A playlist answer of one picture item of two seconds at `url`.
inline std::string OnePicturePlaylist(const std::string &playlistId, const std::string &mediaId,
                                      const std::string &url)
{
    return Playlist({Item({.MediaId = mediaId, .Url = url, .PlaylistId = playlistId})});
}

// The layout page that puts the player at `place`.
inline std::string LayoutPage(const QRect &place)
{
    return QStringLiteral("<html><body><script>moveVideo(%1,%2,%3,%4);</script></body></html>")
        .arg(place.left())
        .arg(place.top())
        .arg(place.width())
        .arg(place.height())
        .toStdString();
}

} // namespace EndToEnd
