#pragma once

#include "server/TContentServer.h"
#include "server/TFailureLog.h"

#include <QNetworkRequest>
#include <QObject>

#include <chrono>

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

    // `connectTimeout` bounds the wait for the response headers, `readTimeout` any silence of the
    // connection after that, `exchangeLimit` the whole exchange; an answer whose body grows past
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
    QNetworkRequest MakeRequest(const QUrl &url) const;
    void ApplyProxy(const TServerProxy &proxy);
    void Watch(QNetworkReply *reply, const QString &resource, QObject *context, TCompletion completion,
               TFailure failure);

    QNetworkAccessManager *FManager; // child of this object
    std::chrono::milliseconds FConnectTimeout;
    std::chrono::milliseconds FReadTimeout;
    qint64 FMaxBodySize;
    std::chrono::milliseconds FExchangeLimit;
    TFailureLog FFailures;
};
