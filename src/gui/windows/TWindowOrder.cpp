#include "windows/TWindowOrder.h"

using WindowOrder::TOrderedWindow;

namespace {

bool shown(const QPointer<QWidget> &window) { return window && window->isVisible(); }

} // namespace

void TWindowOrder::Arrange(WindowOrder::TOrderOccasion occasion) const
{
    const WindowOrder::TWindowsShown windows{shown(FBackground), shown(FPlayer), shown(FController)};
    for (TOrderedWindow window : WindowOrder::Raises(occasion, windows, false))
        if (QWidget *widget = WindowOf(window))
            widget->raise();
}

void TWindowOrder::PlayerShown() const
{
    if (FController)
        FController->show();
}

QWidget *TWindowOrder::WindowOf(TOrderedWindow window) const
{
    switch (window) {
    case TOrderedWindow::Background:
        return FBackground;
    case TOrderedWindow::Player:
        return FPlayer;
    case TOrderedWindow::Controller:
        return FController;
    }
    return nullptr;
}

