#pragma once

#include <httplib.h>

#include <stdexcept>
#include <string>
#include <thread>

// A cpp-httplib server on 127.0.0.1 at a free port, listening on its own thread for the lifetime
// of this object. Register handlers on Server() before Start().
class LoopbackHttpServer {
public:
    LoopbackHttpServer() = default;
    LoopbackHttpServer(const LoopbackHttpServer &) = delete;
    LoopbackHttpServer &operator=(const LoopbackHttpServer &) = delete;
    ~LoopbackHttpServer() { Stop(); }

    httplib::Server &Server() { return FServer; }

    void Start()
    {
        FPort = FServer.bind_to_any_port("127.0.0.1");
        if (FPort <= 0)
            throw std::runtime_error("no free loopback port");
        FThread = std::thread([this] { FServer.listen_after_bind(); });
    }

    void Stop()
    {
        if (FThread.joinable()) {
            FServer.stop();
            FThread.join();
        }
    }

    int Port() const { return FPort; }
    std::string Url(const std::string &path = "/") const
    {
        return "http://127.0.0.1:" + std::to_string(FPort) + path;
    }

private:
    httplib::Server FServer;
    std::thread FThread;
    int FPort = 0;
};
