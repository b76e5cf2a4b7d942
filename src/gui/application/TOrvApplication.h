#pragma once

#include "application/WebRendering.h"

#include <QApplication>
#include <QPointer>

#include <exception>
#include <functional>

// The application object. Qt does not let an exception cross its event loop, so every event is
// delivered inside a catch-all here and an escaped error goes to the application-wide handler; the
// loop goes on. Closing the main window ends the event loop even while other windows are open.
class TOrvApplication final : public QApplication {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TOrvApplication)

public:
    // `sender` is the object whose event handler raised the error.
    using TExceptionHandler = std::function<void(QObject *sender, const std::exception &error)>;

    // `opengl` is what WebRendering::ProbeBeforeApplication found, if it was asked.
    TOrvApplication(int &argc, char **argv, const WebRendering::TOpenGLProbe &opengl = {});
    ~TOrvApplication() override;

    // Until a handler is set, an escaped error is logged as "Error " followed by its message.
    void SetExceptionHandler(TExceptionHandler handler);
    void SetMainWindow(QWidget *window);

    bool notify(QObject *receiver, QEvent *event) override;

private:
    void HandleException(QObject *sender, const std::exception &error) const;

    TExceptionHandler FExceptionHandler;
    QPointer<QWidget> FMainWindow;
};
