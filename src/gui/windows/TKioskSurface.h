#pragma once

#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

class QScreen;
class TWindowOrder;

// The kiosk surface: one borderless full-screen window on one output, used wherever the program
// cannot place its own windows (Wayland, XWayland, or X11 by the "Kiosk"/"OnX11" setting). The
// background browser and the player window are laid into it as children: the background page over
// the whole surface, the player at the layout's place scaled from the screen the layout page was
// asked for to this output. The controller comes in too, hidden: it is shown over the content, at
// the surface's top left, only when the operator presses the overlay key (OverlayKey) and hidden
// again by the same key. Nothing else of the operator's is ever part of the surface.
//
// The windows stay owned by the program frame: the surface hands them back as separate hidden
// windows when it is destroyed, before they are. The window order is borrowed and must outlive it.
class TKioskSurface final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TKioskSurface)

public:
    static constexpr const char *OverlayKey = "Ctrl+Alt+O";

    // `layoutScreen` is the size the layout page was asked for (the size the display reports).
    TKioskSurface(QScreen *output, QSize layoutScreen, TWindowOrder &order, QWidget *player,
                  QWidget *background, QWidget *controller);
    ~TKioskSurface() override;

    // The player's place on this surface for the layout's rectangle, which the surface keeps to
    // place the player again when the output changes its size.
    QRect PlayerPlace(const QRect &layout);
    // Shows or hides the operator's controller over the content (the overlay key's and the
    // service reload's work), with a line in the diagnostic log either way.
    void ToggleOverlay();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct THeld {
        QPointer<QWidget> Widget;
        Qt::WindowFlags Flags;
        QRect Geometry;
    };
    void Hold(THeld &held, QWidget *widget);
    void HandBack(THeld &held);

    QSize FLayoutScreen;
    TWindowOrder &FOrder;
    THeld FPlayer;
    THeld FBackground;
    THeld FController;
    QRect FLayout; // the player's place in layout coordinates, as last given
};
