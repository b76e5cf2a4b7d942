// The player window with pictures: scaling to fit on black, the file's used date, the play monitor,
// the remembered place and the windows it shows.
#include "PlayerFixture.h"

#include "catalogue/TPicturePreparer.h"
#include "player/TPlayerPlace.h"
#include "windows/TWindowOrder.h"

#include <QFileInfo>
#include <QSignalSpy>

namespace {

struct FitCase {
    QSize picture;
    QSize window;
    QList<QPoint> black;    // window points around the picture
    QList<QPoint> picture_; // window points on the picture
};

} // namespace

TEST_F(PlayerWindowTest, PictureIsScaledToFitCentredOnBlack)
{
    const QColor red(220, 30, 30);
    const QList<FitCase> cases = {
        // 1920 x 1080 in 1080 x 1920: 1080 wide, 607.5 (608) high, bands above and below.
        {{1920, 1080},
         {1080, 1920},
         {{540, 640}, {0, 5}, {1079, 1914}, {540, 1280}},
         {{540, 662}, {2, 960}, {1077, 960}, {540, 1258}}},
        // 100 x 100 in 1920 x 1080: enlarged to 1080 x 1080, bands left and right.
        {{100, 100},
         {1920, 1080},
         {{410, 540}, {5, 5}, {1510, 540}, {1914, 1074}},
         {{430, 540}, {960, 2}, {960, 1077}, {1490, 540}}},
    };
    open();
    for (const FitCase &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1x%2 in %3x%4")
                         .arg(c.picture.width())
                         .arg(c.picture.height())
                         .arg(c.window.width())
                         .arg(c.window.height())
                         .toStdString());
        const QString name = QStringLiteral("p%1x%2.png").arg(c.picture.width()).arg(c.picture.height());
        addPicture(QStringLiteral("A"), name, c.picture, red, 0);
        place(0, 0, c.window.width(), c.window.height());
        player->ShowNext();
        ASSERT_EQ(player->Scheduler()->CurrentElement()->FileName(), name);
        EXPECT_EQ(player->size(), c.window);
        EXPECT_TRUE(player->ImageViewer()->isVisible());
        const QImage shot = grab();
        ASSERT_EQ(shot.size(), c.window);
        for (const QPoint &p : c.black)
            EXPECT_TRUE(near(shot.pixel(p), Qt::black)) << p.x() << "," << p.y();
        for (const QPoint &p : c.picture_)
            EXPECT_TRUE(near(shot.pixel(p), red)) << p.x() << "," << p.y();
        // Each picture takes its own turn: the one-element playlist wraps back to it otherwise.
        lists.ResetUsed();
        lists.ClearNotUsed();
    }
}

TEST_F(PlayerWindowTest, PictureShownAgainIsNotDecodedAgainAndMarksTheFileEachTime)
{
    open();
    const TElementPtr element =
        addPicture(QStringLiteral("A"), QStringLiteral("p.png"), {64, 48}, Qt::green, 0);
    const QString path = element->LocalLocation();
    const QDateTime first = clock.Now();
    player->ShowNext();
    ASSERT_EQ(player->Scheduler()->CurrentElement(), element);
    EXPECT_EQ(QFileInfo(path).lastModified(), first);
    const qint64 kept = player->ImageViewer()->Bitmap().cacheKey();

    // Were the file read again, this would no longer decode ("Error bitmap is nil"). It is spoilt
    // in place, same size; a download would bring a new file, which is decoded anew.
    writeFile(element, QByteArray(int(QFileInfo(path).size()), 'x'));
    clock.AdvanceMs(3600 * 1000);
    player->ShowNext();
    EXPECT_EQ(QFileInfo(path).lastModified(), clock.Now());
    EXPECT_EQ(player->ImageViewer()->Bitmap().cacheKey(), kept);
    EXPECT_TRUE(near(grab().pixel(320, 240), Qt::green));
    EXPECT_EQ(diagCount(QStringLiteral("Showing image element p.png")), 2);
    EXPECT_EQ(diagCount(QStringLiteral("Updated file used date for %1 error 0").arg(path)), 2);
    EXPECT_EQ(std::count_if(diag.begin(), diag.end(), [](const QString &l) { return l.startsWith("Error"); }),
              0)
        << diag.join(u'\n').toStdString();
}

