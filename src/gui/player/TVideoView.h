#pragma once

#include <QImage>
#include <QList>
#include <QSet>
#include <QVideoFrame>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QPainter;
class QTimer;
class QVideoSink;

// The video surface of the player window: the frames of a QVideoSink painted into an ordinary
// widget, scaled to fit (aspect ratio kept) and centred on black.
//
// Qt's own video widget sits in a native child window inside a window container. Next to the
// embedded browser that container crashed on a web page followed by a video, and under X11 without
// a GPU it stayed black. A plain widget is stacked, hidden and grabbed like every other surface.
//
// The view has two sinks, Qt children of the view, one per media player: the player on screen and
// the one that opens the next video ahead of time. Only the active sink's frames are painted; the
// other sink's newest frame (the next video's first, once it is pre-rolled) waits there, so that
// Activate shows it at once. The view keeps the newest frame of each sink only (but for frames
// waiting for a schedule, below); a hidden view does not paint, so frames that arrive while it
// is hidden cost nothing but the hand-over.
//
// A frame is converted and scaled by VideoFrameImage straight into the window's pixels when Qt
// repaints the whole view (no copy of a picture into them), otherwise into a picture of the shown
// size that the view keeps; a frame it cannot draw is shown black and its format logged once.
//
// In a sync group the view keeps to a schedule (SetSchedule): a frame of the active sink that
// comes before its time waits, a few at most, and goes on screen when the schedule reaches its
// start time, so every display of the group changes frame at the same instant.
class TVideoView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TVideoView)

public:
    explicit TVideoView(QWidget *parent = nullptr);
    ~TVideoView() override;

    // The sink to hand to QMediaPlayer::setVideoOutput: 0 or 1.
    QVideoSink *videoSink(int index = 0) const { return FSinks[index]; }
    // Paints the frames of sink `index` from now on, starting with the newest one it holds.
    void Activate(int index);
    int Active() const { return FActive; }
    // Drops the newest frame of sink `index` (the active one by default): shown as black until
    // the next frame arrives.
    void Clear(int index = -1);
    // True once a frame has arrived on the active sink since its last Clear.
    bool HasFrame() const { return FFrames[FActive].isValid(); }
    // Where the active sink's newest frame lies in its video, in milliseconds: its start time plus
    // the time since it arrived, within the frame's own length, whether it is shown yet or waits
    // for the schedule. Finer than the media player's position, which on GStreamer runs about a
    // frame behind the picture. None before a frame that carries its times.
    std::optional<qint64> FramePositionMs() const;
    // The position in its video, in milliseconds, that the picture on screen should be at now;
    // none while there is no such schedule, and then every frame is shown as it comes.
    using TSchedule = std::function<std::optional<qint64>()>;
    void SetSchedule(TSchedule positionNowMs) { FSchedule = std::move(positionNowMs); }
    // Frames that come at most this far ahead of the schedule wait for it; one further ahead (a
    // seek, a schedule that jumped) is shown as it comes, as is the oldest of too many waiting.
    static constexpr qint64 MaxWaitMs = 250;
    static constexpr qsizetype MaxWaitingFrames = 8;

protected:
    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void FrameArrived(int index, const QVideoFrame &frame);
    // Puts `frame` on screen as the active sink's newest.
    void Show(const QVideoFrame &frame);
    // Shows the newest waiting frame whose time has come and waits for the next one.
    void ShowDue();
    void DropWaiting();
    // Converts `frame` straight into the part `target` of the window's backing store that
    // `painter` paints into, sparing the picture's copy into it; false, with nothing written, where
    // that store is not a picture the converter can write or Qt repaints only part of `target`.
    bool DrawIntoWindow(QPainter &painter, const QRect &target, const QVideoFrame &frame);
    // Logs, once per pixel format, that a frame could not be drawn.
    void ReportUndrawable(const QVideoFrame &frame);

    QVideoSink *FSinks[2] = {nullptr, nullptr};
    QVideoFrame FFrames[2]; // each sink's newest frame; the active sink's as shown
    // When each sink's newest frame came, shown yet or waiting.
    std::chrono::steady_clock::time_point FArrived[2];
    int FActive = 0;
    TSchedule FSchedule;
    QList<QVideoFrame> FWaiting; // the active sink's frames ahead of the schedule, oldest first
    QTimer *FDueTimer = nullptr;
    // The active frame as shown, once FDrawn; kept from one frame to the next so a frame costs no
    // allocation.
    QImage FPicture;
    bool FDrawn = false;
    QSet<QVideoFrameFormat::PixelFormat> FReported;
};
