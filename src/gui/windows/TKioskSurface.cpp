#include "windows/TKioskSurface.h"

#include "diagnostics/TLogging.h"
#include "layout/KioskPlacement.h"
#include "windows/TWindowOrder.h"

#include <QKeySequence>
#include <QScreen>
#include <QShortcut>

TKioskSurface::TKioskSurface(QScreen *output, QSize layoutScreen, TWindowOrder &order, QWidget *player,
                             QWidget *background, QWidget *controller)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), FLayoutScreen(layoutScreen), FOrder(order)
{
    setObjectName(QStringLiteral("KioskSurface"));
    setWindowTitle(QStringLiteral("Player"));
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
    setCursor(Qt::BlankCursor);
    if (output) {
        setScreen(output);
        setGeometry(output->geometry());
    }

    // The background at the bottom, the player over it, the controller's overlay over both.
    Hold(FBackground, background);
    Hold(FPlayer, player);
    Hold(FController, controller);
    if (player)
        FLayout = FPlayer.Geometry;
    FOrder.SetKiosk(this);

    auto *overlay = new QShortcut(QKeySequence(QString::fromLatin1(OverlayKey)), this);
    overlay->setContext(Qt::ApplicationShortcut);
    connect(overlay, &QShortcut::activated, this, &TKioskSurface::ToggleOverlay);
}

TKioskSurface::~TKioskSurface()
{
    FOrder.SetKiosk(nullptr);
    HandBack(FController);
    HandBack(FPlayer);
    HandBack(FBackground);
}

void TKioskSurface::Hold(THeld &held, QWidget *widget)
{
    if (!widget)
        return;
    held = THeld{widget, widget->windowFlags(), widget->geometry()};
    const bool visible = widget->isVisible();
    widget->setParent(this, Qt::Widget);
    widget->setVisible(visible && widget != FController.Widget);
}

void TKioskSurface::HandBack(THeld &held)
{
    if (!held.Widget)
        return;
    held.Widget->hide();
    held.Widget->setParent(nullptr, held.Flags);
    held.Widget->setGeometry(held.Geometry);
}

QRect TKioskSurface::PlayerPlace(const QRect &layout)
{
    FLayout = layout;
    return KioskPlacement::MapLayout(layout, FLayoutScreen, size());
}

void TKioskSurface::ToggleOverlay()
{
    QWidget *controller = FController.Widget;
    if (!controller)
        return;
    if (controller->isVisible()) {
        controller->hide();
        TLogging::Send(QStringLiteral("Operator's overlay hidden"));
        return;
    }
    controller->move(0, 0);
    controller->resize(controller->size().boundedTo(size()));
    controller->show();
    controller->raise();
    TLogging::Send(QStringLiteral("Operator's overlay shown"));
}

void TKioskSurface::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A change of the output's mode: the background fills it again and the player keeps its
    // share of it.
    if (FBackground.Widget)
        FBackground.Widget->setGeometry(rect());
    if (FPlayer.Widget)
        FPlayer.Widget->setGeometry(KioskPlacement::MapLayout(FLayout, FLayoutScreen, size()));
}
