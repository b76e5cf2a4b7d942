/*
 * Runs GET and multipart POST exchanges against an HTTP server on the loopback interface and
 * checks both what reaches that server and what comes back to the caller. Request handlers work on
 * the server's own threads and leave what they saw in fixture fields under FMutex. The test thread
 * turns the Qt event loop until a callback has fired or no reply object is left, then reads those
 * fields under the same mutex. Handlers are registered first, the server is started next, and only
 * then is a request sent, because the URLs come from the server. A gate holds the deliberately
 * silent handlers back until a test or the destructor opens it.
 */
#include "server/TQtContentServer.h"
#include "support/Gate.h"
#include "support/LiveLogCapture.h"
#include "support/LoopbackHttpServer.h"

#include <QNetworkReply>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

using namespace std::chrono_literals;

namespace {

// The handlers capture this fixture, so the server must be stopped before the members go. Members
// die in reverse order, FMutex and FGate before FHttp, which is why the destructor stops the
// server itself.
class ContentServerTest : public ::testing::Test {
protected:
    ~ContentServerTest() override
    {
        // The gate comes first: handlers parked in Wait can then return, and a stop that waits for
        // running handlers is not held up by them.
        FGate.Open();
        FHttp.Stop();
    }

    // Registers the shared routes and then starts the server. A test that needs routes of its own
    // adds them before calling this.
    void StartHttp()
    {
        auto &s = FHttp.Server();
        s.Get("/api/getPlaylistFlatJson.php", [this](const httplib::Request &req, httplib::Response &res) {
            std::lock_guard lock(FMutex);
            FLastTarget = req.target;
            FAccept = req.get_header_value("Accept");
            FAcceptCharset = req.get_header_value("Accept-Charset");
            res.set_content(R"({"media":[]})", "application/json");
        });
        s.Get("/missing", [](const httplib::Request &, httplib::Response &res) {
            res.status = 404;
            res.set_content(R"({"error":"none"})", "application/json");
        });
        // Carries a status, a "Retry-After" and a "Date" together, so the failure test can check
        // that all three are passed on.
        s.Get("/broken", [](const httplib::Request &, httplib::Response &res) {
            res.status = 500;
            res.set_header("Retry-After", "120");
            res.set_header("Date", "Tue, 15 Dec 2026 04:30:00 GMT");
            res.set_content("oops", "text/plain");
        });
        s.Get("/old", [](const httplib::Request &, httplib::Response &res) { res.set_redirect("/latin"); });
        s.Get("/latin", [](const httplib::Request &, httplib::Response &res) {
            // The single byte E9 is "é" in ISO-8859-1 but not valid UTF-8, so the text comes out
            // right only if the charset of the content type is used.
            res.set_content(std::string("caf\xe9"), "text/plain; charset=ISO-8859-1");
        });
        // A success status whose body cannot be read (of a type the test server does not compress
        // itself), and a redirect that cannot be followed.
        s.Get("/badgzip", [](const httplib::Request &, httplib::Response &res) {
            res.set_header("Content-Encoding", "gzip");
            res.set_content("this is no gzip stream", "application/octet-stream");
        });
        s.Get("/toftp", [](const httplib::Request &, httplib::Response &res) {
            res.set_redirect("ftp://127.0.0.1/page.html");
        });
        // Sends not even a header while the gate is closed, which is what the limit on waiting for
        // a response needs.
        s.Get("/silent", [this](const httplib::Request &, httplib::Response &) { FGate.Wait(); });
        // The header and one byte arrive, then nothing more until the gate opens. The wait for a
        // response is over by then, so only the limit on a silent body can end this exchange.
        s.Get("/trickle", [this](const httplib::Request &, httplib::Response &res) {
            res.set_chunked_content_provider("text/plain", [this](size_t, httplib::DataSink &sink) {
                sink.write("x", 1);
                FGate.Wait();
                sink.done();
                return true;
            });
        });
        // One byte every 100 ms keeps both the header and the silence limits from running out;
        // only a limit on the whole exchange stops it.
        s.Get("/drip", [](const httplib::Request &, httplib::Response &res) {
            res.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink &sink) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                return sink.write("x", 1); // until the client hangs up
            });
        });
        // Chunked, so no length is announced and the client must count as it reads. With a limit
        // of 1048576 bytes, sixteen blocks of 65536 fit exactly and the seventeenth goes over.
        s.Get("/endless", [](const httplib::Request &, httplib::Response &res) {
            res.set_chunked_content_provider("application/json", [](size_t, httplib::DataSink &sink) {
                const std::string block(64 * 1024, ' ');
                return sink.write(block.data(), block.size());
            });
        });
        s.Get("/sized/(\\d+)", [](const httplib::Request &req, httplib::Response &res) {
            res.set_content(std::string(std::stoul(req.matches[1].str()), 'x'), "text/plain");
        });
        s.Post("/postevents.php", [this](const httplib::Request &req, httplib::Response &res) {
            std::lock_guard lock(FMutex);
            FLastTarget = req.target;
            // A field missing from the form reads as empty here, so it would show as a gap between
            // the bars instead of shifting the others.
            FFields = req.get_file_value("displayid").content + "|" +
                      req.get_file_value("codeversion").content + "|" + req.get_file_value("log").content;
            res.set_content("accepted", "text/plain");
        });
        FHttp.Start();
    }

    QString Base() const { return QString::fromStdString(FHttp.Url("/api/")); }
    QString Root() const { return QString::fromStdString(FHttp.Url("")); }

    // The server's replies are deleted on every path: once none is left, the exchange is over.
    static bool AllExchangesOver(const TQtContentServer &server)
    {
        // The wait turns the event loop, which deferred deletion needs. The result is true at once
        // when no reply exists, so it shows only that exchanges are over, not how they ended;
        // callers check their callbacks besides.
        return QTest::qWaitFor([&] { return server.findChildren<QNetworkReply *>().isEmpty(); }, 10000);
    }

    LoopbackHttpServer FHttp;
    Gate FGate;
    std::mutex FMutex;
    std::string FLastTarget, FAccept, FAcceptCharset, FFields;
    QObject FContext;
};

} // namespace

