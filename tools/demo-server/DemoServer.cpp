/*
 * Answers a display's requests over HTTP on the loopback interface. The constructor ties each
 * route to a handler, Start binds the port and runs the accept loop on its own thread, and Stop
 * ends that loop and joins the thread. Handlers check their parameters first and then pass the
 * work to the page, playlist, file or upload code. They share the options, which stay constant,
 * and the port, which Start sets before the thread exists. Errors end in the common error and
 * exception handlers, which supply any body still missing.
 */
#include "DemoServer.h"

#include "DemoFiles.h"
#include "DemoPages.h"
#include "DemoPlaylist.h"

#include <QDir>
#include <QFile>
#include <QUrl>
#include <chrono>
#include <httplib.h>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <sys/socket.h>

namespace {

// Used both for binding and in BaseUrl, so the addresses in the playlist work only on the same
// machine.
constexpr const char *kHost = "127.0.0.1";
// The error text in HandleLayout spells out both screen limits, so change them together.
constexpr int kMinScreen = 64;
constexpr int kMaxScreen = 16384;
constexpr int kMaxIdLength = 128;

void BadRequest(httplib::Response &res, const std::string &why)
{
    res.status = 400;
    res.set_content("Bad request: " + why + "\n", "text/plain; charset=utf-8");
}

// A display ID is a short printable text; the client makes 16 hex digits, operators may type
// their own.
std::optional<QString> DisplayId(const std::string &raw)
{
    // The length counts UTF-16 units, so 128 pass and 129 do not. The check below also goes unit
    // by unit, which rejects characters stored as surrogate pairs, such as emoji.
    const QString id = QString::fromUtf8(raw);
    if (id.isEmpty() || id.size() > kMaxIdLength)
        return std::nullopt;
    for (const QChar c : id)
        if (!c.isPrint())
            return std::nullopt;
    return id;
}

std::optional<int> ScreenSide(const httplib::Request &req, const char *name)
{
    if (!req.has_param(name))
        return std::nullopt;
    bool ok = false;
    // toInt must accept the whole text: "1920" gives 1920, while "12.5" or an empty value clears
    // ok. Both limits are inclusive, so 64 passes and 63 does not.
    const int value = QString::fromStdString(req.get_param_value(name)).toInt(&ok);
    if (!ok || value < kMinScreen || value > kMaxScreen)
        return std::nullopt;
    return value;
}

} // namespace

