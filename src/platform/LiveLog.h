#pragma once

#include <QString>

class QObject;

// The live log viewer (standard error, one line per message) and the debugger output (nothing on
// this platform: the live lines already carry every message). Neither ever blocks or fails: a line
// that cannot be written at once is dropped.
namespace LiveLog {

void Write(const QString &text);
void WriteObject(const QString &text, const QObject *instance);
void Debugger(const QString &text);

} // namespace LiveLog
