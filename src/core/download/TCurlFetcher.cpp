/*
 * Runs each fetch on a local TDownloadAzure, wiring events and settings into it before the
 * download starts.
 */
#include "download/TCurlFetcher.h"

#include "download/TDownloadAzure.h"

TCurlFetcher::TCurlFetcher(TSetup setup) : FSetup(std::move(setup))
{
}

bool TCurlFetcher::Fetch(const QString &uri, const QString &fileName, TMove move, const TSettings &settings,
                         const TEvents &events)
{
    TDownloadAzure fetcher;
    fetcher.OnLogMessage = events.OnLogMessage;
    fetcher.OnWork = events.OnWork;
    fetcher.OnWorkEnd = events.OnWorkEnd;
    fetcher.SetAbortFlag(events.Abort);
    fetcher.SetProxy(settings.ProxyServer, settings.ProxyPort);
    fetcher.SetDiskReserveMB(settings.DiskReserveMB);
    // Kilobytes become bytes: 500 gives 512000.
    fetcher.SetMaxRecvSpeed(settings.MaxDownloadKBps * 1024);
    // An empty std::function throws when called, hence the test.
    if (FSetup)
        FSetup(fetcher);
    return fetcher.DownloadFile(uri, fileName, move == TMove::Replace);
}
