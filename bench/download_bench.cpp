// Throughput of one media download through the download thread, with every message handed over to
// a GUI-thread receiver that logs it, against curl fetching the same file from the same loopback
// server in the same run, once as `curl -o` alone and once followed by a flush of the copy to the
// disk (fdatasync, as the download thread does before it names a file). A 512 MiB file is made in
// a temporary folder and removed at the end.
//
//   build/bench/download_bench [--table] [MiB] [rounds]
#include "BenchTable.h"

#include "diagnostics/TLogging.h"
#include "download/TCurlFetcher.h"
#include "download/TDownloadThread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr qint64 MiB = 1024 * 1024;

bool MakeFile(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(MiB, Qt::Uninitialized);
    quint32 x = 2463534242u;
    for (qint64 done = 0; done < size; done += MiB) {
        for (char &c : block) { // xorshift: data no layer can shortcut
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = static_cast<char>(x);
        }
        if (file.write(block) != block.size())
            return false;
    }
    return true;
}

double MiBPerSecond(qint64 bytes, qint64 ms)
{
    return ms > 0 ? bytes / double(MiB) / (ms / 1000.0) : 0;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    const bool table = BenchTable::TakeFlag(argc, argv);
    TLogging::SetUp();
    QCoreApplication app(argc, argv);
    const qint64 size = (argc > 1 ? std::atoll(argv[1]) : 512) * MiB;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;

    QTemporaryDir dir; // removed, with the big file and the copies, at the end
    TLogging::SetLogFileName(dir.filePath(QStringLiteral("orvdebug.log")));
    // As the program ships: file log off; the live viewer off too, the terminal would dominate.
    TLogging::SetDoLog(false);
    const QString source = dir.filePath(QStringLiteral("source.bin"));
    if (!MakeFile(source, size)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(source));
        return 1;
    }

    httplib::Server server;
    const std::string sourcePath = source.toStdString();
    server.Get("/media.bin", [&](const httplib::Request &, httplib::Response &res) {
        const int fd = ::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC);
        res.set_content_provider(
            static_cast<size_t>(size), "application/octet-stream",
            [fd](size_t offset, size_t length, httplib::DataSink &sink) {
                std::vector<char> buffer(std::min<size_t>(length, 1 * MiB));
                const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
                return n > 0 && sink.write(buffer.data(), static_cast<size_t>(n));
            },
            [fd](bool) { ::close(fd); });
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread listener([&] { server.listen_after_bind(); });
    const QString url = QStringLiteral("http://127.0.0.1:%1/media.bin").arg(port);

    TCurlFetcher fetcher;
    qint64 messages = 0;
    // Each copy is checked for the full size and removed; -1 when the fetch failed.
    const auto checked = [&](const QString &copy, qint64 ms) {
        const bool whole = QFile(copy).size() == size;
        QFile::remove(copy);
        return whole ? ms : -1;
    };
    const auto runCurl = [&](bool flush) {
        const QString copy = dir.filePath(QStringLiteral("curl.bin"));
        QElapsedTimer clock;
        clock.start();
        int rc = QProcess::execute(QStringLiteral("curl"),
                                   {QStringLiteral("-s"), QStringLiteral("-o"), copy, url});
        if (rc == 0 && flush) {
            const int fd = ::open(QFile::encodeName(copy).constData(), O_RDONLY | O_CLOEXEC);
            rc = fd >= 0 && ::fdatasync(fd) == 0 ? 0 : 1;
            if (fd >= 0)
                ::close(fd);
        }
        const qint64 ms = clock.elapsed();
        return rc == 0 ? checked(copy, ms) : -1;
    };
    const auto runOurs = [&] {
        const QString copy = dir.filePath(QStringLiteral("ours.bin"));
        auto list = std::make_unique<TDownloadRecordList>();
        list->Add(std::make_unique<TDownloadRecord>(QStringLiteral("1"), copy, url));
        TDownloadThread thread(std::move(list), fetcher, TFileFetcher::TSettings{});
        QObject receiver; // stands for the file manager window on the GUI thread
        messages = 0;
        QObject::connect(&thread, &TDownloadThread::LogMessage, &receiver, [&](const QString &m) {
            ++messages;
            TLogging::Send(QStringLiteral("FileManagementForm ") + m);
        });
        QObject::connect(&thread, &QThread::finished, &app, &QCoreApplication::quit, Qt::QueuedConnection);
        QElapsedTimer clock;
        clock.start();
        thread.start();
        app.exec();
        return checked(copy, clock.elapsed());
    };

    std::vector<double> curlRates, flushedRates, ourRates, ratios, flushedRatios;
    for (int round = 0; round < rounds; ++round) {
        // Turns about, so that none always meets the page cache or the writeback another left.
        qint64 curlMs = 0, flushedMs = 0, ourMs = 0;
        if (round % 2 == 0) {
            curlMs = runCurl(false);
            flushedMs = runCurl(true);
            ourMs = runOurs();
        } else {
            ourMs = runOurs();
            flushedMs = runCurl(true);
            curlMs = runCurl(false);
        }
        if (curlMs < 0 || flushedMs < 0 || ourMs < 0) {
            std::fprintf(stderr, "%s failed\n", ourMs < 0 ? "download thread" : "curl");
            return 1;
        }
        curlRates.push_back(MiBPerSecond(size, curlMs));
        flushedRates.push_back(MiBPerSecond(size, flushedMs));
        ourRates.push_back(MiBPerSecond(size, ourMs));
        ratios.push_back(ourRates.back() / curlRates.back());
        flushedRatios.push_back(ourRates.back() / flushedRates.back());
        std::printf(
            "round %d: curl %lld ms (%.0f MiB/s), curl and flush %lld ms (%.0f MiB/s), download thread "
            "%lld ms (%.0f MiB/s), ratios %.2f and %.2f, %lld messages handed over\n",
            round + 1, static_cast<long long>(curlMs), curlRates.back(), static_cast<long long>(flushedMs),
            flushedRates.back(), static_cast<long long>(ourMs), ourRates.back(), ratios.back(),
            flushedRatios.back(), static_cast<long long>(messages));
    }
    server.stop();
    listener.join();

    const double curlMedian = Median(curlRates);
    const double flushedMedian = Median(flushedRates);
    const double ourMedian = Median(ourRates);
    // Rounds taken side by side compare fairly on a busy machine.
    const double ratio = Median(ratios), flushedRatio = Median(flushedRatios);
    std::printf("median over %d rounds of %lld MiB: curl %.0f MiB/s, curl and flush %.0f MiB/s, download "
                "thread %.0f MiB/s, ratios %.2f (rounds %.2f to %.2f) and %.2f (rounds %.2f to %.2f)\n",
                rounds, static_cast<long long>(size / MiB), curlMedian, flushedMedian, ourMedian, ratio,
                *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()), flushedRatio,
                *std::min_element(flushedRatios.begin(), flushedRatios.end()),
                *std::max_element(flushedRatios.begin(), flushedRatios.end()));
    if (table) {
        const std::string name = "download " + std::to_string(size / MiB) + " MiB";
        BenchTable::Compared(name, BenchTable::Format("%.0f MiB/s", ourMedian),
                             BenchTable::Format("%.0f MiB/s curl -o", curlMedian), ratio, ">= 0.90",
                             ratio >= 0.9);
        BenchTable::Reported(name + ", against a flushed copy", BenchTable::Format("%.0f MiB/s", ourMedian),
                             BenchTable::Format("%.0f MiB/s curl -o + fdatasync", flushedMedian),
                             flushedRatio);
    }
    TLogging::TearDown();
    return 0;
}
