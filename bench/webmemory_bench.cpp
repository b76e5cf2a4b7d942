// The web deck's memory over many page switches, as months of menu boards would bring: pages with
// large pictures (a 2400 x 2400 PNG, new each load), a page of scripts that build and drop a big
// table, and a page that leaks (it keeps a few MB more in a global every second it shows). The
// deck switches as the player does (the next page is loaded out of sight, then swapped in), with
// its page recycling on, and the proportional set size (PSS) of this process plus every browser
// process under it is read after 100 switches and at the end. The recycling's cost is the time a
// switch to a page loaded on a freshly made page and profile takes, beside the others.
//
// Run under xvfb-run with QTWEBENGINE_DISABLE_SANDBOX=1 (as root) and
// QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu:
//   build/bench/webmemory_bench [--table] [--switches N] [--no-recycling]   (default 2000)
// --no-recycling keeps every view's page for the whole run: the baseline the recycling is for.
#include "BenchTable.h"

#include "application/WebRendering.h"
#include "player/TWebDeck.h"

#include <httplib.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QTimer>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// PSS in KiB of `pid` and all its descendants.
qint64 TreePssKiB(pid_t root)
{
    std::vector<std::pair<pid_t, pid_t>> procs;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!number || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1)
            procs.emplace_back(pid, fields[1].toInt());
    }
    std::vector<pid_t> tree{root};
    for (size_t i = 0; i < tree.size(); ++i)
        for (const auto &[pid, ppid] : procs)
            if (ppid == tree[i])
                tree.push_back(pid);
    qint64 total = 0;
    for (const pid_t pid : tree) {
        QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
        if (!rollup.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : rollup.readAll().split('\n'))
            if (line.startsWith("Pss:"))
                total += line.mid(4).trimmed().split(' ').value(0).toLongLong();
    }
    return total;
}

QByteArray BigPng()
{
    QImage image(2400, 2400, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb((x * 7) & 255, (y * 3) & 255, ((x ^ y) * 5) & 255));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

} // namespace

