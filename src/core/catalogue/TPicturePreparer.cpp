#include "catalogue/TPicturePreparer.h"

#include "catalogue/PictureDecoding.h"
#include "diagnostics/TLogging.h"
#include "platform/EOrvError.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

TPicturePreparer::TPicturePreparer(qint64 budgetBytes, QObject *parent) : QObject(parent), FCache(budgetBytes)
{
    connect(&FWatcher, &QFutureWatcherBase::finished, this, &TPicturePreparer::Collect);
}

TPicturePreparer::~TPicturePreparer()
{
    FWatcher.disconnect(this);
    // A preparation that has not started sees the cancel and ends at once.
    FWatcher.cancel();
    FWatcher.waitForFinished();
}

TPicturePreparer::TResult TPicturePreparer::Run(const TRequest &request,
                                                const std::shared_ptr<TPictureBuffers> &buffers)
{
    // Nothing may escape into the pool: the reason travels back with the result.
    try {
        return {PictureDecoding::DecodeToFit(request.Path, request.Area, *buffers), QString()};
    } catch (const std::exception &e) {
        return {QImage(), ExceptionMessage(e)};
    }
}

void TPicturePreparer::Prepare(const QString &path, QSize area)
{
    const TRequest request{path, area, TPictureCache::TFileStamp::Of(path)};
    FCache.Pin(TPictureCache::TPin::Next, request);
    if (FCache.Contains(request) || FRunning == request || FFailed == request)
        return;
    if (FRunning)
        FWaiting = request;
    else
        Start(request);
}

QImage TPicturePreparer::Take(const QString &path, QSize area)
{
    const TRequest request{path, area, TPictureCache::TFileStamp::Of(path)};
    FCache.Pin(TPictureCache::TPin::Current, request);
    if (QImage kept = FCache.Find(request); !kept.isNull())
        return kept;
    if (FRunning == request) {
        FWatcher.waitForFinished();
        Collect();
        return FCache.Find(request);
    }
    const TResult result = Run(request, FBuffers);
    return Keep(request, result) ? result.Picture : QImage();
}

void TPicturePreparer::Start(const TRequest &request)
{
    FRunning = request;
    // On the application's pool, where Qt's smooth scaling stays on the thread that asks for it.
    // From any other thread it spreads a large picture over every core of the machine, and each
    // of those threads faults in pages of the fresh picture that the later free must then shoot
    // out of every core's TLB: a sixth more CPU for the same picture, and its preparation is due
    // only when the picture before it ends.
    FWatcher.setFuture(
        QtConcurrent::run(QThreadPool::globalInstance(), &TPicturePreparer::Run, request, FBuffers));
}

void TPicturePreparer::Collect()
{
    // Take may have collected this result already, before the finished signal got here.
    if (!FRunning || !FWatcher.future().isFinished())
        return;
    const TRequest request = *FRunning;
    FRunning.reset();
    const bool ok = Keep(request, FWatcher.future().result());
    if (FWaiting) {
        const TRequest waiting = *FWaiting;
        FWaiting.reset();
        if (!FCache.Contains(waiting))
            Start(waiting);
    }
    // Emitted last, after FRunning and FWaiting are settled, so a slot may call Prepare again.
    emit Prepared(request.Path, ok);
}

bool TPicturePreparer::Keep(const TRequest &request, const TResult &result)
{
    if (result.Picture.isNull()) {
        // One failure is remembered: when another request fails, it replaces this one, and Prepare
        // may then try this one again.
        FFailed = request;
        TLogging::LogE(QStringLiteral("Error preparing picture ") + result.Error);
        return false;
    }
    if (FFailed == request)
        FFailed.reset();
    FCache.Insert(request, result.Picture);
    return true;
}
