/*
 * Looks up an occasion's raise order, moves the controller to the end on a kiosk surface, then
 * drops the windows that are not shown.
 */
#include "layout/WindowOrder.h"

#include <algorithm>

namespace WindowOrder {

namespace {

std::vector<TOrderedWindow> windowsTable(TOrderOccasion occasion)
{
    using enum TOrderedWindow;
    switch (occasion) {
    case TOrderOccasion::PlayerActivated:
        return {Background, Controller, Player};
    case TOrderOccasion::LayoutArrived:
    case TOrderOccasion::BackgroundButton:
        return {Background, Player, Controller};
    case TOrderOccasion::BackgroundActivated:
        return {Player, Controller};
    case TOrderOccasion::ElementStarted:
        return {Player};
    }
    return {};
}

} // namespace

std::vector<TOrderedWindow> Raises(TOrderOccasion occasion, TWindowsShown shown, bool kiosk)
{
    std::vector<TOrderedWindow> order = windowsTable(occasion);
    if (kiosk) {
        // Erase and append cover both cases: PlayerActivated becomes Background, Player,
        // Controller, and ElementStarted, which has no controller in the table, gains one. The
        // filter below must run afterwards, so that a hidden controller is not raised.
        std::erase(order, TOrderedWindow::Controller);
        order.push_back(TOrderedWindow::Controller);
    }
    std::erase_if(order, [&shown](TOrderedWindow window) {
        switch (window) {
        case TOrderedWindow::Background:
            return !shown.Background;
        case TOrderedWindow::Player:
            return !shown.Player;
        case TOrderedWindow::Controller:
            return !shown.Controller;
        }
        return true;
    });
    return order;
}

} // namespace WindowOrder
