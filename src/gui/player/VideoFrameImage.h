#pragma once

#include <QImage>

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
// applied in the same pass, so `image` should have DisplaySize's shape. False, with `image`
// untouched, when the frame is not in one of the 4:2:0 formats decoders hand out (YUV420P, YV12,
// NV12, NV21), its surface is stored upside down or mirrored, or it cannot be mapped; the caller then
// paints it the general way.
bool Draw(const QVideoFrame &frame, QImage &image);

// The frame's size as it is shown: width and height swapped when it is turned by 90 or 270 degrees.
QSize DisplaySize(const QVideoFrame &frame);

} // namespace VideoFrameImage
