#include "application/TOrvApplication.h"

#include "diagnostics/TLogging.h"
#include "platform/EOrvError.h"

#include <QWidget>

TOrvApplication::TOrvApplication(int &argc, char **argv, const WebRendering::TOpenGLProbe &opengl)
    : QApplication(argc, argv)
{
    // Only the main window (and windows that ask for it explicitly) end the run; closing whatever
    // window happens to be the last one visible must not.
    setQuitOnLastWindowClosed(false);
    // Before any window: the web views' renderer is fixed when the first one is made.
    WebRendering::ChooseRenderer(opengl);
}

TOrvApplication::~TOrvApplication() = default;

void TOrvApplication::SetExceptionHandler(TExceptionHandler handler)
{
    FExceptionHandler = std::move(handler);
}

void TOrvApplication::SetMainWindow(QWidget *window)
{
    FMainWindow = window;
}

bool TOrvApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        const bool handled = QApplication::notify(receiver, event);
        // Only a close the window accepted ends the run; a window may still refuse to close.
        if (event->type() == QEvent::Close && event->isAccepted() && FMainWindow &&
            receiver == FMainWindow.data())
            QCoreApplication::exit(0);
        return handled;
    } catch (const std::exception &e) {
        HandleException(receiver, e);
    } catch (...) {
        HandleException(receiver, EOrvError(QStringLiteral("Unknown exception")));
    }
    return false;
}

void TOrvApplication::HandleException(QObject *sender, const std::exception &error) const
{
    // The handler itself must not end the program either.
    try {
        if (FExceptionHandler)
            FExceptionHandler(sender, error);
        else
            TLogging::LogE(QStringLiteral("Error ") + ExceptionMessage(error));
    } catch (const std::exception &e) {
        TLogging::LogE(QStringLiteral("Error in the exception handler ") + ExceptionMessage(e));
    } catch (...) {
        TLogging::LogE(QStringLiteral("Error in the exception handler"));
    }
}
