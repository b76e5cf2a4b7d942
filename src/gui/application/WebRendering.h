#pragma once

#include <QByteArray>

// How Qt Quick, which draws every web view, renders. Where OpenGL has no graphics hardware behind
// it (Mesa's llvmpipe or softpipe, as on a display without a driver for its GPU, or under Xvfb),
// drawing through OpenGL runs the rasteriser on the user-interface thread, which is also the
// browser's own: one animated page then takes that thread whole, and a page loading in another
// view waits for seconds or for good. Qt Quick's software renderer draws the same pages at a
// fraction of that cost.
//
// Then nothing in the program draws through OpenGL at all, yet merely making a context (the
// browser makes one as the application object starts) loads the software rasteriser: LLVM and
// the driver, about 50 MiB resident, and a thread per core. So the question is asked before the
// application object exists, by a child process that makes the context and says what it got; on
// X11, when the answer is software, the program then starts without Qt's OpenGL integration.
namespace WebRendering {

// What the child process found. Not known when it could not be asked (QT_QUICK_BACKEND or
// QT_XCB_GL_INTEGRATION already set, no child, no answer in time).
struct TOpenGLProbe {
    bool Known = false;
    QByteArray Renderer; // empty when no OpenGL context can be made current
    bool IntegrationOff = false; // QT_XCB_GL_INTEGRATION=none was set for this process
};

// Asks a child process which OpenGL renderer the display offers and, on X11 in software, sets
// QT_XCB_GL_INTEGRATION=none for this process. Call first in main, while the process has one
// thread and before the application object; `argc` and `argv` are the program's.
TOpenGLProbe ProbeBeforeApplication(int argc, char **argv);

// Picks the software renderer when OpenGL is missing or runs in software, and logs the choice;
// leaves the choice alone when QT_QUICK_BACKEND names one. Without a known probe it asks in this
// process. Call once the application object exists and before the first web view is created.
void ChooseRenderer(const TOpenGLProbe &probe = {});

} // namespace WebRendering
