// The player window's presentation rules that need no window: a video's interval, which surface
// shows an element, the play monitor's text and a picture file's used date.
#include "playback/PlayerPresentation.h"

#include "platform/TLocaleFormats.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>

using namespace PlayerPresentation;

// VideoInterval takes the reported length in milliseconds if it is positive, else the element's
// duration in seconds times 1000, else UnknownLengthInterval. A zero would stop the play timer.
TEST(PlayerPresentation, PresentationRules)
{
    // The play timer's interval for a video: never 0, whatever the player reports.
    EXPECT_EQ(VideoInterval(12340, 30), 12340);
    EXPECT_EQ(VideoInterval(0, 7), 7000);
    EXPECT_EQ(VideoInterval(-1, 0), UnknownLengthInterval);
    EXPECT_EQ(VideoInterval(0, -5), UnknownLengthInterval);
    // INT_MAX seconds times 1000 does not fit an int, so the result is capped and not wrapped; the
    // same cap holds for a reported length one above INT_MAX.
    EXPECT_EQ(VideoInterval(0, INT_MAX), INT_MAX);
    EXPECT_EQ(VideoInterval(qint64(INT_MAX) + 1, 0), INT_MAX);

    TPlayerDetails playing;
    playing.VideoPlaying = true;
    playing.VideoLengthMs = 12340;
    playing.VideoPositionMs = 61000;
    playing.PlayTimerInterval = 12340;
    // Length and position are written as times of day counted from midnight: 12340 ms gives
    // 12:00:12 AM and 61000 ms gives 12:01:01 AM. HasCurrentElement is left unset, so a playing
    // video is looked at first.
    EXPECT_EQ(PlayerDetailsText(playing, TLocaleFormats::ForLocale(QStringLiteral("en_US"))),
              QStringLiteral("Duration 12:00:12 AM Time 12:01:01 AM Timer 12340"));
}

TEST(PlayerPresentation, MonitorTextWithoutAVideoPlaying)
{
    const TLocaleFormats formats = TLocaleFormats::ForLocale(QStringLiteral("en_US"));
    TPlayerDetails details;
    details.PlayTimerInterval = 500;
    EXPECT_EQ(PlayerDetailsText(details, formats), QStringLiteral("No current element"));

    details.HasCurrentElement = true;
    details.CurrentDuration = 10;
    details.LastStartTime = QDateTime(QDate(2025, 3, 2), QTime(14, 5, 3));
    // Here the duration is the plain number of seconds, not a time of day.
    EXPECT_EQ(PlayerDetailsText(details, formats),
              QStringLiteral("Duration 10 Timer 500 started 3/2/25 2:05:03 PM"));
    // A video paused or stopped on screen is not reported as playing.
    details.VideoLengthMs = 12340;
    EXPECT_EQ(PlayerDetailsText(details, formats),
              QStringLiteral("Duration 10 Timer 500 started 3/2/25 2:05:03 PM"));
}

TEST(PlayerPresentation, EachTypeHasItsSurfaceAndAnUnknownOneNone)
{
    EXPECT_EQ(SurfaceFor(TPlayerType::ptImage), TSurface::Image);
    EXPECT_EQ(SurfaceFor(TPlayerType::ptVideo), TSurface::Video);
    EXPECT_EQ(SurfaceFor(TPlayerType::ptUrl), TSurface::Web);
    EXPECT_EQ(SurfaceFor(TPlayerType::ptUnknown), TSurface::None);
}

TEST(PlayerPresentation, FileUsedDateIsTheModificationTimeInWholeSeconds)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.png"));
    {
        // The inner scope closes the file before its date is set, so that closing it cannot touch
        // the date afterwards.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QDateTime now(QDate(2025, 3, 2), QTime(14, 5, 3, 700));
    const int code = SetFileUsedDate(path, now);
    EXPECT_EQ(code, 0);
    // The 700 ms are cut off, not rounded up to 14:05:04.
    EXPECT_EQ(QFileInfo(path).lastModified(), QDateTime(QDate(2025, 3, 2), QTime(14, 5, 3)));
    EXPECT_EQ(FileUsedDateMessage(path, code),
              QStringLiteral("Updated file used date for %1 error 0").arg(path));

    const QString gone = dir.filePath(QStringLiteral("gone.png"));
    // The system's error number is handed back as it is, and any value but 0 selects the error
    // wording; ENOENT is the 2 in the text.
    const int missing = SetFileUsedDate(gone, now);
    EXPECT_EQ(missing, ENOENT);
    EXPECT_EQ(FileUsedDateMessage(gone, missing),
              QStringLiteral("Error updating file used date for %1 error 2").arg(gone));
}
