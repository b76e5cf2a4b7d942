// The whole client on a high-density panel: an X server of 3840x2160 at 200 % (Xft.dpi 192, set
// with xrdb as desktops set it; -noreset keeps the setting when xrdb leaves). The display reports
// half the panel's pixels to the layout call, and the layout page puts the player over all of it;
// a 3840x2160 picture of four quadrants of one-pixel stripes and checks must reach the panel pixel
// for pixel, its stripes black and white, not scaled down and up again into grey.
#include "support/LoopbackHttpServer.h"

#include "EndToEnd.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>

namespace {

using EndToEnd::Minute;
using EndToEnd::WaitUntil;

const QSize Panel(3840, 2160);

// Black or white by quadrant: vertical stripes, horizontal stripes, a check, and a red quadrant
// that shows the picture the right way round.
QRgb Expected(int x, int y)
{
    const bool right = x >= Panel.width() / 2;
    const bool bottom = y >= Panel.height() / 2;
    bool white = false;
    if (!right && !bottom)
        white = x % 2 == 1;
    else if (right && !bottom)
        white = y % 2 == 1;
    else if (!right && bottom)
        white = (x + y) % 2 == 1;
    else
        return qRgb(220, 0, 0);
    return white ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
}

QImage Quadrants()
{
    QImage picture(Panel, QImage::Format_RGB32);
    for (int y = 0; y < Panel.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < Panel.width(); ++x)
            line[x] = Expected(x, y);
    }
    return picture;
}

// Pixels of a 64x64 block around the centre of each quadrant and at the picture's corners that
// differ from the picture; the first few, as text.
QString Differences(const QImage &screen)
{
    QStringList wrong;
    int count = 0;
    const auto check = [&](int x, int y) {
        const QRgb got = screen.pixel(x, y);
        if (!EndToEnd::Near(got, QColor(Expected(x, y)), 40) && ++count <= 6)
            wrong << QStringLiteral("(%1,%2)=%3").arg(x).arg(y).arg(QColor(got).name());
    };
    for (const QPoint centre : {QPoint(960, 540), QPoint(2880, 540), QPoint(960, 1620), QPoint(2880, 1620)})
        for (int y = centre.y() - 32; y < centre.y() + 32; ++y)
            for (int x = centre.x() - 32; x < centre.x() + 32; ++x)
                check(x, y);
    for (const QPoint corner : {QPoint(1, 1), QPoint(3838, 1), QPoint(1, 2158), QPoint(3838, 2158)})
        check(corner.x(), corner.y());
    if (count > 6)
        wrong << QStringLiteral("and %1 more").arg(count - 6);
    return wrong.join(u' ');
}

TEST(HighDensity, APanelPictureReachesTheScreenPixelForPixelAt200Percent)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    ASSERT_TRUE(Quadrants().save(root.filePath(QStringLiteral("quadrants.png"))));

    QProcess xvfb;
    xvfb.start(QStringLiteral("Xvfb"),
               {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"),
                QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-screen"),
                QStringLiteral("0"), QStringLiteral("3840x2160x24")});
    ASSERT_TRUE(xvfb.waitForStarted());
    QByteArray number;
    ASSERT_TRUE(WaitUntil(
        [&] {
            number += xvfb.readAllStandardOutput();
            return number.contains('\n');
        },
        Minute));
    const QString display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    QProcess xrdb;
    xrdb.start(QStringLiteral("xrdb"), {QStringLiteral("-display"), display, QStringLiteral("-merge")});
    xrdb.write("Xft.dpi: 192\n");
    xrdb.closeWriteChannel();
    ASSERT_TRUE(xrdb.waitForFinished(Minute) && xrdb.exitCode() == 0);

    LoopbackHttpServer http;
    const std::string base = http.Url("/");
    auto &s = http.Server();
    std::atomic<int> reportedWidth = 0;
    s.Get("/displayInit.php", [&reportedWidth](const httplib::Request &req, httplib::Response &res) {
        const int width = std::stoi(req.get_param_value("width"));
        const int height = std::stoi(req.get_param_value("height"));
        reportedWidth = width;
        res.set_content(EndToEnd::LayoutPage(QRect(0, 0, width, height)), "text/html");
    });
    s.Get("/getPlaylistFlatJson.php", [base](const httplib::Request &, httplib::Response &res) {
        res.set_content(EndToEnd::Playlist({EndToEnd::Item(
                            {.MediaId = "quadrants", .Url = base + "media/quadrants.png", .Duration = 30})}),
                        "application/json");
    });
    s.Get("/media/quadrants.png", [&root](const httplib::Request &, httplib::Response &res) {
        QFile file(root.filePath(QStringLiteral("quadrants.png")));
        if (!file.open(QIODevice::ReadOnly)) {
            res.status = 404;
            return;
        }
        res.set_content(file.readAll().toStdString(), "image/png");
    });
    http.Start();

    QProcessEnvironment env;
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QProcess player;
    ASSERT_TRUE(EndToEnd::StartPlayer(
        player, root,
        QStringLiteral(
            "[Server]\r\nAPIBaseUrl=%1\r\nSendEventFrequency=600000\r\nPlaylistPollFrequency=60000\r\n")
            .arg(QString::fromStdString(base)),
        QString::fromStdString(base), env));

    const QString shot = root.filePath(QStringLiteral("screen.png"));
    QString differences = QStringLiteral("never grabbed");
    const bool sharp = WaitUntil(
        [&] {
            QProcess import;
            import.start(QStringLiteral("import"), {QStringLiteral("-display"), display,
                                                    QStringLiteral("-window"), QStringLiteral("root"), shot});
            if (!import.waitForFinished(Minute) || import.exitCode() != 0)
                return false;
            const QImage screen(shot);
            if (screen.size() != Panel)
                return false;
            differences = Differences(screen);
            return differences.isEmpty();
        },
        2 * Minute);
    EXPECT_EQ(reportedWidth.load(), 1920) << "the display reports the scaled size to the layout call";
    EXPECT_TRUE(sharp) << differences.toStdString();
    EndToEnd::Stop(player);
    EXPECT_EQ(player.exitCode(), 0);
    xvfb.terminate();
    xvfb.waitForFinished(20000);
    http.Stop();
}

} // namespace
