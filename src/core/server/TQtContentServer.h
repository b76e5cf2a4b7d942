#pragma once

#include "server/TContentServer.h"
#include "server/TFailureLog.h"

#include <QNetworkRequest>
#include <QObject>

#include <chrono>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

// The content-server requests on Qt Network. The network manager does the exchange off the GUI
// thread; this object only starts it and picks up its end. Owner of the manager and, through it,
// of every reply still in flight. Every failed exchange is logged here, once per run of the same
// failure (TFailureLog).
class TQtContentServer final : public QObject, public TContentServer {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TQtContentServer)

public:
    static constexpr std::chrono::milliseconds DefaultTimeout{30000};
    // Far above any playlist or layout page; a body past it is a fault of the server.
    static constexpr qint64 DefaultMaxBodySize = 64 * 1024 * 1024;
    // Far above any exchange of a working server. A server that trickles its answer a byte at a
    // time is never silent for long, and each such exchange would hold one of the few connections
    // Qt keeps per server: left alone, a few of them would leave no connection for the rest.
    static constexpr std::chrono::milliseconds DefaultExchangeLimit{300000};

    // Hops of 307 and 308 an upload follows before it takes the redirect as the answer.
    static constexpr int MaxPostRedirects = 5;

    // `connectTimeout` bounds the wait for the response headers (for a POST: any silence while its
    // body goes out), `readTimeout` any silence of the connection after that, `exchangeLimit` the
    // whole exchange; an answer whose body grows past
    // `maxBodySize` bytes is dropped like a failed exchange, as it is held in memory whole (tests
    // shorten them all).
    explicit TQtContentServer(QObject *parent = nullptr,
                              std::chrono::milliseconds connectTimeout = DefaultTimeout,
                              std::chrono::milliseconds readTimeout = DefaultTimeout,
                              qint64 maxBodySize = DefaultMaxBodySize,
                              std::chrono::milliseconds exchangeLimit = DefaultExchangeLimit);
    ~TQtContentServer() override;

    void Get(const QString &baseUrl, const QString &resource, const TQueryItems &query,
             const TServerProxy &proxy, QObject *context, TCompletion completion, TFailure failure) override;
    void PostMultipart(const QString &baseUrl, const QString &resource, const QList<TMultipartField> &fields,
                       const TServerProxy &proxy, QObject *context, TCompletion completion,
                       TFailure failure) override;

private:
    // What a POST needs to be sent again to where a 307 or 308 points.
    struct TPost {
        QUrl Url;
        QString Request; // the resource without its query, for the log
        QList<TMultipartField> Fields;
        TServerProxy Proxy;
        int Hops = 0;
    };

    QNetworkRequest MakeRequest(const QUrl &url) const;
    void ApplyProxy(const TServerProxy &proxy);
    void Post(const TPost &post, QObject *context, TCompletion completion, TFailure failure);
    // Whether a POST may follow a redirect from `from` to `to`: the rule the GET's redirects keep.
    static bool MayFollow(const QUrl &from, const QUrl &to);
    // `post` is set for an upload (its answers all complete; 307 and 308 are followed by hand).
    void Watch(QNetworkReply *reply, const QString &request, QObject *context, TCompletion completion,
               TFailure failure, std::optional<TPost> post = std::nullopt);
    void WatchSilence(QNetworkReply *reply, bool post);

    QNetworkAccessManager *FManager; // child of this object
    std::chrono::milliseconds FConnectTimeout;
    std::chrono::milliseconds FReadTimeout;
    qint64 FMaxBodySize;
    std::chrono::milliseconds FExchangeLimit;
    TFailureLog FFailures;
};
