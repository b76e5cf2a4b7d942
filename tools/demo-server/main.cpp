// orvanta-demo-server: a small content server for trying the display client on one machine.
//   orvanta-demo-server [--port N] [--data DIR]
// Serves the layout page, the playlist document, the event upload and the media on 127.0.0.1.
// Stops on SIGINT or SIGTERM.
#include "DemoContent.h"
#include "DemoServer.h"

#include <QCommandLineParser>
#include <QDir>
#include <QGuiApplication>
#include <csignal>
#include <iostream>
#include <pthread.h>

namespace {

sigset_t StopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

} // namespace

int main(int argc, char **argv)
{
    // Blocked before any thread exists, so every thread inherits the mask and the stop signals
    // reach only the sigwait below, where stopping the server is safe.
    const sigset_t stopSignals = StopSignals();
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // Drawing the pictures' text needs fonts, hence a GUI application, but never a screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("orvanta-demo-server"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Demo content server for the Orvanta display client."));
    parser.addHelpOption();
    const QCommandLineOption portOption(
        QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1 (default 8080; 0 picks a free one)."),
        QStringLiteral("N"), QStringLiteral("8080"));
    const QCommandLineOption dataOption(
        QStringLiteral("data"),
        QStringLiteral("Folder for media, pages and uploads (default %1).")
            .arg(QDir(QDir::tempPath()).filePath(QStringLiteral("demo-data"))),
        QStringLiteral("DIR"), QDir(QDir::tempPath()).filePath(QStringLiteral("demo-data")));
    parser.addOption(portOption);
    parser.addOption(dataOption);
    parser.process(app);

    bool ok = false;
    const int port = parser.value(portOption).toInt(&ok);
    if (!ok || port < 0 || port > 65535) {
        std::cerr << "orvanta-demo-server: --port wants a number from 0 to 65535" << std::endl;
        return 2;
    }
    const QString dataDir = QDir(parser.value(dataOption)).absolutePath();

    try {
        DemoServer::Options options;
        options.dataDir = dataDir;
        options.items = DemoContent::Prepare(dataDir, std::cerr);
        DemoServer server(std::move(options), std::cout);
        const int bound = server.Start(port);
        std::cout << "Orvanta demo content server listening on " << server.BaseUrl().toStdString()
                  << std::endl
                  << "port " << bound << std::endl
                  << "data in " << dataDir.toStdString() << ", uploads in "
                  << QDir(dataDir).filePath(QStringLiteral("uploads")).toStdString() << std::endl;
        int signal = 0;
        sigwait(&stopSignals, &signal);
        std::cout << "stopping on signal " << signal << std::endl;
        server.Stop();
    } catch (const std::exception &e) {
        std::cerr << "orvanta-demo-server: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}
