#pragma once

#include "playback/TPageSwitch.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QUrl>
#include <QWidget>

class QWebEngineLoadingInfo;
class QWebEngineView;

// The web surface: two browser views stacked in one widget, the one on screen (Active) and a
// standby one that loads the next page while something else plays, so that a page's start is a
// swap to a page that is already up. The standby is kept visible under the view on screen (and the
// deck under the surface on screen) while it loads, because the browser does not paint a hidden
// view: a page loaded hidden would come up white; while a page is on screen it stays shown under it
// even with nothing to load. Which view does what is decided by TPageSwitch;
// the deck carries it out.
//
// A page is up once it has painted (its load finished, or its own document has drawn frames: the
// deck asks the standby's page every PollMs while it loads), not once every picture on it has
// arrived. A page that is not up by its start leaves the previous content on screen; it goes on
// screen (pageShown) as soon as it is, and the delay is logged. A page that cannot load (an error
// status, a network or certificate error, its renderer gone) never goes on screen: its start is
// reported as pageFailed, as is a page on screen whose renderer ends. The browser's own error
// pages are off.
//
// Each view's page (TWebPage) answers dialogs and requests by itself, and has a profile of its own
// (in memory, nothing on disk), so each view's pages run in a renderer process of their own: a page
// that never stops animating on screen then cannot hold up the next page loading beside it. Memory:
// a renderer grows with what its pages leave behind, so after RecycleAfterLoads loads a view's page
// and profile are replaced, out of sight, just before the standby loads its next page, and the
// old renderer ends with them. A renderer that ends by itself (crashed, killed) is replaced at once.
//
// Ownership: both views are Qt children of the deck; each view's page is a child of its view, its
// profile a child of the deck deleted after the page. The deck is a child of the player window.
// Each view's history is cleared after a load, so pages do not pile up however many switches there
// are.
class TWebDeck final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TWebDeck)

public:
    static constexpr int PollMs = 250;
    static constexpr int RecycleAfterLoads = 50;

    // `recycleAfterLoads`: the loads after which a view's page is replaced (the benchmark's
    // baseline turns it off with a number beyond its run).
    explicit TWebDeck(QWidget *parent = nullptr, int recycleAfterLoads = RecycleAfterLoads);
    ~TWebDeck() override;

    QWebEngineView *Active() const { return FViews[FSwitch.Active()]; }
    QWebEngineView *Standby() const { return FViews[FSwitch.Standby()]; }
    QWebEngineView *View(int index) const { return FViews[index]; }
    // Whether a page of this deck is the surface on screen.
    bool OnScreen() const { return FOnScreen; }
    // Whether a started page waits to be up before it goes on screen.
    bool Awaiting() const { return FSwitch.Awaiting(); }
    // Dialogs and requests the pages answered by themselves; renderers that ended by themselves;
    // pages and profiles replaced to bound memory.
    int Answered() const { return FAnswered; }
    int RenderersEnded() const { return FRenderersEnded; }
    int Recycled() const { return FRecycled; }

    // The page that comes next, to load out of sight; empty when no page comes next.
    void Prepare(const QUrl &url);
    // Starts the page: on screen now when the standby has it up, else once it is.
    void Show(const QUrl &url);
    // Another surface goes on screen: the deck's page is hidden, a page still loading is given up.
    void Leave();

signals:
    // A page went on screen, `lateMs` after its start (0 when it was ready).
    void pageShown(const QUrl &url, qint64 lateMs);
    // A started page cannot be shown, or the page on screen broke (`onScreen`), for `reason`.
    void pageFailed(const QUrl &url, const QString &reason, bool onScreen);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void InstallPage(int view);
    void Recycle(int view);
    void Apply(const TPageSwitch::TStep &step);
    void ArrangeViews();
    void LoadingChanged(int view, const QWebEngineLoadingInfo &info);
    void RendererEnded(int view, int status, int exitCode);
    void PollStandby();

    TPageSwitch FSwitch;
    QWebEngineView *FViews[2] = {nullptr, nullptr};
    // Per view: loads since its page was made, when its last load was asked for (wall clock, as
    // the page's own timeOrigin), and a serial that tells a poll's answer from a later load's.
    int FLoads[2] = {0, 0};
    qint64 FRequestedAtMs[2] = {0, 0};
    quint64 FLoadSerial[2] = {0, 0};
    QTimer FPoll;
    QElapsedTimer FSteady;
    bool FOnScreen = false;
    int FAnswered = 0;
    int FRenderersEnded = 0;
    int FRecycled = 0;
    int FRecycleAfterLoads;
};
