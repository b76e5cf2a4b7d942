// Shared main of every test executable: a Qt application object exists for the whole run, so
// timers, signals and queued calls behave as in the program.
#include <gtest/gtest.h>

#ifdef ORV_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#include "logging/TLogging.h"

int main(int argc, char **argv)
{
    TLogging::SetUp();
    TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    TLogging::TearDown();
    return rc;
}
