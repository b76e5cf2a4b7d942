#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// A one-connection-at-a-time HTTP server on 127.0.0.1 that answers exactly what a test says,
// byte for byte: a body cut short, a status and headers no library server would send. Every
// connection carries one request and is closed after the answer.
class RawHttpServer {
public:
    struct TRequest {
        std::string Line;                           // "GET /path HTTP/1.1"
        std::map<std::string, std::string> Headers; // names in lower case
        std::string Header(const std::string &name) const
        {
            const auto it = Headers.find(name);
            return it == Headers.end() ? std::string() : it->second;
        }
    };
    struct TReply {
        std::string Head; // status line and headers, without the blank line
        std::string Body;
        std::size_t SendOnly = std::string::npos; // bytes of Body that go out before the close
    };
    using THandler = std::function<TReply(const TRequest &)>;

    explicit RawHttpServer(THandler handler) : FHandler(std::move(handler))
    {
        FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (FListen < 0 || ::bind(FListen, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            ::listen(FListen, 8) != 0 ||
            ::getsockname(FListen, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            throw std::runtime_error("no loopback port");
        FPort = ntohs(address.sin_port);
        FThread = std::thread([this] { Run(); });
    }
    RawHttpServer(const RawHttpServer &) = delete;
    RawHttpServer &operator=(const RawHttpServer &) = delete;
    ~RawHttpServer()
    {
        FStop = true;
        FThread.join();
        ::close(FListen);
    }

    int Port() const { return FPort; }
    // The kernel's send buffer of each connection: small, it keeps the bytes in flight as few as
    // a slow link would, so the client's pace, not the loopback's, decides. 0: the system's.
    void SetSendBuffer(int bytes) { FSendBuffer = bytes; }
    std::string Url(const std::string &path) const
    {
        return "http://127.0.0.1:" + std::to_string(FPort) + path;
    }

    std::vector<TRequest> Requests()
    {
        std::lock_guard lock(FMutex);
        return FRequests;
    }
    // Body bytes sent for each request, in order.
    std::vector<std::size_t> BodyBytesSent()
    {
        std::lock_guard lock(FMutex);
        return FSent;
    }

private:
    void Run()
    {
        while (!FStop) {
            pollfd waiting{FListen, POLLIN, 0};
            if (::poll(&waiting, 1, 50) <= 0)
                continue;
            const int fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                if (FSendBuffer > 0)
                    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &FSendBuffer, sizeof FSendBuffer);
                Answer(fd);
                ::close(fd);
            }
        }
    }

    void Answer(int fd)
    {
        std::string text;
        char buffer[4096];
        while (text.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        TRequest request;
        std::size_t at = text.find("\r\n");
        request.Line = text.substr(0, at);
        for (std::size_t next; (next = text.find("\r\n", at + 2)) != at + 2; at = next) {
            const std::string line = text.substr(at + 2, next - at - 2);
            const std::size_t colon = line.find(':');
            std::string name = line.substr(0, colon);
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return std::tolower(c); });
            request.Headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
        }
        {
            std::lock_guard lock(FMutex);
            FRequests.push_back(request);
        }
        const TReply reply = FHandler(request);
        const std::string body = reply.Body.substr(0, reply.SendOnly);
        const std::string out = reply.Head + "\r\nConnection: close\r\n\r\n" + body;
        std::size_t done = 0;
        while (done < out.size()) {
            const ssize_t n = ::send(fd, out.data() + done, out.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        {
            std::lock_guard lock(FMutex);
            FSent.push_back(done > out.size() - body.size() ? done - (out.size() - body.size()) : 0);
        }
        // Only now may the client see the end, so a test that has its answer finds the counts.
        ::shutdown(fd, SHUT_WR);
    }

    THandler FHandler;
    int FListen = -1;
    int FPort = 0;
    std::atomic<int> FSendBuffer{0};
    std::atomic<bool> FStop{false};
    std::thread FThread;
    std::mutex FMutex;
    std::vector<TRequest> FRequests;
    std::vector<std::size_t> FSent;
};
