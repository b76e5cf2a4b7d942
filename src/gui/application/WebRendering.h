#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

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
//
// A child that crashes, hangs or ends without a whole answer has met a driver that cannot make a
// context; the program itself would meet the same crash or hang (and under a service manager's
// restart-on-failure, again at every start), so that means no OpenGL: the software path, and no
// OpenGL integration either.
namespace WebRendering {

// What the child process found. Not known when it could not be asked (QT_QUICK_BACKEND or
// QT_XCB_GL_INTEGRATION already set, no pipe or no child).
struct TOpenGLProbe {
    bool Known = false;
    QByteArray Renderer;         // empty when no OpenGL context can be made current
    bool IntegrationOff = false; // QT_XCB_GL_INTEGRATION=none is (to be) set for this process
    QString Failure;             // how the child failed, empty when it answered
};

// How the child ended, as the parent saw it.
struct TChildEnd {
    QByteArray Answer;     // everything it wrote
    bool TimedOut = false; // it had not ended by the deadline and was killed
    int WaitStatus = 0;    // waitpid's status otherwise
};

// A driver that hangs must not hold up the start for long.
inline constexpr std::chrono::milliseconds ProbeTimeout{10000};

// Forks a child that runs `work` with the write end of a pipe (and must not return), reads what
// it writes until it ends or `timeout` passes, then reaps it (killed first when it still runs).
// Nullopt when no pipe or no child could be made.
std::optional<TChildEnd> RunChild(const std::function<void(int out)> &work,
                                  std::chrono::milliseconds timeout);

// What the child's end means: its answer ("platform\nrenderer\n") when it exited normally after a
// whole one, with the OpenGL integration left out on X11 in software; any other end is no OpenGL.
TOpenGLProbe Judge(const TChildEnd &end);

// Asks a child process which OpenGL renderer the display offers and, on X11 in software, sets
// QT_XCB_GL_INTEGRATION=none for this process. Call first in main, while the process has one
// thread and before the application object; `argc` and `argv` are the program's.
TOpenGLProbe ProbeBeforeApplication(int argc, char **argv);

// Picks the software renderer when OpenGL is missing or runs in software, and logs the choice
// (and a failed probe); leaves the choice alone when QT_QUICK_BACKEND names one. Only when the
// probe could not be asked at all does it ask in this process. Call once the application object
// exists and before the first web view is created.
void ChooseRenderer(const TOpenGLProbe &probe = {});

} // namespace WebRendering
