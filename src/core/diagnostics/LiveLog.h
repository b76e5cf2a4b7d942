#pragma once

#include <QString>

class QObject;

// The live log viewer (standard error, one line per message, written by a thread of its own) and the
// debugger output (nothing on this platform: the live lines already carry every message). Neither
// ever blocks or fails the caller: a line the reader cannot take in time is dropped.
namespace LiveLog {

void Write(const QString &text);
void WriteObject(const QString &text, const QObject *instance);
void Debugger(const QString &text);

} // namespace LiveLog
