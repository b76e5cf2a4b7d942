#pragma once

#include "DemoItem.h"

#include <QString>
#include <ostream>
#include <vector>

// The demo's playlist: it writes every file into <dataDir>/media and <dataDir>/pages and returns
// the items in document order. Playlist "1" holds three pictures (one reached through a redirect,
// one whose name needs percent-encoding); playlist "2" holds the video clip, a picture and a web
// page. Needs a QGuiApplication; throws std::runtime_error when a file cannot be written.
namespace DemoContent {

std::vector<DemoItem> Prepare(const QString &dataDir, std::ostream &log);

} // namespace DemoContent
