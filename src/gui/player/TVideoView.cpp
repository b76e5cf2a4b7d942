#include "player/TVideoView.h"

#include "diagnostics/TLogging.h"
#include "player/VideoFrameImage.h"

#include <QPaintEngine>
#include <QPainter>
#include <QTimer>
#include <QVideoSink>

#include <algorithm>

TVideoView::TVideoView(QWidget *parent) : QWidget(parent)
{
    // Every pixel is painted by paintEvent (frame or black), so Qt need not clear first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The player window handles the mouse (it hides the pointer); the view lets it through.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    FDueTimer = new QTimer(this);
    FDueTimer->setSingleShot(true);
    FDueTimer->setTimerType(Qt::PreciseTimer);
    connect(FDueTimer, &QTimer::timeout, this, &TVideoView::ShowDue);
    for (int i = 0; i < 2; ++i) {
        FSinks[i] = new QVideoSink(this);
        connect(FSinks[i], &QVideoSink::videoFrameChanged, this,
                [this, i](const QVideoFrame &frame) { FrameArrived(i, frame); });
    }
}

TVideoView::~TVideoView() = default;

void TVideoView::Activate(int index)
{
    DropWaiting();
    FActive = index;
    FDrawn = false;
    update();
}

void TVideoView::Clear(int index)
{
    const int cleared = index < 0 ? FActive : index;
    FFrames[cleared] = QVideoFrame();
    if (cleared == FActive) {
        DropWaiting();
        FDrawn = false;
    }
    update();
}

std::optional<qint64> TVideoView::FramePositionMs() const
{
    const QVideoFrame &frame = FWaiting.isEmpty() ? FFrames[FActive] : FWaiting.last();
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
    FArrived[index] = std::chrono::steady_clock::now();
    if (index != FActive) {
        FFrames[index] = frame;
        return;
    }
    const std::optional<qint64> now = FSchedule ? FSchedule() : std::nullopt;
    const qint64 aheadMs = now && frame.startTime() >= 0 ? frame.startTime() / 1000 - *now : 0;
    if (aheadMs <= 0 || aheadMs > MaxWaitMs) {
        // Due, or not to be held: frames still waiting are older, or from before a seek.
        DropWaiting();
        Show(frame);
        return;
    }
    if (FWaiting.size() >= MaxWaitingFrames)
        Show(FWaiting.takeFirst());
    FWaiting.append(frame);
    if (!FDueTimer->isActive())
        ShowDue();
}

void TVideoView::Show(const QVideoFrame &frame)
{
    FFrames[FActive] = frame;
    FDrawn = false;
    update();
}

void TVideoView::ShowDue()
{
    const std::optional<qint64> now = FSchedule ? FSchedule() : std::nullopt;
    qsizetype due = 0;
    while (due < FWaiting.size() && (!now || FWaiting[due].startTime() / 1000 <= *now))
        ++due;
    if (due > 0) {
        Show(FWaiting[due - 1]);
        FWaiting.remove(0, due);
    }
    if (now && !FWaiting.isEmpty())
        FDueTimer->start(int(std::clamp<qint64>(FWaiting.first().startTime() / 1000 - *now, 1, MaxWaitMs)));
}

void TVideoView::DropWaiting()
{
    FWaiting.clear();
    FDueTimer->stop();
}

void TVideoView::hideEvent(QHideEvent *event)
{
    // Nothing waits to be shown on a surface that is not shown: the frames go back to the player.
    DropWaiting();
    QWidget::hideEvent(event);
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
    // A frame painted for the first time goes straight into the window's pixels when it can.
    if (!FDrawn && DrawIntoWindow(painter, target, frame)) {
        for (const QRect &band : QRegion(rect()).subtracted(target))
            painter.fillRect(band, Qt::black);
        return;
    }
    // Converted at the screen's own pixels, so a high-density panel shows the frame's detail.
    const qreal ratio = devicePixelRatioF();
    const QSize physical = (QSizeF(target.size()) * ratio).toSize();
    if (FPicture.size() != physical || FPicture.devicePixelRatio() != ratio) {
        FPicture = QImage(physical, QImage::Format_RGB32);
        FPicture.setDevicePixelRatio(ratio);
        FDrawn = false;
    }
    // Into the kept picture a frame is converted once, however often it is painted.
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

bool TVideoView::DrawIntoWindow(QPainter &painter, const QRect &target, const QVideoFrame &frame)
{
    // While a widget paints, its painter draws into the window's backing store, in the raster
    // engine a picture of the whole window; at one device pixel per pixel and with nothing turned
    // or scaled, the view's part of it is `target` moved by the painter's offset. Only where Qt
    // repaints all of that part (its system clip) may it be written: the widgets above it are
    // painted after the view only within that clip.
    QPaintEngine *const engine = painter.paintEngine();
    if (engine == nullptr || engine->type() != QPaintEngine::Raster || engine->paintDevice() == nullptr ||
        engine->paintDevice()->devType() != QInternal::Image || devicePixelRatioF() != 1.0 ||
        painter.deviceTransform().type() > QTransform::TxTranslate)
        return false;
    const QImage &window = *static_cast<const QImage *>(engine->paintDevice());
    const QRect at = painter.deviceTransform().mapRect(target);
    // The converter's opaque pixels are the same bytes in either format (the X11 backing store is
    // premultiplied ARGB).
    const bool opaqueAlike =
        window.format() == QImage::Format_RGB32 || window.format() == QImage::Format_ARGB32_Premultiplied;
    if (!opaqueAlike || !window.rect().contains(at) ||
        !QRegion(at).subtracted(engine->systemClip()).isEmpty())
        return false;
    // The window's own memory, written in place: bits() would detach a shared picture and leave
    // the backing store's memory unwritten.
    uchar *const start = const_cast<uchar *>(window.constBits()) + at.top() * window.bytesPerLine() +
                         at.left() * qsizetype(sizeof(QRgb));
    QImage part(start, at.width(), at.height(), window.bytesPerLine(), QImage::Format_RGB32);
    return VideoFrameImage::Draw(frame, part);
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
