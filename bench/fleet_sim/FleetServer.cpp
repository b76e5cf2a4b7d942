/*
 * Answers playlist requests, event uploads and media downloads over loopback HTTP, and records the
 * load they make. The handlers run on the server's worker threads; they count into one bucket per
 * second since FStart, and keep per-display histories under FLock. Neither Start nor Stop clears
 * these records, so a stop and restart on the same port shows up as a gap in one continuous run.
 * Sample adds what no handler can see: open connections and whether the server is up.
 */
#include "FleetServer.h"

#include <httplib.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

constexpr size_t Chunk = 64 * 1024;
constexpr const char *LastModified = "Tue, 01 Dec 2026 08:00:00 GMT";

std::string PlaylistDocument(const std::vector<FleetServer::TFile> &files, const std::string &base,
                             const std::string &display)
{
    std::ostringstream out;
    out << R"({"media":[)";
    for (size_t i = 0; i < files.size(); ++i) {
        const FleetServer::TFile &file = files[i];
        if (i > 0)
            out << ',';
        // The third file, for example, gets media id 102 and order 2. The display's id is part of
        // the address so that the media route can tell whose download it is.
        out << R"({"playlistid":"1","playlistversion":"1","playlistdescription":"Fleet","mediaid":")"
            << (100 + i) << R"(","order":)" << i << R"(,"mediaversion":"1","url":")" << base << "/media/"
            << display << '/' << file.Name << R"(","duration":10,"volume":0,"type":")" << file.Type
            << R"(","description":")" << file.Name
            << R"(","startdate":null,"starttime":null,"enddate":null,"endtime":null,"days":"1111111",)"
            << R"("displaytags":"fleet","mediatags":"fleet","mediadags":"fleet"})";
    }
    out << R"(],"config":{"displayid":")" << display << R"(","server":"fleet-sim"}})";
    return out.str();
}

} // namespace

FleetServer::FleetServer(std::vector<TFile> files, double cutFraction, int seconds, size_t workers)
    : FFiles(std::move(files)), FCutFraction(cutFraction), FWorkers(workers), FSeconds(size_t(seconds))
{
    // The media route takes the first file as the large one, so the list must have a front.
    if (FFiles.empty())
        throw std::invalid_argument("the fleet server needs at least one file");
}

FleetServer::~FleetServer()
{
    Stop();
}

int64_t FleetServer::NowMs() const
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now() - FStart).count();
}

// Time 2500 ms falls in bucket 2. Outside the measured run the result is null, and handlers then
// answer without counting.
FleetServer::TSecond *FleetServer::Bucket()
{
    const int64_t second = NowMs() / 1000;
    if (second < 0 || second >= int64_t(FSeconds.size()))
        return nullptr;
    return &FSeconds[size_t(second)];
}

