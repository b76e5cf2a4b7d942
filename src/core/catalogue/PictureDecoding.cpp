#include "catalogue/PictureDecoding.h"

#include "catalogue/TPictureBuffers.h"
#include "platform/EOrvError.h"

#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace PictureDecoding {

namespace {

[[noreturn]] void ThrowUndecodable(const QString &path, const QImageReader &reader)
{
    throw EOrvError(QStringLiteral("Cannot decode picture %1: %2").arg(path, reader.errorString()));
}

int CeilEighths(int length, int eighths)
{
    return (length * eighths + 7) / 8;
}

// An upright JPEG whose reduced decode has whole pixels (libjpeg reduces by M/8, and Qt's reader
// then decodes at exactly the size asked for): decoded into a kept buffer at the smallest M/8
// that still covers the target, and filtered the rest of the way into another. Returns a null
// image, having read nothing, for any other picture.
QImage ReducedJpegToFit(const QString &path, QImageReader &reader, QSize stored, QSize target,
                        TPictureBuffers &buffers)
{
    int eighths = 1;
    while (eighths < 8 && (CeilEighths(stored.width(), eighths) < target.width() ||
                           CeilEighths(stored.height(), eighths) < target.height()))
        ++eighths;
    if ((stored.width() * eighths) % 8 != 0 || (stored.height() * eighths) % 8 != 0)
        return {};
    const QSize reduced(stored.width() * eighths / 8, stored.height() * eighths / 8);
    reader.setQuality(100);
    if (reduced != stored)
        reader.setScaledSize(reduced);
    // The reader decodes into the image it is given when size and format are what it decodes to.
    QImage decoded = buffers.Image(reduced);
    if (!reader.read(&decoded))
        ThrowUndecodable(path, reader);
    decoded = ToDisplayFormat(decoded);
    if (decoded.size() == target)
        return decoded;
    // Less than halfway to go but for the smallest reduction: bilinear filtering then reads every
    // pixel it reduces, and draws into a kept buffer, where smooth scaling would make a new image.
    const bool halfwayOrLess =
        target.width() * 2 >= reduced.width() && target.height() * 2 >= reduced.height();
    QImage fitted = halfwayOrLess ? buffers.Image(target) : QImage();
    if (fitted.isNull())
        return decoded.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&fitted);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(QPoint(), target), decoded);
    return fitted;
}

} // namespace

TDecodedPicture Decode(const QString &path)
{
    QImageReader reader(path);
    // Phones store a photo as the sensor saw it and say in EXIF how to turn it.
    reader.setAutoTransform(true);
    TDecodedPicture decoded;
    // imageCount() is 0 when a format cannot tell without reading the whole file; only a count
    // above one makes a picture animated, so a still one costs no more than before.
    decoded.Animated = reader.supportsAnimation() && reader.imageCount() > 1;
    const QImage picture = reader.read();
    if (picture.isNull())
        ThrowUndecodable(path, reader);
    decoded.Image = ToDisplayFormat(picture);
    return decoded;
}

bool Check(const QString &path)
{
    QImageReader reader(path);
    const bool animated = reader.supportsAnimation() && reader.imageCount() > 1;
    const QSize stored = reader.size();
    if (reader.format() == "jpeg" && stored.isValid())
        reader.setScaledSize((stored / 8).expandedTo(QSize(1, 1)));
    if (reader.read().isNull())
        ThrowUndecodable(path, reader);
    return animated;
}

QImage DecodeToFit(const QString &path, QSize area, TPictureBuffers &buffers)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // The reader scales before it turns the picture upright, so its size is asked for as stored.
    const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    const QSize stored = reader.size();
    const QRect target = FitRect(turned ? stored.transposed() : stored, area);
    // A JPEG reduced while it decodes spares the full-size copy: a 3840 x 2160 one shown at
    // 1920 x 1080 never exists at full size (33 MB) and decodes in a fraction of the time. Other
    // formats would only be scaled after reading, in whatever format they were stored in (a
    // palette picture would come out with alpha), so they go the ordinary way below.
    const bool reducible = reader.format() == "jpeg" && !target.isEmpty() &&
                           target.width() < (turned ? stored.height() : stored.width());
    if (reducible && reader.transformation() == QImageIOHandler::TransformationNone) {
        if (QImage fitted = ReducedJpegToFit(path, reader, stored, target.size(), buffers); !fitted.isNull())
            return fitted;
    }
    if (reducible) {
        reader.setQuality(100);
        reader.setScaledSize(turned ? target.size().transposed() : target.size());
    }
    const QImage read = reader.read();
    if (read.isNull())
        ThrowUndecodable(path, reader);
    QImage picture = ToDisplayFormat(read);
    const QRect fitted = FitRect(picture.size(), area);
    if (fitted.isEmpty() || fitted.size() == picture.size())
        return picture;
    return picture.scaled(fitted.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QRect FitRect(QSize picture, QSize area)
{
    if (picture.isEmpty() || area.isEmpty())
        return {};
    const double scale =
        std::min(double(area.width()) / picture.width(), double(area.height()) / picture.height());
    // Rounded, so the side that fits exactly keeps the area's full size.
    const int width = std::clamp(int(std::lround(picture.width() * scale)), 1, area.width());
    const int height = std::clamp(int(std::lround(picture.height() * scale)), 1, area.height());
    return {(area.width() - width) / 2, (area.height() - height) / 2, width, height};
}

QImage ToDisplayFormat(const QImage &picture)
{
    // Smooth scaling of a palette or 1-bit picture goes through formats that dither; converted
    // once here, every later scale works on true colours.
    const QImage::Format wanted =
        picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    return picture.format() == wanted ? picture : picture.convertToFormat(wanted);
}

} // namespace PictureDecoding
