#include "PlayerFixture.h"

#include "monitoring/TScreenJudge.h"
#include "platform/TClock.h"
#include "player/TScreenSampler.h"
#include "player/TX11ShmGrab.h"

#include <QScreen>

#include <QWidget>

namespace {

class ScreenSamplerTest : public PlayerWindowTest {
protected:
    void SetUp() override
    {
        PlayerWindowTest::SetUp();
        place(0, 0, 640, 360);
    }
    void TearDown() override
    {
        sampler.reset();
        PlayerWindowTest::TearDown();
    }
    void openWithSampler()
    {
        open();
        sampler = std::make_unique<TScreenSampler>(
            *player,
            [this]() -> std::optional<TScreenItem> {
                if (const auto &current = scheduler->CurrentElement())
                    return ScreenItemOf(*current, scheduler->LastStartTime());
                return std::nullopt;
            },
            judge, TSystemClock::Instance());
    }
    // Shows the next picture and waits until the screen's centre has its colour.
    void showPicture(const QString &name, QSize size, QColor colour)
    {
        addPicture(QStringLiteral("A"), name, size, colour, 0);
        player->ShowNext();
        ASSERT_EQ(scheduler->CurrentElement()->FileName(), name);
        QTRY_VERIFY_WITH_TIMEOUT(near(screenPixel(320, 180), colour), 10000);
        lists.ResetUsed();
        lists.ClearNotUsed();
    }
    QRgb thumbnailPixel(int x, int y) const { return sampler->LastThumbnail().pixel(x, y); }
    // `cover` as a white window over `area`, on top of the others, once it is on the screen.
    static void showCover(QWidget &cover, const QRect &area)
    {
        cover.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        cover.setAutoFillBackground(true);
        QPalette palette = cover.palette();
        palette.setColor(QPalette::Window, Qt::white);
        cover.setPalette(palette);
        cover.setGeometry(area);
        cover.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&cover));
    }

    TScreenJudge judge;
    std::unique_ptr<TScreenSampler> sampler;
};

TEST_F(ScreenSamplerTest, ThumbnailIsWhatTheScreenShows)
{
    openWithSampler();
    const QColor red(220, 30, 30);
    // Half as wide as the window: centred between black bands.
    ASSERT_NO_FATAL_FAILURE(showPicture(QStringLiteral("red.png"), {320, 360}, red));
    sampler->Sample();
    ASSERT_EQ(sampler->LastThumbnail().size(),
              QSize(TScreenJudge::ThumbnailWidth, TScreenJudge::ThumbnailHeight));
    EXPECT_TRUE(near(thumbnailPixel(1, 9), Qt::black));
    EXPECT_TRUE(near(thumbnailPixel(16, 9), red));
    EXPECT_TRUE(near(thumbnailPixel(30, 9), Qt::black));
    EXPECT_EQ(TScreenJudge::BlankColour(sampler->LastThumbnail()), 0);

    ASSERT_NO_FATAL_FAILURE(showPicture(QStringLiteral("black.png"), {640, 360}, Qt::black));
    sampler->Sample();
    EXPECT_EQ(TScreenJudge::BlankColour(sampler->LastThumbnail()), 'b');

    // Another window over the player: the widget would still paint its picture, the screen shows
    // the other window, and the sampler goes by the screen.
    ASSERT_NO_FATAL_FAILURE(showPicture(QStringLiteral("red2.png"), {640, 360}, red));
    QWidget cover;
    ASSERT_NO_FATAL_FAILURE(showCover(cover, player->geometry()));
    QTRY_VERIFY_WITH_TIMEOUT(near(screenPixel(320, 180), Qt::white), 10000);
    EXPECT_TRUE(near(grab().pixel(320, 180), red));
    sampler->Sample();
    EXPECT_EQ(TScreenJudge::BlankColour(sampler->LastThumbnail()), 'w');
    EXPECT_FALSE(diag.join(u'\n').contains(QLatin1String("Screen watch")));
}

// A hidden window shows nothing: nothing is judged, and that is not a failed grab.
TEST_F(ScreenSamplerTest, HiddenWindowIsNotJudged)
{
    openWithSampler();
    ASSERT_NO_FATAL_FAILURE(showPicture(QStringLiteral("red.png"), {640, 360}, QColor(220, 30, 30)));
    player->hide();
    sampler->Sample();
    // No sample was taken before hiding, so null means the hidden window gave no thumbnail.
    EXPECT_TRUE(sampler->LastThumbnail().isNull());
    player->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(player.get()));
    sampler->Sample();
    EXPECT_FALSE(sampler->LastThumbnail().isNull());
    EXPECT_FALSE(diag.join(u'\n').contains(QLatin1String("Screen watch")));
}

// Xvfb shares memory with its clients, so the sampler grabs through the segment there: a window
// partly off the screen gives the part the screen shows, read from the screen (the other window on
// top), and the segment, reused, still fits a larger window after a smaller one.
TEST_F(ScreenSamplerTest, SharedMemoryGrabReadsTheScreenClippedToIt)
{
    const std::unique_ptr<TX11ShmGrab> shm = TX11ShmGrab::Open();
    ASSERT_TRUE(shm);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    place(screen.width() - 200, 100, 640, 360);
    open();
    const QColor blue(30, 40, 220);
    addPicture(QStringLiteral("A"), QStringLiteral("blue.png"), {640, 360}, blue, 0);
    player->ShowNext();
    QTRY_VERIFY_WITH_TIMEOUT(near(screenPixel(100, 180), blue), 10000);

    QImage image = shm->Grab(unsigned(player->winId()));
    ASSERT_EQ(image.size(), QSize(200, 360));
    EXPECT_TRUE(near(image.pixel(0, 0), blue));
    EXPECT_TRUE(near(image.pixel(199, 359), blue));

    QWidget cover;
    ASSERT_NO_FATAL_FAILURE(showCover(cover, QRect(screen.width() - 100, 100, 100, 360)));
    QTRY_VERIFY_WITH_TIMEOUT(near(screenPixel(150, 180), Qt::white), 10000);
    image = shm->Grab(unsigned(player->winId()));
    ASSERT_EQ(image.size(), QSize(200, 360));
    EXPECT_TRUE(near(image.pixel(50, 180), blue));
    EXPECT_TRUE(near(image.pixel(150, 180), Qt::white));

    // A smaller window, then a screen-sized one: the segment grows to fit.
    image = shm->Grab(unsigned(cover.winId()));
    ASSERT_EQ(image.size(), QSize(100, 360));
    EXPECT_TRUE(near(image.pixel(50, 180), Qt::white));
    player->setGeometry(0, 0, screen.width(), screen.height());
    QTRY_VERIFY_WITH_TIMEOUT(near(screenPixel(screen.width() - 1, 10), blue), 10000);
    image = shm->Grab(unsigned(player->winId()));
    ASSERT_EQ(image.size(), screen.size());
    EXPECT_TRUE(near(image.pixel(screen.width() / 2, screen.height() / 2), blue));
}

} // namespace
