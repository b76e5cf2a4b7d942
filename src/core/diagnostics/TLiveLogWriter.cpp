#include "diagnostics/TLiveLogWriter.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <optional>

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace {

// A pipe that reports itself writable has room for at least one page: pieces up to that size are
// written whole and without blocking.
constexpr qsizetype pieceSize = 4096;
// How long a burst of lines gathers before the next batch goes out.
constexpr std::chrono::milliseconds gatherTime{10};
constexpr int pollSlice = 100; // ms

// Waits up to `timeoutMs` for room and writes one piece; the number of bytes written, 0 when the
// reader had no room, -1 when it is gone for good.
ssize_t writeWhenReady(int fd, const char *data, qsizetype size, int timeoutMs)
{
    pollfd pfd{fd, POLLOUT, 0};
    const int ready = ::poll(&pfd, 1, timeoutMs);
    if (ready < 0)
        return errno == EINTR ? 0 : -1;
    if (ready == 0)
        return 0;
    if (pfd.revents & (POLLERR | POLLHUP | POLLNVAL))
        return -1;
    const ssize_t written = ::write(fd, data, static_cast<size_t>(size));
    if (written < 0)
        return (errno == EINTR || errno == EAGAIN) ? 0 : -1;
    return written;
}

} // namespace

TLiveLogWriter::TLiveLogWriter(int fd, qsizetype capacity, std::chrono::milliseconds closeGrace)
    : FFd(fd), FCapacity(capacity), FCloseGrace(closeGrace), FThread([this] { Run(); })
{
}

TLiveLogWriter::~TLiveLogWriter()
{
    Close();
}

QByteArray TLiveLogWriter::Framed(QByteArrayView line)
{
    QByteArray bytes = line.first(std::min(line.size(), MaxLine)).toByteArray();
    bytes.replace('\n', ' ');
    bytes.append('\n');
    return bytes;
}

void TLiveLogWriter::Write(QByteArrayView line)
{
    QByteArray bytes = Framed(line);
    std::unique_lock lock(FMutex);
    if (FClosed) {
        lock.unlock();
        [[maybe_unused]] const ssize_t written = writeWhenReady(FFd, bytes.constData(), bytes.size(), 0);
        return;
    }
    if (FPending.size() + bytes.size() > FCapacity) {
        ++FDropped;
        return;
    }
    FPending.append(bytes);
    if (FIdle) {
        FIdle = false;
        lock.unlock();
        FWake.notify_one();
    }
}

void TLiveLogWriter::Close()
{
    {
        std::lock_guard lock(FMutex);
        FClosing = true;
    }
    FWake.notify_one();
    if (FThread.joinable())
        FThread.join();
}

void TLiveLogWriter::Run()
{
    // A reader that went away must cost this thread its write, not the process its life.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

    std::unique_lock lock(FMutex);
    for (;;) {
        FIdle = true;
        FWake.wait(lock, [this] { return FClosing || !FPending.isEmpty(); });
        FIdle = false;
        if (FPending.isEmpty())
            break;
        QByteArray batch = std::exchange(FPending, {});
        const qint64 dropped = std::exchange(FDropped, 0);
        lock.unlock();
        if (dropped > 0)
            batch += Framed(QByteArray::number(dropped) + " live log lines dropped");
        Drain(batch);
        lock.lock();
        // Callers do not wake the thread meanwhile; only closing cuts the gathering short.
        FWake.wait_for(lock, gatherTime, [this] { return FClosing; });
    }
    // Set under the lock that found nothing pending, so no line can slip in unwritten.
    FClosed = true;
}

void TLiveLogWriter::Drain(const QByteArray &bytes)
{
    std::optional<std::chrono::steady_clock::time_point> giveUpAt;
    qsizetype at = 0;
    while (at < bytes.size()) {
        qsizetype size = std::min(pieceSize, bytes.size() - at);
        if (at + size < bytes.size()) {
            const qsizetype end = bytes.lastIndexOf('\n', at + size - 1);
            if (end >= at)
                size = end + 1 - at;
        }
        const ssize_t written = writeWhenReady(FFd, bytes.constData() + at, size, pollSlice);
        if (written < 0)
            return;
        if (written > 0) {
            at += written;
            giveUpAt.reset();
            continue;
        }
        bool closing;
        {
            std::lock_guard lock(FMutex);
            closing = FClosing;
        }
        if (!closing)
            continue;
        const auto now = std::chrono::steady_clock::now();
        if (!giveUpAt)
            giveUpAt = now + FCloseGrace;
        else if (now >= *giveUpAt)
            return;
    }
}