// The third case has three slashes at the seam and must end with one, while the two after "http:"
// stay. The last shows that a query in the resource is carried along unchanged, which the uploads
// rely on.
TEST(JoinUrl, JoinsWithExactlyOneSlash)
{
    const struct {
        const char *base, *resource, *expected;
    } cases[] = {
        {"http://h/api", "x.php", "http://h/api/x.php"},
        {"http://h/api/", "x.php", "http://h/api/x.php"},
        {"http://h/api//", "/x.php", "http://h/api/x.php"},
        {"http://h", "postevents.php?displayid=a", "http://h/postevents.php?displayid=a"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(JoinUrl(QString::fromUtf8(c.base), QString::fromUtf8(c.resource)),
                  QString::fromUtf8(c.expected));
}

// The same object is given a new body and content type halfway, so the text has to be worked out
// from the current fields at each call. The second half names no charset, and the bytes C3 A9 are
// then read as UTF-8.
TEST(ServerResponse, BodyTextFollowsTheCharset)
{
    TServerResponse response;
    response.Body = QByteArray("caf\xe9");
    response.ContentType = "text/plain; charset=ISO-8859-1";
    EXPECT_EQ(response.BodyText(), QStringLiteral("caf\u00e9"));
    response.Body = QByteArray("caf\xc3\xa9");
    response.ContentType = "application/json";
    EXPECT_EQ(response.BodyText(), QStringLiteral("caf\u00e9"));
}

// The display id holds a space and an ampersand on purpose: they must arrive as %20 and %26, since
// a bare ampersand would end the value and start another parameter.
TEST_F(ContentServerTest, GetSendsQueryAndAcceptHeadersAndCompletes)
{
    StartHttp();
    TQtContentServer server;
    std::optional<TServerResponse> got;
    server.Get(Base(), QStringLiteral("getPlaylistFlatJson.php"),
               {{QStringLiteral("displayid"), QStringLiteral("ab cd&1")},
                {QStringLiteral("codeversion"), QString::fromUtf8(CodeVersion)}},
               {}, &FContext, [&](const TServerResponse &r) { got = r; }, {});
    // The callback fires while this wait turns the event loop in the test's own thread, so got
    // needs no lock. With no failure handler given, a failed exchange shows as this wait running
    // out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, 10000));
    EXPECT_EQ(got->StatusCode, 200);
    EXPECT_EQ(got->StatusText, QStringLiteral("OK"));
    EXPECT_EQ(got->BodyText(), QStringLiteral(R"({"media":[]})"));
    std::lock_guard lock(FMutex);
    EXPECT_EQ(FLastTarget, "/api/getPlaylistFlatJson.php?displayid=ab%20cd%261&codeversion=DODARI2020");
    EXPECT_EQ(FAccept, "application/json, text/plain; q=0.9, text/html;q=0.8,");
    EXPECT_EQ(FAcceptCharset, "utf-8, *;q=0.8");
    EXPECT_TRUE(AllExchangesOver(server));
}

// A 404 is an answer and completes with its body. The redirect is followed out of the caller's
// sight: what completes is the 200 of the final page, not the redirect's own status.
TEST_F(ContentServerTest, StatusBelow500CompletesAndRedirectsAreFollowed)
{
    StartHttp();
    TQtContentServer server;
    std::optional<TServerResponse> missing, moved;
    server.Get(Root(), QStringLiteral("missing"), {}, {}, &FContext,
               [&](const TServerResponse &r) { missing = r; }, {});
    server.Get(Root(), QStringLiteral("old"), {}, {}, &FContext, [&](const TServerResponse &r) { moved = r; },
               {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return missing && moved; }, 10000));
    EXPECT_EQ(missing->StatusCode, 404);
    EXPECT_EQ(missing->StatusText, QStringLiteral("Not Found"));
    EXPECT_EQ(missing->Body, QByteArray(R"({"error":"none"})"));
    EXPECT_EQ(moved->StatusCode, 200);
    EXPECT_EQ(moved->BodyText(), QStringLiteral("caf\u00e9"));
}

// Eight requests, each ending in a different way: a status of 500, an undecodable body, a redirect
// to another scheme, a body over the limit, a refused connection, no header, a stalled body and an
// endless drip. None may complete, and each must report exactly one reason.
TEST_F(ContentServerTest, FailuresGiveTheirReasonOnceAndNoCompletion)
{
    StartHttp();
    LiveLogCapture live;
    // Short time-outs so the stalled cases end quickly; each case isolates one of them.
    TQtContentServer headersLate(nullptr, 300ms, 60000ms);
    TQtContentServer bodyStalls(nullptr, 60000ms, 300ms);
    TQtContentServer plain;
    int completions = 0;
    QStringList reasons;
    // The list keeps duplicates and the map does not, so the number of failures is taken from the
    // list and the map serves only to look at the fields.
    std::map<QString, TServerFailure> failures; // by reason
    const auto count = [&](const TServerResponse &) { ++completions; };
    const auto fail = [&](const TServerFailure &failure) {
        reasons << failure.Reason;
        failures[failure.Reason] = failure;
    };
    TQtContentServer small(nullptr, 60000ms, 60000ms, 1024 * 1024);
    // The silence limit stays at a minute while the whole exchange may take one second, about ten
    // bytes of the drip, so the reason cannot come from another limit.
    TQtContentServer neverDone(nullptr, 60000ms, 60000ms, TQtContentServer::DefaultMaxBodySize, 1000ms);
    plain.Get(Root(), QStringLiteral("broken"), {}, {}, &FContext, count, fail);
    plain.Get(Root(), QStringLiteral("badgzip"), {}, {}, &FContext, count, fail);
    plain.Get(Root(), QStringLiteral("toftp"), {}, {}, &FContext, count, fail);
    small.Get(Root(), QStringLiteral("endless"), {}, {}, &FContext, count, fail);
    // Nothing is expected to listen on port 1, so the connection itself fails. The query is there
    // to show that it is left out of the log line.
    plain.Get(QStringLiteral("http://127.0.0.1:1/"), QStringLiteral("x?a=1"), {}, {}, &FContext, count, fail);
    headersLate.Get(Root(), QStringLiteral("silent"), {}, {}, &FContext, count, fail);
    bodyStalls.Get(Root(), QStringLiteral("trickle"), {}, {}, &FContext, count, fail);
    neverDone.Get(Root(), QStringLiteral("drip"), {}, {}, &FContext, count, fail);
    // Waiting for all servers before counting gives a wrong late completion the chance to show.
    // The gate stays closed meanwhile, so the stalled exchanges can end only from the client's
    // side.
    EXPECT_TRUE(AllExchangesOver(plain));
    EXPECT_TRUE(AllExchangesOver(small));
    EXPECT_TRUE(AllExchangesOver(headersLate));
    EXPECT_TRUE(AllExchangesOver(bodyStalls));
    EXPECT_TRUE(AllExchangesOver(neverDone));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reasons.size() == 8; }, 10000))
        << reasons.join(u'|').toStdString();
    EXPECT_EQ(completions, 0);
    EXPECT_TRUE(reasons.contains(QStringLiteral("status 500 Internal Server Error")))
        << reasons.join(u'|').toStdString();
    // Only an answer that came has a status, a "Retry-After" and a "Date" to pass on.
    for (const auto &[reason, failure] : failures) {
        // The undecodable body and the endless one did begin with a success status, yet their
        // failures carry 0 like those that never got an answer.
        const bool answered = reason.startsWith(QStringLiteral("status 500"));
        EXPECT_EQ(failure.StatusCode, answered ? 500 : 0) << reason.toStdString();
        EXPECT_EQ(failure.RetryAfter, answered ? QByteArray("120") : QByteArray()) << reason.toStdString();
        EXPECT_EQ(failure.Date, answered ? QByteArray("Tue, 15 Dec 2026 04:30:00 GMT") : QByteArray())
            << reason.toStdString();
    }
    EXPECT_TRUE(reasons.contains(QStringLiteral("no response within 0.3 s")));
    EXPECT_TRUE(reasons.contains(QStringLiteral("answer larger than 1048576 bytes")));
    EXPECT_TRUE(reasons.contains(QStringLiteral("no complete answer within 1 s")))
        << "a drip never silent for long";
    // Each failure leaves one line naming the request (without its query) and the reason.
    const QStringList errors = live.Lines.filter(QStringLiteral("Error "));
    EXPECT_EQ(errors.size(), 8) << errors.join(u'\n').toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("Error broken failed: status 500 Internal Server Error")));
    // The wording of a refused connection comes from the network layer, so only the start is
    // compared. That is enough for the query: with it the line would begin "Error x?a=1".
    EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const QString &line) {
        return line.startsWith(QStringLiteral("Error x failed: "));
    }));
}

