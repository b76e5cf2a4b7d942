/*
 * Settles whatever a web page asks of its viewer inside the handler that receives it, so no window
 * opens and no script waits. Requests arrive by two routes: signals connected in the constructor,
 * and virtual functions the browser calls for dialogs and new windows. Both end in Answer, which
 * signals each one but logs a kind once per load. The set of kinds already logged is the only
 * state kept here, and it is emptied when a load starts.
 */
#include "player/TWebPage.h"

#include "diagnostics/TLogging.h"

#include <QAuthenticator>
#include <QCoreApplication>
#include <QMetaEnum>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineProfile>
#include <QWebEngineQuotaRequest>
#include <QWebEngineRegisterProtocolHandlerRequest>

namespace {

// What the browser asks through the page's confirm when the page wants to keep its reader.
QString leavingQuestion()
{
    // Looked up under Qt's own context and wording, so it matches the browser's question in
    // whatever language is installed. javaScriptConfirm compares the whole string: one changed
    // word here and leaving would be answered false.
    return QCoreApplication::translate(
        "QWebEnginePage",
        "Are you sure you want to leave this page? Changes that you made may not be saved.");
}

QString quoted(const QString &text)
{
    // Cut before tidying, so a huge message costs no more than its first 60 characters; line
    // breaks become single spaces, keeping the log entry on one line.
    QString line = text.left(TWebPage::QuotedChars).simplified();
    // Judged by the untidied length: 60 characters get no dots, 61 do.
    if (text.size() > TWebPage::QuotedChars)
        line += QStringLiteral("...");
    return u'"' + line + u'"';
}

} // namespace

TWebPage::TWebPage(QWebEngineProfile *profile, QObject *parent) : QWebEnginePage(profile, parent)
{
    connect(this, &QWebEnginePage::loadStarted, this, [this] { FLogged.clear(); });
    connect(
        this, &QWebEnginePage::featurePermissionRequested, this,
        [this](const QUrl &origin, QWebEnginePage::Feature feature) {
            setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
            // Null for a value the enum does not name, hence the "?" below.
            const char *name = QMetaEnum::fromType<QWebEnginePage::Feature>().valueToKey(feature);
            Answer(
                QStringLiteral("permission %1 denied").arg(name ? QLatin1String(name) : QLatin1String("?")),
                origin.toString());
        });
    connect(this, &QWebEnginePage::fullScreenRequested, this, [this](QWebEngineFullScreenRequest request) {
        request.reject();
        Answer(QStringLiteral("full screen ignored"), request.origin().toString());
    });
    connect(this, &QWebEnginePage::authenticationRequired, this,
            [this](const QUrl &url, QAuthenticator *auth) {
                *auth = QAuthenticator(); // a null authenticator cancels
                Answer(QStringLiteral("authentication cancelled"), url.toString());
            });
    connect(this, &QWebEnginePage::proxyAuthenticationRequired, this,
            [this](const QUrl &url, QAuthenticator *auth, const QString &) {
                *auth = QAuthenticator();
                Answer(QStringLiteral("proxy authentication cancelled"), url.toString());
            });
    connect(this, &QWebEnginePage::quotaRequested, this, [this](QWebEngineQuotaRequest request) {
        request.reject();
        Answer(QStringLiteral("storage quota refused"), request.origin().toString());
    });
    connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
            [this](QWebEngineFileSystemAccessRequest request) {
                request.reject();
                Answer(QStringLiteral("file access refused"), request.origin().toString());
            });
    connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
            [this](QWebEngineRegisterProtocolHandlerRequest request) {
                request.reject();
                Answer(QStringLiteral("protocol handler refused"), request.origin().toString());
            });
    connect(profile, &QWebEngineProfile::downloadRequested, this,
            [this](QWebEngineDownloadRequest *download) {
                // The signal belongs to the profile, not the page, so another page's download on
                // the same profile must be left alone.
                if (download->page() != this)
                    return;
                download->cancel();
                Answer(QStringLiteral("download refused"), download->url().toString());
            });
}

void TWebPage::javaScriptAlert(const QUrl &, const QString &msg)
{
    Answer(QStringLiteral("alert dismissed"), quoted(msg));
}

bool TWebPage::javaScriptConfirm(const QUrl &, const QString &msg)
{
    // Leaving is always allowed: the next page must load, whatever this one wants.
    if (msg == leavingQuestion()) {
        Answer(QStringLiteral("leave allowed"), quoted(msg));
        return true;
    }
    Answer(QStringLiteral("confirm answered false"), quoted(msg));
    return false;
}

bool TWebPage::javaScriptPrompt(const QUrl &, const QString &msg, const QString &, QString *)
{
    Answer(QStringLiteral("prompt cancelled"), quoted(msg));
    // False means cancelled, so the result string is left unset.
    return false;
}

QWebEnginePage *TWebPage::createWindow(WebWindowType)
{
    // No page for the new window: the browser drops it.
    Answer(QStringLiteral("new window refused"), QString());
    return nullptr;
}

void TWebPage::Answer(const QString &kind, const QString &what)
{
    // Emitted before the check for repeats, so a page that raises ten alerts counts ten and logs
    // one.
    emit answered();
    if (FLogged.contains(kind))
        return;
    FLogged.insert(kind);
    // One arg call fills all three places in a single pass, so a "%20" in the address is not
    // mistaken for a placeholder. Trimming drops the trailing space when `what` is empty.
    TLogging::Send(QStringLiteral("Web page %1: %2 %3").arg(kind, url().toString(), what).trimmed());
}
