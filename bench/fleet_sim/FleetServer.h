#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

// The content server of the fleet simulation, on loopback: every display's playlist answer, the
// media files it lists and the event uploads. It counts, for each second of the run, the requests
// that arrived (by kind), the bytes that went out and came in, and samples the established TCP
// connections on its port. It can be stopped (connections are refused) and started again on the
// same port, which is how the run scripts its outage.
//
// Media paths carry the display ID (/media/<id>/<file>), so every transfer is known by display.
// The first transfer of the large file to each display is cut once CutFraction of it has gone
// out: the connection is dropped, as a link that fails mid-transfer would. Range requests are
// answered (206) by the HTTP library, with a strong ETag and a Last-Modified to validate them.
//
// Handlers run on the library's worker threads; what they record is under one mutex or atomic.
// A worker stays with a connection while it is kept alive, so the pool must have a worker for
// every connection the fleet keeps open (a busy-looking server would otherwise pace the displays'
// requests itself, and the figures would show the server, not the fleet).
class FleetServer {
public:
    struct TFile {
        std::string Name;
        std::string Type; // the playlist's "type"
        std::string Data;
    };

    // One transfer of the large file: how many bytes went out, whether it was cut and whether it
    // reached the file's end.
    struct TTransfer {
        int64_t Bytes = 0;
        bool Cut = false;
        bool Complete = false;
    };

    struct TSecond {
        std::atomic<int64_t> Requests{0}, Playlists{0}, Uploads{0}, Media{0}, BytesOut{0}, BytesIn{0};
        std::atomic<int> Connections{0};
        std::atomic<bool> Up{false};
    };

    // `files[0]` is the large one that is cut. `seconds` is how long the run's table is; `workers`
    // the size of the HTTP library's thread pool.
    FleetServer(std::vector<TFile> files, double cutFraction, int seconds, size_t workers);
    ~FleetServer();
    FleetServer(const FleetServer &) = delete;
    FleetServer &operator=(const FleetServer &) = delete;

    // Listens on 127.0.0.1 at `port` (0: any free one); returns the port. Throws on failure.
    int Start(int port = 0);
    // Stops listening and ends every connection; returns once the workers are done.
    void Stop();
    bool Up() const { return FUp; }

    // The zero of the per-second table; the run calls it once its clock starts.
    void SetStart(std::chrono::steady_clock::time_point start) { FStart = start; }
    int64_t NowMs() const;
    // Stores this second's connection count and whether the server listens.
    void Sample(int second);

    const std::vector<TSecond> &Seconds() const { return FSeconds; }
    // By display ID: the times (ms from the start) of playlist answers sent.
    std::map<std::string, std::vector<int64_t>> PlaylistAnswers() const;
    std::map<std::string, std::vector<TTransfer>> LargeTransfers() const;
    const TFile &Large() const { return FFiles.front(); }
    const std::vector<TFile> &Files() const { return FFiles; }

private:
    void Route(httplib::Server &server);
    TSecond *Bucket();
    int CountConnections() const;

    const std::vector<TFile> FFiles;
    const double FCutFraction;
    const size_t FWorkers;
    std::vector<TSecond> FSeconds;
    std::chrono::steady_clock::time_point FStart = std::chrono::steady_clock::now();
    std::unique_ptr<httplib::Server> FServer;
    std::thread FListener;
    int FPort = 0;
    std::atomic<bool> FUp{false};

    mutable std::mutex FLock;
    std::map<std::string, std::vector<int64_t>> FPlaylistAnswers;
    std::map<std::string, std::vector<TTransfer>> FLargeTransfers;
};
