#include "platform/TPlatformSystemFacts.h"

#include "platform/EOrvError.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QStorageInfo>
#include <QSysInfo>

QString TPlatformSystemFacts::OsText() const
{
    // Product and version alone do not tell two machines of one distribution apart; the kernel
    // and architecture do.
    return QSysInfo::prettyProductName() + QStringLiteral(" kernel ") + QSysInfo::kernelVersion() + u' ' +
           QSysInfo::currentCpuArchitecture();
}

QSize TPlatformSystemFacts::ScreenSize() const
{
    // The core library also runs under a plain QCoreApplication (tests, tools), which has no
    // screens at all.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()) == nullptr)
        throw EOrvError(QStringLiteral("No screen: not a graphical application"));
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        throw EOrvError(QStringLiteral("No screen"));
    return screen->geometry().size();
}

TDiskSpace TPlatformSystemFacts::CurrentDirectoryDisk() const
{
    const QStorageInfo storage(QDir::currentPath());
    if (!storage.isValid() || !storage.isReady())
        return {};
    // The space this process may use, not what only the superuser could still fill.
    return {storage.bytesAvailable(), storage.bytesTotal()};
}
