#pragma once

#include "diagnostics/TLogSeverity.h"

#include <QString>

#include <functional>

// How a fetcher reports: one line per call, with its severity. The download thread relays both to
// the GUI thread.
using TLogMessageProc = std::function<void(const QString &Mess, TLogSeverity Severity)>;
