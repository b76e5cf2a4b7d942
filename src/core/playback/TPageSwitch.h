#pragma once

#include <QString>
#include <QUrl>

// The decisions behind the web surface's two views, kept free of widgets so they can be tested
// without a window: one view is on screen (active), the other (standby) loads the next page out of
// sight, so that a page's start is a swap to a view whose page has already loaded and painted.
// A page that is not ready by its start leaves the previous content on screen and is swapped in as
// soon as it is, with how late that was.
//
// Ready means the page's own document (not the one it replaces) has painted, and either its load
// finished or no failure has come for SettleMs since the first paint: not that every part of it
// has arrived (a picture or tracking pixel that never answers holds the load's end back for ever,
// while an error answer reports itself within moments of its first paint). A load that finished
// is not enough by itself: until the first frame the view still shows what it held before.
//
// A page that cannot load (an error status for its document, a network or certificate error, its
// renderer gone) is never swapped in: a start waiting for it is reported as Failed, and a page that
// failed out of sight is not loaded again until its own start, which tries it afresh. A failure of
// the page on screen is reported as FailedOnScreen.
//
// Views are numbered 0 and 1. The owner (TWebDeck) carries out each TStep in order: swap first,
// then load. A load counts from the first start the standby view reports after it was asked to
// load: what an abandoned earlier load reports before that is not taken for the new page.
class TPageSwitch final {
public:
    static constexpr qint64 SettleMs = 1000;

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
        // A started page that cannot load, or the page on screen that broke, and why.
        QUrl Failed;
        bool FailedOnScreen = false;
        QString Reason;
    };

    int Active() const { return FActive; }
    int Standby() const { return 1 - FActive; }
    // Whether the standby view holds, or is loading, a page still to be shown.
    bool StandbyInUse() const { return FStandby != TState::Empty; }
    // Whether `view` is the standby with its page under way: what it reports is about that page.
    bool Loading(int view) const { return view == Standby() && FStandby == TState::Loading; }
    // Whether a started page waits for its view to be ready.
    bool Awaiting() const { return FAwaiting; }
    const QUrl &AwaitedUrl() const { return FStandbyUrl; }
    // The page swapped in last while the deck is on screen; empty once another surface came.
    const QUrl &OnScreenUrl() const { return FOnScreenUrl; }

    // The look-ahead names the page that comes next (empty: no page comes next). The standby view
    // loads it unless it holds it already; while a started page still waits, the standby is taken
    // and the page is loaded once that one is on screen.
    TStep Prepare(const QUrl &url);
    // The page's start, at `nowMs` on a steady clock: a swap when the standby holds it ready,
    // otherwise a wait for it (loading it first if the standby holds something else).
    TStep Show(const QUrl &url, qint64 nowMs);
    // Another surface goes on screen: a page still waiting is given up and the standby goes to the
    // page prepared meanwhile, if any.
    TStep Leave();

    // What a view reports.
    void LoadStarted(int view);
    TStep LoadFinished(int view, qint64 nowMs);
    TStep LoadFailed(int view, const QString &reason);
    // The view's own document for the load asked last has painted (seen again on every poll).
    TStep Painted(int view, qint64 nowMs);
    // The view's renderer process ended: whatever it held is gone.
    TStep RendererEnded(int view, const QString &reason);

private:
    enum class TState { Empty, Requested, Loading, Ready };

    TStep LoadOnStandby(const QUrl &url);
    TStep SwapIn(qint64 lateMs);
    TStep Ready(qint64 nowMs);
    TStep StandbyFailed(const QString &reason);

    int FActive = 0;
    QUrl FStandbyUrl;
    TState FStandby = TState::Empty;
    bool FAwaiting = false;
    qint64 FDueMs = 0;
    // When the standby's document was first seen painted; -1 before.
    qint64 FPaintedMs = -1;
    bool FLoaded = false;
    // Prepared while the standby was taken by a page waiting to go on screen.
    QUrl FDeferred;
    // A page that failed: not prepared again before its own start tries it.
    QUrl FFailedUrl;
    QUrl FOnScreenUrl;
};
