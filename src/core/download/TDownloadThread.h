#pragma once

#include "download/TDownloadRecordList.h"
#include "download/TFileFetcher.h"

#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

// Works once through a list of missing files (and of files to be replaced by a new version, see
// TDownloadRecord::Replace), one fetch after another, on its own thread. Every
// message is handed to the thread this object lives in (the GUI thread) and the worker waits until
// it has been handled there (signal LogMessage). The end notice is QThread::finished.
//
// Progress ("Downloading %s %d", one per block the fetcher reports) is handed over at most once
// per ProgressInterval: a block that comes sooner after the last one handed over is held back, and
// the newest held-back count goes over before "Finished downloading", so the last progress line of
// a file always shows all of it. A slow transfer reports every block as it did; a fast one no
// longer stops at every half mebibyte to wait for the GUI thread.
//
// Owned by whoever created it (the media module); the owner must call Stop() before destroying
// it while it runs. The fetcher is borrowed and must outlive the thread.
class TDownloadThread final : public QThread {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TDownloadThread)

public:
    // Created unstarted; takes the list over and fetches each file through `fetcher` with
    // `settings` (a copy, read when the run was started).
    static constexpr int ProgressInterval = 100; // ms; the file manager shows no more than that

    TDownloadThread(std::unique_ptr<TDownloadRecordList> AFileList, TFileFetcher &fetcher,
                    const TFileFetcher::TSettings &settings, QObject *parent = nullptr);
    ~TDownloadThread() override;

    TDownloadRecord *CurrentElement() const { return FCurrentElement; }
    void SetCurrentElement(TDownloadRecord *value) { FCurrentElement = value; }

    // On the owner's thread: ends the transfer in progress, releases a waiting hand-over and
    // returns once the worker has ended. Messages after this point are dropped.
    void Stop();

signals:
    // Emitted on the owner's thread while the worker waits; an exception thrown by a receiver is
    // raised again in the worker.
    void LogMessage(const QString &Mess, TLogSeverity Severity = TLogSeverity::info);

protected:
    void run() override;

private:
    // The user-interface thread's half of a hand-over (queued by name, so no functor object of
    // ours crosses the threads: the message travels in FHandOver, under its mutex).
    Q_INVOKABLE void DeliverHandOver();
    void Execute();
    void OnLogMessage(const QString &Mess, TLogSeverity Severity = TLogSeverity::info);
    void OnWork(qint64 AWorkCount);
    void OnWorkEnd();

    std::unique_ptr<TDownloadRecordList> FFileList; // owned; destroyed on the worker at its end
    TFileFetcher &FFetcher;
    const TFileFetcher::TSettings FSettings;
    TDownloadRecord *FCurrentElement = nullptr; // not owned
    QElapsedTimer FLastProgress;                // since the last progress line of this file
    qint64 FHeldProgress = -1;                  // a count not handed over yet; -1: none
    std::atomic<bool> FAborted{false};
    // The message on its way to the user-interface thread and the answer coming back.
    struct THandOver {
        std::mutex Lock;
        std::condition_variable Done;
        QString Message;
        TLogSeverity Severity = TLogSeverity::info;
        bool Finished = true;
        std::optional<QString> Error;
    };
    THandOver FHandOver;
};
