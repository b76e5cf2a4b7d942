#pragma once

#include <QImage>
#include <QString>

// How every picture file is turned into pixels, so that the catalogue, the player and the tests
// see the same picture: upright by its EXIF orientation, and in a 32-bit format that scales and
// draws in its true colours whatever the file stored (palette, 1-bit, grey, 16-bit, alpha).
namespace PictureDecoding {

struct TDecodedPicture {
    QImage Image;          // the first frame
    bool Animated = false; // more frames follow (an animated GIF, WebP or PNG)
};

// Decodes the file at `path`. Throws EOrvError naming the file and the reader's reason when it
// cannot be decoded.
TDecodedPicture Decode(const QString &path);

// The picture in the format the player draws: RGB32 when opaque, premultiplied ARGB32 otherwise.
// A picture already in that format is returned as it is (no pixel work).
QImage ToDisplayFormat(const QImage &picture);

} // namespace PictureDecoding
