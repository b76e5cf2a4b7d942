#pragma once

// How Qt Quick, which draws every web view, renders. Where OpenGL has no graphics hardware behind
// it (Mesa's llvmpipe or softpipe, as on a display without a driver for its GPU, or under Xvfb),
// drawing through OpenGL runs the rasteriser on the user-interface thread, which is also the
// browser's own: one animated page then takes that thread whole, and a page loading in another
// view waits for seconds or for good. Qt Quick's software renderer draws the same pages at a
// fraction of that cost.
namespace WebRendering {

// Picks the software renderer when OpenGL is missing or runs in software, and logs the choice;
// leaves the choice alone when QT_QUICK_BACKEND names one. Call once the application object exists
// and before the first web view is created.
void ChooseRenderer();

} // namespace WebRendering
