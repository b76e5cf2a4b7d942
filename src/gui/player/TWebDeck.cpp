#include "player/TWebDeck.h"

#include "diagnostics/TLogging.h"
#include "player/TWebPage.h"

#include <QDateTime>
#include <QMetaEnum>
#include <QPointer>
#include <QResizeEvent>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {

// Marks the document once it has drawn two frames after its content arrived; the deck's poll reads
// the mark in the same isolated world, where the page's own scripts cannot see or fake it.
constexpr auto PaintMark = "requestAnimationFrame(function () { requestAnimationFrame(function () {"
                           " window.orvPainted = true; }); });";

// Wall-clock slack between the time the deck asked for a load and the new document's timeOrigin.
constexpr qint64 OriginSlackMs = 1;

QString loadError(const QWebEngineLoadingInfo &info)
{
    if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain)
        return QStringLiteral("HTTP status %1").arg(info.errorCode());
    const char *domain =
        QMetaEnum::fromType<QWebEngineLoadingInfo::ErrorDomain>().valueToKey(info.errorDomain());
    return QStringLiteral("%1 %2 %3")
        .arg(domain ? QLatin1String(domain) : QLatin1String("error"))
        .arg(info.errorCode())
        .arg(info.errorString())
        .trimmed();
}

} // namespace

TWebDeck::TWebDeck(QWidget *parent, int recycleAfterLoads)
    : QWidget(parent), FRecycleAfterLoads(recycleAfterLoads)
{
    FSteady.start();
    FPoll.setInterval(PollMs);
    connect(&FPoll, &QTimer::timeout, this, &TWebDeck::PollStandby);
    for (int i = 0; i < 2; ++i) {
        FViews[i] = new QWebEngineView(this);
        FViews[i]->setObjectName(QStringLiteral("WebBrowser%1").arg(i + 1));
        FViews[i]->hide();
        InstallPage(i);
    }
    hide();
}

TWebDeck::~TWebDeck()
{
    // Pages before their profiles (each profile goes when its page is destroyed).
    for (QWebEngineView *&view : FViews) {
        delete view->page();
        delete view;
        view = nullptr;
    }
}

void TWebDeck::InstallPage(int view)
{
    auto *profile = new QWebEngineProfile(this);
    // A page that cannot load shows nothing rather than the browser's error page.
    profile->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    auto *page = new TWebPage(profile, FViews[view]);
    connect(page, &QObject::destroyed, profile, &QObject::deleteLater);
    QWebEngineScript mark;
    mark.setName(QStringLiteral("orv-paint-mark"));
    mark.setSourceCode(QLatin1String(PaintMark));
    mark.setInjectionPoint(QWebEngineScript::DocumentReady);
    mark.setWorldId(QWebEngineScript::ApplicationWorld);
    mark.setRunsOnSubFrames(false);
    page->scripts().insert(mark);
    connect(page, &TWebPage::answered, this, [this] { ++FAnswered; });
    connect(page, &QWebEnginePage::loadingChanged, this,
            [this, view, page](const QWebEngineLoadingInfo &info) {
                if (FViews[view]->page() == page)
                    LoadingChanged(view, info);
            });
    connect(page, &QWebEnginePage::renderProcessTerminated, this,
            [this, view, page](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                if (FViews[view]->page() == page)
                    RendererEnded(view, int(status), exitCode);
            });
    FViews[view]->setPage(page);
    FLoads[view] = 0;
    ++FLoadSerial[view];
}

void TWebDeck::Recycle(int view)
{
    QWebEnginePage *old = FViews[view]->page();
    InstallPage(view);
    old->deleteLater();
    ++FRecycled;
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

void TWebDeck::LoadingChanged(int view, const QWebEngineLoadingInfo &info)
{
    // A load that replaces one still under way may report no start of its own: its address says
    // it is the standby's.
    if (view == FSwitch.Standby() && info.url() == FSwitch.AwaitedUrl())
        FSwitch.LoadStarted(view);
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        FSwitch.LoadStarted(view);
        break;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
    case QWebEngineLoadingInfo::LoadFailedStatus:
        // Back and forward entries would keep earlier pages alive in the browser; none is ever used.
        FViews[view]->history()->clear();
        if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus) {
            Apply(FSwitch.LoadFinished(view, FSteady.elapsed()));
        } else {
            const bool standby = FSwitch.Loading(view);
            const TPageSwitch::TStep step = FSwitch.LoadFailed(view, loadError(info));
            // Nothing of an error answer is kept, not even out of sight: the view starts afresh,
            // and the page's next try is a first load, not a reload of what failed.
            if (standby)
                Recycle(view);
            Apply(step);
        }
        break;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        // Replaced by another load, which reports for itself.
        break;
    }
}

