#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// What taking up an interrupted transfer needs: the bytes already in "<name>.dl", and the
// validator (a strong ETag, else the Last-Modified date) of the response they came from, kept in
// "<name>.dl.if-range" beside it. A resumed request asks for the rest with "Range: bytes=N-" and
// "If-Range: <validator>", so a file that changed on the server comes whole instead; without a
// kept validator the transfer starts over.
namespace DownloadResume {

using THeaders = QList<QPair<QByteArray, QByteArray>>;

// Where an interrupted transfer is taken up: at byte From, if the file is still Validator; From 0
// asks for the whole file.
struct TResume {
    qint64 From = 0;
    QByteArray Validator;
};

// "<tempName>.if-range".
QString ValidatorPath(const QString &tempName);
// The kept validator; empty when there is none or it cannot be read.
QByteArray Read(const QString &tempName);
// Keeps `validator` for the transfer into `tempName`; an empty one removes what was kept. Throws
// EOrvError when it cannot (what was kept before is gone by then).
void Write(const QString &tempName, const QByteArray &validator);
// Forgets the validator; false when a kept one could not be removed.
bool Remove(const QString &tempName);

// The validator a later "If-Range" can use: a strong ETag, else Last-Modified, else empty (a weak
// ETag may not stand in an If-Range).
QByteArray ValidatorOf(const THeaders &headers);
// Whether a 206 answer names a different version than `kept`: its ETag or Last-Modified (the kind
// `kept` is) is there and differs.
bool Contradicts(const QByteArray &kept, const THeaders &headers);

// "bytes first-last/total"; Total is -1 for "*". Last + 1 never overflows.
struct TContentRange {
    qint64 First = 0;
    qint64 Last = 0;
    qint64 Total = -1;
};
std::optional<TContentRange> ParseContentRange(const QByteArray &value);

// The value of header `name` (compared without case); empty when absent.
QByteArray Header(const THeaders &headers, const QByteArray &name);

} // namespace DownloadResume
