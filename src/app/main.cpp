#include "logging/TLogging.h"

#include <QApplication>

int main(int argc, char **argv)
{
    TLogging::SetUp();
    QApplication app(argc, argv);
    return 0;
}
