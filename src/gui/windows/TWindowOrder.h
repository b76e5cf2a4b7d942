#pragma once

#include "layout/WindowOrder.h"

#include <QPointer>
#include <QWidget>

// The one owner of the program's window order: every window that orders the others asks it, and it
// raises the shown windows as WindowOrder's table says for the occasion.
//
// Holds the windows through QPointer: any of them may be unset or already gone.
class TWindowOrder final {
public:
    TWindowOrder() = default;
    TWindowOrder(const TWindowOrder &) = delete;
    TWindowOrder &operator=(const TWindowOrder &) = delete;

    void SetPlayer(QWidget *player) { FPlayer = player; }
    void SetController(QWidget *controller) { FController = controller; }
    void SetBackground(QWidget *background) { FBackground = background; }

    void Arrange(WindowOrder::TOrderOccasion occasion) const;
    // Showing the player shows the controller too.
    void PlayerShown() const;

private:
    QWidget *WindowOf(WindowOrder::TOrderedWindow window) const;

    QPointer<QWidget> FPlayer;
    QPointer<QWidget> FController;
    QPointer<QWidget> FBackground;
};
