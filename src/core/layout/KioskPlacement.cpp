/*
 * Decides from a snapshot of the session whether the kiosk surface is used, which output it goes
 * to and where a layout rectangle lands on it. Only CurrentSession reads the application and the
 * environment; the other functions work from their arguments alone and keep no state.
 */
#include "layout/KioskPlacement.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace KioskPlacement {

TSession CurrentSession(bool kioskOnX11)
{
    TSession session{
        QGuiApplication::platformName(), qEnvironmentVariableIsSet("WAYLAND_DISPLAY"), {}, kioskOnX11};
    for (const QScreen *screen : QGuiApplication::screens())
        session.ScreenNames << screen->name();
    return session;
}

bool XWayland(const TSession &session)
{
    // Tested first because WAYLAND_DISPLAY may also be set for a native Wayland client, which
    // Needed has already caught by its platform name.
    if (session.PlatformName != QLatin1String("xcb"))
        return false;
    if (session.WaylandDisplay)
        return true;
    for (const QString &name : session.ScreenNames)
        if (name.startsWith(QLatin1String("XWAYLAND")))
            return true;
    return false;
}

bool Needed(const TSession &session)
{
    if (session.PlatformName.startsWith(QLatin1String("wayland")))
        return true;
    if (XWayland(session))
        return true;
    return session.PlatformName == QLatin1String("xcb") && session.KioskOnX11;
}

int ChooseOutput(const QStringList &names, int primary, const QString &setting, bool *unknown)
{
    if (unknown)
        *unknown = false;
    const QString wanted = setting.trimmed();
    if (wanted.isEmpty())
        return primary;
    // A name wins over an index: with an output named "1", the setting "1" picks that one and not
    // the second output.
    if (const qsizetype byName = names.indexOf(wanted); byName >= 0)
        return static_cast<int>(byName);
    bool isNumber = false;
    const int index = wanted.toInt(&isNumber);
    if (isNumber && index >= 0 && index < names.size())
        return index;
    if (unknown)
        *unknown = true;
    return primary;
}

QRect MapLayout(const QRect &layout, const QSize &layoutScreen, const QSize &output)
{
    if (layoutScreen.isEmpty() || output.isEmpty() || layoutScreen == output)
        return layout;
    const double sx = static_cast<double>(output.width()) / layoutScreen.width();
    const double sy = static_cast<double>(output.height()) / layoutScreen.height();
    // Edges are scaled, not the size, so two rectangles that meet in the layout meet on the output.
    const auto edge = [](int value, double scale) { return static_cast<int>(std::lround(value * scale)); };
    const int left = edge(layout.left(), sx);
    const int top = edge(layout.top(), sy);
    // left() + width() is used since QRect::right() is one less. From 1280 to 1920 wide, left 1
    // and width 1 give edges 2 and 3, so width 1.
    const int right = edge(layout.left() + layout.width(), sx);
    const int bottom = edge(layout.top() + layout.height(), sy);
    return QRect(left, top, right - left, bottom - top);
}

} // namespace KioskPlacement
