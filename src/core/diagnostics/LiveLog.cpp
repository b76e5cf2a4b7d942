#include "diagnostics/LiveLog.h"

#include "diagnostics/TLiveLogWriter.h"

#include <QObject>

#include <cstdlib>
#include <unistd.h>

namespace {

void closeStandardError();

// Never destroyed: lines may come from anywhere until the process is gone, static destructors
// included. Leaving the process closes it, which writes out what is pending; later lines go out
// directly.
TLiveLogWriter &standardError()
{
    static TLiveLogWriter *const writer = [] {
        auto *created = new TLiveLogWriter(STDERR_FILENO);
        std::atexit(closeStandardError);
        return created;
    }();
    return *writer;
}

void closeStandardError()
{
    standardError().Close();
}

} // namespace

namespace LiveLog {

void Write(const QString &text)
{
    standardError().Write(text.toUtf8());
}

void WriteObject(const QString &text, const QObject *instance)
{
    if (!instance) {
        Write(text);
        return;
    }
    const QString name = instance->objectName().isEmpty() ? QString() : u' ' + instance->objectName();
    Write(text + QStringLiteral(" [") + QLatin1String(instance->metaObject()->className()) + name + u']');
}

void Debugger(const QString &)
{
}

} // namespace LiveLog
