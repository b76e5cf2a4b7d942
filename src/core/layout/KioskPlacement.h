#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

// Where the program cannot place its own windows (any Wayland session, XWayland among them) it
// shows one full-screen kiosk surface instead and lays the background page and the player into it.
// These are that surface's decisions, free of any widget.
namespace KioskPlacement {

// What the program knows of its session when it starts.
struct TSession {
    QString PlatformName;        // Qt's platform plugin: "wayland", "xcb", "offscreen", ...
    bool WaylandDisplay = false; // WAYLAND_DISPLAY is set: an X connection then runs through XWayland
    QStringList ScreenNames;     // the outputs' names; XWayland names its outputs "XWAYLAND<n>"
    bool KioskOnX11 = false;     // the "Kiosk"/"OnX11" setting
};

// The running graphical application's session; `kioskOnX11` is the setting.
TSession CurrentSession(bool kioskOnX11);

// True when the kiosk surface is to be used: on Wayland always, on XWayland always, on X11 when
// the setting asks for it.
bool Needed(const TSession &session);
// True when the session's X server is XWayland.
bool XWayland(const TSession &session);

// The output the kiosk surface goes to: the one whose name is `setting`, else the one whose index
// (from 0) it is, else the primary one. `unknown` is set when the setting named none of them.
int ChooseOutput(const QStringList &names, int primary, const QString &setting, bool *unknown = nullptr);

// The layout's rectangle, given in the coordinates of the screen the layout page was asked for,
// scaled to an output of `output`'s size. An empty layout screen leaves the rectangle as it is.
QRect MapLayout(const QRect &layout, const QSize &layoutScreen, const QSize &output);

} // namespace KioskPlacement
