#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <functional>

// What the requests to the content server share: base URL and resource joined with one slash,
// the two Accept headers, the proxy, 30 s connect and read time-outs. The exchange never blocks
// the caller; its end reaches `context`'s thread (the GUI thread), or nothing does when `context`
// is gone; nothing is retried. Every call has its own request and response: two exchanges in
// flight never share state.
//
// A GET follows redirects; its completion runs only when a response with a status below 500
// arrived. No connection, a time-out or a status of 500 or more runs the failure instead (when one
// is given), with the reason and the status and "Retry-After" of an answer that came.
//
// A POST (the event upload) must reach the server that keeps its body, and the caller must tell
// an acceptance from a refusal, so it differs: its completion runs for every answer, whatever its
// status; only a 307 or 308 is followed (they keep the method and the body), within the policy of
// the GET's redirects (http or https, never from https down to http); a 301, 302 or 303 (which
// would turn the POST into a body-less GET) ends the exchange with that answer. The failure runs
// only when no answer arrived at all. Once the body has gone out, the server's time to answer is
// bounded only by the exchange limit, not by the read time-out: a slow server that is storing the
// body is not cut off and sent the same body again.

inline constexpr const char *CodeVersion = "DODARI2020";

struct TServerResponse {
    int StatusCode = 0;
    QString StatusText; // the reason phrase of the status line, such as "Not Found"
    QByteArray Body;
    QByteArray ContentType;
    QByteArray RetryAfter; // the "Retry-After" header as it came, empty when absent
    QByteArray Date;       // the "Date" header as it came, empty when absent
    QByteArray Location;   // the "Location" header of a redirect that was not followed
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

// Why an exchange brought no answer the caller can use.
struct TServerFailure {
    QString Reason;        // such as "Connection refused" or "status 503 Service Unavailable"
    int StatusCode = 0;    // the answer's status when one came (500 or more), else 0
    QByteArray RetryAfter; // that answer's "Retry-After" header, empty when absent
    QByteArray Date;       // that answer's "Date" header, empty when absent
};

class TContentServer {
public:
    using TCompletion = std::function<void(const TServerResponse &)>;
    using TFailure = std::function<void(const TServerFailure &)>;

    virtual ~TContentServer() = default;

    // GET base + "/" + resource + "?" + query (values URL-encoded, in the given order).
    virtual void Get(const QString &baseUrl, const QString &resource, const TQueryItems &query,
                     const TServerProxy &proxy, QObject *context, TCompletion completion,
                     TFailure failure) = 0;

    // POST base + "/" + resource (which may carry its own query) with a multipart/form-data body;
    // every answer completes (see above).
    virtual void PostMultipart(const QString &baseUrl, const QString &resource,
                               const QList<TMultipartField> &fields, const TServerProxy &proxy,
                               QObject *context, TCompletion completion, TFailure failure) = 0;
};

// Joins a base URL and a resource with exactly one slash between them.
QString JoinUrl(const QString &baseUrl, const QString &resource);