int main(int argc, char **argv)
{
    const bool table = BenchTable::TakeFlag(argc, argv);
    int switches = 2000;
    bool recycling = true;
    for (int i = 1; i < argc; ++i) {
        if (i + 1 < argc && std::strcmp(argv[i], "--switches") == 0)
            switches = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--no-recycling") == 0)
            recycling = false;
    }
    const WebRendering::TOpenGLProbe probe = WebRendering::ProbeBeforeApplication(argc, argv);
    WebRendering::ChooseRenderer(probe);
    QApplication app(argc, argv);

    const std::string png = BigPng().toStdString();
    httplib::Server server;
    server.Get(R"(/big\d+\.png)", [&png](const httplib::Request &, httplib::Response &res) {
        res.set_content(png, "image/png");
    });
    server.Get(R"(/pictures/(\d+))", [](const httplib::Request &req, httplib::Response &res) {
        const std::string n = req.matches[1];
        res.set_content("<html><body style=\"margin:0;background:#204060\"><img src=\"/big" + n +
                            "a.png\" style=\"width:50vw\"><img src=\"/big" + n +
                            "b.png\" style=\"width:50vw\"></body></html>",
                        "text/html");
    });
    server.Get(R"(/scripts/\d+)", [](const httplib::Request &, httplib::Response &res) {
        res.set_content(
            "<html><body style=\"margin:0;background:#406020\"><table id=\"t\"></table><script>"
            "var t = document.getElementById('t'); for (var i = 0; i < 3000; ++i) {"
            " var r = t.insertRow(); for (var j = 0; j < 8; ++j) r.insertCell().textContent = i * j; }"
            "var keep = []; for (var k = 0; k < 200000; ++k) keep.push({k: k, s: 'x' + k});"
            "setInterval(function () { keep = keep.slice(1); }, 100);</script></body></html>",
            "text/html");
    });
    server.Get(R"(/leak/\d+)", [](const httplib::Request &, httplib::Response &res) {
        // About 4 MB a minute kept for as long as the page lives.
        res.set_content(
            "<html><body style=\"margin:0;background:#602040\"><script>window.hoard = [];"
            "setInterval(function () { window.hoard.push(new Array(8192).fill(Math.random())); }, 1000);"
            "</script></body></html>",
            "text/html");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&server] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    QWidget window;
    window.setGeometry(0, 0, 1280, 720);
    auto *deck = new TWebDeck(&window, recycling ? TWebDeck::RecycleAfterLoads : switches + 1);
    deck->setGeometry(window.rect());
    window.show();

    const auto address = [port](int n) {
        static const char *kinds[] = {"pictures", "scripts", "pictures", "leak"};
        return QUrl(
            QStringLiteral("http://127.0.0.1:%1/%2/%3").arg(port).arg(QLatin1String(kinds[n % 4])).arg(n));
    };
    QElapsedTimer clock;
    clock.start();
    qint64 pssAt100 = 0;
    double recycledMs = 0, otherMs = 0;
    int recycledCount = 0, otherCount = 0, failed = 0;
    deck->Prepare(address(0));
    bool freshPage = false; // the page about to be shown was loaded on a freshly made page
    for (int n = 0; n < switches; ++n) {
        // The next page has had half a second out of sight, as a short item before it would give.
        QEventLoop wait;
        QTimer::singleShot(500, &wait, &QEventLoop::quit);
        wait.exec();
        QElapsedTimer since;
        since.start();
        bool shown = false;
        QEventLoop loop;
        const auto a = QObject::connect(deck, &TWebDeck::pageShown, &loop, [&] {
            shown = true;
            loop.quit();
        });
        const auto b = QObject::connect(deck, &TWebDeck::pageFailed, &loop, [&] { loop.quit(); });
        QTimer::singleShot(15000, &loop, &QEventLoop::quit);
        deck->Show(address(n));
        if (!shown)
            loop.exec();
        QObject::disconnect(a);
        QObject::disconnect(b);
        if (!shown)
            ++failed;
        const double ms = double(since.nsecsElapsed()) / 1e6;
        // A switch whose page went onto a fresh page and profile when it was prepared.
        (freshPage ? recycledMs : otherMs) += ms;
        (freshPage ? recycledCount : otherCount) += 1;
        const int recycledBefore = deck->Recycled();
        deck->Prepare(address(n + 1));
        freshPage = deck->Recycled() != recycledBefore;
        if (n + 1 == 100)
            pssAt100 = TreePssKiB(getpid());
        if ((n + 1) % 100 == 0)
            std::fprintf(stderr, "%d switches, %.0f s, PSS %lld KiB, recycled %d, failed %d\n", n + 1,
                         clock.elapsed() / 1000.0, TreePssKiB(getpid()), deck->Recycled(), failed);
    }
    const qint64 pssEnd = TreePssKiB(getpid());
    server.stop();
    serving.join();
    const double ratio = pssAt100 > 0 ? double(pssEnd) / double(pssAt100) : 0;
    const std::string name = "web deck PSS after " + std::to_string(switches) + " switches / after 100" +
                             (recycling ? "" : ", no recycling");
    const std::string cost = BenchTable::Format("%.0f ms", recycledCount ? recycledMs / recycledCount : 0) +
                             " a switch after recycling vs " +
                             BenchTable::Format("%.0f ms", otherCount ? otherMs / otherCount : 0);
    if (table) {
        BenchTable::Compared(name, BenchTable::Format("%.0f MiB", pssEnd / 1024.0),
                             BenchTable::Format("%.0f MiB", pssAt100 / 1024.0), ratio, "<= 1.2",
                             ratio <= 1.2);
        BenchTable::Line("web deck recycling cost", cost, "-", "-", "-", "-");
    } else {
        std::printf("%s: %.2f (%lld KiB / %lld KiB); %s; %d recycled, %d not shown\n", name.c_str(), ratio,
                    pssEnd, pssAt100, cost.c_str(), deck->Recycled(), failed);
    }
    return 0;
}
