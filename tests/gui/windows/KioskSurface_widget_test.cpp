/*
 * Checks that the kiosk surface takes the player, background and controller windows in as its
 * children and gives them back as separate windows when it is destroyed. While it exists, the
 * window order works inside it: layout rectangles are scaled to the surface, and stacking means
 * the order of the children. The overlay key puts the controller over the content and takes it
 * away again.
 */
#include "windows/TKioskSurface.h"
#include "windows/TWindowOrder.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

namespace {

class KioskSurfaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        player.setGeometry(10, 20, 640, 480);
        controller.setGeometry(30, 40, 1113, 607);
        background.setGeometry(0, 0, 640, 480);
        order.SetPlayer(&player);
        order.SetController(&controller);
        order.SetBackground(&background);
    }

    QWidget player{nullptr, Qt::Window | Qt::FramelessWindowHint};
    QWidget controller{nullptr, Qt::Window};
    QWidget background{nullptr, Qt::Window | Qt::FramelessWindowHint};
    TWindowOrder order;
};

TEST_F(KioskSurfaceTest, HoldsTheWindowsInOneSurfaceAndHandsThemBack)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    {
        // A layout asked for a screen of half the output's size: the player's place doubles.
        const QSize output = screen->geometry().size();
        // With a layout screen of half the output, the scale is 2: the layout (100, 50, 400, 300)
        // becomes (200, 100, 800, 600).
        TKioskSurface kiosk(screen, output / 2, order, &player, &background, &controller);
        EXPECT_TRUE(order.Kiosk());
        EXPECT_EQ(player.parentWidget(), &kiosk);
        EXPECT_EQ(background.parentWidget(), &kiosk);
        EXPECT_EQ(controller.parentWidget(), &kiosk);
        EXPECT_FALSE(player.isWindow());
        EXPECT_EQ(kiosk.size(), output);

        kiosk.show();
        player.show();
        order.PlayerShown();
        EXPECT_TRUE(player.isVisible());
        EXPECT_FALSE(controller.isVisible()) << "the operator's window is not shown with the player";

        const QRect layout(100, 50, 400, 300);
        EXPECT_EQ(order.PlayerPlace(layout), QRect(200, 100, 800, 600));
        EXPECT_EQ(order.BackgroundPlace(), kiosk.rect());

        // The background shown over the player would hide it: the order puts the player back on top.
        background.show();
        background.raise();
        order.Arrange(WindowOrder::TOrderOccasion::LayoutArrived);
        // childAt returns the topmost visible child at a point, so this tests stacking without
        // asking the window system.
        EXPECT_EQ(kiosk.childAt(order.PlayerPlace(layout).center()), &player);

        // The overlay key shows the controller over the content and hides it again.
        kiosk.activateWindow();
        // The key is sent only once the surface is active, since a shortcut needs an active
        // window.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&kiosk));
        QTest::keyClick(&kiosk, Qt::Key_O, Qt::ControlModifier | Qt::AltModifier);
        EXPECT_TRUE(controller.isVisible());
        EXPECT_EQ(controller.pos(), QPoint(0, 0));
        EXPECT_LE(controller.width(), kiosk.width());
        order.Arrange(WindowOrder::TOrderOccasion::ElementStarted);
        EXPECT_TRUE(controller.geometry().contains(QPoint(5, 5)));
        EXPECT_EQ(kiosk.childAt(QPoint(5, 5)), &controller) << "a starting element stays under the overlay";
        kiosk.ToggleOverlay();
        EXPECT_FALSE(controller.isVisible());

        // A change of the output's size keeps the player's share of it.
        kiosk.resize(output / 2);
        // At half the size the scale falls from 2 to 1, so the player lands exactly on the
        // layout's own numbers.
        EXPECT_EQ(player.geometry(), layout);
        EXPECT_EQ(background.geometry(), QRect(QPoint(0, 0), output / 2));
    }
    // The surface is gone by now. A QWidget deletes the children it still has, and these windows
    // are fixture members, so they must be released before that.
    EXPECT_FALSE(order.Kiosk());
    for (QWidget *window : {&player, &controller, &background}) {
        EXPECT_TRUE(window->isWindow());
        EXPECT_FALSE(window->isVisible());
    }
    // Changing a widget's parent can reset its window flags, so the frameless hint has to be
    // restored explicitly.
    EXPECT_TRUE(player.windowFlags().testFlag(Qt::FramelessWindowHint));
    // The overlay had moved the controller to (0, 0); that position must not replace the one from
    // SetUp.
    EXPECT_EQ(controller.geometry(), QRect(30, 40, 1113, 607)) << "the controller's remembered place stays";
}

} // namespace
