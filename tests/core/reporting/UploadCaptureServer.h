#pragma once

#include "support/LoopbackHttpServer.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

// A loopback server for the event upload that keeps every POST as it came over the wire: target,
// headers and the raw multipart body. httplib would parse a multipart body into fields and drop
// the bytes, so the content type is set aside before routing and the body arrives untouched.
class UploadCaptureServer {
public:
    struct TPost {
        std::string Target;
        std::string ContentType;
        std::string Accept;
        std::string AcceptCharset;
        std::string Body;
    };
    struct TAnswer {
        int Status = 200;
        std::string Body;
        std::string ContentType = "text/plain";
        std::vector<std::pair<std::string, std::string>> Headers = {};
    };
    // Decides the answer to the n-th POST (from 0); runs on the server's thread.
    using TResponder = std::function<TAnswer(std::size_t index, const TPost &post)>;

    explicit UploadCaptureServer(TResponder responder) : FResponder(std::move(responder))
    {
        auto &s = FHttp.Server();
        s.set_pre_routing_handler([](const httplib::Request &req, httplib::Response &) {
            // The request object is the server's own, not a constant; only its routing view is.
            auto &headers = const_cast<httplib::Headers &>(req.headers);
            const auto type = headers.find("Content-Type");
            if (type != headers.end()) {
                headers.emplace("X-Original-Content-Type", type->second);
                headers.erase(type);
                headers.emplace("Content-Type", "application/octet-stream");
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });
        s.Post("/postevents.php", [this](const httplib::Request &req, httplib::Response &res) {
            TPost post{req.target, req.get_header_value("X-Original-Content-Type"),
                       req.get_header_value("Accept"), req.get_header_value("Accept-Charset"), req.body};
            std::size_t index = 0;
            {
                std::lock_guard lock(FMutex);
                index = FPosts.size();
                FPosts.push_back(post);
            }
            const TAnswer answer = FResponder(index, post);
            res.status = answer.Status;
            for (const auto &[name, value] : answer.Headers)
                res.set_header(name, value);
            res.set_content(answer.Body, answer.ContentType.c_str());
        });
        FHttp.Start();
    }

    std::string Base() const { return FHttp.Url("/"); }

    std::vector<TPost> Posts() const
    {
        std::lock_guard lock(FMutex);
        return FPosts;
    }

    void Stop() { FHttp.Stop(); }

private:
    TResponder FResponder;
    mutable std::mutex FMutex;
    std::vector<TPost> FPosts;
    LoopbackHttpServer FHttp; // last: its thread stops before the rest goes
};