// Registers the routes and common handlers but opens no socket; that waits for Start. FOptions
// must stay declared before FUploads in the class, because members are initialised in declaration
// order and FUploads takes its folder from FOptions.dataDir.
DemoServer::DemoServer(Options options, std::ostream &out)
    : FOptions(std::move(options)), FUploads(QDir(FOptions.dataDir).filePath(QStringLiteral("uploads")), out),
      FServer(std::make_unique<httplib::Server>())
{
    httplib::Server &s = *FServer;
    s.set_payload_max_length(FOptions.maxUploadBytes);
    // The library's default adds SO_REUSEPORT, which lets a second server bind a port that is in
    // use and share its connections; a stale demo server would then answer half the requests.
    s.set_socket_options([](socket_t sock) {
        // SO_REUSEADDR alone still lets a restarted server bind while old connections linger in
        // TIME_WAIT.
        const int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    s.Get("/displayInit.php", [this](const auto &req, auto &res) { HandleLayout(req, res); });
    s.Get("/getPlaylistFlatJson.php", [this](const auto &req, auto &res) { HandlePlaylist(req, res); });
    s.Post("/postevents.php", [this](const auto &req, auto &res) { HandleUpload(req, res); });
    const QString media = QDir(FOptions.dataDir).filePath(QStringLiteral("media"));
    const QString pages = QDir(FOptions.dataDir).filePath(QStringLiteral("pages"));
    // The bracketed group captures the rest of the path, which the handler reads as matches[1].
    s.Get("/media/(.*)", [this, media](const auto &req, auto &res) { HandleFile(media, req, res); });
    s.Get("/pages/(.*)", [this, pages](const auto &req, auto &res) { HandleFile(pages, req, res); });
    s.Get("/redirect/(.*)", [this](const auto &req, auto &res) { HandleRedirect(req, res); });
    s.set_error_handler([](const httplib::Request &, httplib::Response &res) {
        // Keeps a body that a handler has set, such as the reason from BadRequest. A bare 404 from
        // HandleFile gets the text "404".
        if (res.body.empty())
            res.set_content(std::to_string(res.status) + "\n", "text/plain; charset=utf-8");
    });
    s.set_exception_handler([](const httplib::Request &req, httplib::Response &res, std::exception_ptr ep) {
        std::string what = "unknown error";
        try {
            // Rethrowing is the way to reach the message inside an exception_ptr. The text goes to
            // the console only; the client sees a general message.
            std::rethrow_exception(ep);
        } catch (const std::exception &e) {
            what = e.what();
        } catch (...) {
        }
        std::cerr << "error answering " << req.method << ' ' << req.path << ": " << what << std::endl;
        res.status = 500;
        res.set_content("Internal error\n", "text/plain; charset=utf-8");
    });
    s.set_logger([](const httplib::Request &req, const httplib::Response &res) {
        std::cerr << req.method + ' ' + req.path + ' ' + std::to_string(res.status) + '\n' << std::flush;
    });
}

// Stopping first matters: destroying a std::thread that is still joinable ends the program.
DemoServer::~DemoServer()
{
    Stop();
}

int DemoServer::Start(int port)
{
    if (FThread.joinable())
        throw std::runtime_error("server already started");
    if (port == 0)
        FPort = FServer->bind_to_any_port(kHost);
    else
        FPort = FServer->bind_to_port(kHost, port) ? port : -1;
    // Both kinds of bind failure arrive here as -1. No thread has been started yet, so throwing
    // leaves nothing to join.
    if (FPort <= 0)
        throw std::runtime_error("cannot listen on " + std::string(kHost) + ":" + std::to_string(port));
    // The socket listens from here on, so requests made before the thread accepts wait in the
    // backlog instead of failing.
    FListenEnded = false;
    FThread = std::thread([this] {
        FServer->listen_after_bind();
        // Also ends the wait in Start if the loop returns before is_running was ever seen as true.
        FListenEnded = true;
    });
    // The library ignores stop() until its accept loop has begun and offers no signal for that, so
    // Start returns only once the loop runs (a matter of microseconds); otherwise an early Stop
    // would be lost and the join would hang.
    while (!FServer->is_running() && !FListenEnded)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return FPort;
}

void DemoServer::Stop()
{
    if (!FThread.joinable())
        return;
    // The order matters: stop makes listen_after_bind return, and only then can join finish. After
    // the join the thread is no longer joinable, so a second call returns early.
    FServer->stop();
    FThread.join();
}

QString DemoServer::BaseUrl() const
{
    return QStringLiteral("http://%1:%2").arg(QLatin1String(kHost)).arg(FPort);
}

void DemoServer::HandleLayout(const httplib::Request &req, httplib::Response &res) const
{
    // A missing parameter reads as an empty string, which DisplayId rejects, so it needs no
    // has_param check. For codeversion only its presence counts.
    const auto id = DisplayId(req.get_param_value("displayid"));
    const auto width = ScreenSide(req, "width");
    const auto height = ScreenSide(req, "height");
    if (!id || !req.has_param("codeversion"))
        return BadRequest(res, "displayid and codeversion are required");
    if (!width || !height)
        return BadRequest(res, "width and height must be whole numbers from 64 to 16384");
    res.set_content(DemoPages::LayoutPage(*id, *width, *height).toStdString(), "text/html; charset=utf-8");
}

void DemoServer::HandlePlaylist(const httplib::Request &req, httplib::Response &res) const
{
    const auto id = DisplayId(req.get_param_value("displayid"));
    if (!id || !req.has_param("codeversion"))
        return BadRequest(res, "displayid and codeversion are required");
    // The item addresses use the port actually bound, so they are right even when Start was given
    // 0.
    res.set_content(DemoPlaylist::Document(FOptions.items, BaseUrl(), *id).toStdString(),
                    "application/json; charset=utf-8");
}

void DemoServer::HandleUpload(const httplib::Request &req, httplib::Response &res)
{
    if (!req.is_multipart_form_data())
        return BadRequest(res, "a multipart form is expected");
    if (!req.has_file("displayid") || !req.has_file("codeversion") || !req.has_file("log"))
        return BadRequest(res, "the form needs displayid, codeversion and log");
    const auto id = DisplayId(req.get_file_value("displayid").content);
    if (!id)
        return BadRequest(res, "displayid is empty or not printable");
    // Store throws if the log cannot be saved, and the exception handler then answers 500. "OK"
    // therefore means that the file has been written.
    FUploads.Store(*id, req.get_file_value("log").content);
    res.set_content("OK", "text/plain; charset=utf-8");
}

void DemoServer::HandleFile(const QString &folder, const httplib::Request &req, httplib::Response &res) const
{
    const QString name = QString::fromStdString(req.matches[1].str());
    // An empty result from Resolve means there is no file to serve under that name. The error
    // handler fills in the 404 body.
    const auto path = DemoFiles::Resolve(folder, name);
    if (!path) {
        res.status = 404;
        return;
    }
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly)) {
        res.status = 404;
        return;
    }
    res.set_content(file.readAll().toStdString(), DemoFiles::ContentType(name).toStdString());
}

void DemoServer::HandleRedirect(const httplib::Request &req, httplib::Response &res) const
{
    const QString name = QString::fromStdString(req.matches[1].str());
    const QString media = QDir(FOptions.dataDir).filePath(QStringLiteral("media"));
    // Checked here so that an unknown name gets its 404 at once instead of a redirect to one.
    if (!DemoFiles::Resolve(media, name)) {
        res.status = 404;
        return;
    }
    // The name is encoded again for the Location header: "clip 1.mp4" becomes /media/clip%201.mp4.
    res.set_redirect("/media/" + QUrl::toPercentEncoding(name).toStdString(), 302);
}
