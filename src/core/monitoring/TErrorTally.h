#pragma once

#include "diagnostics/TLogSeverity.h"

#include <QtGlobal>

#include <array>
#include <atomic>

// Counts the errors the program reports, by kind, for the fleet metrics. Every message carries its
// severity and kind as data (TLogging::LogE), so the tally reads those and never the text: a
// reworded message stays counted where it was, and an info line never counts, whatever it says.
//
// Installed as the log's external logger while it exists, so it sees every message, from every
// thread (the download thread logs too): the counts are atomic. The program frame creates it
// first and destroys it last, after the download thread has ended.
class TErrorTally final {
public:
    // The metrics' names of the kinds, in the order of TErrorKind.
    static constexpr std::array<const char *, 5> Kinds = {"download", "event_log", "other", "playback",
                                                          "upload"};
    static_assert(std::size_t(TErrorKind::upload) + 1 == Kinds.size());

    TErrorTally();
    ~TErrorTally();
    TErrorTally(const TErrorTally &) = delete;
    TErrorTally &operator=(const TErrorTally &) = delete;
    TErrorTally(TErrorTally &&) = delete;
    TErrorTally &operator=(TErrorTally &&) = delete;

    // Counts a message sent with `severity` and `kind` when it reports an error (fatal included).
    void Count(TLogSeverity severity, TErrorKind kind);
    qint64 Errors(TErrorKind kind) const { return FCounts.at(std::size_t(kind)).load(); }

private:
    std::array<std::atomic<qint64>, Kinds.size()> FCounts{};
};
