#pragma once

#include <QByteArray>
#include <QString>

// The HTML the demo server writes: the display's layout page and the web page item.
namespace DemoPages {

struct Rect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// Where the player goes on a screen of the given size: the largest centred 16:9 area below a
// header band (a ninth of the height) and above a ticker band (an eighteenth).
Rect PlayerRect(int screenWidth, int screenHeight);

// The layout page for one display. It carries the moveVideo call with the player's rectangle on
// a line of its own, which is where the display takes its place from.
QByteArray LayoutPage(const QString &displayId, int screenWidth, int screenHeight);

// The web page that the second playlist shows.
QByteArray WelcomePage();

} // namespace DemoPages
