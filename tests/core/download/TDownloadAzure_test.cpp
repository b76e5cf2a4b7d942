/*
 * Exercises `TDownloadAzure` against two loopback servers, a plain HTTP origin and an HTTPS
 * storage server, and checks the files, log lines and requests that result. The
 * `DownloadAzureRules` tests call static functions and need no server. A fixture test registers
 * its extra routes, calls `Start()`, then `Download()`, which builds a fetcher wired to the
 * fixture's fields. Server handlers write what they receive through `Record()`, and the test reads
 * it back with `Seen()`. Because the request log and the fetcher's log lines are kept apart, a
 * test can compare what was sent with what was reported.
 */
#include "download/TDownloadAzure.h"
#include "support/Gate.h"
#include "support/LoopbackHttpServer.h"
#include "support/ToolRun.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>

using namespace std::chrono_literals;

namespace {

const QString Suffix = QStringLiteral("file.test.example");
// Has to end in a dot plus `Suffix`, because `Download()` hands `Suffix` to the fetcher as the
// file service's domain. Changing one without the other turns this host into a foreign one and the
// header tests fail.
const std::string StorageHost = "acct.file.test.example";

// Returns a marker for a file that cannot be opened, so a missing file and an empty one compare
// differently.
QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// One origin server (plain HTTP) and one storage server (HTTPS with a certificate made for the
// test hosts, trusted through the fetcher's CA setting); test host names reach 127.0.0.1 through
// fixed resolutions, so the host and scheme rules are exercised end to end.
class DownloadAzureTest : public ::testing::Test {
protected:
    // Runs once for the whole suite, so the RSA key is generated a single time and the tests share
    // the files in `CertDir`.
    static void SetUpTestSuite()
    {
        CertDir = new QTemporaryDir;
        // The look-alike hosts are in the certificate too. Their TLS handshake therefore succeeds,
        // and a storage header missing there is the result of the fetcher's host rule, not of a
        // connection that never came up.
        const QString names = QStringLiteral("subjectAltName=DNS:%1,DNS:%1.evil.test,DNS:evil.test")
                                  .arg(QString::fromStdString(StorageHost));
        ASSERT_TRUE(
            RunTool(QStringLiteral("openssl"),
                    {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                     QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                     QStringLiteral("1"), QStringLiteral("-subj"),
                     QStringLiteral("/CN=") + QString::fromStdString(StorageHost), QStringLiteral("-addext"),
                     names, QStringLiteral("-keyout"), CertDir->filePath(QStringLiteral("key.pem")),
                     QStringLiteral("-out"), CertDir->filePath(QStringLiteral("cert.pem"))}))
            << "openssl could not make the test certificate";
    }
    static void TearDownTestSuite()
    {
        delete CertDir;
        CertDir = nullptr;
    }

    // Reads `CertDir`, so it depends on `SetUpTestSuite()` having run. Neither server is started
    // here, which leaves a test time to add its own routes.
    DownloadAzureTest()
        : FStorage(CertDir->filePath(QStringLiteral("cert.pem")).toStdString(),
                   CertDir->filePath(QStringLiteral("key.pem")).toStdString())
    {
        FTarget = FDir.filePath(QStringLiteral("poster.jpg"));
    }

    ~DownloadAzureTest() override
    {
        // The gate opens first because a "/stall" handler may still be blocked in `FGate.Wait()`.
        // The explicit stops matter as well: members are destroyed in reverse order, so `FSeen`,
        // `FMutex` and `FGate` would be gone before the servers whose handlers use them.
        FGate.Open();
        FOrigin.Stop();
        FStorage.Stop();
    }

    // "/stall" sends one byte of a promised thousand, then nothing until the gate opens.
    void ServeStall()
    {
        FOrigin.Server().Get("/stall", [this](const httplib::Request &, httplib::Response &res) {
            res.set_content_provider(1000, "application/octet-stream",
                                     [this](size_t, size_t, httplib::DataSink &sink) {
                                         // One byte makes the transfer begin for real, so the
                                         // client is stuck in the middle of a body and not waiting
                                         // for a status. Returning false after the gate opens ends
                                         // the answer with 999 bytes still owed.
                                         sink.write("a", 1);
                                         FGate.Wait();
                                         return false;
                                     });
        });
    }

