#pragma once

#include "windows/TPageLoader.h"

#include <QWidget>

class QWebEngineView;
class TWindowOrder;

// The background browser: a borderless window over the whole screen that shows the display's
// layout page behind the player window. Its page is only ever loaded from a text; the window never
// navigates on its own. Whenever it is shown or activated the window order puts the player window,
// and the controller window when that is visible, back on top of it.
//
// The window order is borrowed and must outlive the window; it may be null (tests).
class TFormWrapperBrowser final : public QWidget, public TPageLoader {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFormWrapperBrowser)

public:
    explicit TFormWrapperBrowser(const TWindowOrder *order, QWidget *parent = nullptr);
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

    const TWindowOrder *FWindowOrder;
    QWebEngineView *FWebBrowser1; // child of this window
};
