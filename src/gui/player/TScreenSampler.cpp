#include "player/TScreenSampler.h"

#include "diagnostics/TLogging.h"
#include "layout/KioskPlacement.h"
#include "monitoring/TScreenJudge.h"
#include "platform/TClock.h"
#include "player/TWaylandScreencopy.h"
#include "player/TX11ShmGrab.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

TScreenSampler::TScreenSampler(QWidget &window, TPlaying playing, TScreenJudge &judge, const TClock &clock,
                               QObject *parent)
    : QObject(parent), FWindow(window), FPlaying(std::move(playing)), FJudge(judge), FClock(clock),
      FShmGrab(TX11ShmGrab::Open())
{
    // A Wayland client is shown no pixels but its own: the screen is read through the
    // compositor's screen copy where it offers one; elsewhere there is nothing honest to judge, so
    // the watch says once that it is off instead of raising an alarm for every item.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        FScreencopy = TWaylandScreencopy::Open();
        if (!FScreencopy) {
            FJudge.SetWatchAvailable(false);
            TLogging::Send(QStringLiteral(
                "Screen watch unavailable: this Wayland session lets the player read no screen"));
            return;
        }
    }
    // XWayland's root window shows nothing (the compositor draws the screen): read the window.
    if (KioskPlacement::XWayland(KioskPlacement::CurrentSession(false)))
        FSource = TX11ShmGrab::TSource::Window;
    connect(&FTimer, &QTimer::timeout, this, &TScreenSampler::Sample);
    FTimer.start(SampleInterval);
}

TScreenSampler::~TScreenSampler() = default;

void TScreenSampler::Sample()
{
    FLastThumbnail = TScreenJudge::Thumbnail(Grab());
    const TScreenJudgement judgement = FJudge.Judge(FLastThumbnail, FPlaying(), FClock.MonotonicMs());
    if (!judgement.Alarm.isEmpty())
        TLogging::Send(judgement.Alarm);
}

// A hidden or minimised window shows nothing to judge; that is not a failed grab.
QImage TScreenSampler::Grab()
{
    // The player may lie inside a kiosk surface: the native window is the surface's, and the
    // player's part of it is read (asking the player for a native window of its own would take it
    // out of the surface's drawing).
    QWidget *native = FWindow.window();
    if (!FWindow.isVisible() || native->isMinimized())
        return {};
    const QRect part(FWindow.mapTo(native, QPoint(0, 0)), FWindow.size());
    // On Wayland the window's place is the compositor's: the kiosk surface fills its output, so
    // its coordinates are the output's (logical, as the screen copy takes them).
    if (FScreencopy) {
        QScreen *screen = native->screen();
        return Reported(screen ? FScreencopy->Grab(screen->geometry().topLeft(), part) : QImage());
    }
    const qreal ratio = native->devicePixelRatioF();
    const QRect pixels((QPointF(part.topLeft()) * ratio).toPoint(), (QSizeF(part.size()) * ratio).toSize());
    QImage grab = FShmGrab ? FShmGrab->Grab(unsigned(native->winId()), pixels, FSource) : QImage();
    if (grab.isNull()) {
        QScreen *screen = native->screen();
        grab = screen ? screen->grabWindow(native->winId(), part.x(), part.y(), part.width(), part.height())
                            .toImage()
                      : QImage();
    }
    return Reported(std::move(grab));
}

QImage TScreenSampler::Reported(QImage grab)
{
    if (grab.isNull() != FGrabFailing) {
        FGrabFailing = grab.isNull();
        TLogging::Send(
            FGrabFailing ? QStringLiteral("Screen watch cannot read the player window from the window system")
                         : QStringLiteral("Screen watch reads the player window again"));
    }
    return grab;
}
