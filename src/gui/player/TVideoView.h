#pragma once

#include <QImage>
#include <QVideoFrame>
#include <QWidget>

class QVideoSink;

// The video surface of the player window: the frames of a QVideoSink painted into an ordinary
// widget, scaled to fit (aspect ratio kept) and centred on black.
//
// Qt's own video widget sits in a native child window inside a window container. Next to the
// embedded browser that container crashed on a web page followed by a video, and under X11 without
// a GPU it stayed black. A plain widget is stacked, hidden and grabbed like every other surface.
//
// The sink is a Qt child of the view. The view keeps the newest frame only; a hidden view does not
// paint, so frames that arrive while it is hidden cost nothing but the hand-over. A frame is
// converted and scaled by VideoFrameImage into a picture of the shown size that the view keeps.
class TVideoView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TVideoView)

public:
    explicit TVideoView(QWidget *parent = nullptr);
    ~TVideoView() override;

    // The sink to hand to QMediaPlayer::setVideoOutput.
    QVideoSink *videoSink() const { return FSink; }
    // Drops the frame on screen: the view shows black until the next frame arrives.
    void Clear();
    // True once a frame has arrived since the last Clear.
    bool HasFrame() const { return FFrame.isValid(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void FrameArrived(const QVideoFrame &frame);

    QVideoSink *FSink = nullptr;
    QVideoFrame FFrame;
    // FFrame as shown, once FDrawn; kept from one frame to the next so a frame costs no allocation.
    QImage FPicture;
    bool FDrawn = false;
};
