#include "player/TImageViewer.h"

#include "catalogue/PictureDecoding.h"

#include <QMovie>

#include <QPaintEvent>
#include <QPainter>

TImageViewer::TImageViewer(QWidget *parent) : QWidget(parent)
{
    // Every pixel is painted by paintEvent (picture or black), so Qt need not clear first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The player window handles the mouse (it hides the pointer); the view lets it through.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

TImageViewer::~TImageViewer() = default;

void TImageViewer::BeginUpdate()
{
    if (FUpdateDepth++ == 0)
        setUpdatesEnabled(false);
}

void TImageViewer::EndUpdate()
{
    if (FUpdateDepth == 0)
        return;
    if (--FUpdateDepth == 0) {
        setUpdatesEnabled(true); // schedules one repaint of the whole view
        update();
    }
}

void TImageViewer::CopyFromBitmap(const QImage &picture)
{
    // The same decoded picture again (a one-item playlist, a picture that comes round) keeps its
    // scaled copy: the pixels are the same, so only the blit is left to do.
    if (picture.cacheKey() != FPicture.cacheKey())
        FScaled = QImage();
    FPicture = picture;
    update();
}

void TImageViewer::Animate(const QString &path)
{
    StopAnimation();
    FMovie = new QMovie(path, QByteArray(), this);
    // Frames are scaled to the view as they come; the movie keeps no decoded copies.
    FMovie->setCacheMode(QMovie::CacheNone);
    connect(FMovie, &QMovie::frameChanged, this, &TImageViewer::AnimationFrame);
    FMovie->start();
}

void TImageViewer::StopAnimation()
{
    delete FMovie;
    FMovie = nullptr;
}

void TImageViewer::AnimationFrame()
{
    const QImage frame = FMovie->currentImage();
    if (frame.isNull())
        return;
    FPicture = PictureDecoding::ToDisplayFormat(frame);
    FScaled = QImage();
    update();
}

QRect TImageViewer::PictureRect() const
{
    if (FPicture.isNull())
        return {};
    return PictureDecoding::FitRect(FPicture.size(), size());
}

const QImage &TImageViewer::Scaled()
{
    // Drawn at the screen's own pixels: on a screen that scales its windows (a high-density panel)
    // the picture is scaled to the target's physical size and tagged with the ratio, so the
    // painter puts it there pixel for pixel.
    const qreal ratio = devicePixelRatioF();
    const QSize physical = (QSizeF(PictureRect().size()) * ratio).toSize();
    if (FScaled.size() != physical || FScaled.devicePixelRatio() != ratio) {
        FScaled = FPicture.size() == physical
                      ? FPicture
                      : FPicture.scaled(physical, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (ratio != 1.0)
            FScaled.setDevicePixelRatio(ratio);
    }
    return FScaled;
}

void TImageViewer::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QRect target = PictureRect();
    if (target.isEmpty()) {
        painter.fillRect(event->rect(), Qt::black);
        return;
    }
    // Black only around the picture, so the picture's pixels are written once.
    const QRegion around = QRegion(event->rect()).subtracted(QRegion(target));
    for (const QRect &r : around)
        painter.fillRect(r, Qt::black);
    if (FPicture.hasAlphaChannel())
        painter.fillRect(target.intersected(event->rect()), Qt::black);
    painter.drawImage(target.topLeft(), Scaled());
}
