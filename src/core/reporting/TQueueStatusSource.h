#pragma once

#include <QString>

// What the QUEUE record needs of the catalogue: its queue status text. Reporting sits below the
// catalogue's owner, so it asks through this rather than reaching into the catalogue; the media
// module implements it and takes care of the catalogue's lock.
class TQueueStatusSource {
public:
    // The catalogue's GetQueueStatus, read on the user-interface thread.
    virtual QString QueueStatus() = 0;

protected:
    TQueueStatusSource() = default;
    ~TQueueStatusSource() = default;
    TQueueStatusSource(const TQueueStatusSource &) = default;
    TQueueStatusSource &operator=(const TQueueStatusSource &) = default;
};
