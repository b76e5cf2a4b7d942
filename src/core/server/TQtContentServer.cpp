#include "server/TQtContentServer.h"

#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>
#include <QUrlQuery>

namespace {

// Where an exchange that we end ourselves keeps its reason: Qt only says "Operation canceled".
constexpr const char *AbortReason = "orvAbortReason";

void AbortBecause(QNetworkReply *reply, const QString &reason)
{
    reply->setProperty(AbortReason, reason);
    reply->abort();
}

} // namespace

TQtContentServer::TQtContentServer(QObject *parent, std::chrono::milliseconds connectTimeout,
                                   std::chrono::milliseconds readTimeout, qint64 maxBodySize,
                                   std::chrono::milliseconds exchangeLimit)
    : QObject(parent), FManager(new QNetworkAccessManager(this)), FConnectTimeout(connectTimeout),
      FReadTimeout(readTimeout), FMaxBodySize(maxBodySize), FExchangeLimit(exchangeLimit)
{
}

TQtContentServer::~TQtContentServer() = default;

QNetworkRequest TQtContentServer::MakeRequest(const QUrl &url) const
{
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json, text/plain; q=0.9, text/html;q=0.8,");
    request.setRawHeader("Accept-Charset", "utf-8, *;q=0.8");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(static_cast<int>(FReadTimeout.count()));
    return request;
}

void TQtContentServer::ApplyProxy(const TServerProxy &proxy)
{
    // The manager picks the proxy up when the request is created, so setting it right before each
    // request gives every exchange the settings of its own moment.
    if (proxy.Host.isEmpty())
        FManager->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    else
        FManager->setProxy(
            QNetworkProxy(QNetworkProxy::HttpProxy, proxy.Host, static_cast<quint16>(proxy.Port)));
}

void TQtContentServer::Get(const QString &baseUrl, const QString &resource, const TQueryItems &query,
                           const TServerProxy &proxy, QObject *context, TCompletion completion,
                           TFailure failure)
{
    QUrl url(JoinUrl(baseUrl, resource));
    QUrlQuery urlQuery(url);
    for (const auto &[name, value] : query)
        urlQuery.addQueryItem(QString::fromLatin1(QUrl::toPercentEncoding(name)),
                              QString::fromLatin1(QUrl::toPercentEncoding(value)));
    url.setQuery(urlQuery.query(QUrl::FullyEncoded), QUrl::StrictMode);
    ApplyProxy(proxy);
    Watch(FManager->get(MakeRequest(url)), resource, context, std::move(completion), std::move(failure));
}

void TQtContentServer::PostMultipart(const QString &baseUrl, const QString &resource,
                                     const QList<TMultipartField> &fields, const TServerProxy &proxy,
                                     QObject *context, TCompletion completion, TFailure failure)
{
    auto *multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    for (const TMultipartField &field : fields) {
        QHttpPart part;
        QString name = field.Name;
        name.replace(u'"', QStringLiteral("%22"));
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"%1\"").arg(name));
        part.setBody(field.Value.toUtf8());
        multiPart->append(part);
    }
    ApplyProxy(proxy);
    QNetworkReply *reply = FManager->post(MakeRequest(QUrl(JoinUrl(baseUrl, resource))), multiPart);
    multiPart->setParent(reply); // the body lives exactly as long as its exchange
    Watch(reply, resource, context, std::move(completion), std::move(failure));
}

void TQtContentServer::Watch(QNetworkReply *reply, const QString &resource, QObject *context,
                             TCompletion completion, TFailure failure)
{
    // The transfer time-out covers silence once bytes flow; this one covers a connect (or a
    // server) that never produces the response headers.
    auto *connectTimer = new QTimer(reply);
    connectTimer->setSingleShot(true);
    connect(connectTimer, &QTimer::timeout, reply, [reply, seconds = FConnectTimeout.count() / 1000.0] {
        AbortBecause(reply, QStringLiteral("no response within %1 s").arg(seconds));
    });
    connect(reply, &QNetworkReply::metaDataChanged, connectTimer, &QTimer::stop);
    connectTimer->start(FConnectTimeout);
    auto *exchangeTimer = new QTimer(reply);
    exchangeTimer->setSingleShot(true);
    connect(exchangeTimer, &QTimer::timeout, reply, [reply, seconds = FExchangeLimit.count() / 1000.0] {
        AbortBecause(reply, QStringLiteral("no complete answer within %1 s").arg(seconds));
    });
    exchangeTimer->start(FExchangeLimit);
    // The body is kept in memory until the exchange ends: a server that never stops sending must
    // not take the client's memory with it. The read buffer stops the network thread one byte past
    // the limit, so however fast the server sends, the reply catches up, says readyRead (unlike
    // downloadProgress, never held back) and is dropped here.
    reply->setReadBufferSize(FMaxBodySize + 1);
    connect(reply, &QNetworkReply::readyRead, reply, [reply, limit = FMaxBodySize] {
        if (reply->bytesAvailable() > limit)
            AbortBecause(reply, QStringLiteral("answer larger than %1 bytes").arg(limit));
    });

    // Deleted on every path, whether or not the context still exists.
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);

    // The answer is read on the reply's own thread, before its deleteLater can run; only the
    // finished response (or the reason it failed) travels to the context. A context that is gone
    // gets nothing.
    const QPointer<QObject> guard(context != nullptr ? context : this);
    // The request's name for the log: the resource without its query.
    const QString request = resource.section(u'?', 0, 0);
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, guard, request, completion = std::move(completion), failure = std::move(failure)] {
                const QNetworkReply::NetworkError error = reply->error();
                const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
                const int statusCode = status.isValid() ? status.toInt() : 0;
                // Transport failures (no connection, time-out, abort, TLS, proxy) sit below 200.
                // Qt also reports an error status as an error, and that is the server's own
                // answer; but an error beside a success or redirect status means the answer never
                // arrived whole (a body that could not be decoded, a redirect that could not be
                // followed).
                QString reason;
                if (error != QNetworkReply::NoError &&
                    (error < QNetworkReply::ContentAccessDenied || statusCode < 400))
                    reason = reply->property(AbortReason).isValid() ? reply->property(AbortReason).toString()
                                                                    : reply->errorString();
                else if (statusCode <= 0 || statusCode >= 500)
                    reason = QStringLiteral("status %1 %2").arg(statusCode).arg(
                        reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
                if (!reason.isEmpty()) {
                    FFailures.Failed(request, reason);
                    if (!guard.isNull() && failure)
                        QMetaObject::invokeMethod(guard.data(), [failure, reason] { failure(reason); });
                    return;
                }
                FFailures.Answered(request);
                TServerResponse response;
                response.StatusCode = statusCode;
                response.StatusText = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
                response.ContentType = reply->header(QNetworkRequest::ContentTypeHeader).toString().toLatin1();
                response.Body = reply->readAll();
                if (guard.isNull())
                    return;
                QMetaObject::invokeMethod(guard.data(), [completion, response] { completion(response); });
            });
}
