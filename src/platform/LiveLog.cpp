#include "platform/LiveLog.h"

#include <QObject>

#include <poll.h>
#include <unistd.h>

namespace {

// A pipe reports itself writable while it has room for at least one page, and lines up to that size
// are written in one piece; longer lines are cut.
constexpr qsizetype maxLine = 4000;

} // namespace

namespace LiveLog {

void Write(const QString &text)
{
    QByteArray bytes = text.toUtf8().left(maxLine);
    bytes.replace('\n', ' ');
    bytes.append('\n');
    pollfd pfd{STDERR_FILENO, POLLOUT, 0};
    if (::poll(&pfd, 1, 0) != 1 || !(pfd.revents & POLLOUT))
        return;
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, bytes.constData(), static_cast<size_t>(bytes.size()));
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

void Debugger(const QString &) {}

} // namespace LiveLog
