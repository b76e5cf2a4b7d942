/*
 * Finds out whether OpenGL runs on real graphics hardware and switches Qt Quick to its software
 * renderer if not. ChooseRenderer asks a short-lived context for the renderer's name and matches
 * that against known software rasterisers.
 */
#include "application/WebRendering.h"

#include "diagnostics/TLogging.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>

namespace {

// The renderer's name, empty when no OpenGL context can be made current.
QByteArray OpenGLRenderer()
{
    // A context needs a surface to become current, and no window has to exist for this one.
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    if (!context.create() || !context.makeCurrent(&surface))
        return {};
    // The string belongs to OpenGL and may be null, so it is copied while the context is still
    // current.
    const auto *name = reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER));
    QByteArray renderer = name ? QByteArray(name) : QByteArray();
    context.doneCurrent();
    return renderer;
}

bool InSoftware(const QByteArray &renderer)
{
    // Lower-cased to match any spelling: "Mesa llvmpipe" and "LLVMPIPE" both count. An empty name,
    // meaning no usable OpenGL, counts as software too.
    const QByteArray name = renderer.toLower();
    return name.isEmpty() || name.contains("llvmpipe") || name.contains("softpipe") ||
           name.contains("software rasterizer") || name.contains("swrast");
}

} // namespace

void WebRendering::ChooseRenderer()
{
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND"))
        return;
    const QByteArray renderer = OpenGLRenderer();
    if (!InSoftware(renderer))
        return;
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    TLogging::Send(QStringLiteral("Web pages drawn by the software renderer: %1")
                       .arg(renderer.isEmpty() ? QStringLiteral("no OpenGL")
                                               : QStringLiteral("OpenGL runs in software (%1)")
                                                     .arg(QString::fromLatin1(renderer))));
}
