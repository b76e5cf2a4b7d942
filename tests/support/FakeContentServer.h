#pragma once

#include "server/TContentServer.h"

#include <QPointer>

#include <vector>

// A content server for tests: records every request and lets the test answer it. Deliver keeps the
// rules of the real client: a GET completes only for a status below 500, a POST for any status, and
// only while the context still exists.
class FakeContentServer final : public TContentServer {
public:
    struct TRequest {
        QString Method; // "GET" or "POST"
        QString BaseUrl;
        QString Resource;
        TQueryItems Query;
        QList<TMultipartField> Fields;
        TServerProxy Proxy;
        QPointer<QObject> Context;
        TCompletion Completion;
        TFailure Failure;
    };

    void Get(const QString &baseUrl, const QString &resource, const TQueryItems &query,
             const TServerProxy &proxy, QObject *context, TCompletion completion, TFailure failure) override
    {
        Requests.push_back({QStringLiteral("GET"),
                            baseUrl,
                            resource,
                            query,
                            {},
                            proxy,
                            context,
                            std::move(completion),
                            std::move(failure)});
    }

    void PostMultipart(const QString &baseUrl, const QString &resource, const QList<TMultipartField> &fields,
                       const TServerProxy &proxy, QObject *context, TCompletion completion,
                       TFailure failure) override
    {
        Requests.push_back({QStringLiteral("POST"),
                            baseUrl,
                            resource,
                            {},
                            fields,
                            proxy,
                            context,
                            std::move(completion),
                            std::move(failure)});
    }

    // Answers request `index`; returns whether its completion ran. A status of 500 or more is a
    // failure of a GET, as with the real client.
    bool Deliver(std::size_t index, const TServerResponse &response)
    {
        TRequest &request = Requests.at(index);
        if (response.StatusCode >= 500 && request.Method == QLatin1String("GET")) {
            Fail(index, {QStringLiteral("status %1").arg(response.StatusCode), response.StatusCode,
                         response.RetryAfter, response.Date});
            return false;
        }
        if (request.Context.isNull() || !request.Completion)
            return false;
        request.Completion(response);
        return true;
    }
    // Ends request `index` without an answer (or with one of 500 and more); returns whether its
    // failure ran.
    bool Fail(std::size_t index, const TServerFailure &failure)
    {
        TRequest &request = Requests.at(index);
        if (request.Context.isNull() || !request.Failure)
            return false;
        request.Failure(failure);
        return true;
    }
    bool Fail(std::size_t index, const QString &reason)
    {
        return Fail(index, TServerFailure{reason, 0, {}, {}});
    }

    static TServerResponse Response(int status, const QString &statusText, const QByteArray &body,
                                    const QByteArray &contentType = "application/json")
    {
        TServerResponse response;
        response.StatusCode = status;
        response.StatusText = statusText;
        response.Body = body;
        response.ContentType = contentType;
        return response;
    }

    std::vector<TRequest> Requests;
};
