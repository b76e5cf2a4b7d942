#include "playback/TPageSwitch.h"

TPageSwitch::TStep TPageSwitch::Prepare(const QUrl &url)
{
    if (FAwaiting) {
        // The standby is the page waiting to go on screen; the view it leaves takes this one.
        FDeferred = url == FStandbyUrl || url == FFailedUrl ? QUrl() : url;
        return {};
    }
    FDeferred.clear();
    if (url.isEmpty()) {
        // Nothing to prepare: a page loaded for an earlier guess need not keep rendering.
        FStandby = TState::Empty;
        FStandbyUrl.clear();
        return {};
    }
    if ((StandbyInUse() && FStandbyUrl == url) || url == FFailedUrl)
        return {};
    return LoadOnStandby(url);
}

TPageSwitch::TStep TPageSwitch::Show(const QUrl &url, qint64 nowMs)
{
    FDeferred.clear();
    FFailedUrl.clear();
    TStep step;
    if (FAwaiting)
        step.Abandoned = FStandbyUrl;
    if (!StandbyInUse() || FStandbyUrl != url) {
        const QUrl abandoned = step.Abandoned;
        step = LoadOnStandby(url);
        step.Abandoned = abandoned;
    } else if (FStandby == TState::Ready) {
        FAwaiting = false;
        return SwapIn(0);
    }
    FAwaiting = true;
    FDueMs = nowMs;
    return step;
}

TPageSwitch::TStep TPageSwitch::Leave()
{
    FOnScreenUrl.clear();
    TStep step;
    if (!FAwaiting)
        return step;
    FAwaiting = false;
    const QUrl abandoned = FStandbyUrl;
    if (!FDeferred.isEmpty())
        step = LoadOnStandby(FDeferred);
    FDeferred.clear();
    step.Abandoned = abandoned;
    return step;
}

void TPageSwitch::LoadStarted(int view)
{
    if (view == Standby() && FStandby == TState::Requested)
        FStandby = TState::Loading;
}

TPageSwitch::TStep TPageSwitch::LoadFinished(int view, qint64 nowMs)
{
    if (!Loading(view))
        return {};
    // Loaded is not yet drawn: the view would show what it held before until the first frame.
    FLoaded = true;
    return FPaintedMs >= 0 ? Ready(nowMs) : TStep();
}

TPageSwitch::TStep TPageSwitch::Painted(int view, qint64 nowMs)
{
    // The owner vouches that the document is the one asked for, whether or not its start came.
    if (view != Standby() || (FStandby != TState::Loading && FStandby != TState::Requested))
        return {};
    FStandby = TState::Loading;
    if (FPaintedMs < 0)
        FPaintedMs = nowMs;
    if (!FLoaded && nowMs - FPaintedMs < SettleMs)
        return {};
    return Ready(nowMs);
}

TPageSwitch::TStep TPageSwitch::LoadFailed(int view, const QString &reason)
{
    // A ready page still out of sight can fail late (an error answer with a picture that hangs).
    if (view == Standby() && (FStandby == TState::Loading || FStandby == TState::Ready))
        return StandbyFailed(reason);
    if (view == Active() && !FOnScreenUrl.isEmpty()) {
        TStep step;
        step.Failed = FOnScreenUrl;
        step.FailedOnScreen = true;
        step.Reason = reason;
        FOnScreenUrl.clear();
        return step;
    }
    return {};
}

TPageSwitch::TStep TPageSwitch::RendererEnded(int view, const QString &reason)
{
    if (view == Standby() && StandbyInUse())
        return StandbyFailed(reason);
    return LoadFailed(view, reason);
}

TPageSwitch::TStep TPageSwitch::Ready(qint64 nowMs)
{
    FStandby = TState::Ready;
    if (!FAwaiting)
        return {};
    FAwaiting = false;
    return SwapIn(nowMs - FDueMs);
}

TPageSwitch::TStep TPageSwitch::StandbyFailed(const QString &reason)
{
    TStep step;
    FFailedUrl = FStandbyUrl;
    FStandby = TState::Empty;
    FStandbyUrl.clear();
    if (FAwaiting) {
        FAwaiting = false;
        step.Failed = FFailedUrl;
        step.Reason = reason;
        if (!FDeferred.isEmpty())
            step.Load = LoadOnStandby(FDeferred).Load;
        FDeferred.clear();
    }
    return step;
}

TPageSwitch::TStep TPageSwitch::LoadOnStandby(const QUrl &url)
{
    FStandbyUrl = url;
    FStandby = TState::Requested;
    FPaintedMs = -1;
    FLoaded = false;
    TStep step;
    step.Load = url;
    return step;
}

TPageSwitch::TStep TPageSwitch::SwapIn(qint64 lateMs)
{
    TStep step;
    step.Swap = true;
    step.ShownUrl = FStandbyUrl;
    step.LateMs = lateMs;
    FOnScreenUrl = FStandbyUrl;
    FActive = Standby();
    FStandby = TState::Empty;
    FStandbyUrl.clear();
    if (!FDeferred.isEmpty()) {
        step.Load = LoadOnStandby(FDeferred).Load;
        FDeferred.clear();
    }
    return step;
}
