#include "RawHttpServer.h"
#include "download/DownloadResume.h"
#include "download/TCurlFetcher.h"
#include "download/TDownloadAzure.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <iostream>
#include <mutex>
#include <random>

namespace {

// The fixed seed gives the same bytes on every run, while different seeds give different content.
// A file stitched together from two versions therefore can't pass for either of them.
std::string Bytes(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char &c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

// The marker keeps an absent file apart from an empty one, and its nine bytes also fail every size
// check made here.
QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A media server with one file: the current version (Content, Etag) answers a GET whole, or a
// "Range: bytes=N-" as a 206 when the If-Range names the current version. What it does wrong is
// switched on per test.
struct MediaServer {
    std::string Content = Bytes(1000000, 1);
    std::string Etag = "\"v1\"";
    std::string LastModified;
    std::atomic<bool> CutAtSixtyPercent{false};
    std::atomic<bool> IgnoreRange{false};
    std::atomic<bool> IgnoreIfRange{false};
    std::atomic<long> ShortPart{0}; // a 206 that holds this many bytes fewer than its range says
    // An answer of the test's own for a request that asks for a range.
    std::function<RawHttpServer::TReply(std::size_t from)> RangeAnswer;
    std::mutex RangeAnswerLock;
    RawHttpServer Server{[this](const RawHttpServer::TRequest &request) { return Answer(request); }};

    // Each header starts with its own line break because the result is appended to a head that has
    // none at its end. An empty validator is left out altogether.
    std::string Validators() const
    {
        std::string head;
        if (!Etag.empty())
            head += "\r\nETag: " + Etag;
        if (!LastModified.empty())
            head += "\r\nLast-Modified: " + LastModified;
        return head;
    }

    RawHttpServer::TReply Answer(const RawHttpServer::TRequest &request)
    {
        if (request.Line.find(" /go ") != std::string::npos)
            return {"HTTP/1.1 302 Found\r\nLocation: /file\r\nContent-Length: 0", ""};
        const std::string range = request.Header("range");
        const std::string ifRange = request.Header("if-range");
        const bool current = ifRange == Etag || (!LastModified.empty() && ifRange == LastModified);
        if (range.rfind("bytes=", 0) == 0 && !IgnoreRange && (current || IgnoreIfRange)) {
            const std::size_t from = std::stoul(range.substr(6));
            if (std::lock_guard lock(RangeAnswerLock); RangeAnswer)
                return RangeAnswer(from);
            const std::string total = std::to_string(Content.size());
            if (from >= Content.size())
                return {"HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" + total +
                            "\r\nContent-Length: 0",
                        ""};
            const std::string part = Content.substr(from, Content.size() - from - ShortPart);
            return {"HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(from) + "-" +
                        std::to_string(Content.size() - 1) + "/" + total +
                        "\r\nContent-Length: " + std::to_string(part.size()) + Validators(),
                    part};
        }
        RawHttpServer::TReply reply{
            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(Content.size()) + Validators(), Content};
        if (CutAtSixtyPercent)
            reply.SendOnly = Content.size() * 6 / 10;
        return reply;
    }
};

class DownloadResumeTest : public ::testing::Test {
protected:
    DownloadResumeTest() { FTarget = FDir.filePath(QStringLiteral("clip.mp4")); }

    bool Download(const QString &uri, const QString &proxyHost = {}, int proxyPort = 0)
    {
        TDownloadAzure fetcher;
        fetcher.OnLogMessage = [this](const QString &m, TLogSeverity) { FLines << m; };
        fetcher.SetProxy(proxyHost, proxyPort);
        return fetcher.DownloadFile(uri, FTarget);
    }

    // The first attempt is cut off after 60 % of the file.
    void Interrupted(const QString &uri)
    {
        // The assertions below leave only this helper when they fail; the calling test carries on.
        FMedia.CutAtSixtyPercent = true;
        ASSERT_FALSE(Download(uri));
        FMedia.CutAtSixtyPercent = false;
        ASSERT_EQ(ReadAll(Dl()).size(), 600000);
        ASSERT_FALSE(QFile::exists(FTarget));
    }

    // A partial file of the first `bytes` of the current version, as a cut transfer leaves it.
    void Partial(qint64 bytes)
    {
        QFile dl(Dl());
        ASSERT_TRUE(dl.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(dl.write(Content().left(bytes)), bytes);
        dl.close();
        DownloadResume::Write(Dl(), QByteArray::fromStdString(FMedia.Etag));
    }

    QString Dl() const { return FTarget + QStringLiteral(".dl"); }
    QString Url(const std::string &path) const { return QString::fromStdString(FMedia.Server.Url(path)); }
    QByteArray Content() const { return QByteArray::fromStdString(FMedia.Content); }
    void ExpectInPlace()
    {
        // Compared inside EXPECT_TRUE so that a mismatch doesn't print a megabyte of binary from
        // each side.
        EXPECT_TRUE(ReadAll(FTarget) == Content()) << "the file differs from the server's";
        EXPECT_FALSE(QFile::exists(Dl()));
        EXPECT_FALSE(QFile::exists(DownloadResume::ValidatorPath(Dl())));
    }

    QTemporaryDir FDir;
    QString FTarget;
    MediaServer FMedia;
    QStringList FLines;
};

} // namespace

// Taken up where it stopped: directly, through a proxy, and behind a redirect.
TEST_F(DownloadResumeTest, ACutTransferIsTakenUpWhereItStopped)
{
    const struct {
        const char *name;
        bool viaProxy;
        const char *path;
    } routes[] = {{"direct", false, "/file"}, {"proxy", true, "/file"}, {"redirect", false, "/go"}};
    for (const auto &route : routes) {
        SCOPED_TRACE(route.name);
        QFile::remove(FTarget);
        const std::size_t before = FMedia.Server.Requests().size();
        // Through the proxy the URL names a host only the proxy knows.
        const QString uri = route.viaProxy
                                ? QStringLiteral("http://media.test") + QString::fromLatin1(route.path)
                                : Url(route.path);
        FMedia.CutAtSixtyPercent = true;
        ASSERT_FALSE(route.viaProxy ? Download(uri, QStringLiteral("127.0.0.1"), FMedia.Server.Port())
                                    : Download(uri));
        FMedia.CutAtSixtyPercent = false;
        ASSERT_EQ(ReadAll(Dl()).size(), 600000);
        EXPECT_EQ(DownloadResume::Read(Dl()), QByteArray("\"v1\""));

        FLines.clear();
        EXPECT_TRUE(route.viaProxy ? Download(uri, QStringLiteral("127.0.0.1"), FMedia.Server.Port())
                                   : Download(uri));
        ExpectInPlace();
        EXPECT_TRUE(FLines.contains(QStringLiteral("Resuming %1 from byte 600000").arg(Dl())));
        const std::vector<RawHttpServer::TRequest> requests = FMedia.Server.Requests();
        const RawHttpServer::TRequest &last = requests.back();
        EXPECT_EQ(last.Header("range"), "bytes=600000-");
        EXPECT_EQ(last.Header("if-range"), "\"v1\"");
        if (route.viaProxy) {
            EXPECT_EQ(last.Line.rfind("GET http://media.test/file ", 0), 0u) << last.Line;
        }
        // The second time only the missing 40 % came.
        EXPECT_EQ(FMedia.Server.BodyBytesSent().back(), 400000u);
        EXPECT_EQ(requests.size() - before, route.path == std::string("/go") ? 4u : 2u);
    }
}

// Whatever the server makes of the request for the rest, the file that ends in place is the
// server's current file, whole.
TEST_F(DownloadResumeTest, StartsOverCleanlyWhenTheRestCannotBeHad)
{
    const auto nothing = [](MediaServer &) {};
    // One request is enough when the server replies with the whole file at once. Two are expected
    // when the answer to the Range request is unusable, a 206 of another version or a 416, and the
    // file must be asked for again from the start.
    const struct {
        const char *name;
        std::function<void(MediaServer &)> before; // before the cut
        std::function<void(MediaServer &)> after;  // between the cut and the second attempt
        int requests;                              // of the second attempt
        bool rangeAsked;
    } cases[] = {
        {"server ignores Range", nothing, [](MediaServer &m) { m.IgnoreRange = true; }, 1, true},
        {"file changed, If-Range heeded", nothing,
         [](MediaServer &m) {
             m.Etag = "\"v2\"";
             m.Content = Bytes(900000, 2);
         },
         1, true},
        {"file changed, If-Range ignored", nothing,
         [](MediaServer &m) {
             // The new version has the same length as the old one, so only the ETag in the 206
             // gives the change away.
             m.Etag = "\"v2\"";
             m.Content = Bytes(1000000, 3);
             m.IgnoreIfRange = true;
         },
         2, true},
        {"file shrank below what is here (416)", nothing,
         [](MediaServer &m) { m.Content = m.Content.substr(0, 500000); }, 2, true},
        {"no validator known", [](MediaServer &m) { m.Etag.clear(); }, nothing, 1, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(FTarget);
        // Undoes what the previous case changed, since all cases share one server.
        FMedia.Content = Bytes(1000000, 1);
        FMedia.Etag = "\"v1\"";
        FMedia.IgnoreRange = false;
        FMedia.IgnoreIfRange = false;
        c.before(FMedia);
        Interrupted(Url("/file"));
        c.after(FMedia);
        // Taken after the cut transfer, so index `before` is the first request of the second
        // attempt.
        const std::size_t before = FMedia.Server.Requests().size();
        FLines.clear();
        EXPECT_TRUE(Download(Url("/file")));
        ExpectInPlace();
        const std::vector<RawHttpServer::TRequest> requests = FMedia.Server.Requests();
        ASSERT_EQ(requests.size() - before, static_cast<std::size_t>(c.requests));
        EXPECT_EQ(!requests.at(before).Header("range").empty(), c.rangeAsked);
        // Where a second request was needed, it must ask for the whole file, without a Range.
        EXPECT_TRUE(requests.back().Header("range").empty() || c.requests == 1);
    }
}

TEST_F(DownloadResumeTest, LastModifiedServesWhenThereIsNoStrongEtag)
{
    // A weak ETag doesn't promise identical bytes, so it can't vouch for joining two parts; the
    // date has to do it.
    FMedia.Etag = "W/\"weak\"";
    FMedia.LastModified = "Tue, 01 Oct 2024 10:00:00 GMT";
    Interrupted(Url("/file"));
    EXPECT_TRUE(Download(Url("/file")));
    ExpectInPlace();
    EXPECT_EQ(FMedia.Server.Requests().back().Header("if-range"), FMedia.LastModified);
    // The server sends just the rest only if If-Range matched, so 400000 bytes prove the date was
    // accepted.
    EXPECT_EQ(FMedia.Server.BodyBytesSent().back(), 400000u);
}

TEST_F(DownloadResumeTest, AFileShorterThanAnnouncedNeverTakesItsName)
{
    Interrupted(Url("/file"));
    // The 206 says bytes 600000-999999 of 1000000 and brings 1000 bytes fewer, with a
    // Content-Length that matches what it brings.
    FMedia.ShortPart = 1000;
    FLines.clear();
    EXPECT_FALSE(Download(Url("/file")));
    EXPECT_FALSE(QFile::exists(FTarget));
    // 600000 bytes from the first attempt plus 399000 from the short part make 999000.
    EXPECT_EQ(FLines.last(), QStringLiteral("Error Incomplete body: 999000 of 1000000 bytes"));
    // What came stays to be taken up: the next attempt asks for the last 1000 bytes.
    FMedia.ShortPart = 0;
    EXPECT_TRUE(Download(Url("/file")));
    ExpectInPlace();
    EXPECT_EQ(FMedia.Server.Requests().back().Header("range"), "bytes=999000-");
}

// What a resumed request gets back, where the answer's own framing could be misread as the whole
// of the file: only a whole 200 body or a part that brings exactly the range it names, starting
// where the partial file ends, completes the file. 5,000 bytes are on disk each time.
TEST_F(DownloadResumeTest, OnlyAnAnswerThatFitsThePartialFileCompletesIt)
{
    const std::string whole = FMedia.Content;
    const auto chunked = [](const std::string &body, const std::string &trailer) {
        std::string out;
        for (std::size_t at = 0; at < body.size(); at += 65536) {
            const std::string piece = body.substr(at, 65536);
            char size[32];
            std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
            out += size + piece + "\r\n";
        }
        return out + "0\r\n" + trailer + "\r\n";
    };
    const auto part = [&](const std::string &range, const std::string &body) {
        return RawHttpServer::TReply{"HTTP/1.1 206 Partial Content\r\nContent-Range: " + range +
                                         "\r\nContent-Length: " + std::to_string(body.size()) +
                                         "\r\nETag: \"v1\"",
                                     body};
    };
    const struct {
        const char *name;
        std::function<RawHttpServer::TReply(std::size_t from)> answer;
        bool completes;    // the second attempt puts the server's file in place
        const char *error; // else its last line
        qint64 dlAfter;    // and the bytes the partial file keeps
    } cases[] = {
        {"a chunked 200 whose trailer line is one blank",
         [&](std::size_t) {
             return RawHttpServer::TReply{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nETag: \"v1\"",
                                          chunked(whole, " \r\n")};
         },
         true, "", 0},
        {"a chunked 200 with a real trailer",
         [&](std::size_t) {
             return RawHttpServer::TReply{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTrailer: X-Sum",
                                          chunked(whole, "X-Sum: 1\r\nContent-Length: 3\r\n")};
         },
         true, "", 0},
        {"a chunked 206 with the rest and a blank trailer line",
         [&](std::size_t from) {
             return RawHttpServer::TReply{"HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " +
                                              std::to_string(from) +
                                              "-999999/1000000\r\nTransfer-Encoding: chunked",
                                          chunked(whole.substr(from), "\t \r\n")};
         },
         true, "", 0},
        {"a 206 of unknown total that brings 10 bytes of a million",
         [&](std::size_t from) {
             return part("bytes " + std::to_string(from) + "-" + std::to_string(from + 999999) + "/*",
                         whole.substr(from, 10));
         },
         false, "Error Incomplete body: 5010 of 1005000 bytes", 5010},
        {"a 206 of unknown total that brings its whole range",
         [&](std::size_t from) {
             return part("bytes " + std::to_string(from) + "-999999/*", whole.substr(from));
         },
         true, "", 0},
        {"a 206 that ends before the total",
         [&](std::size_t from) {
             return part("bytes " + std::to_string(from) + "-" + std::to_string(from + 9) + "/1000000",
                         whole.substr(from, 10));
         },
         false, "Error Incomplete body: 5010 of 1000000 bytes", 5010},
        {"a 206 that brings more than its range",
         [&](std::size_t from) {
             RawHttpServer::TReply reply{"HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " +
                                             std::to_string(from) + "-" + std::to_string(from + 9) + "/*",
                                         whole.substr(from, 20)};
             return reply;
         },
         false, "Error Body longer than its range: 5020 bytes where the range ends at 5010", 5010},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(FTarget);
        Partial(5000);
        {
            std::lock_guard lock(FMedia.RangeAnswerLock);
            FMedia.RangeAnswer = c.answer;
        }
        FLines.clear();
        EXPECT_EQ(Download(Url("/file")), c.completes) << FLines.join(u'\n').toStdString();
        {
            std::lock_guard lock(FMedia.RangeAnswerLock);
            FMedia.RangeAnswer = nullptr;
        }
        EXPECT_EQ(FMedia.Server.Requests().back().Header("range"), "bytes=5000-");
        if (c.completes) {
            ExpectInPlace();
            continue;
        }
        EXPECT_FALSE(QFile::exists(FTarget));
        EXPECT_EQ(FLines.last(), QString::fromLatin1(c.error));
        EXPECT_EQ(ReadAll(Dl()).size(), c.dlAfter);
        EXPECT_TRUE(ReadAll(Dl()) == Content().left(c.dlAfter)) << "the partial file holds other bytes";
        QFile::remove(Dl());
        DownloadResume::Remove(Dl());
    }
}

// A part that starts anywhere but where the partial file ends is not added to it: the whole file
// is asked for instead, once.
TEST_F(DownloadResumeTest, APartStartingElsewhereStartsTheFileOver)
{
    for (const std::size_t start : {std::size_t(0), std::size_t(599999), std::size_t(600001)}) {
        SCOPED_TRACE(start);
        QFile::remove(FTarget);
        Interrupted(Url("/file"));
        {
            std::lock_guard lock(FMedia.RangeAnswerLock);
            FMedia.RangeAnswer = [this, start](std::size_t) {
                const std::string body = FMedia.Content.substr(start);
                return RawHttpServer::TReply{
                    "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(start) +
                        "-999999/1000000\r\nContent-Length: " + std::to_string(body.size()) +
                        "\r\nETag: \"v1\"",
                    body};
            };
        }
        const std::size_t before = FMedia.Server.Requests().size();
        FLines.clear();
        EXPECT_TRUE(Download(Url("/file"))) << FLines.join(u'\n').toStdString();
        {
            std::lock_guard lock(FMedia.RangeAnswerLock);
            FMedia.RangeAnswer = nullptr;
        }
        ExpectInPlace();
        const std::vector<RawHttpServer::TRequest> requests = FMedia.Server.Requests();
        ASSERT_EQ(requests.size() - before, 2u);
        EXPECT_EQ(requests.back().Header("range"), "");
        EXPECT_TRUE(FLines.contains(
            QStringLiteral("Starting %1 over: the server sent another part or version").arg(Dl())));
    }
}

// Sizes no disk holds, or no number can hold, are refused by name, never taken for a full disk,
// and no sum of them overflows (the sanitizer build checks that).
TEST_F(DownloadResumeTest, AHugeOrBrokenLengthIsRefusedClearly)
{
    const std::string max = "9223372036854775807";
    const struct {
        const char *name;
        bool resumed;
        std::string head;
        const char *error; // the start of the last line
    } cases[] = {
        {"a 200 of the largest length", false, "HTTP/1.1 200 OK\r\nContent-Length: " + max,
         "Error Refusing the answer for %1: it announces 9223372036854775807 bytes, more than the whole disk "
         "holds"},
        {"a 200 of a length past any number", false,
         "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999",
         "Error Refusing the answer for %1: its Content-Length 99999999999999999999 is no size"},
        {"a 206 of unknown total and the largest length", true,
         "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes "
         "600000-9223372036854775806/*\r\nContent-Length: " +
             max,
         "Error Refusing the answer for %1: it announces 9223372036854775807 bytes, more than the whole disk "
         "holds"},
        {"a 206 to a request for the whole file", false,
         "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-9/1000000\r\nContent-Length: 10",
         "Error Refusing the answer for %1: a part (206) came for the whole file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(FTarget);
        QFile::remove(Dl());
        if (c.resumed)
            Interrupted(Url("/file"));
        RawHttpServer odd([&](const RawHttpServer::TRequest &) {
            return RawHttpServer::TReply{c.head, std::string(10, 'x')};
        });
        FLines.clear();
        EXPECT_FALSE(Download(QString::fromStdString(odd.Url("/file"))));
        ASSERT_FALSE(FLines.isEmpty());
        EXPECT_TRUE(FLines.last().startsWith(QString::fromLatin1(c.error).arg(Dl())))
            << FLines.last().toStdString();
        EXPECT_FALSE(QFile::exists(FTarget));
        // Nothing of the refused answer stays; a partial file from before stays as it was.
        EXPECT_EQ(ReadAll(Dl()), c.resumed ? Content().left(600000) : QByteArray("<missing>"));
    }
}

TEST(DownloadResumeRules, ContentRangeAndValidators)
{
    using DownloadResume::ParseContentRange;
    const auto range = ParseContentRange("bytes 600-999/1000");
    ASSERT_TRUE(range);
    EXPECT_EQ(range->First, 600);
    EXPECT_EQ(range->Last, 999);
    EXPECT_EQ(range->Total, 1000);
    EXPECT_EQ(ParseContentRange("bytes 0-9/*")->Total, -1);
    for (const char *bad :
         {"", "bytes */1000", "bytes 9-0/10", "bytes 0-10/10", "items 0-1/2", "bytes -1-5/9",
          "bytes 0-9223372036854775807/*", "bytes 0-99999999999999999999/*"})
        EXPECT_FALSE(ParseContentRange(bad)) << bad;

    const DownloadResume::THeaders strong{{"ETag", "\"a\""}, {"Last-Modified", "d1"}};
    const DownloadResume::THeaders weak{{"etag", "W/\"a\""}, {"last-modified", "d1"}};
    EXPECT_EQ(DownloadResume::ValidatorOf(strong), QByteArray("\"a\""));
    EXPECT_EQ(DownloadResume::ValidatorOf(weak), QByteArray("d1"));
    EXPECT_EQ(DownloadResume::ValidatorOf({}), QByteArray());
    EXPECT_FALSE(DownloadResume::Contradicts("\"a\"", strong));
    EXPECT_TRUE(DownloadResume::Contradicts("\"b\"", strong));
    EXPECT_TRUE(DownloadResume::Contradicts("d0", weak));
    EXPECT_FALSE(DownloadResume::Contradicts("\"b\"", {}));
}

// The cap of the MaxDownloadKBps setting holds on a link far faster than it: 16 MiB at 2 MiB/s
// take eight seconds where the loopback alone takes well under one. The transfer is held to the
// cap from its first byte, so it may be slower on a loaded machine but never faster (curl's own
// limit, weighed between reading passes that drain the socket, let it through in about two).
TEST_F(DownloadResumeTest, MaxDownloadKBpsCapsTheRate)
{
    FMedia.Content = Bytes(16 * 1024 * 1024, 4);
    FMedia.Server.SetSendBuffer(64 * 1024);
    TCurlFetcher fetcher;
    TFileFetcher::TEvents events;
    events.OnLogMessage = [this](const QString &m, TLogSeverity) { FLines << m; };
    const auto timed = [&](qint64 kbps, const QString &name) {
        TFileFetcher::TSettings settings;
        settings.MaxDownloadKBps = kbps;
        QElapsedTimer clock;
        clock.start();
        EXPECT_TRUE(fetcher.Fetch(Url("/file"), FDir.filePath(name), TFileFetcher::TMove::NoReplace, settings,
                                  events))
            << FLines.join(u'\n').toStdString();
        return clock.elapsed();
    };
    const qint64 capped = timed(2048, QStringLiteral("capped.bin"));
    const qint64 free = timed(0, QStringLiteral("free.bin"));
    std::cout << "16 MiB capped at 2048 KiB/s: " << capped << " ms, without a cap: " << free << " ms\n";
    EXPECT_GE(capped, 7000) << "faster than the cap";
    EXPECT_LT(capped, 30000);
    EXPECT_LT(free, capped / 2);
    EXPECT_EQ(ReadAll(FDir.filePath(QStringLiteral("capped.bin"))), Content());
}
