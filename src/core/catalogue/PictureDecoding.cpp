#include "catalogue/PictureDecoding.h"

#include "platform/EOrvError.h"

#include <QImageReader>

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

QImage ToDisplayFormat(const QImage &picture)
{
    // Smooth scaling of a palette or 1-bit picture goes through formats that dither; converted
    // once here, every later scale works on true colours.
    const QImage::Format wanted =
        picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    return picture.format() == wanted ? picture : picture.convertToFormat(wanted);
}

} // namespace PictureDecoding
