#pragma once

#include <vector>

// Which of the program's windows come to the front, and in what order, on each occasion that
// orders them. The table for separate windows is the one operators and the layout page rely on:
// the background lies under the player, and the controller is over the player except when the
// player itself is activated. On a kiosk surface the operator's controller never goes under public
// content: it is an overlay the operator asked for, so whenever it is shown it ends on top.
namespace WindowOrder {

enum class TOrderedWindow { Background, Player, Controller };

enum class TOrderOccasion {
    PlayerActivated,     // the player window was activated
    LayoutArrived,       // the layout page came with EnableBackground on, and the background was shown
    BackgroundButton,    // the controller's "Background" button showed the background
    BackgroundActivated, // the background window was shown or activated
    ElementStarted,      // an element starts: what it shows must be on top of the public screen
};

struct TWindowsShown {
    bool Background = false;
    bool Player = false;
    bool Controller = false;
};

// The windows to bring to the front, in this order (the last one ends on top). Windows that are
// not shown are left out.
std::vector<TOrderedWindow> Raises(TOrderOccasion occasion, TWindowsShown shown, bool kiosk);

} // namespace WindowOrder
