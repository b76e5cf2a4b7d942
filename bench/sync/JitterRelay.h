#pragma once

#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <queue>
#include <random>
#include <thread>
#include <vector>

// What a LAN adds between the displays of a wall on one machine: every datagram for display k is
// sent to a socket of the relay's own on 127.0.0.1 and leaves it for the display's port after a
// delay of `delayUs` plus a random part of up to `jitterUs`, each datagram on its own, so that they
// overtake each other as on a jittery link. The displays list the relay's ports as their peers.
class JitterRelay {
public:
    JitterRelay(const std::vector<int> &targets, int delayUs, int jitterUs)
        : FTargets(targets), FDelayUs(delayUs), FJitterUs(jitterUs)
    {
        for (std::size_t k = 0; k < targets.size(); ++k) {
            const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in at = Loopback(0);
            socklen_t length = sizeof at;
            if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr *>(&at), sizeof at) != 0 ||
                ::getsockname(fd, reinterpret_cast<sockaddr *>(&at), &length) != 0) {
                FError = QStringLiteral("the relay's socket: %1")
                             .arg(QString::fromLocal8Bit(std::strerror(errno)));
                if (fd >= 0)
                    ::close(fd);
                return;
            }
            FSockets.push_back(fd);
            FPorts.push_back(ntohs(at.sin_port));
        }
        FThread = std::thread([this] { Run(); });
    }
    ~JitterRelay()
    {
        FStop = true;
        if (FThread.joinable())
            FThread.join();
        for (int fd : FSockets)
            ::close(fd);
    }
    JitterRelay(const JitterRelay &) = delete;
    JitterRelay &operator=(const JitterRelay &) = delete;

    // The port that stands for display k.
    int Port(std::size_t k) const { return FPorts[k]; }
    QString Error() const { return FError; }
    long Relayed() const { return FRelayed; }

private:
    using Clock = std::chrono::steady_clock;
    struct TPending {
        Clock::time_point Due;
        std::size_t Target;
        std::vector<char> Bytes;
        bool operator>(const TPending &other) const { return Due > other.Due; }
    };

    static sockaddr_in Loopback(int port)
    {
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        at.sin_port = htons(uint16_t(port));
        return at;
    }

    void Run()
    {
        std::mt19937 random(37);
        std::uniform_int_distribution<int> jitter(0, FJitterUs);
        std::priority_queue<TPending, std::vector<TPending>, std::greater<>> pending;
        std::vector<pollfd> polls;
        for (int fd : FSockets)
            polls.push_back({fd, POLLIN, 0});
        while (!FStop) {
            int waitMs = 50;
            if (!pending.empty()) {
                const auto until = pending.top().Due - Clock::now();
                waitMs = int(std::clamp<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(until).count(), 0, 50));
            }
            if (::poll(polls.data(), polls.size(), waitMs) > 0) {
                for (std::size_t k = 0; k < polls.size(); ++k) {
                    if (!(polls[k].revents & POLLIN))
                        continue;
                    std::vector<char> bytes(65536);
                    const ssize_t n = ::recv(FSockets[k], bytes.data(), bytes.size(), 0);
                    if (n <= 0)
                        continue;
                    bytes.resize(std::size_t(n));
                    const auto due = Clock::now() + std::chrono::microseconds(FDelayUs + jitter(random));
                    pending.push({due, k, std::move(bytes)});
                }
            }
            // Sent within a few tens of microseconds of its time: poll waits whole milliseconds,
            // so the last part is spun out.
            while (!pending.empty() && pending.top().Due - Clock::now() < std::chrono::milliseconds(1)) {
                while (Clock::now() < pending.top().Due) {
                }
                const TPending &next = pending.top();
                const sockaddr_in to = Loopback(FTargets[next.Target]);
                ::sendto(FSockets[next.Target], next.Bytes.data(), next.Bytes.size(), 0,
                         reinterpret_cast<const sockaddr *>(&to), sizeof to);
                ++FRelayed;
                pending.pop();
            }
        }
    }

    std::vector<int> FTargets;
    int FDelayUs;
    int FJitterUs;
    std::vector<int> FSockets;
    std::vector<int> FPorts;
    QString FError;
    std::atomic<bool> FStop{false};
    std::atomic<long> FRelayed{0};
    std::thread FThread;
};
