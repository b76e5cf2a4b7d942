#include "windows/TWindowOrder.h"

#include "windows/TKioskSurface.h"

#include <QGuiApplication>
#include <QScreen>

using WindowOrder::TOrderedWindow;

namespace {

bool shown(const QPointer<QWidget> &window)
{
    return window && window->isVisible();
}

} // namespace

void TWindowOrder::SetBackground(QWidget *background)
{
    FBackground = background;
    // Without a window manager the raises below are the whole order. A window manager decides the
    // order itself and may ignore them: it stacks the window it focuses over the others (a new one
    // as it is mapped, or one clicked), and a focused borderless window that fills the screen it
    // takes for a full-screen one, over every ordinary window whatever the program raises. So the
    // background asks to stay at the bottom and takes no focus; clicks still reach its page.
    if (background)
        background->setWindowFlags(background->windowFlags() | Qt::WindowStaysOnBottomHint |
                                   Qt::WindowDoesNotAcceptFocus);
}

void TWindowOrder::SetKiosk(TKioskSurface *kiosk)
{
    FKiosk = kiosk;
}

bool TWindowOrder::Kiosk() const
{
    return !FKiosk.isNull();
}

void TWindowOrder::Arrange(WindowOrder::TOrderOccasion occasion) const
{
    const WindowOrder::TWindowsShown windows{shown(FBackground), shown(FPlayer), shown(FController)};
    for (TOrderedWindow window : WindowOrder::Raises(occasion, windows, Kiosk()))
        if (QWidget *widget = WindowOf(window))
            widget->raise();
}

void TWindowOrder::PlayerShown() const
{
    if (FController && !FKiosk)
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

QRect TWindowOrder::PlayerPlace(const QRect &layout) const
{
    return FKiosk ? FKiosk->PlayerPlace(layout) : layout;
}

QRect TWindowOrder::BackgroundPlace() const
{
    if (FKiosk)
        return FKiosk->rect();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        return QRect(QPoint(0, 0), screen->geometry().size());
    return {};
}
