#include "playback/VideoStep.h"

#include "playback/TPlayScheduler.h"

namespace VideoStep {

void Apply(const TVideoOnScreen::TStep &step, const QString &file, TPlayScheduler *scheduler,
           const std::function<QString()> &failureReason, const std::function<void()> &stop)
{
    if (step.Interval && scheduler)
        scheduler->SetPlayTimerInterval(*step.Interval);
    // The scheduler logs the failure and ends the element at the next step.
    if (step.ReportFailure && scheduler)
        scheduler->MediaFailed(file, failureReason());
    if (step.Stop)
        stop();
    if (!scheduler)
        return;
    switch (step.Next) {
    case TVideoOnScreen::TNext::None:
        break;
    case TVideoOnScreen::TNext::AtOnce:
        scheduler->ShowNext();
        break;
    case TVideoOnScreen::TNext::Queued:
        QMetaObject::invokeMethod(scheduler, &TPlayScheduler::ShowNext, Qt::QueuedConnection);
        break;
    }
}

} // namespace VideoStep
