#pragma once

#include "catalogue/TPlayerType.h"

#include <QDateTime>
#include <QString>

struct TLocaleFormats;

// The player window's decisions that need no widget, kept here so the window only applies them.
namespace PlayerPresentation {

// The play timer's interval for a video: its length in milliseconds. A length of 0 or less
// (not known yet, or a stream the player cannot measure) must never reach the play timer, so the
// element's Duration in seconds stands in, and UnknownLengthInterval when that is not positive
// either: long enough for a slow machine to load the video and report its length, which then
// replaces it. Capped at the largest interval a timer takes.
inline constexpr int UnknownLengthInterval = 10000;
int VideoInterval(qint64 lengthMs, qint32 durationSeconds);

// Which surface shows an element of this type; ptUnknown shows none (the screen stays as it was).
enum class TSurface { None, Image, Video, Web };
TSurface SurfaceFor(TPlayerType type);

// The play state for the controller's "Player Details" line.
struct TPlayerDetails {
    bool VideoPlaying = false;
    qint64 VideoLengthMs = 0;
    qint64 VideoPositionMs = 0;
    int PlayTimerInterval = 0;
    bool HasCurrentElement = false;
    qint32 CurrentDuration = 0;
    QDateTime LastStartTime;
};
QString PlayerDetailsText(const TPlayerDetails &details, const TLocaleFormats &formats);

// Marks a picture file as used: sets its last-modification time to `now` (whole seconds).
// Returns 0 on success, else the operating system's error code.
int SetFileUsedDate(const QString &path, const QDateTime &now);
// The log line that reports SetFileUsedDate's result.
QString FileUsedDateMessage(const QString &path, int code);

} // namespace PlayerPresentation
