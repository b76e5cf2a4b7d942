/*
 * Feeds the counts from a logger callback that captures `this`, which is why the destructor
 * unhooks it first.
 */
#include "monitoring/TErrorTally.h"

#include "diagnostics/TLogging.h"

TErrorTally::TErrorTally()
{
    TLogging::SetExternalLogger(
        [this](const QString & /*line*/, TLogSeverity severity, TErrorKind kind) { Count(severity, kind); });
    TLogging::SetDoExternalLog(true);
}

TErrorTally::~TErrorTally()
{
    TLogging::SetDoExternalLog(false);
    TLogging::SetExternalLogger(nullptr);
}

void TErrorTally::Count(TLogSeverity severity, TErrorKind kind)
{
    // Lower severity values are graver, so fatal passes too.
    if (severity <= TLogSeverity::error)
        ++FCounts.at(std::size_t(kind));
}
