#pragma once

#include "layout/WindowOrder.h"

#include <QPointer>
#include <QWidget>

class TKioskSurface;

// The one owner of the program's window order: every window that orders the others asks it, and it
// raises the shown windows as WindowOrder's table says for the occasion. On a kiosk surface the
// windows are children of that one surface and the same raises order them inside it; there the
// controller is never shown by the player, only by the operator's overlay switch.
//
// Holds the windows through QPointer: any of them may be unset or already gone.
class TWindowOrder final {
public:
    TWindowOrder() = default;
    TWindowOrder(const TWindowOrder &) = delete;
    TWindowOrder &operator=(const TWindowOrder &) = delete;

    void SetPlayer(QWidget *player) { FPlayer = player; }
    void SetController(QWidget *controller) { FController = controller; }
    // Also makes the background a window that a window manager keeps at the bottom and never
    // gives the focus; the window must not be shown yet.
    void SetBackground(QWidget *background);
    // Set by the kiosk surface while it holds the windows.
    void SetKiosk(TKioskSurface *kiosk);
    bool Kiosk() const;

    void Arrange(WindowOrder::TOrderOccasion occasion) const;
    // Showing the player shows the controller too, except on a kiosk surface.
    void PlayerShown() const;
    // Where the player goes for the layout's rectangle: there on the screen, or its share of the
    // kiosk surface.
    QRect PlayerPlace(const QRect &layout) const;
    // Where the background goes: over the whole screen at 0, 0, or over the whole kiosk surface.
    QRect BackgroundPlace() const;

private:
    QWidget *WindowOf(WindowOrder::TOrderedWindow window) const;

    QPointer<QWidget> FPlayer;
    QPointer<QWidget> FController;
    QPointer<QWidget> FBackground;
    QPointer<TKioskSurface> FKiosk;
};
