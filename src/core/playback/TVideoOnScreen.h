#pragma once

#include <QString>

#include <optional>

// The decisions about the video on the player window's video surface, kept free of widgets and of
// the media framework so they can be tested without a window: when its length sets the play timer,
// when the element's own time or a stand-in does instead, and what a failure to play ends.
//
// The owner (the player window) feeds it the start of each video and what the media player on
// screen reports, and carries out each TStep in order: interval, report, stop, next step.
//
// Length: a video opened anew reports its length some time after it starts (a slow machine can
// take longer than a tick), so it starts on the stand-in interval, which keeps the next tick from
// cutting a video without time of its own (PlayerPresentation::VideoInterval with no length), and
// the first positive length replaces it. One that has loaded without a length keeps the stand-in
// (a length reported later still wins). A video pre-rolled, or the same file started over, has its
// length already. Once a length has been applied, or the video is no longer on screen, nothing the
// player reports changes the interval.
//
// Failure: only the video on screen counts, and only once (error and status may both arrive).
// While the video is still being opened and started, a failure is only reported: the start itself
// falls through to the next step when done (Played). Afterwards the video is stopped and the next
// step is queued, since the media player is still inside its own signal and the next step may
// reopen it.
class TVideoOnScreen final {
public:
    // The media player's status, as far as these decisions go.
    enum class TMediaStatus { Other, Loaded, Buffered, Invalid };
    enum class TNext { None, AtOnce, Queued };

    struct TStep {
        // Set the play timer to this interval (ms).
        std::optional<int> Interval;
        // Tell the scheduler that File() does not play, with the media player's reason.
        bool ReportFailure = false;
        // Stop the media player: the video has left the screen (as after Leave).
        bool Stop = false;
        // Then move playback on: at once, or queued to the event loop.
        TNext Next = TNext::None;
    };

    // A video element starts with the element's local file and its own duration in seconds. Call
    // before opening it: what the player reports while it opens is about this video.
    void Start(const QString &file, qint32 durationSeconds);
    // How it was opened: `lengthKnown` when pre-rolled or started over with its length known; false
    // when its source is set anew (call before setting it), so the length is still to come.
    void Opened(bool lengthKnown);
    // The video surface is on screen; `lengthMs` is the length the player knows now. The play
    // timer's interval until the length is known.
    TStep Shown(qint64 lengthMs) const;
    // It has been told to play; `status` is the player's status after that. Its opening is over: a
    // failure while it lasted, or a player that holds invalid media now, ends the video at once.
    TStep Played(TMediaStatus status);

    // What the media player on screen reports.
    TStep DurationChanged(qint64 lengthMs);
    TStep StatusChanged(TMediaStatus status, qint64 lengthMs);
    TStep Failed();

    // Another surface goes on screen, or the window closes: nothing the player reports counts now.
    void Leave();

    // The local file of the video started last.
    const QString &File() const { return FFile; }

private:
    // The video on screen, while its length still decides the play timer.
    enum class TLength { None, Awaiting, Fallback };

    TStep Interval(qint64 lengthMs) const;

    QString FFile;
    qint32 FDuration = 0;
    TLength FLength = TLength::None;
    bool FShowing = false;
    bool FOpening = false;
    bool FFailed = false;
};
