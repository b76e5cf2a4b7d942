#include "player/TScreenSampler.h"

#include "diagnostics/TLogging.h"
#include "monitoring/TScreenJudge.h"
#include "platform/TClock.h"
#include "player/TX11ShmGrab.h"

#include <QPixmap>
#include <QScreen>
#include <QWidget>

TScreenSampler::TScreenSampler(QWidget &window, TPlaying playing, TScreenJudge &judge, const TClock &clock,
                               QObject *parent)
    : QObject(parent), FWindow(window), FPlaying(std::move(playing)), FJudge(judge), FClock(clock),
      FShmGrab(TX11ShmGrab::Open())
{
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
    if (!FWindow.isVisible() || FWindow.isMinimized())
        return {};
    QImage grab = FShmGrab ? FShmGrab->Grab(unsigned(FWindow.winId())) : QImage();
    if (grab.isNull()) {
        QScreen *screen = FWindow.screen();
        grab = screen ? screen->grabWindow(FWindow.winId()).toImage() : QImage();
    }
    if (grab.isNull() != FGrabFailing) {
        FGrabFailing = grab.isNull();
        TLogging::Send(
            FGrabFailing ? QStringLiteral("Screen watch cannot read the player window from the window system")
                         : QStringLiteral("Screen watch reads the player window again"));
    }
    return grab;
}
