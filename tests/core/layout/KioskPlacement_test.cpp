/*
 * Checks three decisions for showing the player on a screen: whether the session needs a kiosk
 * surface, which output that surface goes on, and how a layout made for one screen size maps to
 * another. The functions take all their input as arguments, so tables of made-up sessions, names
 * and rectangles cover them without a real display.
 */
#include "layout/KioskPlacement.h"

#include <gtest/gtest.h>

namespace {

using KioskPlacement::TSession;

TEST(KioskPlacement, TheSurfaceIsUsedWhereverTheProgramCannotPlaceWindows)
{
    struct TCase {
        const char *Name;
        TSession Session;
        bool Kiosk;
        bool XWayland;
    };
    // The Wayland flag alone doesn't mean XWayland: that also takes the xcb platform, as the first
    // and third rows show. The last flag is the setting, which turns the kiosk on under X11 but
    // has no effect offscreen.
    const std::vector<TCase> cases{
        {"native Wayland", {"wayland", true, {"HEADLESS-1"}, false}, true, false},
        {"Wayland with a shell integration suffix", {"wayland-egl", true, {"eDP-1"}, false}, true, false},
        {"XWayland by its display variable", {"xcb", true, {"HDMI-A-1"}, false}, true, true},
        {"XWayland by its output names", {"xcb", false, {"XWAYLAND0"}, false}, true, true},
        {"X11", {"xcb", false, {"HDMI-1", "DP-1"}, false}, false, false},
        {"X11 with the setting", {"xcb", false, {"HDMI-1"}, true}, true, false},
        {"offscreen", {"offscreen", false, {}, true}, false, false},
    };
    for (const TCase &c : cases) {
        EXPECT_EQ(KioskPlacement::Needed(c.Session), c.Kiosk) << c.Name;
        EXPECT_EQ(KioskPlacement::XWayland(c.Session), c.XWayland) << c.Name;
    }
}

TEST(KioskPlacement, TheOutputIsChosenByNameThenIndexElseThePrimary)
{
    const QStringList names{"HDMI-A-1", "DP-1", "2"};
    struct TCase {
        const char *Setting;
        int Expected;
        bool Unknown;
    };
    // The primary output is index 1. A blank setting selects it without a complaint, while "3",
    // "-1" and "VGA-1" fall back to it and set the unknown flag. " DP-1 " gives 1 as well, so only
    // the flag tells a match from a fallback.
    const std::vector<TCase> cases{
        {"", 1, false},  {"  ", 1, false}, {"HDMI-A-1", 0, false}, {" DP-1 ", 1, false}, {"0", 0, false},
        {"2", 2, false}, {"3", 1, true},   {"-1", 1, true},        {"VGA-1", 1, true},
    };
    for (const TCase &c : cases) {
        bool unknown = false;
        EXPECT_EQ(KioskPlacement::ChooseOutput(names, 1, QString::fromLatin1(c.Setting), &unknown),
                  c.Expected)
            << c.Setting;
        EXPECT_EQ(unknown, c.Unknown) << c.Setting;
    }
}

TEST(KioskPlacement, TheLayoutIsScaledFromItsScreenToTheOutput)
{
    struct TCase {
        const char *Name;
        QRect Layout;
        QSize LayoutScreen;
        QSize Output;
        QRect Expected;
    };
    // Each axis has its own factor, and edges are scaled rather than widths. For the meeting
    // halves the right edge is 641 * 1920 / 1281 = 960.75, rounded to 961; a neighbour starting at
    // 641 gets the same edge, leaving neither gap nor overlap. Without a layout screen the
    // rectangle stays as it is.
    const std::vector<TCase> cases{
        {"same size", {100, 50, 800, 600}, {1920, 1080}, {1920, 1080}, {100, 50, 800, 600}},
        {"twice the size", {100, 50, 800, 600}, {1920, 1080}, {3840, 2160}, {200, 100, 1600, 1200}},
        {"half the size", {0, 0, 1920, 1080}, {1920, 1080}, {960, 540}, {0, 0, 960, 540}},
        {"other aspect", {960, 0, 960, 1080}, {1920, 1080}, {1280, 1024}, {640, 0, 640, 1024}},
        {"edges rounded, halves meet", {0, 0, 641, 100}, {1281, 100}, {1920, 100}, {0, 0, 961, 100}},
        {"no layout screen", {10, 10, 20, 20}, {}, {1920, 1080}, {10, 10, 20, 20}},
        {"negative left", {-20, 0, 100, 100}, {1000, 1000}, {2000, 2000}, {-40, 0, 200, 200}},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(KioskPlacement::MapLayout(c.Layout, c.LayoutScreen, c.Output), c.Expected) << c.Name;
}

} // namespace
