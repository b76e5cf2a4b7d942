#pragma once

#include <QColor>
#include <QString>
#include <optional>
#include <ostream>

// Makes the demo's media files. Pictures need a QGuiApplication (text drawing needs fonts).
namespace DemoMedia {

// A full-HD PNG in one solid colour with a large title and a smaller line under it, so that a
// screen grab can tell the pictures apart by colour alone. Throws std::runtime_error on failure.
void WritePicture(const QString &path, const QColor &colour, const QString &title, const QString &subtitle);

// A six-second test clip made with the GStreamer command-line tools, kept in `folder` and reused on
// the next start. Tries VP8 in WebM, then Theora in Ogg. Returns the clip's file name, or nothing
// (with the reason written to `log`) when no encoder is available.
std::optional<QString> EnsureVideo(const QString &folder, std::ostream &log);

} // namespace DemoMedia
