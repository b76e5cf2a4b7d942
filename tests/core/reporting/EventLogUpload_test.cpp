/*
 * Runs the event log upload against a small HTTP server inside the test process and checks both
 * ends: what arrives on the wire, and what the uploader reports and keeps on disk. A test logs a
 * line, calls SendEventLog and turns the event loop until a signal spy, the retry timer or the end
 * of the network replies shows the outcome. The captured body is then split strictly and compared
 * with the expected records. The server address reaches the uploader through the shared config, so
 * StartServer has to run before a send that is meant to be answered.
 */
#include "UploadCaptureServer.h"
#include "config/TDataModuleConfig.h"
#include "diagnostics/TLogging.h"
#include "monitoring/TErrorTally.h"
#include "platform/TLocaleFormats.h"
#include "reporting/TEventLogUpload.h"
#include "reporting/TEventLogWriter.h"
#include "reporting/TMachineRecords.h"
#include "server/TQtContentServer.h"
#include "support/FixedQueueStatus.h"
#include "support/FixedSystemFacts.h"
#include "support/Gate.h"
#include "support/ManualClock.h"
#include "support/MediaTestSupport.h"

#include <QFile>
#include <QLocale>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <mutex>

using namespace std::chrono_literals;

namespace {

// One part of a multipart body as it was on the wire.
struct TPart {
    std::string Headers; // the header lines, CR LF between them
    std::string Value;
};

// Splits a multipart/form-data body strictly: every delimiter, line end and the closing delimiter
// must be where the format puts them, or the result is empty.
std::vector<TPart> SplitMultipart(const std::string &contentType, const std::string &body)
{
    // The 9 added below is the length of "boundary=". Everything after it counts as the boundary,
    // so this parameter has to be the last one in the header.
    const auto at = contentType.find("boundary=");
    if (at == std::string::npos)
        return {};
    std::string boundary = contentType.substr(at + 9);
    if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"')
        boundary = boundary.substr(1, boundary.size() - 2);
    // The opening delimiter stands at the very start of the body, while later ones own the CR LF
    // before them. That line end therefore never becomes part of a value. With boundary X,
    // "--X\r\nH\r\n\r\nV\r\n--X--\r\n" starts at pos 5, finds the next delimiter at 11 and yields
    // headers "H" and value "V".
    const std::string first = "--" + boundary + "\r\n";
    const std::string next = "\r\n--" + boundary;
    if (body.compare(0, first.size(), first) != 0)
        return {};
    std::vector<TPart> parts;
    std::size_t pos = first.size();
    for (;;) {
        const auto end = body.find(next, pos);
        if (end == std::string::npos)
            return {};
        const std::string part = body.substr(pos, end - pos);
        // The first empty line ends the headers. Later empty lines belong to the value, and the 4
        // skipped characters are the two line ends.
        const auto split = part.find("\r\n\r\n");
        if (split == std::string::npos)
            return {};
        parts.push_back({part.substr(0, split), part.substr(split + 4)});
        pos = end + next.size();
        // A delimiter is followed either by "--", which closes the body, or by CR LF, which opens
        // another part. pos is at most body.size() here, because the delimiter was found in full,
        // so compare cannot throw even when the body stops right there.
        if (body.compare(pos, 2, "--") == 0) {
            // After the closing delimiter only nothing or a single CR LF is accepted; other
            // trailing bytes make the whole result empty, including the parts already split.
            const std::string rest = body.substr(pos + 2);
            return rest.empty() || rest == "\r\n" ? parts : std::vector<TPart>{};
        }
        if (body.compare(pos, 2, "\r\n") != 0)
            return {};
        pos += 2;
    }
}

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// bytes above 0x7F can be where char is signed.
std::string Lower(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Utf8(const QString &text)
{
    return text.toUtf8().toStdString();
}

// The fixture's clock starts at this same moment. The two must be changed together, or the
// expected records and the sent time no longer match.
const QString Time0 = QStringLiteral("2025/01/03 09:05:07");

// Members are built in the order declared and destroyed in reverse, and the later ones are
// constructed from the earlier ones. Keep that order: upload needs writer, records, config and
// content, and the spies need upload. The clock moves only when a test advances it, so times can
// be compared exactly.
class EventLogUploadTest : public ::testing::Test {
protected:
    EventLogUploadTest()
    {
        TLocaleFormats::OverrideSystem(QStringLiteral("en_US"));
        config.SetPlayerID(QStringLiteral("0123456789abcdef"));
        // Snapshot expects this size for the web, image and video views. Its 1920x1080 resolution
        // is a separate value that is not set here.
        config.SetPlayerWidth(1280);
        config.SetPlayerHeight(720);
    }
    // The destructor body runs before any member is destroyed, so a responder still blocked in
    // gate.Wait() is released before http goes away, even when a failed assertion ended the test
    // early.
    ~EventLogUploadTest() override { gate.Open(); }

    // Writes the new server's address into config. Uploaders built earlier or later share that
    // object, which lets a test switch from an unreachable address to a live server midway.
    void StartServer(UploadCaptureServer::TResponder responder)
    {
        http = std::make_unique<UploadCaptureServer>(std::move(responder));
        config.SetConfigUrl(QString::fromStdString(http->Base()));
    }

    // The four records an upload at `time` writes, with the fixture's facts and up time.
    QString Snapshot(const QString &time, const QString &upTime) const
    {
        const QString id = config.PlayerID();
        // arg with several strings replaces the markers in one pass, so a percent sign in the ID
        // would not be taken for another marker. In the SYSTEM record the two entries containing
        // spaces, OS and UPTIME, are the quoted ones.
        return QStringLiteral("QUEUE,%1,%2,\r\n").arg(time, id) +
               QStringLiteral("BUILD,%1,%2,DODARI2020\r\n").arg(time, id) +
               QStringLiteral("DISK,%1,%2,1024 MB/4096 MB\r\n").arg(time, id) +
               QStringLiteral("SYSTEM,%1,%2,MANUFACTURER:WINDOWS;MODEL:WINDOWS;\"OS:Debian GNU/Linux 12 "
                              "(bookworm) kernel 6.1.0-18-amd64 x86_64\";RESOLUTION:1920x1080;"
                              "WEBVIEW:1280x720;IMAGEVIEW:1280x720;VIDEOVIEW:1280x720;\"UPTIME:%3\";"
                              "HDMIAVAILABLE:no\r\n")
                   .arg(time, id, upTime);
    }

    // Waits up to 10 seconds until content owns no reply object any more, and returns false on
    // timeout. It serves where a failure raises no signal to wait for, and where a post count must
    // be final before it is checked.
    bool ExchangesOver() const
    {
        return QTest::qWaitFor([&] { return content.findChildren<QNetworkReply *>().isEmpty(); }, 10000);
    }

    // Returns the third field, the log text. A body that does not split into exactly three parts
    // gives a marker text instead, so a comparison fails with a readable message rather than
    // reading past the end of the vector.
    static std::string LogField(const UploadCaptureServer::TPost &post)
    {
        const auto parts = SplitMultipart(post.ContentType, post.Body);
        return parts.size() == 3 ? parts[2].Value : std::string("<malformed body>");
    }

    QString LogFileName() const { return writer.EventLog().LogFileName(); }

    Gate gate;
    std::unique_ptr<UploadCaptureServer> http;
    QTemporaryDir root;
    ManualClock clock{QDateTime(QDate(2025, 1, 3), QTime(9, 5, 7))};
    TDataModuleConfig config{root.path()};
    TEventLogWriter writer{root.filePath(QStringLiteral("Orvanta")), 10, clock};
    FixedQueueStatus queue;
    FixedSystemFacts facts;
    // The last argument is the clock's starting time, which is why the up time reads zero until a
    // test advances the clock.
    TMachineRecords records{writer, config, queue, facts, clock, clock.Now()};
    TQtContentServer content{nullptr, 10000ms, 10000ms};
    // The folder where copies wait until delivered. Uploaders given the same path see the same
    // backlog, which is how a restart is imitated.
    QString unsent = root.filePath(QStringLiteral("state/unsent"));
    TEventLogUpload upload{writer, records, config, content, unsent};
    QSignalSpy sent{&upload, &TEventLogUpload::EventLogSent};
    QSignalSpy answers{&upload, &TEventLogUpload::ServerAnswer};
};

TEST_F(EventLogUploadTest, PostsTheRotatedLogAsThreeFieldsInOrder)
{
    StartServer([](std::size_t, const UploadCaptureServer::TPost &) {
        return UploadCaptureServer::TAnswer{200, "OK"};
    });
    // A file of plain ASCII stays 8-bit; any character beyond ASCII turns it into UTF-8.
    const struct {
        QString play;
        bool utf8File;
    } cases[] = {
        {QStringLiteral("PLAYING,2025/01/03 09:05:07,0123456789abcdef,Cafe creme"), false},
        {QStringLiteral("PLAYING,2025/01/03 09:05:07,0123456789abcdef,Caf\u00e9 cr\u00e8me"), true},
        {QStringLiteral("PLAYING,2025/01/03 09:05:07,0123456789abcdef,Price 5 \u20ac \u2615"), true},
    };
    // The spies and the server's posts pile up over the cases, so index picks this case's entry
    // and "size > index" means that its answer has arrived.
    std::size_t index = 0;
    for (const auto &c : cases) {
        writer.Log(c.play);
        upload.SendEventLog();
        ASSERT_TRUE(QTest::qWaitFor([&] { return answers.size() > qsizetype(index); }, 10000));
        EXPECT_EQ(answers.at(index).at(0).toString(), QStringLiteral("OK"));
        // "Last Event Log Sent" follows the answer.
        ASSERT_EQ(sent.size(), qsizetype(index + 1));
        EXPECT_EQ(sent.at(index).at(0).toString(), Time0);
        EXPECT_EQ(upload.UnsentCount(), 0);

        // The file that was sent is the one set aside; the current file starts afresh.
        QFile rotated(LogFileName() + QStringLiteral(".1"));
        ASSERT_TRUE(rotated.open(QIODevice::ReadOnly));
        // Compared as a boolean so that both directions count: the mark must be present for the
        // UTF-8 cases and absent for the plain one. The current file is gone after each send, so
        // every case starts with the encoding undecided.
        EXPECT_EQ(rotated.peek(3) == QByteArray("\xEF\xBB\xBF"), c.utf8File);
        EXPECT_FALSE(QFile::exists(LogFileName()));

        const auto post = http->Posts().at(index);
        EXPECT_EQ(post.Target, "/postevents.php?displayid=0123456789abcdef&codeversion=DODARI2020");
        EXPECT_EQ(post.Accept, "application/json, text/plain; q=0.9, text/html;q=0.8,");
        EXPECT_EQ(post.AcceptCharset, "utf-8, *;q=0.8");
        // rfind with position 0 can only match at the start, so this is a "begins with" test.
        EXPECT_EQ(post.ContentType.rfind("multipart/form-data; boundary=", 0), 0u) << post.ContentType;
        const auto parts = SplitMultipart(post.ContentType, post.Body);
        ASSERT_EQ(parts.size(), 3u) << post.Body;
        const char *names[] = {"displayid", "codeversion", "log"};
        // Header names are case-insensitive, hence Lower. The whole header text is compared, so an
        // additional header line in a part, such as a content type, would fail here.
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(Lower(parts[i].Headers),
                      std::string("content-disposition: form-data; name=\"") + names[i] + "\"");
        EXPECT_EQ(parts[0].Value, "0123456789abcdef");
        EXPECT_EQ(parts[1].Value, "DODARI2020");
        // The value starts directly with the logged line: the byte-order mark of a UTF-8 file is
        // not sent. The four records follow the line, so they were added before the file was set
        // aside.
        EXPECT_EQ(parts[2].Value, Utf8(c.play + QStringLiteral("\r\n") +
                                       Snapshot(Time0, QStringLiteral("Hours 0 Minutes 0 Seconds 0"))));
        ++index;
    }
}

TEST_F(EventLogUploadTest, DisplayIdIsPercentEncodedInTheQueryOnly)
{
    StartServer([](std::size_t, const UploadCaptureServer::TPost &) {
        return UploadCaptureServer::TAnswer{200, "OK"};
    });
    // Characters with a meaning in a URL must not end or split the parameter: "&" becomes %26, "="
    // %3D and "#" %23. A space becomes %20, and "+" becomes %2B because a bare plus may be read as
    // a space. The accented letter is encoded as its two UTF-8 bytes, C3 A9.
    const struct {
        QString id;
        const char *query;
    } cases[] = {
        {QStringLiteral("0123456789abcdef"), "0123456789abcdef"},
        {QStringLiteral("a&b=c#d e"), "a%26b%3Dc%23d%20e"},
        {QStringLiteral("caf\u00e9+/?"), "caf%C3%A9%2B%2F%3F"},
    };
    std::size_t index = 0;
    for (const auto &c : cases) {
        config.SetPlayerID(c.id);
        // Nothing was logged in this test, yet a post is expected, since the upload writes its own
        // records first.
        upload.SendEventLog();
        ASSERT_TRUE(QTest::qWaitFor([&] { return answers.size() > qsizetype(index); }, 10000));
        const auto post = http->Posts().at(index++);
        EXPECT_EQ(post.Target,
                  std::string("/postevents.php?displayid=") + c.query + "&codeversion=DODARI2020");
        const auto parts = SplitMultipart(post.ContentType, post.Body);
        ASSERT_EQ(parts.size(), 3u);
        EXPECT_EQ(parts[0].Value, Utf8(c.id)); // the form carries the ID as it is
    }
}

// What each answer does to the copy it was sent for: only an acceptance (2xx) by postevents.php
// itself delivers it. A redirect that keeps the POST and its body is followed; one that would turn
// it into a body-less GET is not. Every refusal keeps the copy, is counted by its status, goes to
// the log and holds the next attempt back.
TEST_F(EventLogUploadTest, OnlyAnAcceptanceByPostEventsItselfDeliversTheCopy)
{
    LogCapture log;
    TLogging::SetDoLog(true);
    // Guards answer, which the test body changes between cases while the responder reads it on
    // another thread.
    std::mutex mutex;
    UploadCaptureServer::TAnswer answer;
    StartServer([&](std::size_t, const UploadCaptureServer::TPost &post) {
        // The redirect target always accepts, with a text of its own, so the memo shows which of
        // the two addresses gave the final answer.
        if (post.Target.find("moved=1") != std::string::npos)
            return UploadCaptureServer::TAnswer{200, "moved OK"};
        std::lock_guard lock(mutex);
        return answer;
    });
    const std::string moved = "/postevents.php?moved=1";
    // Retry-After may also be an HTTP date. The C locale keeps day and month names English
    // whatever the system locale is. The date is fixed once, in real time, before the cases run,
    // so its row allows 55 to 60 seconds.
    const std::string inAMinute = QLocale::c()
                                      .toString(QDateTime::currentDateTimeUtc().addSecs(60),
                                                QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"))
                                      .toStdString();
    using Headers = std::vector<std::pair<std::string, std::string>>;
    // Without Retry-After the delay must lie between 1 second and the 10 second upload interval
    // set below. With it the server's figure holds, even beyond that interval, as the one-minute
    // row shows. The 5xx rows expect no memo at all.
    const struct {
        int status;
        Headers headers;
        bool delivered;
        std::size_t posts;        // 2: followed to the target
        int minDelayS, maxDelayS; // of the retry timer after a refusal
        const char *memo;         // what the diagnostics window is handed, if anything
    } cases[] = {
        {200, {}, true, 1, 0, 0, "fine"},
        {204, {}, true, 1, 0, 0, ""}, // a 204 has no body
        {301, {{"Location", moved}}, false, 1, 1, 10, "Error sending log 301 fine"},
        {302, {{"Location", moved}}, false, 1, 1, 10, "Error sending log 302 fine"},
        {303, {{"Location", moved}}, false, 1, 1, 10, "Error sending log 303 fine"},
        {307, {{"Location", moved}}, true, 2, 0, 0, "moved OK"},
        {308, {{"Location", moved}}, true, 2, 0, 0, "moved OK"},
        {307,
         {{"Location", "ftp://127.0.0.1/postevents.php"}},
         false,
         1,
         1,
         10,
         "Error sending log 307 fine"},
        {404, {}, false, 1, 1, 10, "Error sending log 404 fine"},
        {413, {}, false, 1, 1, 10, "Error sending log 413 fine"},
        {429, {{"Retry-After", "7"}}, false, 1, 7, 7, "Error sending log 429 fine"},
        {429, {{"Retry-After", inAMinute}}, false, 1, 55, 60, "Error sending log 429 fine"},
        {503, {{"Retry-After", "3"}}, false, 1, 3, 3, nullptr},
        {503, {}, false, 1, 1, 10, nullptr},
        {500, {}, false, 1, 1, 10, nullptr},
    };
    int index = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.status << " " << (c.headers.empty() ? "" : c.headers[0].second));
        {
            std::lock_guard lock(mutex);
            answer = {c.status, c.status == 204 ? "" : "fine", "text/plain", c.headers};
        }
        const std::size_t before = http->Posts().size();
        log.Lines.clear();
        // Created afresh before the send, so each case is checked against 0 or 1 instead of a
        // running total.
        const TErrorTally tally;
        // Each case gets its own folder. Otherwise a copy refused in the previous case would be
        // waiting there and go out first. The increment means the first case uses folder suffix 0
        // but logs "case 1".
        TEventLogUpload one{writer, records, config, content, unsent + QString::number(index++)};
        one.SetUploadInterval(10s);
        QSignalSpy delivered{&one, &TEventLogUpload::EventLogSent};
        QSignalSpy memo{&one, &TEventLogUpload::ServerAnswer};
        writer.Log(QStringLiteral("PLAYING,case %1").arg(index));
        one.SendEventLog();
        // A case ends in one of two ways: the copy is delivered or the retry timer starts. Waiting
        // for the replies and pending events afterwards makes sure that a late second post or
        // signal is counted too.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !delivered.isEmpty() || one.RetryTimer().isActive(); }, 10000));
        ASSERT_TRUE(ExchangesOver());
        QCoreApplication::processEvents();

        const auto posts = http->Posts();
        ASSERT_EQ(posts.size() - before, c.posts) << posts.back().Target;
        EXPECT_EQ(LogField(posts.back()).rfind(Utf8(QStringLiteral("PLAYING,case %1\r\n").arg(index)), 0),
                  0u);
        if (c.posts == 2) {
            EXPECT_EQ(posts.back().Target, moved);
            EXPECT_EQ(LogField(posts.back()), LogField(posts[before])) << "the body goes along unchanged";
        }
        EXPECT_EQ(delivered.size(), c.delivered ? 1 : 0);
        EXPECT_EQ(one.UnsentCount(), c.delivered ? 0 : 1);
        if (c.memo == nullptr)
            EXPECT_TRUE(memo.isEmpty());
        else
            EXPECT_EQ(memo.value(0).value(0).toString(), QString::fromLatin1(c.memo));
        EXPECT_EQ(tally.Errors(TErrorKind::upload), c.delivered ? 0 : 1) << "a refusal is one upload error";
        EXPECT_EQ(tally.Errors(TErrorKind::other), 0);
        if (c.delivered) {
            EXPECT_TRUE(one.Refusals().empty());
            EXPECT_FALSE(one.RetryTimer().isActive());
            continue;
        }
        // Exactly one entry is expected, the status with a count of one, so a refusal counted
        // twice or under another status fails.
        EXPECT_EQ(one.Refusals(), (std::map<int, qint64>{{c.status, 1}}));
        EXPECT_GE(one.RetryTimer().interval(), c.minDelayS * 1000);
        EXPECT_LE(one.RetryTimer().interval(), c.maxDelayS * 1000);
        const QString line =
            log.Lines.filter(QStringLiteral("Error postevents.php failed: status %1").arg(c.status)).value(0);
        EXPECT_FALSE(line.isEmpty()) << log.Lines.join(u'\n').toStdString();
        // Only refused redirects name the target that was not followed. That includes the 307 to
        // an ftp address, which would have kept the POST but leaves HTTP.
        EXPECT_EQ(line.contains(QLatin1String("not followed to")), c.status >= 300 && c.status < 400)
            << line.toStdString();
    }
}

TEST_F(EventLogUploadTest, CopiesWithoutAnswerGoFirstOldestFirstAlsoAfterARestart)
{
    // The system picks a free port for the probe, which closes at the end of the block.
    // Connections to that port are then refused at once, without waiting for a timeout.
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    config.SetConfigUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort));
    writer.Log(QStringLiteral("PLAYING,early"));
    const TErrorTally tally;
    upload.SendEventLog();
    ASSERT_TRUE(ExchangesOver());
    QCoreApplication::processEvents();
    EXPECT_EQ(sent.size(), 0) << "no answer, so nothing counts as sent";
    EXPECT_EQ(tally.Errors(TErrorKind::upload), 1) << "the content server's line of the failed post";
    EXPECT_EQ(tally.Errors(TErrorKind::other), 0);
    EXPECT_EQ(answers.size(), 0);

    // The program ends and starts again: the copy waits on disk.
    {
        // Shares nothing in memory with the fixture's uploader except its collaborators. The count
        // of 2 below can therefore only be reached by finding the first copy on disk.
        TEventLogUpload restarted{writer, records, config, content, unsent};
        writer.Log(QStringLiteral("PLAYING,middle"));
        clock.AdvanceMs(30'000);
        restarted.SendEventLog();
        ASSERT_TRUE(ExchangesOver());
        QCoreApplication::processEvents();
        EXPECT_EQ(restarted.UnsentCount(), 2);
    }

    StartServer([](std::size_t, const UploadCaptureServer::TPost &) {
        return UploadCaptureServer::TAnswer{200, "OK"};
    });
    TEventLogUpload restarted{writer, records, config, content, unsent};
    restarted.SetUploadInterval(20ms); // a short pause between the copies of the backlog
    QSignalSpy answered{&restarted, &TEventLogUpload::ServerAnswer};
    clock.AdvanceMs(30'000);
    writer.Log(QStringLiteral("PLAYING,later"));
    restarted.SendEventLog();
    // A single SendEventLog call has to bring three answers: the two waiting copies and the new
    // one, with the short pause between them.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered.size() == 3; }, 10000));
    ASSERT_EQ(http->Posts().size(), 3u);
    // The clock is a minute further by now, yet the records still show the first time and zero up
    // time. A waiting copy is sent as it was written, not filled in again.
    EXPECT_EQ(LogField(http->Posts().at(0)),
              Utf8(QStringLiteral("PLAYING,early\r\n") +
                   Snapshot(Time0, QStringLiteral("Hours 0 Minutes 0 Seconds 0"))));
    EXPECT_EQ(LogField(http->Posts().at(1)).rfind("PLAYING,middle\r\n", 0), 0u);
    EXPECT_EQ(LogField(http->Posts().at(2)).rfind("PLAYING,later\r\n", 0), 0u);
    EXPECT_EQ(restarted.UnsentCount(), 0);
}

TEST_F(EventLogUploadTest, UploadsGoOneAtATimeInTheOrderWritten)
{
    StartServer([this](std::size_t index, const UploadCaptureServer::TPost &post) {
        if (index == 0)
            gate.Wait(); // the first upload meets a slow server
        const std::string log = LogField(post);
        // The answer echoes the first log line, so the order of the answers reveals the order of
        // the copies.
        return UploadCaptureServer::TAnswer{200, log.substr(0, log.find("\r\n"))};
    });
    upload.SetUploadInterval(20ms); // a short pause between the copies of the backlog
    writer.Log(QStringLiteral("PLAYING,first"));
    upload.SendEventLog();
    // The post is recorded before its responder returns, so this wait succeeds while the first
    // upload is still held at the gate.
    ASSERT_TRUE(QTest::qWaitFor([&] { return http->Posts().size() == 1; }, 10000));
    writer.Log(QStringLiteral("PLAYING,second"));
    upload.SendEventLog();
    // The second copy waits for the first one's answer.
    QTest::qWait(300);
    // The 300 ms wait is far longer than the 20 ms pause, so only the outstanding answer can be
    // holding the second copy back.
    EXPECT_EQ(http->Posts().size(), 1u);
    gate.Open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.size() == 2; }, 10000));
    EXPECT_EQ(answers.at(0).at(0).toString(), QStringLiteral("PLAYING,first"));
    EXPECT_EQ(answers.at(1).at(0).toString(), QStringLiteral("PLAYING,second"));
    // The second copy must hold only what was logged after the first was set aside.
    EXPECT_EQ(LogField(http->Posts().at(1)).find("PLAYING,first"), std::string::npos);
}

} // namespace
