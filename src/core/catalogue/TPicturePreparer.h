#pragma once

#include "catalogue/TPictureBuffers.h"
#include "catalogue/TPictureCache.h"

#include <QFutureWatcher>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>

// Gets pictures ready to draw before they are due: decoded and scaled to the area they will be shown
// in on a thread of the application's pool, then kept in a TPictureCache within the memory budget,
// so that showing the next picture costs the user-interface thread one paint.
//
// Lives on the user-interface thread; only the decode and scale run on the worker, which touches
// nothing but the file and the QFuture it fills. One preparation runs at a time; a request made
// while one runs waits for it and replaces any request waiting before it.
//
// Ownership: the cache and the watcher are members. The destructor cancels a preparation that has
// not started and waits for the one under way (at most one picture's decode), so no worker
// outlives the preparer and nothing is delivered to a preparer that is gone.
class TPicturePreparer final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TPicturePreparer)

public:
    explicit TPicturePreparer(qint64 budgetBytes, QObject *parent = nullptr);
    ~TPicturePreparer() override;

    // Makes the picture at `path`, fitted to `area`, the next one (pinned) and prepares it on the
    // worker unless it is kept or under way already. A file replaced since it was kept counts as a
    // picture not kept. A preparation that failed is not tried again
    // for the same request: Take tries once more and reports it.
    void Prepare(const QString &path, QSize area);
    // The picture at `path` fitted to `area`, now the one on screen (pinned): the kept one, the one
    // under way (waited for), or else decoded and scaled here. A null QImage, with the reason
    // logged, when the file cannot be decoded.
    QImage Take(const QString &path, QSize area);

    const TPictureCache &Cache() const { return FCache; }

signals:
    // A preparation on the worker ended; `ok` is false when the picture could not be decoded.
    void Prepared(const QString &path, bool ok);

private:
    using TRequest = TPictureCache::TKey;
    struct TResult {
        QImage Picture;
        QString Error;
    };

    static TResult Run(const TRequest &request, const std::shared_ptr<TPictureBuffers> &buffers);
    void Start(const TRequest &request);
    // Takes the finished preparation's result into the cache and starts the waiting request.
    void Collect();
    bool Keep(const TRequest &request, const TResult &result);

    TPictureCache FCache;
    // Shared with the pictures made in it, which may outlive the preparer on screen.
    const std::shared_ptr<TPictureBuffers> FBuffers = TPictureBuffers::Make();
    QFutureWatcher<TResult> FWatcher;
    std::optional<TRequest> FRunning;
    std::optional<TRequest> FWaiting;
    std::optional<TRequest> FFailed;
};
