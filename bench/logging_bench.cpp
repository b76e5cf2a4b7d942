// Diagnostic log throughput: 100,000 lines through TLogging::Send with file logging on, against a
// plain open/append/close loop that writes the same lines with the same system calls. The log must
// open, append and close per line (each line is on disk when Send returns) and measure the file
// before every line; a third loop does exactly that by hand (open, seek to the end, append, close),
// so the figures separate the cost of the size test from what the log adds on top (time stamp,
// context, 8-bit encoding, message list, locks).
//
//   build/bench/logging_bench [--table]
#include "BenchTable.h"

#include "diagnostics/TLogging.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int lineCount = 100000;
constexpr int chunk = 1000;
constexpr int rounds = 5;

using Clock = std::chrono::steady_clock;

struct TTimes {
    double Plain = 0;
    double Measured = 0;
    double Log = 0;
};

void appendPlain(const QByteArray &fileName, const QByteArray &line, bool measure)
{
    const int fd = ::open(fileName.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0 || (measure && ::lseek(fd, 0, SEEK_END) < 0) ||
        ::write(fd, line.constData(), static_cast<size_t>(line.size())) != line.size() || ::close(fd) != 0) {
        std::perror("plain append");
        std::exit(1);
    }
}

double seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// The loops take turns every `chunk` lines, so a busy machine slows them alike.
TTimes runRound(const QTemporaryDir &dir, int round, const QStringList &messages,
                const std::vector<QByteArray> &lines)
{
    const QByteArray plainName = QFile::encodeName(dir.filePath(QStringLiteral("plain%1.log").arg(round)));
    const QByteArray measuredName =
        QFile::encodeName(dir.filePath(QStringLiteral("measured%1.log").arg(round)));
    TLogging::SetLogFileName(dir.filePath(QStringLiteral("log%1.log").arg(round)));
    TLogging::SetDoFileLog(true);
    TTimes times;
    for (int first = 0; first < lineCount; first += chunk) {
        const auto t0 = Clock::now();
        for (int i = first; i < first + chunk; ++i)
            appendPlain(plainName, lines[static_cast<size_t>(i)], false);
        const auto t1 = Clock::now();
        for (int i = first; i < first + chunk; ++i)
            appendPlain(measuredName, lines[static_cast<size_t>(i)], true);
        const auto t2 = Clock::now();
        for (int i = first; i < first + chunk; ++i)
            TLogging::Send(messages[i]);
        const auto t3 = Clock::now();
        times.Plain += seconds(t0, t1);
        times.Measured += seconds(t1, t2);
        times.Log += seconds(t2, t3);
    }
    TLogging::SetDoFileLog(false);
    return times;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    const bool table = BenchTable::TakeFlag(argc, argv);
    TLogging::SetUp();
    TLogging::SetDoLog(false); // live output would measure the terminal, not the log
    const QTemporaryDir dir;
    if (!dir.isValid())
        return 1;

    // The plain loops write the lines as the log forms them (date-time text, context, message,
    // CR LF), prepared in advance so that only their file work is timed.
    QStringList messages;
    std::vector<QByteArray> lines;
    lines.reserve(lineCount);
    for (int i = 0; i < lineCount; ++i) {
        messages.append(QString::asprintf(
            "Starting download %d of media item http://127.0.0.1:8080/media/clip%05d.mp4", i, i));
        lines.push_back("1/2/24 3:04:05 PM: Start->" + messages.last().toLatin1() + "\r\n");
    }

    std::vector<double> plain;
    std::vector<double> measured;
    std::vector<double> log;
    std::vector<double> ratio;
    for (int r = 0; r < rounds; ++r) {
        // Fresh files each round; the log rotates at its default 2,000,000 bytes as in the program.
        const TTimes times = runRound(dir, r, messages, lines);
        plain.push_back(times.Plain);
        measured.push_back(times.Measured);
        log.push_back(times.Log);
        ratio.push_back(times.Log / times.Plain);
    }
    std::printf("| loop (%d lines, median of %d rounds) | time | per line |\n|---|---|---|\n", lineCount,
                rounds);
    const auto row = [](const char *name, double t) {
        std::printf("| %s | %.3f s | %.2f us |\n", name, t, t / lineCount * 1e6);
    };
    row("plain open/append/close", median(plain));
    row("plain open/seek to end/append/close", median(measured));
    row("TLogging::Send, file logging on", median(log));
    std::printf("\nTLogging / plain open-append-close: %.2fx (median of the per-round ratios)\n",
                median(ratio));
    std::printf("TLogging / plain with the size test: %.2fx\n", median(log) / median(measured));
    if (table) {
        const double perLine = 1e6 / lineCount;
        BenchTable::Compared("logging, 100000 lines",
                             BenchTable::Format("%.2f us/line", median(log) * perLine),
                             BenchTable::Format("%.2f us/line open/append/close", median(plain) * perLine),
                             median(ratio), "<= 1.25", median(ratio) <= 1.25);
        BenchTable::Reported(
            "logging vs the loop with its size test",
            BenchTable::Format("%.2f us/line", median(log) * perLine),
            BenchTable::Format("%.2f us/line open/seek/append/close", median(measured) * perLine),
            median(log) / median(measured));
    }
    TLogging::TearDown();
    return 0;
}
