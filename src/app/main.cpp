#include "app/TProgram.h"
#include "application/TOrvApplication.h"
#include "diagnostics/TLogging.h"
#include "platform/EOrvError.h"
#include "platform/TLocaleFormats.h"
#include "platform/TTerminationSignals.h"

#include <QDateTime>

namespace {

QString now() { return TLocaleFormats::System().DateTimeText(QDateTime::currentDateTime()); }

} // namespace

// Start-up and shutdown. The report of memory still allocated at exit is LeakSanitizer's, in the
// sanitizer build (-DORV_SANITIZE=ON); the program itself has no switch for it.
int main(int argc, char **argv)
{
    TLogging::SetUp();
    int result = 0;
    {
        TOrvApplication application(argc, argv);
        // Watched before anything is created: a SIGTERM or SIGINT during creation ends the run as
        // soon as the event loop starts, through the same path as closing the player window.
        TTerminationSignals termination;
        QObject::connect(&termination, &TTerminationSignals::Requested, &application, [] { QCoreApplication::exit(0); });
        TProgram program(application);
        // Sent before the settings are loaded, so it follows the log's initial switches.
        TLogging::Send(QStringLiteral("Program starting at ") + now());
        try {
            program.Create();
            result = application.exec();
        } catch (const std::exception &e) {
            TLogging::Send(QStringLiteral("Error ") + ExceptionMessage(e));
            result = 1;
        }
        TLogging::Send(QStringLiteral("Program stopping at ") + now());
        program.Destroy();
    }
    TLogging::TearDown();
    return result;
}
