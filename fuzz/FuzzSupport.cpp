/*
 * Supports the fuzz targets' runs; trouble with the scratch folder or an input file ends in the
 * same abort as a target's own broken check.
 */
#include "FuzzSupport.h"

#include "diagnostics/TLogging.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace FuzzSupport {

void SetUp()
{
    TLogging::SetUp();
    TLogging::SetDoLog(false);
    TLogging::SetLogLevel(TLogSeverity::fatal);
    TLogging::SetLogLength(0);
}

QString ScratchFolder()
{
    // Static, so the folder is made on the first call and shared by later inputs.
    static const QTemporaryDir folder;
    Check(folder.isValid(), "scratch folder", folder.errorString());
    return folder.path();
}

void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A write that returns -1 or a short count fails too.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        Fail("writing the input file", path + QStringLiteral(": ") + file.errorString());
}

void Fail(const char *what, const QString &detail)
{
    std::fprintf(stderr, "Invariant broken: %s\n%s\n", what, qUtf8Printable(detail));
    std::abort();
}

} // namespace FuzzSupport
