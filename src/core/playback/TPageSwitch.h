#pragma once

#include <QUrl>

// The decisions behind the web surface's two views, kept free of widgets so they can be tested
// without a window: one view is on screen (active), the other (standby) loads the next page out of
// sight, so that a page's start is a swap to a view whose page has already loaded and painted.
// A page that has not finished loading by its start leaves the previous content on screen and is
// swapped in as soon as it has, with how late that was.
//
// Views are numbered 0 and 1. The owner (TWebDeck) carries out each TStep in order: swap first,
// then load. A load counts from the first start the standby view reports after it was asked to
// load: what an abandoned earlier load reports before that is not taken for the new page.
class TPageSwitch final {
public:
    struct TStep {
        // Put the standby view on screen; the other one becomes the standby.
        bool Swap = false;
        // The page that went on screen with the swap, and how long after its start.
        QUrl ShownUrl;
        qint64 LateMs = 0;
        // Load this address in the standby view (after the swap, if both).
        QUrl Load;
        // A started page given up before it had loaded: another start or surface came first.
        QUrl Abandoned;
    };

    int Active() const { return FActive; }
    int Standby() const { return 1 - FActive; }
    // Whether the standby view holds, or is loading, a page still to be shown.
    bool StandbyInUse() const { return FStandby != TState::Empty; }
    // Whether `view` is the standby with its page under way: what it reports is about that page.
    bool Loading(int view) const { return view == Standby() && FStandby == TState::Loading; }
    // Whether a started page waits for its view to finish loading.
    bool Awaiting() const { return FAwaiting; }
    const QUrl &AwaitedUrl() const { return FStandbyUrl; }

    // The look-ahead names the page that comes next (empty: no page comes next). The standby view
    // loads it unless it holds it already; while a started page still waits, the standby is taken
    // and the page is loaded once that one is on screen.
    TStep Prepare(const QUrl &url);
    // The page's start, at `nowMs` on a steady clock: a swap when the standby holds it loaded,
    // otherwise a wait for it (loading it first if the standby holds something else).
    TStep Show(const QUrl &url, qint64 nowMs);
    // Another surface goes on screen: a page still waiting is given up and the standby goes to the
    // page prepared meanwhile, if any.
    TStep Leave();

    // What a view reports.
    void LoadStarted(int view);
    TStep LoadFinished(int view, qint64 nowMs);

private:
    enum class TState { Empty, Requested, Loading, Ready };

    TStep LoadOnStandby(const QUrl &url);
    TStep SwapIn(qint64 lateMs);

    int FActive = 0;
    QUrl FStandbyUrl;
    TState FStandby = TState::Empty;
    bool FAwaiting = false;
    qint64 FDueMs = 0;
    // Prepared while the standby was taken by a page waiting to go on screen.
    QUrl FDeferred;
};
