#pragma once

#include "windows/TPageLoader.h"

#include <QPointer>
#include <QWidget>

class QWebEngineView;

// The background browser: a borderless window over the whole screen that shows the display's
// layout page behind the player window. Its page is only ever loaded from a text; the window never
// navigates on its own. Whenever it is shown or activated it puts the player window, and the
// controller window when that is visible, back on top of itself.
//
// The player and controller windows are created before this one and destroyed after it; they are
// watched through QPointer all the same, and either may be null (tests).
class TFormWrapperBrowser final : public QWidget, public TPageLoader {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFormWrapperBrowser)

public:
    TFormWrapperBrowser(QWidget *player, QWidget *controller, QWidget *parent = nullptr);
    ~TFormWrapperBrowser() override;

    // Used by the display initialisation and by the diagnostics window's reload button. Leaves the
    // window shown or hidden as it was.
    void LoadPageFromText(const QString &text, const QString &baseUrl) override;

    QWebEngineView *WebBrowser1() const { return FWebBrowser1; }

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void FormShow();
    void FormActivate();
    void BringOthersToFront();

    QPointer<QWidget> FPlayer;
    QPointer<QWidget> FController;
    QWebEngineView *FWebBrowser1; // child of this window
};
