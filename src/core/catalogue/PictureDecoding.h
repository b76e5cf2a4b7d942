#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

class TPictureBuffers;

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

// Whether the file at `path` decodes, as Decode finds out, without keeping its pixels: a JPEG is
// decoded at an eighth of its size (every part of the file is still read), so checking a 3840 x 2160
// one costs a fraction of the time and half a megabyte instead of 33. Returns whether the picture
// is animated; throws EOrvError as Decode does.
bool Check(const QString &path);

// The picture at `path` decoded as Decode does and scaled smoothly to where it lands in an area of
// `area` size (FitRect), ready to be drawn without further pixel work. An empty area gives the
// picture as decoded. A JPEG reduced on the way is decoded and scaled into `buffers`' memory.
// Throws EOrvError as Decode does. Safe to run on any thread.
QImage DecodeToFit(const QString &path, QSize area, TPictureBuffers &buffers);

// Where a picture of `picture` size lands in an area of `area` size: scaled by the largest factor
// at which it fits both ways (enlarged or reduced, aspect ratio kept) and centred. Empty when
// either size is empty. Fitting a fitted size again gives the same size.
QRect FitRect(QSize picture, QSize area);

// The picture in the format the player draws: RGB32 when opaque, premultiplied ARGB32 otherwise.
// A picture already in that format is returned as it is (no pixel work).
QImage ToDisplayFormat(const QImage &picture);

} // namespace PictureDecoding
