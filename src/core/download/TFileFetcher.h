#pragma once

#include "download/TLogMessageProc.h"

#include <QString>

#include <atomic>
#include <functional>

// The download thread's one way to the network: fetches one file. The program frame owns the real
// one (TCurlFetcher) and hands it to the media module, which lends it to each download thread, so
// tests of the module and the thread can put a fake in its place.
//
// Fetch runs on the download thread. At most one download thread runs at a time, so calls never
// overlap; an implementation keeps no state of one file into the next.
class TFileFetcher {
public:
    // What a download run takes from the settings. The media module reads them on the GUI thread
    // when it starts the run and the thread carries this copy, so a change in the settings panel
    // counts from the next run on and the download thread never reads the settings themselves.
    struct TSettings {
        QString ProxyServer; // empty: a direct connection
        int ProxyPort = 0;
        qint64 DiskReserveMB = 0;   // 0: the default rule (DiskSpace::ReserveBytes)
        qint64 MaxDownloadKBps = 0; // the most a body comes in at, in KiB a second; 0: no limit
    };

    // What one fetch reports while it runs; every callback is called on the download thread.
    struct TEvents {
        TLogMessageProc OnLogMessage;
        // Bytes of the current body received so far.
        std::function<void(qint64 AWorkCount)> OnWork;
        // The body of the final response has been received completely.
        std::function<void()> OnWorkEnd;
        // Set by another thread to end the transfer in progress; may be null.
        const std::atomic<bool> *Abort = nullptr;
    };

    virtual ~TFileFetcher() = default;

    // How the fetched file takes its name: only where none is (a file there is an error and stays
    // as it is), or in place of the one there, in one step, once the new copy is complete.
    enum class TMove { NoReplace, Replace };

    // Fetches `uri` into `fileName` as `settings` say; true when the file is in place. A failure
    // may throw.
    virtual bool Fetch(const QString &uri, const QString &fileName, TMove move, const TSettings &settings,
                       const TEvents &events) = 0;

protected:
    TFileFetcher() = default;
    TFileFetcher(const TFileFetcher &) = default;
    TFileFetcher &operator=(const TFileFetcher &) = default;
};