TEST_F(PlayerWindowTest, PictureFailures)
{
    open();
    // Without a decoded picture nothing changes on screen.
    const TElementPtr undecoded =
        add(QStringLiteral("A"), QStringLiteral("none.png"), QStringLiteral("image/png"), 5);
    player->ShowElement(undecoded);
    EXPECT_EQ(diagCount(QStringLiteral("Error bitmap is nil")), 1);
    EXPECT_TRUE(player->ImageViewer()->Bitmap().isNull());

    // A file gone after it was prepared: its time cannot be set, the picture is shown all the same.
    const TElementPtr gone =
        addPicture(QStringLiteral("A"), QStringLiteral("gone.png"), {10, 10}, Qt::blue, 5);
    ASSERT_TRUE(gone->Exists());
    QSignalSpy prepared(player->Pictures(), &TPicturePreparer::Prepared);
    player->PrepareNext(gone);
    ASSERT_TRUE(prepared.wait(20000));
    ASSERT_TRUE(QFile::remove(gone->LocalLocation()));
    player->ShowElement(gone);
    EXPECT_EQ(
        diagCount(QStringLiteral("Error updating file used date for %1 error 2").arg(gone->LocalLocation())),
        1);
    EXPECT_TRUE(near(grab().pixel(320, 240), Qt::blue));
}

TEST_F(PlayerWindowTest, MonitorReportsThePlayState)
{
    open();
    QSignalSpy details(player.get(), &TPlayer::PlayerDetailsChanged);
    ASSERT_TRUE(details.wait(20000));
    EXPECT_EQ(details.last().at(0).toString(), QStringLiteral("No current element"));

    addPicture(QStringLiteral("A"), QStringLiteral("ten.png"), {8, 8}, Qt::white, 10);
    QSignalSpy nowPlaying(player.get(), &TPlayer::NowPlayingChanged);
    player->ShowNext();
    ASSERT_EQ(nowPlaying.count(), 1);
    EXPECT_EQ(nowPlaying.at(0).at(0).toString(), QStringLiteral("ten.png"));
    ASSERT_TRUE(details.wait(20000));
    EXPECT_EQ(details.last().at(0).toString(),
              QStringLiteral("Duration 10 Timer 500 started 3/2/25 2:05:03 PM"));
}

TEST_F(PlayerWindowTest, PlaceIsRestoredFromAndWrittenToThePlayerSection)
{
    const QString ini = config.ConfigurationFileName();
    {
        QFile file(ini);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Other]\nKeep=1\n[player]\nleft=12\nTop=34\nWidth=wide\nHeight=300\n");
    }
    config.SettingsFile() = TIniFile::Held(ini, ini); // as the run starts with it
    player = std::make_unique<TPlayer>(config, clock);
    EXPECT_EQ(player->geometry(), QRect(12, 34, 640, 300)); // "wide" is no integer: current value
    player->setGeometry(5, 6, 700, 500);
    player.reset();

    // Only the four keys change; names keep matching without case.
    EXPECT_EQ(config.SettingsFile().Content(),
              QByteArray("[Other]\nKeep=1\n[player]\nLeft=5\nTop=6\nWidth=700\nHeight=500\n"));
}

TEST_F(PlayerWindowTest, WithoutSectionKeepsDesignedPlaceUntilAnElementStarts)
{
    QWidget controller;
    open();
    EXPECT_EQ(player->geometry(), QRect(0, 0, 640, 480));
    EXPECT_EQ(player->windowTitle(), QStringLiteral("Player"));
    EXPECT_TRUE(player->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(player->cursor().shape(), Qt::BlankCursor);

    // The controller comes up with the player; absent or gone, it is simply left out.
    player->hide();
    TWindowOrder order;
    order.SetController(&controller);
    player->SetWindowOrder(&order);
    player->show();
    EXPECT_TRUE(controller.isVisible());

    place(100, 50, 800, 600);
    addPicture(QStringLiteral("A"), QStringLiteral("p.png"), {8, 8}, Qt::white, 10);
    player->ShowNext();
    EXPECT_EQ(player->geometry(), QRect(100, 50, 800, 600));
    scheduler.reset();
    player.reset();
    EXPECT_EQ(TPlayerPlace::Read(config.SettingsFile(), QRect()), QRect(100, 50, 800, 600));
}