    void Start()
    {
        // The pattern matches every path, and httplib takes the first registered route that fits.
        // A test that wants its own storage route, such as "/hop", must add it before calling
        // `Start()`.
        FStorage.Server().Get(".*", [this](const httplib::Request &req, httplib::Response &res) {
            Record(req);
            res.set_content("storage body", "application/octet-stream");
        });
        FOrigin.Server().Get("/plain", [this](const httplib::Request &req, httplib::Response &res) {
            Record(req);
            res.set_content("origin body", "application/octet-stream");
        });
        FOrigin.Start();
        FStorage.Start();
    }

    void Record(const httplib::Request &req)
    {
        // Handlers run on server threads while the test reads from its own, hence the lock.
        std::lock_guard lock(FMutex);
        // A header that was not sent reads as an empty string, so a request without authorization
        // ends in "auth=". The blank after the path and after each value lets a test search for
        // "/hop " or "date=d " without matching a longer text.
        FSeen.push_back(req.get_header_value("Host") + req.path +
                        " date=" + req.get_header_value("x-ms-date") +
                        " version=" + req.get_header_value("x-ms-version") +
                        " auth=" + req.get_header_value("Authorization"));
    }

    // Hands out a copy made under the lock, so the caller can walk through it while a handler adds
    // more.
    std::vector<std::string> Seen()
    {
        std::lock_guard lock(FMutex);
        return FSeen;
    }

    QString OriginUrl(const std::string &path) const { return QString::fromStdString(FOrigin.Url(path)); }
    std::string StorageUrl(const std::string &host, const std::string &path) const
    {
        return "https://" + host + ":" + std::to_string(FStorage.Port()) + path;
    }

    // Every call uses a new fetcher, so a second attempt in a test inherits only what is on the
    // disk. The recorded lines and counts do carry over, which is why tests clear `FLines` or look
    // at its last entry.
    bool Download(const QString &uri, const QString &target)
    {
        TDownloadAzure fetcher;
        fetcher.OnLogMessage = [this](const QString &m, TLogSeverity) { FLines << m; };
        fetcher.OnWork = [this](qint64 n) { FWorkCounts.push_back(n); };
        fetcher.OnWorkEnd = [this] { ++FWorkEnds; };
        fetcher.SetFileServiceSuffix(Suffix);
        fetcher.SetCaFile(CertDir->filePath(QStringLiteral("cert.pem")));
        fetcher.SetLowSpeedLimit(1, 2s);
        const QString port = QString::number(FStorage.Port());
        // Each entry is host:port:address and holds for that port alone. The first three lead to
        // the storage server. The fourth maps the storage host on the origin's port, which the
        // case of the right host without TLS needs; without it that name would go to a real DNS
        // lookup.
        fetcher.SetResolve({QString::fromStdString(StorageHost) + u':' + port + QStringLiteral(":127.0.0.1"),
                            QString::fromStdString(StorageHost) + QStringLiteral(".evil.test:") + port +
                                QStringLiteral(":127.0.0.1"),
                            QStringLiteral("evil.test:") + port + QStringLiteral(":127.0.0.1"),
                            QString::fromStdString(StorageHost) + u':' + QString::number(FOrigin.Port()) +
                                QStringLiteral(":127.0.0.1")});
        // Null means that no abort flag is handed over, the case for all tests but the one about
        // aborting.
        if (FAbortOnStart)
            fetcher.SetAbortFlag(FAbortOnStart);
        fetcher.SetSyncCalls(FSyncCalls);
        return fetcher.DownloadFile(uri, target);
    }

