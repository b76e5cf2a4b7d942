// Shared main of every test executable: a Qt application object exists for the whole run, so
// timers, signals and queued calls behave as in the program. Tests with windows get the program's
// own application object, which catches what escapes an event handler.
#include <gtest/gtest.h>

#ifdef ORV_TEST_GUI
#include "application/TOrvApplication.h"
using TestApplication = TOrvApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#include "diagnostics/TLogging.h"

int main(int argc, char **argv)
{
    TLogging::SetUp();
    int rc = 0;
    {
        TestApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        rc = RUN_ALL_TESTS();
    }
    TLogging::TearDown();
    return rc;
}
