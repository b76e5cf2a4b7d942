#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <functional>

// What the requests to the content server share: base URL and resource joined with one slash,
// the two Accept headers, the proxy, 30 s connect and read time-outs, redirects followed. The
// exchange never blocks the caller; the completion runs on the thread of `context` (the GUI
// thread) and only when a response with a status below 500 arrived. No connection, a time-out or a
// status of 500 or more runs the failure instead (when one is given), with the reason; nothing is
// retried. Every call has its own request and response: two exchanges in flight never share state.

inline constexpr const char *CodeVersion = "DODARI2020";

struct TServerResponse {
    int StatusCode = 0;
    QString StatusText; // the reason phrase of the status line, such as "Not Found"
    QByteArray Body;
    QByteArray ContentType;
    // Body as text, decoded by the charset of the content type (UTF-8 when none is given).
    QString BodyText() const;
};

struct TServerProxy {
    QString Host; // empty: no proxy
    int Port = 0;
};

using TQueryItems = QList<QPair<QString, QString>>;

struct TMultipartField {
    QString Name;
    QString Value; // sent as UTF-8, with no file name and no content type
};

class TContentServer {
public:
    using TCompletion = std::function<void(const TServerResponse &)>;
    // Why the exchange brought no answer, such as "Connection refused" or "status 503 Service
    // Unavailable".
    using TFailure = std::function<void(const QString &reason)>;

    virtual ~TContentServer() = default;

    // GET base + "/" + resource + "?" + query (values URL-encoded, in the given order).
    virtual void Get(const QString &baseUrl, const QString &resource, const TQueryItems &query,
                     const TServerProxy &proxy, QObject *context, TCompletion completion,
                     TFailure failure) = 0;

    // POST base + "/" + resource (which may carry its own query) with a multipart/form-data body.
    virtual void PostMultipart(const QString &baseUrl, const QString &resource,
                               const QList<TMultipartField> &fields, const TServerProxy &proxy,
                               QObject *context, TCompletion completion, TFailure failure) = 0;
};

// Joins a base URL and a resource with exactly one slash between them.
QString JoinUrl(const QString &baseUrl, const QString &resource);
