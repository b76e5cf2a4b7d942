#pragma once

#include "download/TDownloadRecordList.h"

#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

class TDownloadAzure;

// Works once through a list of missing files, one fetch after another, on its own thread. Every
// message is handed to the thread this object lives in (the GUI thread) and the worker waits until
// it has been handled there (signal LogMessage). The end notice is QThread::finished.
//
// Owned by whoever created it (the media module); the owner must call Stop() before destroying
// it while it runs.
class TDownloadThread final : public QThread {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TDownloadThread)

public:
    // Adjusts each fetcher before it runs (file-service suffix, time-outs; tests use it).
    using TFetcherSetup = std::function<void(TDownloadAzure &)>;

    // Created unstarted; takes the list over.
    TDownloadThread(int ThreadNo, std::unique_ptr<TDownloadRecordList> AFileList, QObject *parent = nullptr);
    ~TDownloadThread() override;

    void SetFetcherSetup(TFetcherSetup setup) { FFetcherSetup = std::move(setup); }
    int ThreadNo() const { return FThreadNo; }
    TDownloadRecord *CurrentElement() const { return FCurrentElement; }
    void SetCurrentElement(TDownloadRecord *value) { FCurrentElement = value; }

    // On the owner's thread: ends the transfer in progress, releases a waiting hand-over and
    // returns once the worker has ended. Messages after this point are dropped.
    void Stop();

signals:
    // Emitted on the owner's thread while the worker waits; an exception thrown by a receiver is
    // raised again in the worker.
    void LogMessage(const QString &Mess);

protected:
    void run() override;

private:
    void Execute();
    void OnLogMessage(const QString &Mess);
    void OnWork(qint64 AWorkCount);
    void OnWorkEnd();

    std::unique_ptr<TDownloadRecordList> FFileList; // owned; destroyed on the worker at its end
    int FThreadNo;
    TDownloadRecord *FCurrentElement = nullptr; // not owned
    TFetcherSetup FFetcherSetup;
    std::atomic<bool> FAborted{false};
};
