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

// A driver that hangs must not hold up the start for long: then the program asks in-process.
constexpr std::chrono::milliseconds ProbeTimeout{10000};

// The renderer's name, empty when no OpenGL context can be made current.
QByteArray OpenGLRenderer()
{
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    if (!context.create() || !context.makeCurrent(&surface))
        return {};
    const auto *name = reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER));
    QByteArray renderer = name ? QByteArray(name) : QByteArray();
    context.doneCurrent();
    return renderer;
}

bool InSoftware(const QByteArray &renderer)
{
    const QByteArray name = renderer.toLower();
    return name.isEmpty() || name.contains("llvmpipe") || name.contains("softpipe") ||
           name.contains("software rasterizer") || name.contains("swrast");
}

// The child: its own application object on the same display, one answer ("platform\nrenderer\n")
// and out, without tearing anything down (nothing of it is the parent's to tidy).
[[noreturn]] void AnswerAndExit(int out, int argc, char **argv)
{
    int count = argc;
    QGuiApplication application(count, argv);
    const QByteArray answer =
        QGuiApplication::platformName().toUtf8() + '\n' + OpenGLRenderer().replace('\n', ' ') + '\n';
    for (qsizetype done = 0; done < answer.size();) {
        const ssize_t n = ::write(out, answer.constData() + done, size_t(answer.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    ::_exit(0);
}

// Everything the child wrote until it closed its end, or what it had written by the deadline.
QByteArray ReadAnswer(int in)
{
    QByteArray answer;
    const auto deadline = std::chrono::steady_clock::now() + ProbeTimeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return {};
        pollfd wait{in, POLLIN, 0};
        const int ready = ::poll(&wait, 1, int(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return {};
        char buffer[512];
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return answer;
        answer.append(buffer, n);
    }
}

} // namespace

WebRendering::TOpenGLProbe WebRendering::ProbeBeforeApplication(int argc, char **argv)
{
    TOpenGLProbe probe;
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        return probe;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return probe;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        AnswerAndExit(ends[1], argc, argv);
    }
    ::close(ends[1]);
    const QByteArray answer = child > 0 ? ReadAnswer(ends[0]) : QByteArray();
    ::close(ends[0]);
    if (child > 0) {
        ::kill(child, SIGKILL); // it has answered or run out of time; either way it is done
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    const QList<QByteArray> lines = answer.split('\n');
    if (lines.size() < 3 || lines.at(0).isEmpty())
        return probe;
    probe.Known = true;
    probe.Renderer = lines.at(1);
    if (lines.at(0) == "xcb" && InSoftware(probe.Renderer)) {
        qputenv("QT_XCB_GL_INTEGRATION", "none");
        probe.IntegrationOff = true;
    }
    return probe;
}

void WebRendering::ChooseRenderer(const TOpenGLProbe &probe)
{
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND"))
        return;
    const QByteArray renderer = probe.Known ? probe.Renderer : OpenGLRenderer();
    if (!InSoftware(renderer))
        return;
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    TLogging::Send(QStringLiteral("Web pages drawn by the software renderer: %1")
                       .arg(renderer.isEmpty() ? QStringLiteral("no OpenGL")
                                               : QStringLiteral("OpenGL runs in software (%1)")
                                                     .arg(QString::fromLatin1(renderer))));
    if (probe.IntegrationOff)
        TLogging::Send(QStringLiteral("OpenGL is left out of the program: nothing draws through it"));
}
