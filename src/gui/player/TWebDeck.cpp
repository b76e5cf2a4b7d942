#include "player/TWebDeck.h"

#include "diagnostics/TLogging.h"

#include <QResizeEvent>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

TWebDeck::TWebDeck(QWidget *parent) : QWidget(parent)
{
    FSteady.start();
    for (int i = 0; i < 2; ++i) {
        FViews[i] = new QWebEngineView(this);
        // A profile of its own (in memory, nothing on disk) puts each view's pages in a renderer
        // process of its own: a page that never stops animating on screen then cannot hold up the
        // next page loading beside it. A child of the deck created after the view, so the view and
        // its page go first, as a profile must outlive its pages.
        auto *profile = new QWebEngineProfile(this);
        FViews[i]->setPage(new QWebEnginePage(profile, FViews[i]));
        FViews[i]->setObjectName(QStringLiteral("WebBrowser%1").arg(i + 1));
        FViews[i]->hide();
        connect(FViews[i], &QWebEngineView::loadStarted, this, [this, i] { FSwitch.LoadStarted(i); });
        connect(FViews[i], &QWebEngineView::loadFinished, this, [this, i](bool ok) { ViewLoadFinished(i, ok); });
    }
    hide();
}

TWebDeck::~TWebDeck()
{
    // Pages before their profiles.
    for (QWebEngineView *&view : FViews) {
        delete view->page();
        delete view;
        view = nullptr;
    }
}

void TWebDeck::Prepare(const QUrl &url)
{
    Apply(FSwitch.Prepare(url));
}

void TWebDeck::Show(const QUrl &url)
{
    Apply(FSwitch.Show(url, FSteady.elapsed()));
}

void TWebDeck::Leave()
{
    FOnScreen = false;
    Apply(FSwitch.Leave());
}

void TWebDeck::ViewLoadFinished(int view, bool ok)
{
    if (FSwitch.Loading(view) && !ok)
        TLogging::LogE(QStringLiteral("Error loading web page ") + FViews[view]->url().toString());
    // Back and forward entries would keep earlier pages alive in the browser; none is ever used.
    FViews[view]->history()->clear();
    Apply(FSwitch.LoadFinished(view, FSteady.elapsed()));
}

void TWebDeck::Apply(const TPageSwitch::TStep &step)
{
    if (!step.Abandoned.isEmpty())
        TLogging::Send(QStringLiteral("Web page not shown, still loading at the next start: ") +
                       step.Abandoned.toString());
    if (step.Swap)
        FOnScreen = true;
    if (!step.Load.isEmpty())
        Standby()->setUrl(step.Load);
    ArrangeViews();
    // Only the page on screen is heard: a page loading out of sight, or one swapped out and
    // hidden, keeps its media playing.
    Active()->page()->setAudioMuted(false);
    Standby()->page()->setAudioMuted(true);
    if (step.Swap) {
        if (step.LateMs > 0)
            TLogging::Send(QStringLiteral("Web page shown %1 ms after its start: %2")
                               .arg(step.LateMs)
                               .arg(step.ShownUrl.toString()));
        emit pageShown(step.ShownUrl, step.LateMs);
    }
}

void TWebDeck::ArrangeViews()
{
    // The view on screen goes on top before the other is hidden, so no state between is drawn.
    if (FOnScreen) {
        Active()->setGeometry(rect());
        Active()->show();
        Active()->raise();
    }
    Standby()->setGeometry(rect());
    Standby()->setVisible(FSwitch.StandbyInUse());
    if (!FOnScreen)
        Active()->hide();
    // The deck stays out of sight under the surface on screen while only its standby loads; the
    // player window raises whichever surface is shown.
    setVisible(FOnScreen || FSwitch.StandbyInUse());
}

void TWebDeck::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    for (QWebEngineView *view : FViews)
        view->setGeometry(rect());
}
