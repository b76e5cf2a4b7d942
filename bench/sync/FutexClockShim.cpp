// A preload library for the sync wall, loaded after libfaketime. libfaketime moves what the
// monotonic clock reads, and the deadlines of pthread's timed waits with it, but a futex wait that
// names an absolute time of the monotonic clock and goes to the kernel through syscall() (GLib's
// g_cond_wait_until, which the media backend's clock waits on) is out of its reach: the faked
// deadline, seconds or decades from the kernel's clock, would end the wait at once or never. This
// turns each such deadline into the same distance from the kernel's own monotonic clock.
#include <dlfcn.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>

extern "C" long syscall(long number, ...) noexcept
{
    using TSyscall = long (*)(long, ...);
    static const auto next = reinterpret_cast<TSyscall>(dlsym(RTLD_NEXT, "syscall"));
    va_list list;
    va_start(list, number);
    long a[6];
    for (long &arg : a)
        arg = va_arg(list, long);
    va_end(list);
    const int op = int(a[1]);
    if (number != SYS_futex || (op & FUTEX_CMD_MASK) != FUTEX_WAIT_BITSET || (op & FUTEX_CLOCK_REALTIME) ||
        a[3] == 0)
        return next(number, a[0], a[1], a[2], a[3], a[4], a[5]);
    const auto *deadline = reinterpret_cast<const timespec *>(a[3]);
    timespec faked{};
    timespec kernel{};
    clock_gettime(CLOCK_MONOTONIC, &faked); // libfaketime's
    next(SYS_clock_gettime, long(CLOCK_MONOTONIC), reinterpret_cast<long>(&kernel));
    constexpr int64_t Second = 1000000000;
    int64_t left = (int64_t(deadline->tv_sec) - faked.tv_sec) * Second + (deadline->tv_nsec - faked.tv_nsec);
    if (left < 0)
        left = 0;
    const int64_t at = int64_t(kernel.tv_sec) * Second + kernel.tv_nsec + left;
    timespec moved{time_t(at / Second), long(at % Second)};
    return next(number, a[0], a[1], a[2], reinterpret_cast<long>(&moved), a[4], a[5]);
}
