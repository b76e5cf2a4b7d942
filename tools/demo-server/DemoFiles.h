#pragma once

#include <QString>
#include <optional>

// Files that the demo server hands out. Requests name a file by its bare name; anything that could
// leave the folder (separators, dot-dot, hidden names) or names no regular file is refused.
namespace DemoFiles {

// True when `name` is a plain file name we are willing to serve: letters, digits and a few
// punctuation marks, no leading dot, at most 128 characters.
bool IsSafeName(const QString &name);

// The full path of `name` inside `folder` when the name is safe and a regular file of that name
// lies directly in the folder (symbolic links pointing out of it are refused too).
std::optional<QString> Resolve(const QString &folder, const QString &name);

// The content type that goes with the file's extension; "application/octet-stream" if unknown.
QString ContentType(const QString &name);

} // namespace DemoFiles
