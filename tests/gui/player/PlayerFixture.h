#pragma once

#include "catalogue/TMediaElement.h"
#include "catalogue/TMediaLists.h"
#include "config/TDataModuleConfig.h"
#include "diagnostics/TLogging.h"
#include "platform/TLocaleFormats.h"
#include "playback/TPlayScheduler.h"
#include "player/TImageViewer.h"
#include "player/TPlayer.h"
#include "reporting/TEventLogWriter.h"
#include "support/LiveLogCapture.h"
#include "support/ManualClock.h"
#include "support/TestElement.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

// A real player window over a real scheduler, catalogue and event log in a temporary folder; the
// clock stands still unless a test moves it. Elements are shown by calling ShowNext directly, so
// no test waits for the play timer.
class PlayerWindowTest : public ::testing::Test {
protected:
    using TElementPtr = std::shared_ptr<TMediaElement>;

    void SetUp() override
    {
        TLocaleFormats::OverrideSystem(QStringLiteral("en_US"));
        ASSERT_TRUE(QDir().mkpath(media));
        config.SetPlayerID(QStringLiteral("disp1"));
        place(0, 0, 640, 480);
    }
    // The scheduler presents through the window, so it goes first, as in the program.
    void TearDown() override
    {
        scheduler.reset();
        player.reset();
    }

    // The configured place that ChangeLocation gives the window when an element starts.
    void place(int left, int top, int width, int height)
    {
        config.SetPlayerLeft(left);
        config.SetPlayerTop(top);
        config.SetPlayerWidth(width);
        config.SetPlayerHeight(height);
    }

    void open()
    {
        player = std::make_unique<TPlayer>(config, clock);
        scheduler = std::make_unique<TPlayScheduler>(clock, lists, config, writer, *player);
        player->SetScheduler(scheduler.get());
        player->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(player.get()));
    }

    TElementPtr add(const QString &playlist, const QString &name, const QString &type, int duration)
    {
        return AddTestElement(lists, media, playlist, name, type, duration);
    }
    // A picture element whose file holds a solid picture of `size` in `colour`.
    TElementPtr addPicture(const QString &playlist, const QString &name, QSize size, QColor colour,
                           int duration)
    {
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(colour);
        EXPECT_TRUE(picture.save(QDir(media).filePath(name), "PNG"));
        return add(playlist, name, QStringLiteral("image/png"), duration);
    }
    void writeFile(const TElementPtr &element, const QByteArray &content)
    {
        QFile file(element->LocalLocation());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    QImage grab() const { return player->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // A pixel of the player window as it is on the screen, not as the widget would paint itself.
    QRgb screenPixel(int x, int y) const
    {
        return QGuiApplication::primaryScreen()
            ->grabWindow(player->winId(), x, y, 1, 1)
            .toImage()
            .pixel(0, 0);
    }
    qsizetype diagCount(const QString &line) const { return diag.count(line); }

    QTemporaryDir dir;
    QString media = dir.filePath(QStringLiteral("Orvanta"));
    ManualClock clock{QDateTime(QDate(2025, 3, 2), QTime(14, 5, 3))};
    TDataModuleConfig config{dir.path()};
    LiveLogCapture live;
    QStringList &diag = live.Lines;
    TEventLogWriter writer{media, 10, clock};
    TMediaLists lists;
    std::unique_ptr<TPlayer> player;
    std::unique_ptr<TPlayScheduler> scheduler;
};

// Colour checks with room for the smoothing at a picture's edge.
inline bool near(QRgb pixel, QColor colour, int tolerance = 24)
{
    return std::abs(qRed(pixel) - colour.red()) <= tolerance &&
           std::abs(qGreen(pixel) - colour.green()) <= tolerance &&
           std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
}
