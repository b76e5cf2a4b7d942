#pragma once

#include "player/TWaylandScreencopy.h"
#include "player/TX11ShmGrab.h"

#include <QImage>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class QWidget;
class TClock;
class TScreenJudge;
struct TScreenItem;

// Every SampleInterval it grabs what the window system shows in the player window's rectangle
// (not what the window would paint: a surface that failed to reach the screen must show as it
// is), scales it to a thumbnail and hands it, with the item recorded as playing (`playing`, which
// reads the scheduler), to the screen judge; the judge's alarm line goes to the diagnostic log.
// It reads and never acts: play goes on whatever the judge finds.
//
// A grab needs a window system that lets a program read the screen (X11 does; a Wayland client
// is shown nothing but its own pixels): on Wayland the compositor's screen copy is read where it
// offers one (TWaylandScreencopy: wlroots compositors); where not, the watch is off from the
// start, one line says so and the judge reports it unavailable; while grabs fail elsewhere, one line says so
// and nothing is judged. Through XWayland, whose root window shows nothing, the window itself is read. Inside
// a kiosk surface the player's part of the surface's window is read. On X11 with shared memory the grab reads
// into one segment kept from one sample to the next (TX11ShmGrab); otherwise, or when that grab fails, it
// asks Qt.
//
// Owned by the program frame, created after the player window, the scheduler and the judge and
// destroyed before them; the window, the judge and the clock are borrowed. User-interface thread
// only.
class TScreenSampler final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TScreenSampler)

public:
    static constexpr int SampleInterval = 2000;

    using TPlaying = std::function<std::optional<TScreenItem>()>;

    TScreenSampler(QWidget &window, TPlaying playing, TScreenJudge &judge, const TClock &clock,
                   QObject *parent = nullptr);
    ~TScreenSampler() override;

    // One sample now: grab, judge, log. The timer's work, open for tests and the benchmark.
    void Sample();
    // The thumbnail of the latest grab; null before the first or after a failed one.
    const QImage &LastThumbnail() const { return FLastThumbnail; }

private:
    // The grab lies in the shared segment, if that is how it was read: valid until the next one.
    QImage Grab();
    // `grab`, with one line in the log when grabs start or stop failing.
    QImage Reported(QImage grab);

    QWidget &FWindow;
    TPlaying FPlaying;
    TScreenJudge &FJudge;
    QTimer FTimer;
    const TClock &FClock;
    std::unique_ptr<TX11ShmGrab> FShmGrab;           // null when the window system cannot share memory
    std::unique_ptr<TWaylandScreencopy> FScreencopy; // null unless on Wayland with a screen copy
    TX11ShmGrab::TSource FSource = TX11ShmGrab::TSource::Root;
    QImage FLastThumbnail;
    bool FGrabFailing = false;
};
