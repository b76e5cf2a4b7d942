/*
 * Carries termination signals from the asynchronous handler into the Qt event loop through a
 * non-blocking pipe: the handler writes the signal number as one byte, the notifier calls
 * ReadPipe, and that emits the matching Qt signal. The pipe ends are file-level variables, so the
 * constructor throws while another instance holds them. Pipe and notifier exist before the first
 * handler is installed, and the handlers are put back before the pipe closes, so the handler has a
 * pipe to write to.
 */
#include "platform/TTerminationSignals.h"

#include "platform/EOrvError.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace {

// The handler can reach only plain data; these belong to the one live instance.
int pipeRead = -1;
std::atomic<int> pipeWrite{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads pipeWrite");

extern "C" void onTerminationSignal(int signalNumber)
{
    // write() may change errno, and the code interrupted by the signal may be about to read its
    // own value.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // Non-blocking: with the pipe full a signal is already pending, and dropping this byte is fine.
    [[maybe_unused]] const ssize_t written = ::write(pipeWrite.load(), &byte, 1);
    errno = savedErrno;
}

void install(int signalNumber, struct sigaction &previous, int flags)
{
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    if (::sigaction(signalNumber, &action, &previous) != 0)
        throw EOrvError(QStringLiteral("Cannot install the handler of signal %1: %2")
                            .arg(signalNumber)
                            .arg(qt_error_string(errno)));
}

} // namespace

TTerminationSignals::TTerminationSignals(QObject *parent) : QObject(parent)
{
    if (pipeRead >= 0)
        throw EOrvError(QStringLiteral("Termination signals are already being watched"));
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw EOrvError(QStringLiteral("Cannot create the signal pipe: %1").arg(qt_error_string(errno)));
    pipeRead = fds[0];
    pipeWrite = fds[1];
    FNotifier = std::make_unique<QSocketNotifier>(pipeRead, QSocketNotifier::Read);
    connect(FNotifier.get(), &QSocketNotifier::activated, this, &TTerminationSignals::ReadPipe);
    int installed = 0; // the handlers in place, in the order below
    try {
        // SA_RESETHAND works per signal: after one SIGTERM, a first SIGINT still goes through the
        // pipe, and only a repeat of the same signal meets the default action.
        install(SIGTERM, FPreviousTerm, SA_RESTART | SA_RESETHAND);
        ++installed;
        install(SIGINT, FPreviousInt, SA_RESTART | SA_RESETHAND);
        ++installed;
        install(SIGHUP, FPreviousHup, SA_RESTART);
        ++installed;
        sigset_t watched;
        sigemptyset(&watched);
        for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP})
            sigaddset(&watched, signalNumber);
        // pthread_sigmask returns the error number instead of setting errno. As the last step that
        // can fail, it leaves the catch block no mask to restore.
        if (const int error = ::pthread_sigmask(SIG_UNBLOCK, &watched, &FPreviousMask); error != 0)
            throw EOrvError(
                QStringLiteral("Cannot unblock the termination signals: %1").arg(qt_error_string(error)));
    } catch (...) {
        // Only handlers that were really replaced are restored: if SIGINT fails, installed is 1
        // and just SIGTERM is put back.
        if (installed > 2)
            ::sigaction(SIGHUP, &FPreviousHup, nullptr);
        if (installed > 1)
            ::sigaction(SIGINT, &FPreviousInt, nullptr);
        if (installed > 0)
            ::sigaction(SIGTERM, &FPreviousTerm, nullptr);
        FNotifier.reset();
        ::close(pipeRead);
        ::close(pipeWrite);
        // The value -1 lets a later instance pass the constructor's check.
        pipeRead = -1;
        pipeWrite = -1;
        throw;
    }
}

TTerminationSignals::~TTerminationSignals()
{
    ::pthread_sigmask(SIG_SETMASK, &FPreviousMask, nullptr);
    ::sigaction(SIGTERM, &FPreviousTerm, nullptr);
    ::sigaction(SIGINT, &FPreviousInt, nullptr);
    ::sigaction(SIGHUP, &FPreviousHup, nullptr);
    // The notifier must go before its descriptor is closed, or it would watch a dead number.
    FNotifier.reset();
    ::close(pipeRead);
    ::close(pipeWrite);
    pipeRead = -1;
    pipeWrite = -1;
}

void TTerminationSignals::ReadPipe()
{
    unsigned char bytes[16];
    ssize_t count;
    // Several signals may be waiting; the loop ends when the empty non-blocking pipe makes read()
    // return -1.
    while ((count = ::read(pipeRead, bytes, sizeof bytes)) > 0)
        for (ssize_t i = 0; i < count; ++i) {
            if (bytes[i] == SIGHUP)
                emit ReloadRequested();
            else
                emit Requested(bytes[i]);
        }
}
