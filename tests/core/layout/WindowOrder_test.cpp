/*
 * Checks which windows are raised, and in what order, when something happens that can disturb the
 * stacking. Raises takes the occasion, the windows now shown and the kiosk flag and returns a
 * list, so the rules are tested without any real window.
 */
#include "layout/WindowOrder.h"

#include <gtest/gtest.h>

namespace {

using namespace WindowOrder;
using enum TOrderedWindow;

struct TCase {
    const char *Name;
    TOrderOccasion Occasion;
    TWindowsShown Shown;
    bool Kiosk;
    // From bottom to top: the window raised last ends up above the others, so the last entry is
    // the one on top.
    std::vector<TOrderedWindow> Expected;
};

// The flags stand for background, player and controller, in that order. A hidden window is left
// out of the result, and the remaining ones keep their relative order.
constexpr TWindowsShown All{true, true, true};
constexpr TWindowsShown NoController{true, true, false};
constexpr TWindowsShown NoBackground{false, true, true};

TEST(WindowOrder, EachOccasionRaisesTheShownWindowsInItsOrder)
{
    // An occasion doesn't have to raise all shown windows: an activated background isn't raised
    // itself, and a started element raises just the player. In a kiosk the controller, when shown,
    // is added at the end, so {Player} becomes {Player, Controller}.
    const std::vector<TCase> cases{
        // Separate windows: the player activated ends on top, over the controller.
        {"player activated", TOrderOccasion::PlayerActivated, All, false, {Background, Controller, Player}},
        {"player activated, background hidden",
         TOrderOccasion::PlayerActivated,
         NoBackground,
         false,
         {Controller, Player}},
        // The layout page, the "Background" button and the background itself leave the controller on top.
        {"layout arrived", TOrderOccasion::LayoutArrived, All, false, {Background, Player, Controller}},
        {"layout arrived, controller hidden",
         TOrderOccasion::LayoutArrived,
         NoController,
         false,
         {Background, Player}},
        {"background button", TOrderOccasion::BackgroundButton, All, false, {Background, Player, Controller}},
        {"background activated", TOrderOccasion::BackgroundActivated, All, false, {Player, Controller}},
        {"element started", TOrderOccasion::ElementStarted, All, false, {Player}},
        {"player not shown yet",
         TOrderOccasion::LayoutArrived,
         {true, false, true},
         false,
         {Background, Controller}},
        // A kiosk: the controller is an overlay; shown, it stays over the public content.
        {"kiosk, player activated",
         TOrderOccasion::PlayerActivated,
         All,
         true,
         {Background, Player, Controller}},
        {"kiosk, element started", TOrderOccasion::ElementStarted, All, true, {Player, Controller}},
        {"kiosk, element started, no overlay", TOrderOccasion::ElementStarted, NoController, true, {Player}},
        {"kiosk, layout arrived, no overlay",
         TOrderOccasion::LayoutArrived,
         NoController,
         true,
         {Background, Player}},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(Raises(c.Occasion, c.Shown, c.Kiosk), c.Expected) << c.Name;
}

} // namespace
