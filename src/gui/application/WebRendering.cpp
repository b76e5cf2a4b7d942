/*
 * Finds out whether OpenGL runs in software and sets up Qt Quick to match. A forked child creates
 * its own application object and writes the platform and renderer names into a pipe; the parent
 * reads them under a deadline, reaps the child and turns the outcome into a probe result. That
 * result is used twice: before the application object exists it may set an environment variable,
 * and afterwards it decides the graphics API.
 */
#include "application/WebRendering.h"

#include "diagnostics/TLogging.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace {

// The renderer's name, empty when no OpenGL context can be made current.
QByteArray OpenGLRenderer()
{
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    if (!context.create() || !context.makeCurrent(&surface))
        return {};
    // The name belongs to the context and may be null, so it is copied while the context is still
    // current.
    const auto *name = reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER));
    QByteArray renderer = name ? QByteArray(name) : QByteArray();
    context.doneCurrent();
    return renderer;
}

bool InSoftware(const QByteArray &renderer)
{
    // Matching is on lower case, so "Software Rasterizer" is found too. An empty name counts as
    // software, which sends a display without OpenGL down the same path.
    const QByteArray name = renderer.toLower();
    return name.isEmpty() || name.contains("llvmpipe") || name.contains("softpipe") ||
           name.contains("software rasterizer") || name.contains("swrast");
}

// The child: its own application object on the same display, one answer ("platform\nrenderer\n")
// and out, without tearing anything down (nothing of it is the parent's to tidy).
[[noreturn]] void AnswerAndExit(int out, int argc, char **argv)
{
    // QGuiApplication keeps a reference to the count and may change it, so it gets a local that
    // outlives it.
    int count = argc;
    QGuiApplication application(count, argv);
    // A line break inside the renderer's name would shift the lines that Judge splits, so it
    // becomes a space.
    const QByteArray answer =
        QGuiApplication::platformName().toUtf8() + '\n' + OpenGLRenderer().replace('\n', ' ') + '\n';
    for (qsizetype done = 0; done < answer.size();) {
        // A pipe may take only part of the bytes; the next round goes on from `done`.
        const ssize_t n = ::write(out, answer.constData() + done, size_t(answer.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    ::_exit(0);
}

// Reads what the child writes into `answer` until it closes its end (true) or `timeout` passes
// (false).
bool ReadAnswer(int in, std::chrono::milliseconds timeout, QByteArray &answer)
{
    // The deadline is fixed once, so a child that trickles out bytes cannot extend it.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Besides ending the wait, this keeps a negative number from poll, which would take it as
        // no time limit. The cast cuts fractions, so 0.6 ms left counts as 0.
        if (left.count() <= 0)
            return false;
        pollfd wait{in, POLLIN, 0};
        const int ready = ::poll(&wait, 1, int(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        char buffer[512];
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the write end is closed. A read error ends the answer as well; Judge then
        // goes by the exit status and the lines received.
        if (n <= 0)
            return true;
        answer.append(buffer, n);
    }
}

} // namespace

std::optional<WebRendering::TChildEnd> WebRendering::RunChild(const std::function<void(int out)> &work,
                                                              std::chrono::milliseconds timeout)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return std::nullopt;
    // After the fork both processes hold both ends. The parent has to close its write end before
    // reading, or read would never report the end of the answer.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        work(ends[1]);
        ::_exit(127); // the work does not come back; if it does, that is no answer
    }
    ::close(ends[1]);
    if (child < 0) {
        ::close(ends[0]);
        return std::nullopt;
    }
    TChildEnd end;
    end.TimedOut = !ReadAnswer(ends[0], timeout, end.Answer);
    ::close(ends[0]);
    // A child that closed its end is ending by itself, and its status stands; one that hangs is
    // stopped here.
    if (end.TimedOut)
        ::kill(child, SIGKILL);
    while (::waitpid(child, &end.WaitStatus, 0) < 0 && errno == EINTR) {
    }
    return end;
}

WebRendering::TOpenGLProbe WebRendering::Judge(const TChildEnd &end)
{
    TOpenGLProbe probe;
    probe.Known = true;
    const QList<QByteArray> lines = end.Answer.split('\n');
    // "xcb\nllvmpipe\n" splits into three pieces, the last one empty, while an answer cut off as
    // "xcb\nllvm" gives two. An empty renderer, "xcb\n\n", is still whole and means no OpenGL.
    const bool whole = lines.size() >= 3 && !lines.at(0).isEmpty();
    // Tested before the signal, because a child that timed out was killed and its status would
    // otherwise read as signal 9.
    if (end.TimedOut)
        probe.Failure = QStringLiteral("it did not answer within %1 s").arg(ProbeTimeout.count() / 1000);
    else if (WIFSIGNALED(end.WaitStatus))
        probe.Failure = QStringLiteral("it was ended by signal %1").arg(WTERMSIG(end.WaitStatus));
    else if (!WIFEXITED(end.WaitStatus) || WEXITSTATUS(end.WaitStatus) != 0)
        probe.Failure = QStringLiteral("it exited with status %1").arg(WEXITSTATUS(end.WaitStatus));
    else if (!whole)
        probe.Failure = QStringLiteral("it ended without an answer");
    if (!probe.Failure.isEmpty()) {
        // The integration would make a context as the application object starts: exactly what
        // the child could not survive.
        probe.IntegrationOff = true;
        return probe;
    }
    probe.Renderer = lines.at(1);
    // On other platforms the integration stays on, but ChooseRenderer still picks the software
    // renderer by name.
    probe.IntegrationOff = lines.at(0) == "xcb" && InSoftware(probe.Renderer);
    return probe;
}

WebRendering::TOpenGLProbe WebRendering::ProbeBeforeApplication(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        return {};
    const std::optional<TChildEnd> end =
        RunChild([argc, argv](int out) { AnswerAndExit(out, argc, argv); }, ProbeTimeout);
    if (!end)
        return {};
    const TOpenGLProbe probe = Judge(*end);
    // Qt reads this variable while the application object is built, so setting it later would have
    // no effect.
    if (probe.IntegrationOff)
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    return probe;
}

void WebRendering::ChooseRenderer(const TOpenGLProbe &probe)
{
    if (!probe.Failure.isEmpty())
        TLogging::LogE(
            QStringLiteral("Error probing OpenGL: %1; the program runs without it").arg(probe.Failure));
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND"))
        return;
    // A known probe is believed even when its renderer is empty: asking again here could run into
    // the crash or hang the child met.
    const QByteArray renderer = probe.Known ? probe.Renderer : OpenGLRenderer();
    if (!InSoftware(renderer))
        return;
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    TLogging::Send(
        QStringLiteral("Web pages drawn by the software renderer: %1")
            .arg(renderer.isEmpty()
                     ? QStringLiteral("no OpenGL")
                     : QStringLiteral("OpenGL runs in software (%1)").arg(QString::fromLatin1(renderer))));
    if (probe.IntegrationOff)
        TLogging::Send(QStringLiteral("OpenGL is left out of the program: nothing draws through it"));
}
