#pragma once

#include <httplib.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

// A cpp-httplib server on 127.0.0.1 at a free port, listening on its own thread for the lifetime
// of this object. Register handlers on Server() before Start(). Given a certificate and key (PEM
// files) it speaks HTTPS.
class LoopbackHttpServer {
public:
    // At `port` when given (a server that comes back where it was), else at a free one.
    explicit LoopbackHttpServer(int port = 0) : FServer(std::make_unique<httplib::Server>()) { Bind(port); }
    LoopbackHttpServer(const std::string &certFile, const std::string &keyFile)
        : FServer(std::make_unique<httplib::SSLServer>(certFile.c_str(), keyFile.c_str())), FScheme("https")
    {
        if (!FServer->is_valid())
            throw std::runtime_error("cannot load the test certificate");
        Bind(0);
    }
    LoopbackHttpServer(const LoopbackHttpServer &) = delete;
    LoopbackHttpServer &operator=(const LoopbackHttpServer &) = delete;
    ~LoopbackHttpServer() { Stop(); }

    httplib::Server &Server() { return *FServer; }

    // Serves the handlers registered so far; the port is known from construction on.
    void Start()
    {
        FThread = std::thread([this] { FServer->listen_after_bind(); });
        // stop() ignores a server that has not begun listening, so Stop() could wait forever.
        while (!FServer->is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    void Stop()
    {
        if (FThread.joinable()) {
            FServer->stop();
            FThread.join();
        }
    }

    int Port() const { return FPort; }
    std::string Url(const std::string &path = "/") const
    {
        return FScheme + "://127.0.0.1:" + std::to_string(FPort) + path;
    }

private:
    void Bind(int port)
    {
        FPort = port > 0 ? (FServer->bind_to_port("127.0.0.1", port) ? port : -1)
                         : FServer->bind_to_any_port("127.0.0.1");
        if (FPort <= 0)
            throw std::runtime_error("no free loopback port");
    }

    std::unique_ptr<httplib::Server> FServer;
    std::string FScheme = "http";
    std::thread FThread;
    int FPort = 0;
};
