#pragma once

#include "DemoItem.h"
#include "DemoUploadStore.h"

#include <QString>
#include <atomic>
#include <cstddef>
#include <iosfwd>
#include <memory>
#include <thread>
#include <vector>

namespace httplib {
class Server;
class Request;
class Response;
} // namespace httplib

// The demo content server: the display's three requests (layout page, playlist, event upload)
// plus the files the playlist names. Owns its HTTP server and the thread that accepts on it.
class DemoServer final {
public:
    struct Options {
        QString dataDir;                        // holds media/, pages/ and uploads/
        std::vector<DemoItem> items;            // the playlist, in document order
        std::size_t maxUploadBytes = 16u << 20; // larger bodies are answered 413
    };

    DemoServer(Options options, std::ostream &out);
    ~DemoServer();
    DemoServer(const DemoServer &) = delete;
    DemoServer &operator=(const DemoServer &) = delete;

    // Binds 127.0.0.1:port (0 picks a free port) and starts serving on a thread of its own.
    // Returns the bound port; throws std::runtime_error when the port cannot be bound.
    int Start(int port);
    // Stops accepting, finishes the requests under way and joins the thread. Safe to call twice.
    void Stop();

    QString BaseUrl() const;

private:
    void HandleLayout(const httplib::Request &req, httplib::Response &res) const;
    void HandlePlaylist(const httplib::Request &req, httplib::Response &res) const;
    void HandleUpload(const httplib::Request &req, httplib::Response &res);
    void HandleFile(const QString &folder, const httplib::Request &req, httplib::Response &res) const;
    void HandleRedirect(const httplib::Request &req, httplib::Response &res) const;

    const Options FOptions;
    DemoUploadStore FUploads;
    std::unique_ptr<httplib::Server> FServer;
    std::thread FThread;
    std::atomic<bool> FListenEnded{false};
    int FPort = 0;
};
