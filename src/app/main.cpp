#include "app/TProgram.h"
#include "application/TOrvApplication.h"
#include "diagnostics/TLogging.h"
#include "platform/EOrvError.h"
#include "platform/TLocaleFormats.h"
#include "platform/TTerminationSignals.h"

#include <QDateTime>

#include <malloc.h>

namespace {

QString now()
{
    return TLocaleFormats::System().DateTimeText(QDateTime::currentDateTime());
}

} // namespace

// Start-up and shutdown. The report of memory still allocated at exit is LeakSanitizer's, in the
// sanitizer build (-DORV_SANITIZE=ON); the program itself has no switch for it.
int main(int argc, char **argv)
{
    // First of all, while the process has one thread: the child it forks makes an application
    // object of its own.
    const WebRendering::TOpenGLProbe opengl = WebRendering::ProbeBeforeApplication(argc, argv);
    // Decoded pictures are blocks of megabytes that come and go as the picture budget turns over.
    // The C library would otherwise raise its threshold for mapping such blocks after the first one
    // is freed and serve the later ones from its heaps, which keep what they once held; mapped,
    // every freed picture goes back to the system at once.
    TLogging::SetUp();
    if (mallopt(M_MMAP_THRESHOLD, 1024 * 1024) != 1)
        TLogging::LogE(QStringLiteral("Error setting the memory mapping threshold"));
    int result = 0;
    {
        TOrvApplication application(argc, argv, opengl);
        // Watched before anything is created: a SIGTERM or SIGINT during creation ends the run as
        // soon as the event loop starts, through the same path as closing the player window; a
        // SIGHUP (the service's reload) never ends it.
        TTerminationSignals termination;
        QObject::connect(&termination, &TTerminationSignals::Requested, &application,
                         [] { QCoreApplication::exit(0); });
        TProgram program(application);
        QObject::connect(&termination, &TTerminationSignals::ReloadRequested, &application,
                         [&program] { program.Reload(); });
        // Sent before the settings are loaded, so it follows the log's initial switches.
        TLogging::Send(QStringLiteral("Program starting at ") + now());
        try {
            program.Create();
            result = application.exec();
        } catch (const std::exception &e) {
            TLogging::LogE(QStringLiteral("Error ") + ExceptionMessage(e));
            result = 1;
        }
        TLogging::Send(QStringLiteral("Program stopping at ") + now());
        program.Destroy();
    }
    TLogging::TearDown();
    return result;
}
