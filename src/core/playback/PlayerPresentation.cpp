/*
 * Turns playback facts into what the player needs to time, show and report an item, without
 * keeping state between calls. Lengths become timer intervals, player types become surfaces, and
 * details become status text. A file's last use is recorded as its modification time; the result
 * is 0 or an errno value, the form the message function takes as its code.
 */
#include "playback/PlayerPresentation.h"

#include "platform/TLocaleFormats.h"

#include <QFile>
#include <QTime>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>

namespace PlayerPresentation {

int VideoInterval(qint64 lengthMs, qint32 durationSeconds)
{
    // The media player reports whole milliseconds already, so there is nothing left to round.
    qint64 ms = lengthMs;
    // Without a measured length the planned duration counts: 15 s gives 15000 ms. Widening to 64
    // bits first keeps 3,000,000 s from overflowing.
    if (ms <= 0)
        ms = qint64(durationSeconds) * 1000;
    if (ms <= 0)
        ms = UnknownLengthInterval;
    // Longer intervals are capped at INT_MAX ms, nearly 25 days, instead of wrapping negative in
    // the cast.
    return int(std::min<qint64>(ms, INT_MAX));
}

TSurface SurfaceFor(TPlayerType type)
{
    switch (type) {
    case TPlayerType::ptImage:
        return TSurface::Image;
    case TPlayerType::ptVideo:
        return TSurface::Video;
    case TPlayerType::ptUrl:
        return TSurface::Web;
    case TPlayerType::ptUnknown:
        break;
    }
    return TSurface::None;
}

namespace {

// A length or position shown as a time of day, as the controller has always shown it.
QString timeOfDayText(qint64 ms, const TLocaleFormats &formats)
{
    constexpr qint64 msPerDay = 86400000;
    // The second modulo brings negative values into the day: -1000 becomes 86399000, or 23:59:59,
    // while 25 hours wraps to one o'clock.
    const qint64 inDay = ((ms % msPerDay) + msPerDay) % msPerDay;
    return QTime::fromMSecsSinceStartOfDay(int(inDay)).toString(formats.LongTimeFormat);
}

} // namespace

QString PlayerDetailsText(const TPlayerDetails &details, const TLocaleFormats &formats)
{
    if (details.VideoPlaying)
        return QString::asprintf(
            "Duration %s Time %s Timer %d", qUtf8Printable(timeOfDayText(details.VideoLengthMs, formats)),
            qUtf8Printable(timeOfDayText(details.VideoPositionMs, formats)), details.PlayTimerInterval);
    if (details.HasCurrentElement)
        return QString::asprintf("Duration %d Timer %d started %s", details.CurrentDuration,
                                 details.PlayTimerInterval,
                                 qUtf8Printable(details.LastStartTime.toString(
                                     formats.ShortDateFormat + u' ' + formats.LongTimeFormat)));
    return QStringLiteral("No current element");
}

int SetFileUsedDate(const QString &path, const QDateTime &now)
{
    const QByteArray name = QFile::encodeName(path);
    timespec times[2] = {};
    times[0].tv_nsec = UTIME_OMIT; // the access time is not ours to change
    // Whole seconds only; the nanoseconds stay 0 from the initialiser.
    times[1].tv_sec = time_t(now.toSecsSinceEpoch());
    if (::utimensat(AT_FDCWD, name.constData(), times, 0) != 0)
        return errno;
    return 0;
}

QString FileUsedDateMessage(const QString &path, int code)
{
    return QString::asprintf(code == 0 ? "Updated file used date for %s error %d"
                                       : "Error updating file used date for %s error %d",
                             qUtf8Printable(path), code);
}

} // namespace PlayerPresentation
