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
    // The request's name for the log: the resource without its query.
    Watch(FManager->get(MakeRequest(url)), resource.section(u'?', 0, 0), context, std::move(completion),
          std::move(failure));
}

void TQtContentServer::PostMultipart(const QString &baseUrl, const QString &resource,
                                     const QList<TMultipartField> &fields, const TServerProxy &proxy,
                                     QObject *context, TCompletion completion, TFailure failure)
{
    Post({QUrl(JoinUrl(baseUrl, resource)), resource.section(u'?', 0, 0), fields, proxy, 0}, context,
         std::move(completion), std::move(failure));
}

void TQtContentServer::Post(const TPost &post, QObject *context, TCompletion completion, TFailure failure)
{
    auto *multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    for (const TMultipartField &field : post.Fields) {
        QHttpPart part;
        QString name = field.Name;
        name.replace(u'"', QStringLiteral("%22"));
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"%1\"").arg(name));
        part.setBody(field.Value.toUtf8());
        multiPart->append(part);
    }
    ApplyProxy(post.Proxy);
    QNetworkRequest request = MakeRequest(post.Url);
    // Qt would turn the POST into a GET on a 301, 302 or 303 and drop the body; each redirect is
    // looked at in Watch instead.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Qt's transfer time-out also counts the server's silence while it works on a body it has
    // received whole; WatchSilence leaves that time alone.
    request.setTransferTimeout(0);
    QNetworkReply *reply = FManager->post(request, multiPart);
    multiPart->setParent(reply); // the body lives exactly as long as its exchange
    Watch(reply, post.Request, context, std::move(completion), std::move(failure), post);
}

bool TQtContentServer::MayFollow(const QUrl &from, const QUrl &to)
{
    const QString scheme = to.scheme().toLower();
    if (!to.isValid() || to.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        return false;
    return !(from.scheme().toLower() == u"https" && scheme == u"http");
}

void TQtContentServer::WatchSilence(QNetworkReply *reply, bool post)
{
    auto *silence = new QTimer(reply);
    silence->setSingleShot(true);
    connect(silence, &QTimer::timeout, reply, [reply, seconds = FConnectTimeout.count() / 1000.0] {
        AbortBecause(reply, QStringLiteral("no response within %1 s").arg(seconds));
    });
    silence->start(FConnectTimeout);
    if (!post) {
        // The transfer time-out covers silence once bytes flow; this one covers a connect (or a
        // server) that never produces the response headers.
        connect(reply, &QNetworkReply::metaDataChanged, silence, &QTimer::stop);
        return;
    }
    // An upload: silence while the body goes out ends it, as does silence while the answer comes
    // in; the wait in between, while the server works on the whole body, is left to the exchange
    // limit.
    connect(reply, &QNetworkReply::uploadProgress, silence, [silence](qint64 sent, qint64 total) {
        if (total > 0 && sent >= total)
            silence->stop();
        else
            silence->start();
    });
    auto readSilence = [reply, silence, timeout = FReadTimeout] {
        silence->disconnect(reply);
        connect(silence, &QTimer::timeout, reply, [reply, seconds = timeout.count() / 1000.0] {
            AbortBecause(reply, QStringLiteral("no data for %1 s").arg(seconds));
        });
        silence->start(timeout);
    };
    connect(reply, &QNetworkReply::metaDataChanged, silence, readSilence);
    connect(reply, &QNetworkReply::readyRead, silence, [silence] {
        if (silence->isActive())
            silence->start();
    });
}

void TQtContentServer::Watch(QNetworkReply *reply, const QString &request, QObject *context,
                             TCompletion completion, TFailure failure, std::optional<TPost> post)
{
    WatchSilence(reply, post.has_value());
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
    connect(
        reply, &QNetworkReply::finished, this,
        [this, reply, guard, request, completion = std::move(completion), failure = std::move(failure),
         post = std::move(post)]() mutable {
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
            else if (statusCode <= 0 || (statusCode >= 500 && !post))
                reason = QStringLiteral("status %1 %2")
                             .arg(statusCode)
                             .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
            if (!reason.isEmpty()) {
                // The program's one post is the event log upload.
                FFailures.Failed(request, reason, post ? TErrorKind::upload : TErrorKind::other);
                const TServerFailure failed{reason, statusCode >= 500 ? statusCode : 0,
                                            reply->rawHeader("Retry-After"), reply->rawHeader("Date")};
                if (!guard.isNull() && failure)
                    QMetaObject::invokeMethod(guard.data(), [failure, failed] { failure(failed); });
                return;
            }
            FFailures.Answered(request);
            if (post && (statusCode == 307 || statusCode == 308) && post->Hops < MaxPostRedirects) {
                const QUrl target = reply->url().resolved(QUrl::fromEncoded(reply->rawHeader("Location")));
                if (MayFollow(reply->url(), target) && !guard.isNull()) {
                    post->Url = target;
                    ++post->Hops;
                    Post(*post, guard.data(), std::move(completion), std::move(failure));
                    return;
                }
            }
            TServerResponse response;
            response.StatusCode = statusCode;
            response.StatusText = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
            response.ContentType = reply->header(QNetworkRequest::ContentTypeHeader).toString().toLatin1();
            response.RetryAfter = reply->rawHeader("Retry-After");
            response.Date = reply->rawHeader("Date");
            if (statusCode >= 300 && statusCode < 400)
                response.Location = reply->rawHeader("Location");
            response.Body = reply->readAll();
            if (guard.isNull())
                return;
            QMetaObject::invokeMethod(guard.data(), [completion, response] { completion(response); });
        });
}
