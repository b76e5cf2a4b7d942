#include "player/TVideoView.h"

#include "diagnostics/TLogging.h"
#include "player/VideoFrameImage.h"

#include <QPainter>
#include <QVideoSink>

#include <algorithm>

TVideoView::TVideoView(QWidget *parent) : QWidget(parent)
{
    // Every pixel is painted by paintEvent (frame or black), so Qt need not clear first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The player window handles the mouse (it hides the pointer); the view lets it through.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    for (int i = 0; i < 2; ++i) {
        FSinks[i] = new QVideoSink(this);
        connect(FSinks[i], &QVideoSink::videoFrameChanged, this,
                [this, i](const QVideoFrame &frame) { FrameArrived(i, frame); });
    }
}

TVideoView::~TVideoView() = default;

void TVideoView::Activate(int index)
{
    FActive = index;
    FDrawn = false;
    update();
}

void TVideoView::Clear(int index)
{
    const int cleared = index < 0 ? FActive : index;
    FFrames[cleared] = QVideoFrame();
    if (cleared == FActive)
        FDrawn = false;
    update();
}

std::optional<qint64> TVideoView::FramePositionMs() const
{
    const QVideoFrame &frame = FFrames[FActive];
    if (!frame.isValid() || frame.startTime() < 0)
        return std::nullopt;
    using namespace std::chrono;
    const qint64 sinceUs = duration_cast<microseconds>(steady_clock::now() - FArrived[FActive]).count();
    const qint64 lengthUs = frame.endTime() > frame.startTime() ? frame.endTime() - frame.startTime() : 0;
    return (frame.startTime() + std::min(sinceUs, lengthUs)) / 1000;
}

void TVideoView::FrameArrived(int index, const QVideoFrame &frame)
{
    // An invalid frame comes when the player stops or changes its source; the last picture stays
    // until the next video's first frame, so one video follows another without a black flash.
    if (!frame.isValid())
        return;
    FFrames[index] = frame;
    FArrived[index] = std::chrono::steady_clock::now();
    if (index == FActive) {
        FDrawn = false;
        update();
    }
}

void TVideoView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QVideoFrame &frame = FFrames[FActive];
    if (!frame.isValid()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    // Scaled to fit, aspect ratio kept, centred on black; a turned frame by its turned shape.
    QRect target(QPoint(0, 0), VideoFrameImage::DisplaySize(frame).scaled(size(), Qt::KeepAspectRatio));
    target.moveCenter(rect().center());
    // Converted at the screen's own pixels, so a high-density panel shows the frame's detail.
    const qreal ratio = devicePixelRatioF();
    const QSize physical = (QSizeF(target.size()) * ratio).toSize();
    if (FPicture.size() != physical || FPicture.devicePixelRatio() != ratio) {
        FPicture = QImage(physical, QImage::Format_RGB32);
        FPicture.setDevicePixelRatio(ratio);
        FDrawn = false;
    }
    // A frame is converted once, however often it is painted.
    if (!FDrawn) {
        FDrawn = VideoFrameImage::Draw(frame, FPicture);
        if (!FDrawn)
            ReportUndrawable(frame);
    }
    // A frame that cannot be drawn shows as black: the general path, QVideoFrame::paint, goes
    // through OpenGL, which without a GPU is a software renderer too slow for video.
    if (!FDrawn) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    for (const QRect &band : QRegion(rect()).subtracted(target))
        painter.fillRect(band, Qt::black);
    painter.drawImage(target.topLeft(), FPicture);
}

void TVideoView::ReportUndrawable(const QVideoFrame &frame)
{
    const QVideoFrameFormat::PixelFormat pixels = frame.pixelFormat();
    if (FReported.contains(pixels))
        return;
    FReported.insert(pixels);
    TLogging::LogE(QStringLiteral("Video frames in %1 (%2x%3) cannot be drawn; shown black")
                       .arg(QVideoFrameFormat::pixelFormatToString(pixels))
                       .arg(frame.width())
                       .arg(frame.height()));
}