int FleetServer::Start(int port)
{
    // A listener still running must be joined first: assigning over a joinable std::thread ends
    // the program.
    Stop();
    auto server = std::make_unique<httplib::Server>();
    // The HTTP library takes ownership of the pool. A worker stays with its connection while that
    // is kept alive, so the pool size limits how many are served at once.
    server->new_task_queue = [workers = FWorkers] { return new httplib::ThreadPool(workers); };
    server->set_keep_alive_timeout(2);
    Route(*server);
    // The port may linger for a moment after a stop; a few tries cover it.
    int bound = -1;
    // Fifty tries 100 ms apart wait about five seconds before giving up.
    for (int attempt = 0; attempt < 50 && bound < 0; ++attempt) {
        bound = port == 0 ? server->bind_to_any_port("127.0.0.1")
                          : (server->bind_to_port("127.0.0.1", port) ? port : -1);
        if (bound < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (bound < 0)
        throw std::runtime_error("the fleet server cannot listen on port " + std::to_string(port));
    // Set before the listener starts, because the playlist handler builds its addresses from it.
    FPort = bound;
    FServer = std::move(server);
    FListener = std::thread([s = FServer.get()] { s->listen_after_bind(); });
    FUp = true;
    return FPort;
}

void FleetServer::Stop()
{
    if (!FServer)
        return;
    // Cleared first, so that a sample taken during the shutdown records the server as down.
    FUp = false;
    FServer->stop();
    // The listener uses the raw server pointer, so it has to end before the server is destroyed.
    FListener.join();
    FServer.reset();
}

void FleetServer::Route(httplib::Server &server)
{
    server.Get("/getPlaylistFlatJson.php", [this](const httplib::Request &req, httplib::Response &res) {
        const std::string display = req.get_param_value("displayid");
        const std::string body =
            PlaylistDocument(FFiles, "http://127.0.0.1:" + std::to_string(FPort), display);
        if (TSecond *s = Bucket()) {
            ++s->Requests;
            ++s->Playlists;
            // Only the body is counted, not the headers.
            s->BytesOut += int64_t(body.size());
        }
        {
            std::lock_guard lock(FLock);
            FPlaylistAnswers[display].push_back(NowMs());
        }
        res.set_content(body, "application/json");
    });

    server.Post("/postevents.php", [this](const httplib::Request &req, httplib::Response &res) {
        if (TSecond *s = Bucket()) {
            ++s->Requests;
            ++s->Uploads;
            s->BytesIn += std::atoll(req.get_header_value("Content-Length").c_str());
            s->BytesOut += 2;
        }
        res.set_content("OK", "text/plain");
    });

    server.Get(R"(/media/([^/]+)/([^/]+))", [this](const httplib::Request &req, httplib::Response &res) {
        const std::string display = req.matches[1];
        const std::string name = req.matches[2];
        const TFile *file = nullptr;
        // If two files share a name, the last one is served.
        for (const TFile &f : FFiles)
            if (f.Name == name)
                file = &f;
        if (TSecond *s = Bucket()) {
            ++s->Requests;
            ++s->Media;
        }
        if (!file) {
            res.status = 404;
            return;
        }
        const bool large = file == &FFiles.front();
        size_t index = 0;
        bool cut = false;
        if (large) {
            std::lock_guard lock(FLock);
            std::vector<TTransfer> &transfers = FLargeTransfers[display];
            // Only a display's first request for the large file is cut; later ones run to the end.
            // The index is kept rather than a reference, since a later push_back may move the
            // elements.
            cut = transfers.empty();
            index = transfers.size();
            transfers.push_back({});
        }
        const int64_t size = int64_t(file->Data.size());
        // With 1000 bytes and a fraction of 0.4, the first transfer ends at 400. The full size is
        // still announced, so the client can tell that the body is short.
        const int64_t cutAt = cut ? int64_t(double(size) * FCutFraction) : size;
        // The validators stay the same across requests and restarts, so a client can resume a cut
        // download against them.
        res.set_header("ETag", "\"" + file->Name + "-1\"");
        res.set_header("Last-Modified", LastModified);
        // The provider runs after this handler has returned, hence the captures by value; the file
        // pointer relies on FFiles staying unchanged.
        res.set_content_provider(size_t(size), "application/octet-stream",
                                 [this, file, large, display, index, size,
                                  cutAt](size_t offset, size_t length, httplib::DataSink &sink) {
                                     const int64_t at = int64_t(offset);
                                     if (large) {
                                         std::lock_guard lock(FLock);
                                         if (at >= cutAt) {
                                             FLargeTransfers[display][index].Cut = true;
                                             return false; // drops the connection mid-body
                                         }
                                     }
                                     // Stops exactly at the cut: with cutAt at 100000, the writes
                                     // are 65536 and 34464 bytes, and the next call drops the
                                     // connection. The lock is not held while writing, so a slow
                                     // client does not block the others.
                                     size_t n = std::min({length, Chunk, size_t(cutAt - at)});
                                     if (!sink.write(file->Data.data() + offset, n))
                                         return false;
                                     if (TSecond *s = Bucket())
                                         s->BytesOut += int64_t(n);
                                     if (large) {
                                         std::lock_guard lock(FLock);
                                         TTransfer &t = FLargeTransfers[display][index];
                                         t.Bytes += int64_t(n);
                                         // Complete means the end of the file was reached, not
                                         // that this transfer carried all of it: one resumed at
                                         // 400 of 1000 ends with 600 in Bytes.
                                         if (at + int64_t(n) == size)
                                             t.Complete = true;
                                     }
                                     return true;
                                 });
    });
}

int FleetServer::CountConnections() const
{
    // Established sockets whose local end is the server's port; loopback lists both ends, the
    // displays' ends have other local ports.
    char port[8];
    // The kernel's tables print ports as four upper-case hex digits, so 8080 is matched as
    // ":1F90".
    std::snprintf(port, sizeof port, ":%04X", unsigned(FPort));
    int count = 0;
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line); // header
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            // State 01 is an established connection.
            if (state == "01" && local.size() > 5 && local.compare(local.size() - 5, 5, port) == 0)
                ++count;
        }
    }
    return count;
}

// The caller's second must count from FStart, as Bucket does, for the sample to land beside the
// matching traffic.
void FleetServer::Sample(int second)
{
    if (second < 0 || second >= int(FSeconds.size()))
        return;
    FSeconds[size_t(second)].Connections = FUp ? CountConnections() : 0;
    FSeconds[size_t(second)].Up = FUp.load();
}

std::map<std::string, std::vector<int64_t>> FleetServer::PlaylistAnswers() const
{
    // The copy is made under the lock, so it can be read while handlers go on recording.
    std::lock_guard lock(FLock);
    return FPlaylistAnswers;
}

std::map<std::string, std::vector<FleetServer::TTransfer>> FleetServer::LargeTransfers() const
{
    std::lock_guard lock(FLock);
    return FLargeTransfers;
}
