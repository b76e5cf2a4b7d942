#include "player/TVideoView.h"

#include "player/VideoFrameImage.h"

#include <QPainter>
#include <QVideoSink>

TVideoView::TVideoView(QWidget *parent) : QWidget(parent), FSink(new QVideoSink(this))
{
    // Every pixel is painted by paintEvent (frame or black), so Qt need not clear first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The player window handles the mouse (it hides the pointer); the view lets it through.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(FSink, &QVideoSink::videoFrameChanged, this, &TVideoView::FrameArrived);
}

TVideoView::~TVideoView() = default;

void TVideoView::Clear()
{
    FFrame = QVideoFrame();
    FDrawn = false;
    update();
}

void TVideoView::FrameArrived(const QVideoFrame &frame)
{
    // An invalid frame comes when the player stops or changes its source; the last picture stays
    // until the next video's first frame, so one video follows another without a black flash.
    if (!frame.isValid())
        return;
    FFrame = frame;
    FDrawn = false;
    update();
}

void TVideoView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!FFrame.isValid()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    // Scaled to fit, aspect ratio kept, centred on black.
    QRect target(QPoint(0, 0), FFrame.size().scaled(size(), Qt::KeepAspectRatio));
    target.moveCenter(rect().center());
    if (FPicture.size() != target.size()) {
        FPicture = QImage(target.size(), QImage::Format_RGB32);
        FDrawn = false;
    }
    // A frame is converted once, however often it is painted.
    if (!FDrawn)
        FDrawn = VideoFrameImage::Draw(FFrame, FPicture);
    if (FDrawn) {
        for (const QRect &band : QRegion(rect()).subtracted(target))
            painter.fillRect(band, Qt::black);
        painter.drawImage(target.topLeft(), FPicture);
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QVideoFrame::PaintOptions options;
    options.backgroundColor = Qt::black;
    options.aspectRatioMode = Qt::KeepAspectRatio;
    FFrame.paint(&painter, rect(), options);
}
