#pragma once

#include "reporting/TQueueStatusSource.h"

// A queue source whose status text the test sets.
class FixedQueueStatus final : public TQueueStatusSource {
public:
    QString QueueStatus() override { return Status; }
    QString Status;
};