    // Static because it outlives the single fixture objects: one is made per test, and each reads
    // the same certificate.
    static QTemporaryDir *CertDir;
    // A fresh folder for each test, so a listing of it shows exactly what the test and the
    // download left there.
    QTemporaryDir FDir;
    QString FTarget;
    LoopbackHttpServer FOrigin;
    LoopbackHttpServer FStorage;
    Gate FGate;
    std::mutex FMutex;
    std::vector<std::string> FSeen;
    QStringList FLines;
    std::vector<qint64> FWorkCounts;
    int FWorkEnds = 0;
    // Borrowed: the flag belongs to the test and has to live until `Download()` returns.
    const std::atomic<bool> *FAbortOnStart = nullptr;
    DurableFile::TSyncCalls FSyncCalls;
};

QTemporaryDir *DownloadAzureTest::CertDir = nullptr;

} // namespace

TEST(DownloadAzureRules, StorageHeadersGoOnlyToTheFileServiceOverHttps)
{
    // Each refused URL puts the suffix where a plain text search would find it: in the middle of a
    // longer host, after "evil" with no dot before it, in the path, in the query, or before "@",
    // where it is user information and the host is evil.test. The accepted ones show that case
    // does not matter and that the bare suffix counts as well.
    const struct {
        const char *url;
        bool expected;
    } cases[] = {
        {"https://acct.file.core.windows.net/share/a.jpg?sig=1", true},
        {"https://ACCT.File.Core.Windows.Net/share/a.jpg", true},
        {"https://file.core.windows.net/a.jpg", true},
        {"http://acct.file.core.windows.net/share/a.jpg", false},
        {"https://acct.file.core.windows.net.evil.test/a.jpg", false},
        {"https://evilfile.core.windows.net/a.jpg", false},
        {"https://evil.test/acct.file.core.windows.net/a.jpg", false},
        {"https://evil.test/?next=https://acct.file.core.windows.net", false},
        {"https://acct.file.core.windows.net@evil.test/a.jpg", false},
        {"not a url", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TDownloadAzure::IsFileServiceTarget(QString::fromUtf8(c.url),
                                                      QStringLiteral("file.core.windows.net")),
                  c.expected)
            << c.url;
    // An empty value stays empty, so the log still tells an absent authorization from a hidden
    // one.
    EXPECT_EQ(TDownloadAzure::Redacted(""), QString());
    EXPECT_NE(TDownloadAzure::Redacted("SharedKey acct:secret"), QStringLiteral("SharedKey acct:secret"));
}

TEST_F(DownloadAzureTest, Status200PutsTheFileInPlace)
{
    Start();
    EXPECT_TRUE(Download(OriginUrl("/plain"), FTarget));
    EXPECT_EQ(ReadAll(FTarget), QByteArray("origin body"));
    EXPECT_FALSE(QFile::exists(FTarget + QStringLiteral(".dl")));
    // Guards the two `at()` calls below, which must not index past the end. The exact count
    // checked after them pins that a download without redirects logs nothing more.
    ASSERT_GE(FLines.size(), 2);
    EXPECT_EQ(FLines.at(0), QStringLiteral("Creating %1.dl").arg(FTarget));
    EXPECT_EQ(FLines.at(1), QStringLiteral("Opening URI %1").arg(OriginUrl("/plain")));
    EXPECT_EQ(FLines.size(), 2);
    ASSERT_FALSE(FWorkCounts.empty());
    // "origin body" has 11 bytes, so the last count reported is the total received.
    EXPECT_EQ(FWorkCounts.back(), 11);
    EXPECT_EQ(FWorkEnds, 1);
}

// A power cut soon after the move must not leave an empty file under the final name (it would
// count as present and never be fetched again): the ".dl" is flushed while the final name is not
// there yet, the folder once the file has moved in. A flush that fails keeps the final name free.
TEST_F(DownloadAzureTest, TheBodyIsOnTheDiskBeforeItTakesItsName)
{
    Start();
    QStringList trace;
    // Reads both files at the moment of the call. The ".dl" is opened a second time here, so its
    // content shows only if the fetcher has already handed its bytes to the system; syncing the
    // descriptor before that would miss them.
    const auto state = [&] {
        return QStringLiteral("final %1, dl %2")
            .arg(QString::fromUtf8(ReadAll(FTarget)),
                 QString::fromUtf8(ReadAll(FTarget + QStringLiteral(".dl"))));
    };
    // Captured by reference, so changing it further down makes the callback already installed
    // fail.
    int dataError = 0;
    FSyncCalls.SyncData = [&](int fd) {
        trace << QStringLiteral("data: ") + state();
        // Set after `state()`, whose file calls could overwrite `errno`.
        errno = dataError;
        return dataError == 0 ? DurableFile::SystemSyncData(fd) : -1;
    };
    FSyncCalls.SyncFolder = [&](int fd) {
        trace << QStringLiteral("folder: ") + state();
        return DurableFile::SystemSyncFolder(fd);
    };
    EXPECT_TRUE(Download(OriginUrl("/plain"), FTarget));
    EXPECT_EQ(trace, (QStringList{QStringLiteral("data: final <missing>, dl origin body"),
                                  QStringLiteral("folder: final origin body, dl <missing>")}));

    trace.clear();
    // The first round left a file there, and an existing target is not replaced, so the second
    // round would fail for the wrong reason.
    QFile::remove(FTarget);
    dataError = EIO;
    EXPECT_FALSE(Download(OriginUrl("/plain"), FTarget));
    // Only the data flush was tried: the folder flush belongs after the move, which did not
    // happen.
    EXPECT_EQ(trace.size(), 1);
    EXPECT_FALSE(QFile::exists(FTarget));
    EXPECT_TRUE(
        FLines.last().startsWith(QStringLiteral("Error Cannot flush ") + FTarget + QStringLiteral(".dl")))
        << FLines.last().toStdString();
}

TEST(DownloadAzureRules, RequestUrlEncodesWhatCannotStandInAUrl)
{
    // A "%" stays when two hex digits follow, so "%41ok" is neither decoded nor encoded twice,
    // while the "%" in "100%.png" becomes "%25". The accented letter turns into its two UTF-8
    // bytes, C3 and A9. Characters that structure a URL, such as "?", "&" and "#", pass through.
    const struct {
        const char *decoded;
        const char *request;
    } cases[] = {
        {"http://h/media/summer sale.jpg", "http://h/media/summer%20sale.jpg"},
        {"http://h/caf\u00e9-menu.png", "http://h/caf%C3%A9-menu.png"},
        {"http://h/a+b.png?x=1&y=2#f", "http://h/a+b.png?x=1&y=2#f"},
        {"http://h/100%.png", "http://h/100%25.png"},
        {"http://h/%41ok.png", "http://h/%41ok.png"},
        {"http://h/tab\there\x7f\"<>\\^`{|}", "http://h/tab%09here%7F%22%3C%3E%5C%5E%60%7B%7C%7D"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TDownloadAzure::RequestUrl(QString::fromUtf8(c.decoded)), QByteArray(c.request))
            << c.decoded;
}

TEST_F(DownloadAzureTest, NameWithBlankAndAccentIsRequestedEncodedAndStoredDecoded)
{
    std::string target;
    FOrigin.Server().Get(R"(/media/(.*))", [&](const httplib::Request &req, httplib::Response &res) {
        // `target` is the request line's text as sent; `req.path` is already decoded and would
        // hide the encoding under test.
        target = req.target;
        res.set_content("picture", "image/png");
    });
    Start();
    const QString name = FDir.filePath(QStringLiteral("summer sal\u00e9 1+1.jpg"));
    EXPECT_TRUE(Download(OriginUrl("/media/") + QStringLiteral("summer sal\u00e9 1+1.jpg"), name));
    EXPECT_EQ(target, "/media/summer%20sal%C3%A9%201+1.jpg");
    EXPECT_EQ(ReadAll(name), QByteArray("picture"));
}

TEST_F(DownloadAzureTest, ErrorStatusLeavesNoTemporaryFile)
{
    FOrigin.Server().Get("/gone", [](const httplib::Request &, httplib::Response &res) {
        res.status = 404;
        res.set_content("not here", "text/plain");
    });
    Start();
    // Put there beforehand so that the last check covers a ".dl" the fetcher did not create
    // itself.
    QFile stale(FTarget + QStringLiteral(".dl"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("leftover of an earlier attempt");
    stale.close();

    EXPECT_FALSE(Download(OriginUrl("/gone"), FTarget));
    EXPECT_EQ(FLines.last(), QStringLiteral("Error HTTP/1.1 404 Not Found"));
    EXPECT_FALSE(QFile::exists(FTarget));
    // The leftover was emptied, and nothing came: no ".dl" stays behind.
    EXPECT_FALSE(QFile::exists(FTarget + QStringLiteral(".dl")));
}

TEST_F(DownloadAzureTest, OtherSuccessStatusNeverGetsTheFinalName)
{
    FOrigin.Server().Get("/partial", [](const httplib::Request &, httplib::Response &res) {
        // 203 lies in the 2xx range, so a check for mere success would let this body through.
        res.status = 203;
        res.set_content("not the file", "text/plain");
    });
    Start();
    EXPECT_FALSE(Download(OriginUrl("/partial"), FTarget));
    EXPECT_TRUE(FLines.contains(QStringLiteral("Response code not 200 203")));
    EXPECT_FALSE(QFile::exists(FTarget));
}

TEST_F(DownloadAzureTest, RedirectToTheFileServiceCarriesItsHeaders)
{
    // The redirect target contains the storage server's port, which is available before `Start()`.
    const std::string target = StorageUrl(StorageHost, "/share/poster.jpg");
    FOrigin.Server().Get("/full", [&](const httplib::Request &, httplib::Response &res) {
        res.set_redirect(target);
        res.set_header("x-ms-date", "Tue, 01 Oct 2024 10:00:00 GMT");
        res.set_header("x-ms-version", "2019-12-12");
        res.set_header("Authorization", "SharedKey acct:top-secret");
    });
    FOrigin.Server().Get("/noauth", [&](const httplib::Request &, httplib::Response &res) {
        res.set_redirect(target);
        res.set_header("x-ms-date", "Tue, 01 Oct 2024 10:00:00 GMT");
        res.set_header("x-ms-version", "2019-12-12");
    });
    Start();

    EXPECT_TRUE(Download(OriginUrl("/full"), FTarget));
    EXPECT_EQ(ReadAll(FTarget), QByteArray("storage body"));
    const std::string host = StorageHost + ":" + std::to_string(FStorage.Port());
    // The redirecting routes do not call `Record()`, so the one entry is the request that reached
    // the storage server.
    ASSERT_EQ(Seen().size(), 1u);
    EXPECT_EQ(Seen().at(0), host + "/share/poster.jpg date=Tue, 01 Oct 2024 10:00:00 GMT "
                                   "version=2019-12-12 auth=SharedKey acct:top-secret");
    EXPECT_TRUE(
        FLines.contains(QStringLiteral("Redirecting Tue, 01 Oct 2024 10:00:00 GMT 2019-12-12 <redacted>")));
    EXPECT_FALSE(FLines.join(u'\n').contains(QStringLiteral("top-secret")));

    FLines.clear();
    // A second name is needed because `FTarget` now exists and would not be replaced.
    const QString second = FDir.filePath(QStringLiteral("second.jpg"));
    EXPECT_TRUE(Download(OriginUrl("/noauth"), second));
    ASSERT_EQ(Seen().size(), 2u);
    EXPECT_EQ(Seen().at(1), host + "/share/poster.jpg date=Tue, 01 Oct 2024 10:00:00 GMT "
                                   "version=2019-12-12 auth=");
    // The line ends in a blank with nothing after it, since an empty authorization is logged as
    // empty and not as "<redacted>".
    EXPECT_TRUE(FLines.contains(QStringLiteral("Redirecting Tue, 01 Oct 2024 10:00:00 GMT 2019-12-12 ")));
}

TEST_F(DownloadAzureTest, OtherHostsGetNoStorageHeaders)
{
    const std::string port = std::to_string(FStorage.Port());
    const std::string lookAlikes[] = {
        // another host entirely
        StorageUrl("evil.test", "/x"),
        // the suffix only inside a longer host name
        StorageUrl(StorageHost + ".evil.test", "/x"),
        // the suffix only in the path
        StorageUrl("evil.test", "/" + StorageHost + "/x"),
        // the right host without TLS
        "http://" + StorageHost + ":" + std::to_string(FOrigin.Port()) + "/plain",
        // the file service first, then onwards to another host: the headers stay behind
        StorageUrl(StorageHost, "/hop"),
    };
    FStorage.Server().Get("/hop", [&](const httplib::Request &req, httplib::Response &res) {
        Record(req);
        res.set_redirect(StorageUrl("evil.test", "/after-hop"));
    });
    for (std::size_t i = 0; i < std::size(lookAlikes); ++i)
        FOrigin.Server().Get("/look" + std::to_string(i),
                             [&, i](const httplib::Request &, httplib::Response &res) {
                                 // The index is captured by value because the loop variable is
                                 // gone by the time a request arrives; the array is captured by
                                 // reference and outlives the downloads.
                                 res.set_redirect(lookAlikes[i]);
                                 res.set_header("x-ms-date", "d");
                                 res.set_header("x-ms-version", "v");
                                 res.set_header("Authorization", "secret");
                             });
    Start();
    for (std::size_t i = 0; i < std::size(lookAlikes); ++i) {
        FLines.clear();
        const QString target = FDir.filePath(QStringLiteral("look%1").arg(i));
        EXPECT_TRUE(Download(OriginUrl("/look" + std::to_string(i)), target)) << lookAlikes[i];
        // Only the last entry points at the file service itself, so only there are headers carried
        // along and logged. Its second hop, to evil.test, adds no further "Redirecting" line.
        const bool viaFileService = i + 1 == std::size(lookAlikes);
        EXPECT_EQ(FLines.filter(QStringLiteral("Redirecting")).size(), viaFileService ? 1 : 0)
            << lookAlikes[i];
    }
    const std::vector<std::string> seen = Seen();
    // Five downloads give six recorded requests: one for each of the first four, and "/hop" plus
    // "/after-hop" for the last.
    ASSERT_EQ(seen.size(), std::size(lookAlikes) + 1);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        // "/after-hop" does not match, because its "hop" follows a dash and not a slash. The two
        // checks below thus demand the headers on "/hop" and their absence everywhere else.
        const bool hop = seen[i].find("/hop ") != std::string::npos;
        EXPECT_EQ(seen[i].find("auth=secret") != std::string::npos, hop) << seen[i];
        EXPECT_EQ(seen[i].find("date=d ") != std::string::npos, hop) << seen[i];
    }
}

TEST_F(DownloadAzureTest, TooManyRedirectsFail)
{
    std::atomic<int> hits{0};
    FOrigin.Server().Get("/loop", [&](const httplib::Request &, httplib::Response &res) {
        ++hits;
        res.set_redirect("/loop");
    });
    Start();
    EXPECT_FALSE(Download(OriginUrl("/loop"), FTarget));
    // The first request is not a redirect, so a limit of 15 gives 16 hits.
    EXPECT_EQ(hits.load(), 1 + TDownloadAzure::MaxRedirects);
    EXPECT_EQ(FLines.last(), QStringLiteral("Error Maximum number of redirects (15) exceeded"));
    EXPECT_FALSE(QFile::exists(FTarget));
}

TEST_F(DownloadAzureTest, DroppedConnectionKeepsThePartialFileAndALaterAttemptStartsAfresh)
{
    std::atomic<bool> drop{true};
    FOrigin.Server().Get("/big", [&](const httplib::Request &, httplib::Response &res) {
        res.set_content_provider(1000, "application/octet-stream",
                                 [&](size_t offset, size_t, httplib::DataSink &sink) {
                                     // The provider is called again with the offset reached so
                                     // far. While `drop` is set, the call at 0 sends 500 bytes and
                                     // the call at 500 breaks off; otherwise the second call
                                     // completes the promised 1000.
                                     if (drop && offset >= 500)
                                         return false; // the connection goes down
                                     sink.write(std::string(500, 'a').data(), 500);
                                     return true;
                                 });
    });
    Start();
    EXPECT_FALSE(Download(OriginUrl("/big"), FTarget));
    EXPECT_TRUE(FLines.last().startsWith(QStringLiteral("Error ")));
    EXPECT_FALSE(QFile::exists(FTarget));
    EXPECT_EQ(ReadAll(FTarget + QStringLiteral(".dl")), QByteArray(500, 'a'));

    drop = false;
    EXPECT_TRUE(Download(OriginUrl("/big"), FTarget));
    // Adding a whole new answer to the 500 bytes kept would give 1500.
    EXPECT_EQ(ReadAll(FTarget), QByteArray(1000, 'a'));
    EXPECT_FALSE(QFile::exists(FTarget + QStringLiteral(".dl")));
}

TEST_F(DownloadAzureTest, ExistingTargetIsNeverReplaced)
{
    Start();
    QFile existing(FTarget);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("the file already here");
    existing.close();
    EXPECT_FALSE(Download(OriginUrl("/plain"), FTarget));
    EXPECT_TRUE(FLines.last().startsWith(QStringLiteral("Error Cannot move")));
    EXPECT_EQ(ReadAll(FTarget), QByteArray("the file already here"));
    // The body arrived in full, so the refusal comes at the move and not before the request, and
    // the download stays under its temporary name.
    EXPECT_EQ(ReadAll(FTarget + QStringLiteral(".dl")), QByteArray("origin body"));
}

TEST_F(DownloadAzureTest, MediaFolderItselfIsNoTarget)
{
    Start();
    const QString folder = FDir.filePath(QStringLiteral("media"));
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QString &target : {folder, folder + u'/'}) {
        FLines.clear();
        EXPECT_FALSE(Download(OriginUrl("/plain"), target));
        EXPECT_TRUE(FLines.last().startsWith(QStringLiteral("Error No file name")));
    }
    // The listing would also show a "media.dl" created beside the folder.
    EXPECT_EQ(QDir(FDir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList{QStringLiteral("media")});
    // No request went out: the target is turned down before the network is used.
    EXPECT_TRUE(Seen().empty());
}

// Whoever hands it such a target, the transfer never writes over the event log or into a name
// another download's temporary file takes.
TEST_F(DownloadAzureTest, NamesTheProgramKeepsAreNoTarget)
{
    Start();
    QFile log(FDir.filePath(QStringLiteral("playerevent.log")));
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    log.write("PLAYING,records\r\n");
    log.close();
    // Covers the log, its numbered sibling, the temporary name that a download of poster.jpg would
    // use, and that name with a further ending.
    for (const char *name :
         {"playerevent.log", "playerevent.log.1", "poster.jpg.dl", "poster.jpg.dl.if-range"}) {
        FLines.clear();
        const QString target = FDir.filePath(QString::fromLatin1(name));
        EXPECT_FALSE(Download(OriginUrl("/plain"), target)) << name;
        ASSERT_FALSE(FLines.isEmpty());
        EXPECT_TRUE(FLines.last().startsWith(QStringLiteral("Error Refusing to download into ") + target))
            << name;
    }
    EXPECT_EQ(ReadAll(log.fileName()), QByteArray("PLAYING,records\r\n"));
    EXPECT_EQ(QDir(FDir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList{QStringLiteral("playerevent.log")});
    EXPECT_TRUE(Seen().empty());
}

TEST_F(DownloadAzureTest, StalledTransferFails)
{
    ServeStall();
    Start();
    // The low-speed rule of the fixture (under 1 byte/s for 2 s) ends it.
    EXPECT_FALSE(Download(OriginUrl("/stall"), FTarget));
    // Only the prefix is compared, so the test does not depend on how the timeout is worded.
    EXPECT_TRUE(FLines.last().startsWith(QStringLiteral("Error ")));
    EXPECT_FALSE(QFile::exists(FTarget));
}

TEST_F(DownloadAzureTest, AbortFlagEndsTheTransfer)
{
    ServeStall();
    Start();
    // Set before the download begins. "/stall" cannot finish by itself, and the exact message
    // checked at the end tells an abort from the low-speed limit, which would also end the
    // transfer.
    const std::atomic<bool> aborted{true};
    FAbortOnStart = &aborted;
    EXPECT_FALSE(Download(OriginUrl("/stall"), FTarget));
    EXPECT_EQ(FLines.last(), QStringLiteral("Error Download aborted"));
}