// The limit is inclusive: 262144 bytes complete and 262145 do not.
TEST_F(ContentServerTest, BodyUpToTheLimitCompletes)
{
    StartHttp();
    constexpr qint64 limit = 256 * 1024;
    TQtContentServer server(nullptr, 60000ms, 60000ms, limit);
    std::optional<TServerResponse> atLimit;
    bool overLimit = false;
    server.Get(Root(), QStringLiteral("sized/%1").arg(limit), {}, {}, &FContext,
               [&](const TServerResponse &r) { atLimit = r; }, {});
    server.Get(Root(), QStringLiteral("sized/%1").arg(limit + 1), {}, {}, &FContext,
               [&](const TServerResponse &) { overLimit = true; }, {});
    EXPECT_TRUE(AllExchangesOver(server));
    ASSERT_TRUE(atLimit.has_value());
    EXPECT_EQ(atLimit->Body.size(), limit);
    EXPECT_FALSE(overLimit);
}

TEST_F(ContentServerTest, DestroyedContextGetsNoCompletion)
{
    StartHttp();
    TQtContentServer server;
    bool called = false;
    auto context = std::make_unique<QObject>();
    server.Get(
        Root(), QStringLiteral("silent"), {}, {}, context.get(),
        [&](const TServerResponse &) { called = true; }, [&](const TServerFailure &) { called = true; });
    // The context must die while the handler is still held at the gate. Opened earlier, the answer
    // could arrive while the context was alive and the callback would be right to fire.
    context.reset();
    FGate.Open();
    EXPECT_TRUE(AllExchangesOver(server));
    EXPECT_FALSE(called);
}