void TWebDeck::RendererEnded(int view, int status, int exitCode)
{
    const char *how =
        QMetaEnum::fromType<QWebEnginePage::RenderProcessTerminationStatus>().valueToKey(status);
    const QString reason = QStringLiteral("renderer ended (%1, exit code %2)")
                               .arg(how ? QLatin1String(how) : QLatin1String("?"))
                               .arg(exitCode);
    ++FRenderersEnded;
    TLogging::LogE(QStringLiteral("Error web %1 on %2, replaced").arg(reason, FViews[view]->url().toString()),
                   TErrorKind::playback);
    // A fresh page and profile: the next load starts a new renderer instead of reviving a dead one.
    Recycle(view);
    Apply(FSwitch.RendererEnded(view, reason));
}

void TWebDeck::PollStandby()
{
    const int view = FSwitch.Standby();
    if (!FSwitch.StandbyInUse())
        return;
    const QPointer<QWebEnginePage> page = FViews[view]->page();
    const quint64 serial = FLoadSerial[view];
    // The document answering must be the new one: until the load commits, the old one answers.
    const QString query = QStringLiteral("window.orvPainted === true && performance.timeOrigin >= %1")
                              .arg(FRequestedAtMs[view] - OriginSlackMs);
    page->runJavaScript(
        query, QWebEngineScript::ApplicationWorld, [this, page, view, serial](const QVariant &painted) {
            if (page && FViews[view]->page() == page && FLoadSerial[view] == serial && painted.toBool())
                Apply(FSwitch.Painted(view, FSteady.elapsed()));
        });
}

void TWebDeck::Apply(const TPageSwitch::TStep &step)
{
    if (!step.Abandoned.isEmpty())
        TLogging::Send(QStringLiteral("Web page not shown, still loading at the next start: ") +
                       step.Abandoned.toString());
    if (step.Swap)
        FOnScreen = true;
    if (!step.Load.isEmpty()) {
        const int view = FSwitch.Standby();
        if (FLoads[view] >= FRecycleAfterLoads)
            Recycle(view);
        ++FLoads[view];
        ++FLoadSerial[view];
        FRequestedAtMs[view] = QDateTime::currentMSecsSinceEpoch();
        FViews[view]->setUrl(step.Load);
    }
    ArrangeViews();
    // Only the page on screen is heard: a page loading out of sight, or one swapped out and
    // hidden, keeps its media playing.
    Active()->page()->setAudioMuted(false);
    Standby()->page()->setAudioMuted(true);
    if (FSwitch.StandbyInUse())
        FPoll.start();
    else
        FPoll.stop();
    if (step.Swap) {
        if (step.LateMs > 0)
            TLogging::Send(QStringLiteral("Web page shown %1 ms after its start: %2")
                               .arg(step.LateMs)
                               .arg(step.ShownUrl.toString()));
        emit pageShown(step.ShownUrl, step.LateMs);
    }
    if (!step.Failed.isEmpty())
        emit pageFailed(step.Failed, step.Reason, step.FailedOnScreen);
}

void TWebDeck::ArrangeViews()
{
    // The view on screen goes on top before the other is hidden, so no state between is drawn.
    // While a page is on screen the standby stays shown under it, in use or not: a standby view
    // shown again over a page on screen came up in front of it with what it held (an error
    // answer).
    if (FOnScreen) {
        Active()->setGeometry(rect());
        Active()->show();
        Active()->raise();
    }
    Standby()->setGeometry(rect());
    Standby()->setVisible(FSwitch.StandbyInUse() || FOnScreen);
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
