#pragma once

#include "playback/TPageSwitch.h"

#include <QElapsedTimer>
#include <QUrl>
#include <QWidget>

class QWebEngineView;

// The web surface: two browser views stacked in one widget, the one on screen (Active) and a
// standby one that loads the next page while something else plays, so that a page's start is a
// swap to a page that has already loaded and painted. The standby is kept visible under the view
// on screen (and the deck under the surface on screen) while it loads, because the browser does
// not paint a hidden view: a page loaded hidden would come up white. Which view does what is
// decided by TPageSwitch; the deck carries it out.
//
// A page that has not finished loading by its start leaves the previous content on screen; it goes
// on screen (pageShown) as soon as it has, and the delay is logged.
//
// Ownership: both views and their in-memory profiles are Qt children of the deck (each page a
// child of its view), and the deck is a child of the player window. The views are reused for every page, and each view's history is cleared after a load, so pages do not
// pile up however many switches there are.
class TWebDeck final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TWebDeck)

public:
    explicit TWebDeck(QWidget *parent = nullptr);
    ~TWebDeck() override;

    QWebEngineView *Active() const { return FViews[FSwitch.Active()]; }
    QWebEngineView *Standby() const { return FViews[FSwitch.Standby()]; }
    QWebEngineView *View(int index) const { return FViews[index]; }
    // Whether a page of this deck is the surface on screen.
    bool OnScreen() const { return FOnScreen; }
    // Whether a started page waits to finish loading before it goes on screen.
    bool Awaiting() const { return FSwitch.Awaiting(); }

    // The page that comes next, to load out of sight; empty when no page comes next.
    void Prepare(const QUrl &url);
    // Starts the page: on screen now when the standby has it loaded, else once it has loaded.
    void Show(const QUrl &url);
    // Another surface goes on screen: the deck's page is hidden, a page still loading is given up.
    void Leave();

signals:
    // A page went on screen, `lateMs` after its start (0 when it was ready).
    void pageShown(const QUrl &url, qint64 lateMs);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void Apply(const TPageSwitch::TStep &step);
    void ArrangeViews();
    void ViewLoadFinished(int view, bool ok);

    TPageSwitch FSwitch;
    QWebEngineView *FViews[2] = {nullptr, nullptr};
    QElapsedTimer FSteady;
    bool FOnScreen = false;
};
