#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// Lines for a reader that may be slow, stalled or gone (standard error of an unattended program).
// A caller only appends its line to a bounded buffer and never waits on the reader or makes a
// system call of its own; a thread of this object writes the buffer out in batches. A line that
// finds the buffer full is dropped, and the reader is told how many were dropped once room returns.
//
// Owner of its thread. Destroying the writer (or Close) writes out what is pending, giving a
// reader that takes nothing at most `closeGrace`, and stops the thread; lines written after that
// go out directly, still without waiting.
class TLiveLogWriter final {
public:
    // A line reaches the reader in one piece up to this size; a longer one is cut.
    static constexpr qsizetype MaxLine = 4000;

    explicit TLiveLogWriter(int fd, qsizetype capacity = 1024 * 1024,
                            std::chrono::milliseconds closeGrace = std::chrono::milliseconds(1000));
    ~TLiveLogWriter();
    TLiveLogWriter(const TLiveLogWriter &) = delete;
    TLiveLogWriter &operator=(const TLiveLogWriter &) = delete;

    // `line` without its end; line breaks inside it become blanks.
    void Write(QByteArrayView line);
    void Close();

private:
    void Run();
    // Writes `bytes` in pieces that end at a line end, each only once the reader has room for it.
    // Gives up on what is left when closing and the reader takes nothing for the grace time.
    void Drain(const QByteArray &bytes);
    static QByteArray Framed(QByteArrayView line);

    const int FFd;
    const qsizetype FCapacity;
    const std::chrono::milliseconds FCloseGrace;
    std::mutex FMutex;
    std::condition_variable FWake;
    QByteArray FPending;   // under FMutex
    qint64 FDropped = 0;   // under FMutex: lines lost since the reader was last told
    bool FIdle = false;    // under FMutex: the thread waits for lines and must be woken
    bool FClosing = false; // under FMutex
    bool FClosed = false;  // under FMutex: the thread is gone, lines go out directly
    std::thread FThread;   // last: started once everything above exists
};
