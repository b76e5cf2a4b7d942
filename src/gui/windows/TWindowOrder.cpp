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