TEST_F(ContentServerTest, ProxyCarriesTheRequest)
{
    // The loopback server plays the proxy: it sees the absolute URL of a host nobody can reach.
    std::string seen;
    std::mutex seenMutex;
    // An HTTP client sends a proxy the whole URL as its target, so the catch-all pattern is used
    // here in place of the fixture's routes, which expect plain paths.
    FHttp.Server().Get(".*", [&](const httplib::Request &req, httplib::Response &res) {
        std::lock_guard lock(seenMutex);
        seen = req.target;
        res.set_content("via proxy", "text/plain");
    });
    FHttp.Start();
    TQtContentServer server;
    std::optional<TServerResponse> got;
    server.Get(QStringLiteral("http://content.invalid/api"), QStringLiteral("x.php"),
               {{QStringLiteral("displayid"), QStringLiteral("1")}},
               {QStringLiteral("127.0.0.1"), FHttp.Port()}, &FContext,
               [&](const TServerResponse &r) { got = r; }, {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, 10000));
    EXPECT_EQ(got->BodyText(), QStringLiteral("via proxy"));
    std::lock_guard lock(seenMutex);
    EXPECT_EQ(seen, "http://content.invalid/api/x.php?displayid=1");
}

// The resource brings its own query and the form repeats two of its values; both copies must
// arrive. The "é" of the log field travels as the UTF-8 bytes C3 A9, and the line feed stays.
TEST_F(ContentServerTest, PostSendsMultipartFields)
{
    StartHttp();
    TQtContentServer server;
    std::optional<TServerResponse> got;
    server.PostMultipart(Root(), QStringLiteral("postevents.php?displayid=d1&codeversion=DODARI2020"),
                         {{QStringLiteral("displayid"), QStringLiteral("d1")},
                          {QStringLiteral("codeversion"), QStringLiteral("DODARI2020")},
                          {QStringLiteral("log"), QStringLiteral("line1\nline\u00e9")}},
                         {}, &FContext, [&](const TServerResponse &r) { got = r; }, {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, 10000));
    EXPECT_EQ(got->StatusCode, 200);
    std::lock_guard lock(FMutex);
    EXPECT_EQ(FLastTarget, "/postevents.php?displayid=d1&codeversion=DODARI2020");
    EXPECT_EQ(FFields, "d1|DODARI2020|line1\nline\xc3\xa9");
}

