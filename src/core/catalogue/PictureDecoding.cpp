#include "catalogue/PictureDecoding.h"

#include "platform/EOrvError.h"

#include <QImageReader>

#include <algorithm>
#include <cmath>

namespace PictureDecoding {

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
        throw EOrvError(QStringLiteral("Cannot decode picture %1: %2").arg(path, reader.errorString()));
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
        throw EOrvError(QStringLiteral("Cannot decode picture %1: %2").arg(path, reader.errorString()));
    return animated;
}

QImage DecodeToFit(const QString &path, QSize area)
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
    if (reader.format() == "jpeg" && !target.isEmpty() &&
        target.width() < (turned ? stored.height() : stored.width())) {
        reader.setQuality(100);
        reader.setScaledSize(turned ? target.size().transposed() : target.size());
    }
    const QImage read = reader.read();
    if (read.isNull())
        throw EOrvError(QStringLiteral("Cannot decode picture %1: %2").arg(path, reader.errorString()));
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
