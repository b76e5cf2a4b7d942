/*
 * LayoutPage asks PlayerRect for the player's place, derives the header and ticker sizes around
 * it, and fills them into an HTML template. The page's script then moves the player box to that
 * same rectangle, so the numbers in the page and those PlayerRect gives other callers agree for
 * the same screen size. WelcomePage is a fixed text without placeholders.
 */
#include "DemoPages.h"

#include <algorithm>

namespace DemoPages {

Rect PlayerRect(int screenWidth, int screenHeight)
{
    // At 1920 by 1080 the header is 120 and the ticker 60, which leaves 900. The player becomes
    // 1600 by 900 at left 160, top 120.
    const int header = screenHeight / 9;
    const int ticker = screenHeight / 18;
    const int availableHeight = std::max(1, screenHeight - header - ticker);
    Rect r;
    // The width is limited by the screen or by the free height, whichever is tighter. On a 1080 by
    // 1920 screen the free height of 1601 would allow 2846, so the width is 1080 and the height
    // 607. Multiplying before dividing matters, as 16 / 9 alone would be 1 in integers.
    r.width = std::min(screenWidth, availableHeight * 16 / 9);
    r.height = std::max(1, r.width * 9 / 16);
    // The lower limits keep both sides at 1 or more on tiny screens.
    r.width = std::max(1, r.width);
    r.left = (screenWidth - r.width) / 2;
    // Height left over is split evenly above and below the player; in the 1080 by 1920 case that
    // puts the top at 213 + 497 = 710.
    r.top = header + (availableHeight - r.height) / 2;
    return r;
}

QByteArray LayoutPage(const QString &displayId, int screenWidth, int screenHeight)
{
    const Rect r = PlayerRect(screenWidth, screenHeight);
    const int header = screenHeight / 9;
    // The ticker starts at the player's lower edge and runs to the bottom of the screen, so it
    // takes any spare height there: 60 pixels at 1920 by 1080, but 603 at 1080 by 1920.
    const int tickerTop = r.top + r.height;
    // When editing the template, note that a percent sign followed by a digit is a placeholder,
    // while the CSS percentages are left alone because no digit follows the sign. The raw string
    // ends at the first closing parenthesis directly followed by a double quote.
    const int tickerHeight = std::max(1, screenHeight - tickerTop);
    // The place function is assigned, not declared with a parameter list, so that the only line
    // of the page that looks like a call with four arguments is the real one below it.
    const QString page = QStringLiteral(R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Orvanta demo layout</title>
<style>
html, body { margin: 0; padding: 0; width: 100%; height: 100%; overflow: hidden;
  background: linear-gradient(135deg, #0d1b2a 0%, #1b263b 60%, #274060 100%);
  font-family: "DejaVu Sans", sans-serif; color: #e0e1dd; }
#header { position: absolute; left: 0; top: 0; width: 100%; height: %1px;
  display: flex; align-items: center; justify-content: space-between; box-sizing: border-box;
  padding: 0 3vw; border-bottom: 3px solid #ffb703; }
#brand { font-size: %2px; font-weight: bold; letter-spacing: 0.05em; }
#brand span { color: #ffb703; }
#display { font-size: %3px; opacity: 0.7; }
#clock { font-size: %2px; font-variant-numeric: tabular-nums; }
#player { position: absolute; background: #000; box-shadow: 0 0 40px rgba(0,0,0,0.6);
  display: flex; align-items: center; justify-content: center; color: #415a77; font-size: %3px; }
#ticker { position: absolute; left: 0; top: %4px; width: 100%; height: %5px; overflow: hidden;
  background: #ffb703; color: #0d1b2a; font-size: %6px; font-weight: bold; white-space: nowrap;
  display: flex; align-items: center; }
#ticker div { display: inline-block; padding-left: 100%; animation: run 30s linear infinite; }
@keyframes run { from { transform: translateX(0); } to { transform: translateX(-100%); } }
</style>
</head>
<body>
<div id="header">
  <div id="brand">ORVANTA <span>DEMO</span></div>
  <div id="display">Display %7</div>
  <div id="clock">--:--:--</div>
</div>
<div id="player">player area</div>
<div id="ticker"><div>Welcome to the Orvanta demo &#8226; Pictures, video and web pages from the bundled content server &#8226; Event logs are uploaded every few minutes &#8226;</div></div>
<script>
window.moveVideo = function (l, t, w, h) {
  var p = document.getElementById("player");
  p.style.left = l + "px"; p.style.top = t + "px"; p.style.width = w + "px"; p.style.height = h + "px";
};
moveVideo(%8,%9,%10,%11);
function tick() {
  var d = new Date();
  function two(n) { return (n < 10 ? "0" : "") + n; }
  document.getElementById("clock").textContent =
    two(d.getHours()) + ":" + two(d.getMinutes()) + ":" + two(d.getSeconds());
}
tick();
setInterval(tick, 1000);
</script>
</body>
</html>
)");
    // One pass over the text, so that nothing in the display ID can be taken for a placeholder.
    const auto n = [](int value) { return QString::number(value); };
    // The arguments fill %1 to %11 in order; brand and clock share %2, display and player text
    // share %3. A header of 120 gives font sizes 48 and 24, and the lower limits keep text from
    // vanishing on small screens. The display ID is escaped because it lands in the HTML body,
    // where "<" would otherwise start a tag.
    return page
        .arg(n(header), n(std::max(12, header * 2 / 5)), n(std::max(10, header / 5)), n(tickerTop),
             n(tickerHeight), n(std::max(10, tickerHeight / 2)), displayId.toHtmlEscaped(), n(r.left),
             n(r.top), n(r.width), n(r.height))
        .toUtf8();
}

QByteArray WelcomePage()
{
    // The purple background matches none of the four demo picture colours, so the page can be told
    // apart from them on screen. The script calls show() once before starting the timer, otherwise
    // the dashes would stay for the first second.
    return QByteArrayLiteral(R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Orvanta demo page</title>
<style>
html, body { margin: 0; width: 100%; height: 100%; overflow: hidden; }
body { background: #7b1fa2; color: #fff; font-family: "DejaVu Sans", sans-serif;
  display: flex; flex-direction: column; align-items: center; justify-content: center; }
h1 { font-size: 9vw; margin: 0; }
p { font-size: 3vw; margin: 2vh 0 0 0; opacity: 0.85; }
#time { font-size: 6vw; margin-top: 4vh; font-variant-numeric: tabular-nums; }
.pulse { animation: pulse 2s ease-in-out infinite; }
@keyframes pulse { 0%, 100% { opacity: 1; } 50% { opacity: 0.6; } }
</style>
</head>
<body>
<h1 class="pulse">WEB PAGE</h1>
<p>Served by the Orvanta demo content server</p>
<div id="time">--:--:--</div>
<script>
function show() { document.getElementById("time").textContent = new Date().toLocaleTimeString(); }
show();
setInterval(show, 1000);
</script>
</body>
</html>
)");
}

} // namespace DemoPages
