#include "playback/TVideoOnScreen.h"

#include "playback/PlayerPresentation.h"

void TVideoOnScreen::Start(const QString &file, qint32 durationSeconds)
{
    FFailed = false;
    FFile = file;
    FDuration = durationSeconds;
    FOpening = true;
    FShowing = true;
}

void TVideoOnScreen::Opened(bool lengthKnown)
{
    FLength = lengthKnown ? TLength::None : TLength::Awaiting;
}

TVideoOnScreen::TStep TVideoOnScreen::Shown(qint64 lengthMs) const
{
    // A length reported while it opened has been applied already and is applied again here.
    return Interval(FLength == TLength::None ? lengthMs : 0);
}

TVideoOnScreen::TStep TVideoOnScreen::Played(TMediaStatus status)
{
    FOpening = false;
    if (!FFailed && status != TMediaStatus::Invalid)
        return {};
    TStep step;
    // Reported already when the failure came while it opened.
    step.ReportFailure = !FFailed;
    FFailed = true;
    Leave();
    step.Stop = true;
    step.Next = TNext::AtOnce;
    return step;
}

TVideoOnScreen::TStep TVideoOnScreen::DurationChanged(qint64 lengthMs)
{
    // A length of 0 comes when a source is dropped; it says nothing about the video on screen.
    if (FLength == TLength::None || lengthMs <= 0)
        return {};
    FLength = TLength::None;
    return Interval(lengthMs);
}

TVideoOnScreen::TStep TVideoOnScreen::StatusChanged(TMediaStatus status, qint64 lengthMs)
{
    if (status == TMediaStatus::Invalid)
        return Failed();
    if (FLength != TLength::Awaiting)
        return {};
    if ((status == TMediaStatus::Loaded || status == TMediaStatus::Buffered) && lengthMs <= 0) {
        // Loaded without a length: the fallback interval now; a length reported later still wins.
        FLength = TLength::Fallback;
        return Interval(0);
    }
    return {};
}

TVideoOnScreen::TStep TVideoOnScreen::Failed()
{
    if (!FShowing || FFailed)
        return {};
    FFailed = true;
    TStep step;
    step.ReportFailure = true;
    if (FOpening)
        return step; // Played falls through to the next step
    Leave();
    step.Stop = true;
    step.Next = TNext::Queued;
    return step;
}

void TVideoOnScreen::Leave()
{
    FShowing = false;
    FLength = TLength::None;
}

TVideoOnScreen::TStep TVideoOnScreen::Interval(qint64 lengthMs) const
{
    TStep step;
    step.Interval = PlayerPresentation::VideoInterval(lengthMs, FDuration);
    return step;
}
