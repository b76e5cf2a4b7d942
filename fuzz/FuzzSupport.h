#pragma once

#include <QByteArray>
#include <QString>

// What the fuzz targets share: a quiet diagnostic log, a scratch folder and the invariant checks.
namespace FuzzSupport {

// Sets up the diagnostic log and keeps it to fatal lines, so logging does not slow every run
// (the lines an element writes when it is made and destroyed would otherwise fill it).
void SetUp();
// A folder of this process's own under TMPDIR, removed when the process ends.
QString ScratchFolder();
// Writes the bytes to a file, replacing it; an invariant failure when that is not possible.
void WriteFile(const QString &path, const QByteArray &bytes);
// A broken invariant: printed and aborted, so that libFuzzer keeps the input as a crash.
[[noreturn]] void Fail(const char *what, const QString &detail = QString());
inline void Check(bool ok, const char *what, const QString &detail = QString())
{
    if (!ok)
        Fail(what, detail);
}

} // namespace FuzzSupport
