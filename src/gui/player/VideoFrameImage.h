#pragma once

#include <QImage>
#include <QVideoFrameFormat>

class QVideoFrame;

// A decoded video frame as the picture the video view paints: converted from YCbCr to RGB and
// scaled to the size it is shown at, in one pass (bilinear, per output pixel).
//
// QVideoFrame::paint converts the whole frame through an offscreen OpenGL context and the painter
// then scales the result. Without a GPU that context is Mesa's software renderer: a 1080p clip in a
// 1600x900 window took more than a whole core, twice what GStreamer's own converter and scaler
// need for the same frames. Here the frame's planes are read once and only the pixels that are
// shown are computed.
namespace VideoFrameImage {

// Draws `frame` over the whole of `image` (Format_RGB32, any size), which the caller keeps from
// one frame to the next so that no frame costs an allocation. The frame's own turn and mirroring
// (QVideoFrame::rotationAngle, mirrored: a phone's portrait clip is stored landscape and tagged) are
// applied in the same pass, so `image` should have DisplaySize's shape. Samples of more than 8 bits
// are read at their top 8 bits, which is what an RGB32 picture holds. False, with `image`
// untouched, when the frame's format is not one Converts names, its surface is stored upside down
// or mirrored, its two-byte samples do not start on even addresses, or it cannot be mapped.
bool Draw(const QVideoFrame &frame, QImage &image);

// Whether Draw reads frames of `pixels`: the YCbCr layouts decoders and GStreamer's converter hand
// out (4:2:0 in 8, 10 and 16 bits, planar or with U and V alternating; 4:2:2 planar and packed;
// packed 4:4:4 with alpha; grey in 8 and 16 bits), and the RGB layouts a QImage can hold as they
// are, which are scaled by QPainter instead.
bool Converts(QVideoFrameFormat::PixelFormat pixels);

// The frame's size as it is shown: width and height swapped when it is turned by 90 or 270 degrees.
QSize DisplaySize(const QVideoFrame &frame);

} // namespace VideoFrameImage
