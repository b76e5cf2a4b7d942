#pragma once

#include <QString>

#include <functional>

// How a fetcher reports: one line per call. The download thread relays it to the GUI thread.
using TLogMessageProc = std::function<void(const QString &Mess)>;
