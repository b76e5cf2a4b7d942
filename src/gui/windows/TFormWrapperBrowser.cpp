#include "windows/TFormWrapperBrowser.h"

#include "windows/TWindowOrder.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineView>

TFormWrapperBrowser::TFormWrapperBrowser(const TWindowOrder *order, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), FWindowOrder(order),
      FWebBrowser1(new QWebEngineView(this))
{
    setObjectName(QStringLiteral("FormWrapperBrowser"));
    setWindowTitle(QStringLiteral("Wrapper Browser"));
    FWebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FWebBrowser1);
    setGeometry(0, 0, 640, 480);
}

TFormWrapperBrowser::~TFormWrapperBrowser() = default;

void TFormWrapperBrowser::LoadPageFromText(const QString &text, const QString &baseUrl)
{
    FWebBrowser1->setHtml(text, QUrl(baseUrl));
}

void TFormWrapperBrowser::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous shows come from the window system, such as a restore after minimising, and must
    // not resize the window again.
    if (!event->spontaneous())
        FormShow();
}

void TFormWrapperBrowser::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // ActivationChange is sent on gaining and on losing activation; isActiveWindow picks out the
    // gain.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

void TFormWrapperBrowser::FormShow()
{
    if (FWindowOrder)
        setGeometry(FWindowOrder->BackgroundPlace());
    else if (const QScreen *screen = QGuiApplication::primaryScreen())
        setGeometry(0, 0, screen->geometry().width(), screen->geometry().height());
    // The show event comes before the window is mapped, and a window that is mapped lands on top;
    // so the others are raised once the show has gone through.
    QMetaObject::invokeMethod(this, &TFormWrapperBrowser::BringOthersToFront, Qt::QueuedConnection);
}

void TFormWrapperBrowser::FormActivate()
{
    BringOthersToFront();
}

void TFormWrapperBrowser::BringOthersToFront()
{
    if (FWindowOrder)
        FWindowOrder->Arrange(WindowOrder::TOrderOccasion::BackgroundActivated);
}
