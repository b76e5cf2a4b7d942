#pragma once

#include <QSet>
#include <QString>
#include <QWebEnginePage>

class QWebEngineProfile;

// The page behind each of the web deck's views, contained for a screen nobody stands at: nothing a
// page does may put a window on screen or wait for an answer. Dialogs are answered at once in the
// page's own process (alert dismissed, confirm false, prompt cancelled, leaving the page allowed,
// authentication cancelled); pop-ups and new windows are refused, permission requests denied,
// downloads cancelled, full-screen requests ignored. Each kind is logged once per page load with
// the first characters of what the page said, and every one is counted (answered()).
//
// Owned by its view (a Qt child); its profile must outlive it.
class TWebPage final : public QWebEnginePage {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TWebPage)

public:
    static constexpr int QuotedChars = 60;

    explicit TWebPage(QWebEngineProfile *profile, QObject *parent = nullptr);

signals:
    // A dialog or request was answered without showing anything.
    void answered();

protected:
    void javaScriptAlert(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptConfirm(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptPrompt(const QUrl &securityOrigin, const QString &msg, const QString &defaultValue,
                          QString *result) override;
    QWebEnginePage *createWindow(WebWindowType type) override;

private:
    // Counts the answer; logs it when it is the first of its kind since the page began loading.
    void Answer(const QString &kind, const QString &what);

    QSet<QString> FLogged;
};
