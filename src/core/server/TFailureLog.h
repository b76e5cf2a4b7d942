#pragma once

#include "diagnostics/TLogSeverity.h"
#include "platform/TClock.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <chrono>

// The diagnostic log's record of failed exchanges with the content server, per request (its
// resource, such as "postevents.php"). The first failure of a run is logged at once as
// "Error <request> failed: <reason>". While the same reason keeps coming, the run is summed up at
// most once per RepeatInterval ("... (N times since <time>)") instead of line by line, so a server
// that is away for a week costs a few hundred lines, not one per poll. A changed reason starts a
// new run; the first answer after failures is logged too, so the log shows when it ended. The
// interval is measured on the monotonic clock, so a clock set back neither silences the summaries
// nor a clock set forward floods them; the lines show wall-clock dates.
//
// User-interface thread only.
class TFailureLog final {
public:
    static constexpr std::chrono::minutes RepeatInterval{10};

    // The clock is borrowed and must outlive the log.
    explicit TFailureLog(const TClock &clock = TSystemClock::Instance());

    // The lines are errors of `kind`.
    void Failed(const QString &request, const QString &reason, TErrorKind kind = TErrorKind::other);
    void Answered(const QString &request);

private:
    struct TRun {
        QString Reason;
        QDateTime Started;
        QDateTime LastLogged;
        qint64 LastLoggedMs = 0; // monotonic
        int Count = 0;           // failures in the whole run
        int SinceLogged = 0;     // failures since the last line
    };

    const TClock &FClock;
    QHash<QString, TRun> FRuns;
};
