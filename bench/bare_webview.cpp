// The smallest program that shows a web page: a QWebEngineView in a 1600x900 window that loads
// the address it is given and prints "shown" once the page has loaded. footprint_bench times its
// start-up beside the player's, on the same screen in the same run.
//
//   build/bench/bare_webview URL
#include <QApplication>
#include <QUrl>
#include <QWebEngineView>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bare_webview URL\n");
        return 1;
    }
    QWebEngineView view;
    view.setGeometry(160, 120, 1600, 900);
    QObject::connect(&view, &QWebEngineView::loadFinished, [](bool ok) {
        std::printf(ok ? "shown\n" : "failed\n");
        std::fflush(stdout);
    });
    view.setUrl(QUrl(QString::fromLocal8Bit(argv[1])));
    view.show();
    return QApplication::exec();
}
