#include "download/TDownloadThread.h"

#include "diagnostics/TLogging.h"
#include "download/TFileFetcher.h"
#include "platform/EOrvError.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>

#include <optional>

namespace {
QString fileNamePart(const QString &path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}
} // namespace

TDownloadThread::TDownloadThread(std::unique_ptr<TDownloadRecordList> AFileList, TFileFetcher &fetcher,
                                 const TFileFetcher::TSettings &settings, QObject *parent)
    : QThread(parent), FFileList(std::move(AFileList)), FFetcher(fetcher), FSettings(settings)
{
}

TDownloadThread::~TDownloadThread()
{
    Stop();
}

void TDownloadThread::Stop()
{
    FAborted = true;
    // The worker may be waiting for a hand-over queued to this thread: deliver those (they return
    // at once now) while waiting, or the two threads would wait on each other.
    while (!wait(QDeadlineTimer(20)))
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void TDownloadThread::run()
{
    try {
        Execute();
    } catch (const std::exception &e) {
        // A failed hand-over outside a record's guard ends the run at once.
        TLogging::LogE(QStringLiteral("Error in TDownloadThread.Execute ") + ExceptionMessage(e),
                       TErrorKind::download);
    }
    FCurrentElement = nullptr;
    FFileList.reset();
}

void TDownloadThread::Execute()
{
    if (FFileList) {
        for (int i = 0; i < FFileList->Count() && !FAborted; ++i) {
            TDownloadRecord &record = FFileList->Items(i);
            FCurrentElement = &record;
            // Every file reports its first block at once; what a failed one held back is dropped.
            FLastProgress.invalidate();
            FHeldProgress = -1;
            if (!record.Replace() && QFileInfo(record.FileName()).isFile()) {
                OnLogMessage(
                    QStringLiteral("Skipping downloaded file %1").arg(fileNamePart(record.FileName())));
                continue;
            }
            TFileFetcher::TEvents events;
            events.OnLogMessage = [this](const QString &mess, TLogSeverity severity) {
                OnLogMessage(mess, severity);
            };
            events.OnWork = [this](qint64 count) { OnWork(count); };
            events.OnWorkEnd = [this] { OnWorkEnd(); };
            events.Abort = &FAborted;
            try {
                OnLogMessage(QStringLiteral("Starting %1").arg(record.FileName()));
                FFetcher.Fetch(record.FileURI(), record.FileName(),
                               record.Replace() ? TFileFetcher::TMove::Replace
                                                : TFileFetcher::TMove::NoReplace,
                               FSettings, events);
            } catch (const std::exception &e) {
                OnLogMessage(QStringLiteral("Error: %1").arg(ExceptionMessage(e)), TLogSeverity::error);
            }
        }
    }
    OnLogMessage(QStringLiteral("File list processed"));
}

void TDownloadThread::OnLogMessage(const QString &Mess, TLogSeverity Severity)
{
    if (FAborted)
        return;
    // The hand-over: the message is queued to the user-interface thread, which handles it and
    // wakes this thread. It waits like a blocking queued call, but on a mutex and condition
    // variable of our own, which ThreadSanitizer sees (Qt's semaphore and event queue sit in a
    // library it cannot see into).
    {
        const std::lock_guard lock(FHandOver.Lock);
        FHandOver.Message = Mess;
        FHandOver.Severity = Severity;
        FHandOver.Finished = false;
        FHandOver.Error.reset();
    }
    QMetaObject::invokeMethod(this, "DeliverHandOver", Qt::QueuedConnection);
    std::unique_lock lock(FHandOver.Lock);
    FHandOver.Done.wait(lock, [&] { return FHandOver.Finished; });
    if (FHandOver.Error)
        throw EOrvError(*FHandOver.Error);
}

void TDownloadThread::DeliverHandOver()
{
    QString message;
    TLogSeverity severity = TLogSeverity::info;
    {
        // A copy of its own: the text's shared buffer is reference-counted inside libQt6Core, and
        // a buffer that both threads held would be freed by one behind the other's back as far
        // as ThreadSanitizer can tell.
        const std::lock_guard lock(FHandOver.Lock);
        message = QString(FHandOver.Message.constData(), FHandOver.Message.size());
        severity = FHandOver.Severity;
    }
    std::optional<QString> error;
    if (!FAborted) {
        try {
            emit LogMessage(message, severity);
        } catch (const std::exception &e) {
            error = ExceptionMessage(e);
        }
    }
    const std::lock_guard lock(FHandOver.Lock);
    FHandOver.Error = std::move(error);
    FHandOver.Finished = true;
    FHandOver.Done.notify_one();
}

void TDownloadThread::OnWork(qint64 AWorkCount)
{
    if (FLastProgress.isValid() && FLastProgress.elapsed() < ProgressInterval) {
        FHeldProgress = AWorkCount;
        return;
    }
    FHeldProgress = -1;
    // One arg() call for both: a chained second call would also replace a "%1" in the file name.
    OnLogMessage(QStringLiteral("Downloading %1 %2")
                     .arg(fileNamePart(FCurrentElement->FileName()), QString::number(AWorkCount)));
    FLastProgress.start();
}

void TDownloadThread::OnWorkEnd()
{
    if (FHeldProgress >= 0) {
        FLastProgress.invalidate();
        OnWork(FHeldProgress);
    }
    OnLogMessage(QStringLiteral("Finished downloading %1").arg(fileNamePart(FCurrentElement->FileName())));
}