// An upload must reach the server that keeps its body, and its caller must tell a refusal from an
// acceptance: every answer completes, with what a back-off needs; only the redirects that keep the
// POST and its body are followed; a server that takes its time over a body it has received whole
// is waited for.
TEST_F(ContentServerTest, UploadsCompleteWithEveryAnswerAndFollowOnlyRedirectsThatKeepTheBody)
{
    auto &s = FHttp.Server();
    s.Post("/busy", [](const httplib::Request &, httplib::Response &res) {
        res.status = 503;
        res.set_header("Retry-After", "9");
        res.set_header("Date", "Tue, 15 Dec 2026 04:30:00 GMT");
        res.set_content("later", "text/plain");
    });
    // After a 301, clients commonly repeat a POST as a GET without its body, so this one must come
    // back to the caller as the answer, with its Location. The 307 below keeps method and body and
    // may be followed.
    s.Post("/moved", [](const httplib::Request &, httplib::Response &res) {
        res.set_redirect("/postevents.php", 301);
    });
    s.Post("/kept", [](const httplib::Request &, httplib::Response &res) {
        res.set_redirect("/postevents.php?hop=1", 307);
    });
    // Three seconds is longer than both one-second limits given to the server object below, so the
    // answer gets through only if neither limit cuts off the wait after the body is sent.
    s.Post("/slow", [](const httplib::Request &, httplib::Response &res) {
        std::this_thread::sleep_for(3s);
        res.set_content("stored", "text/plain");
    });
    StartHttp();
    TQtContentServer server(nullptr, 1000ms, 1000ms);
    const QList<TMultipartField> fields = {{QStringLiteral("displayid"), QStringLiteral("d1")},
                                           {QStringLiteral("codeversion"), QStringLiteral("DODARI2020")},
                                           {QStringLiteral("log"), QStringLiteral("PLAYING,x\r\n")}};
    std::map<QString, TServerResponse> answers;
    QStringList failures;
    // The pointer is captured by value because the answers arrive after the loop has ended; the
    // literals it points to live for the whole program.
    for (const char *resource : {"busy", "moved", "kept", "slow"})
        server.PostMultipart(
            Root(), QString::fromLatin1(resource), fields, {}, &FContext,
            [&answers, resource](const TServerResponse &r) { answers[QString::fromLatin1(resource)] = r; },
            [&failures](const TServerFailure &failure) { failures << failure.Reason; });
    // The fifth upload gets no answer at all and is the only one that may end in the failure
    // handler.
    server.PostMultipart(QStringLiteral("http://127.0.0.1:1/"), QStringLiteral("postevents.php"), fields, {},
                         &FContext, {},
                         [&failures](const TServerFailure &failure) { failures << failure.Reason; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.size() == 4 && failures.size() == 1; }, 20000))
        << failures.join(u'|').toStdString();

    const TServerResponse &busy = answers[QStringLiteral("busy")];
    EXPECT_EQ(busy.StatusCode, 503);
    EXPECT_EQ(busy.RetryAfter, QByteArray("9"));
    EXPECT_EQ(busy.Date, QByteArray("Tue, 15 Dec 2026 04:30:00 GMT"));
    EXPECT_EQ(busy.Body, QByteArray("later"));
    const TServerResponse &moved = answers[QStringLiteral("moved")];
    EXPECT_EQ(moved.StatusCode, 301);
    EXPECT_EQ(moved.Location, QByteArray("/postevents.php"));
    const TServerResponse &kept = answers[QStringLiteral("kept")];
    EXPECT_EQ(kept.StatusCode, 200);
    EXPECT_EQ(kept.Body, QByteArray("accepted"));
    EXPECT_EQ(answers[QStringLiteral("slow")].Body, QByteArray("stored"))
        << "cut off after the body was sent";
    std::lock_guard lock(FMutex);
    // The hop parameter tells the two redirects apart: a followed 301 would have asked for the
    // path without it.
    EXPECT_EQ(FLastTarget, "/postevents.php?hop=1") << "only the 307 reached postevents.php";
    EXPECT_EQ(FFields, "d1|DODARI2020|PLAYING,x\r\n");
}
