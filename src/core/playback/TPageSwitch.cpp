/*
 * Moves one page at a time through the standby view: LoadOnStandby sets Requested, LoadStarted
 * Loading, LoadFinished Ready, and SwapIn empties it for the next page. Show swaps a Ready page in
 * at once; otherwise it sets FAwaiting and LoadFinished makes the swap. A requested page becomes
 * Ready only if the owner carries out the returned TStep and reports the load back.
 */
#include "playback/TPageSwitch.h"

TPageSwitch::TStep TPageSwitch::Prepare(const QUrl &url)
{
    if (FAwaiting) {
        // The standby is the page waiting to go on screen; the view it leaves takes this one.
        FDeferred = url == FStandbyUrl ? QUrl() : url;
        return {};
    }
    FDeferred.clear();
    if (url.isEmpty()) {
        // Nothing to prepare: a page loaded for an earlier guess need not keep rendering.
        FStandby = TState::Empty;
        FStandbyUrl.clear();
        return {};
    }
    if (StandbyInUse() && FStandbyUrl == url)
        return {};
    return LoadOnStandby(url);
}

TPageSwitch::TStep TPageSwitch::Show(const QUrl &url, qint64 nowMs)
{
    FDeferred.clear();
    TStep step;
    if (FAwaiting)
        step.Abandoned = FStandbyUrl;
    if (!StandbyInUse() || FStandbyUrl != url) {
        // LoadOnStandby returns a fresh step, so the abandoned address is carried over to it.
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
    TStep step;
    if (!FAwaiting)
        return step;
    FAwaiting = false;
    // Copied first, because LoadOnStandby overwrites FStandbyUrl; without a deferred page the
    // standby keeps the given-up one.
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
    if (view != Standby() || FStandby != TState::Loading)
        return {};
    FStandby = TState::Ready;
    if (!FAwaiting)
        return {};
    FAwaiting = false;
    // A page due at 5000 and loaded at 5800 gives LateMs 800.
    return SwapIn(nowMs - FDueMs);
}

TPageSwitch::TStep TPageSwitch::LoadOnStandby(const QUrl &url)
{
    FStandbyUrl = url;
    FStandby = TState::Requested;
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
    // From here on Standby() is the view that just left the screen, so a deferred page loads
    // there.
    FActive = Standby();
    FStandby = TState::Empty;
    FStandbyUrl.clear();
    if (!FDeferred.isEmpty()) {
        step.Load = LoadOnStandby(FDeferred).Load;
        FDeferred.clear();
    }
    return step;
}
