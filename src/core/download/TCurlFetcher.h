#pragma once

#include "download/TFileFetcher.h"

#include <functional>

class TDownloadAzure;

// The real fetcher: one TDownloadAzure (curl, storage redirects, temporary ".dl" file) per file,
// made fresh for each fetch so that nothing of one redirect chain reaches the next file.
class TCurlFetcher final : public TFileFetcher {
public:
    // Adjusts each TDownloadAzure before it runs, after the run's settings are applied (time-outs,
    // certificate authorities, fixed name resolutions); called on the download thread, so it must
    // not touch GUI-thread state.
    using TSetup = std::function<void(TDownloadAzure &)>;

    explicit TCurlFetcher(TSetup setup = {});

    bool Fetch(const QString &uri, const QString &fileName, TMove move, const TSettings &settings,
               const TEvents &events) override;

private:
    TSetup FSetup;
};
