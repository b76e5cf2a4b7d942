/*
 * Takes the media module through poll, answer, merge and download, with the content server, the
 * clock and, in some tests, the fetcher replaced. The fake server keeps each request until the
 * test delivers an answer by its index, so a test decides what happens while a request is open.
 * Deliver runs the merge before it returns; the download that may follow runs on its own and is
 * waited for through DownloadActive. Results are read from the media folder and from two texts:
 * the module's LogMessage signal in FMessages and the live log in FLog. Settings are made before
 * the step that is to use them.
 */
#include "config/TDataModuleConfig.h"
#include "diagnostics/TLogging.h"
#include "download/TCurlFetcher.h"
#include "download/TDownloadAzure.h"
#include "download/TFileFetcher.h"
#include "monitoring/TErrorTally.h"
#include "platform/DayTime.h"
#include "support/FakeContentServer.h"
#include "support/Gate.h"
#include "support/LoopbackHttpServer.h"
#include "support/ManualClock.h"
#include "sync/TDataModuleMedia.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <limits>
#include <mutex>

using namespace std::chrono_literals;

namespace {

// FDir stands first because FConfig is built from its path, and so it is also removed last.
// Modules are locals of the tests and therefore gone before the fixture they refer to.
class DataModuleMediaTest : public ::testing::Test {
protected:
    DataModuleMediaTest() : FConfig(FDir.path())
    {
        FConfig.SetConfigUrl(QStringLiteral("http://content.test/api/"));
        FConfig.SetPlayerID(QStringLiteral("00000000000000aa"));
        // Only the path is set here; making the folder is left to the module's construction, which
        // the first test checks.
        FMediaFolder = FDir.filePath(QStringLiteral("data/Orvanta"));
        // Seven bytes, the size the tests look for on disk after a complete download.
        FHttp.Server().Get("/a.jpg", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("picture", "image/jpeg");
        });
        FHttp.Server().Get("/stall.mp4", [this](const httplib::Request &, httplib::Response &res) {
            // A thousand bytes are announced but one is sent, and the transfer hangs until the
            // gate opens. Returning false then breaks it off, so the client never gets a complete
            // file from here.
            res.set_content_provider(1000, "video/mp4", [this](size_t, size_t, httplib::DataSink &sink) {
                sink.write("v", 1);
                FGate.Wait();
                return false;
            });
        });
        FHttp.Start();
        TLogging::TSinks sinks = TLogging::DefaultSinks();
        sinks.LiveText = [this](const QString &line) {
            std::lock_guard lock(FLogMutex);
            // Drops everything up to the first colon, so "a:b: c" is kept as "b: c". A line
            // without a colon stays whole, since -1 + 1 starts the cut at 0. The lock is there
            // because lines may be logged from other threads.
            FLog << line.mid(line.indexOf(u':') + 1);
        };
        TLogging::SetSinks(sinks);
        // These tests read the live log, which may have been left off.
        TLogging::SetDoLog(true);
    }
    ~DataModuleMediaTest() override
    {
        // The sink refers to this fixture, so it is taken out before anything else; a line logged
        // later would write into a dead object.
        TLogging::SetSinks(TLogging::DefaultSinks());
        FGate.Open();
        FHttp.Stop();
    }

    std::unique_ptr<TDataModuleMedia> MakeModule() { return MakeModule(FFetcher); }
    // The module works with the caller's fetcher itself, not a copy, as the tests read back what
    // it recorded. The fetcher must outlive the module, so tests declare it first.
    std::unique_ptr<TDataModuleMedia> MakeModule(TFileFetcher &fetcher)
    {
        auto module = std::make_unique<TDataModuleMedia>(FConfig, FServer, fetcher, FClock, FMediaFolder);
        // Connected without a receiver object, the lambda runs in whatever thread emits. FMessages
        // has no lock, so this counts on the signal coming in the test's thread.
        QObject::connect(module.get(), &TDataModuleMedia::LogMessage,
                         [this](const QString &m) { FMessages << m; });
        return module;
    }

    // Hands out a copy taken under the lock, so that a test can search it while lines are still
    // being added.
    QStringList Log()
    {
        std::lock_guard lock(FLogMutex);
        return FLog;
    }

    QByteArray Item(const QString &mediaId, const std::string &path) const
    {
        // Both values go in with a single arg call, so a percent sign inside the URL is not taken
        // for a placeholder. The type is image/jpeg for every path, also for the .mp4 and .log
        // items.
        return QStringLiteral(R"({"playlistid":"p1","mediaid":"%1","order":"1","duration":"10",)"
                              R"("volume":"0","type":"image/jpeg","url":"%2"})")
            .arg(mediaId, QString::fromStdString(FHttp.Url(path)))
            .toUtf8();
    }
    static QByteArray Document(const QList<QByteArray> &items)
    {
        return "{\"media\":[" + items.join(',') + "],\"config\":{}}";
    }

    // Polls, answers the request with the given document and waits for the download run it
    // starts to end.
    void PollAndAnswer(TDataModuleMedia &module, const QByteArray &document)
    {
        // The size before the poll is the index of the request it is about to send. A busy mark
        // left over from earlier would hold the poll back and fail the next check. These
        // assertions leave only this helper, not the calling test, so the tests look at the
        // outcome themselves.
        const std::size_t before = FServer.Requests.size();
        module.TimerRefreshPlaylistTimer();
        ASSERT_EQ(FServer.Requests.size(), before + 1);
        FServer.Deliver(before, FakeContentServer::Response(200, QStringLiteral("OK"), document));
        // Deliver has already started the run if there is one, so an inactive download here means
        // either that it ended or that nothing was missing.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !module.DownloadActive(); }, 20000));
    }

    QTemporaryDir FDir;
    TDataModuleConfig FConfig;
    QString FMediaFolder;
    FakeContentServer FServer;
    ManualClock FClock;
    TCurlFetcher FFetcher;
    LoopbackHttpServer FHttp;
    Gate FGate;
    std::mutex FLogMutex;
    QStringList FLog;
    QStringList FMessages;
};

} // namespace

TEST_F(DataModuleMediaTest, CreationMakesTheFolderAndStartsThePollTimer)
{
    FConfig.SetPlaylistPollFrequency(45000);
    auto module = MakeModule();
    EXPECT_TRUE(QFileInfo(FMediaFolder).isDir());
    EXPECT_EQ(module->BasePath(), FMediaFolder);
    // The timer runs from construction on, but no request has been sent yet: the first one is left
    // to Start or to a poll.
    EXPECT_TRUE(module->TimerRefreshPlaylist().isActive());
    // The first timed poll comes one period after the start, at this display's phase of the
    // next (TPeriodJitter): the start's own request is not repeated within the first period.
    EXPECT_EQ(module->TimerRefreshPlaylist().interval(), 45000 + 14961);
    // The log gives whole seconds rounded down: a phase of 14961 ms reads as 14 s, and the first
    // poll after 45000 + 14961 = 59961 ms reads as 59 s.
    EXPECT_TRUE(Log().contains(QStringLiteral("Playlist poll phase 14 s of 45 s, first timed poll in 59 s")));
    EXPECT_TRUE(FServer.Requests.empty());
    EXPECT_TRUE(TDataModuleMedia::DefaultMediaFolder().endsWith(QStringLiteral("/Orvanta")));

    module.reset();
    // A period of 0 switches polling off, and asking for the timer explicitly must not start it
    // either.
    FConfig.SetPlaylistPollFrequency(0);
    module = MakeModule();
    module->EnableTimerRefreshPlaylist();
    EXPECT_FALSE(module->TimerRefreshPlaylist().isActive());
}

TEST_F(DataModuleMediaTest, StartSendsTheFirstRequestOnceAndKeepsThePollTimer)
{
    FConfig.SetPlaylistPollFrequency(45000);
    auto module = MakeModule();
    module->Start();
    ASSERT_EQ(FServer.Requests.size(), 1u);
    EXPECT_EQ(FServer.Requests.front().Resource, QStringLiteral("getPlaylistFlatJson.php"));
    EXPECT_TRUE(module->TimerRefreshPlaylist().isActive());
    EXPECT_EQ(module->TimerRefreshPlaylist().interval(), 45000 + 14961);
    // The window's creation and the program frame both start the core; only the first acts,
    // even once the first request is over.
    FServer.Deliver(0, FakeContentServer::Response(200, QStringLiteral("OK"), R"({"media":[]})"));
    // The answer has cleared the busy mark by now, so it is not the mark that holds this second
    // request back: the module itself remembers that it was started.
    module->Start();
    EXPECT_EQ(FServer.Requests.size(), 1u);

    // Without a poll period the start's request is the only one.
    module.reset();
    // The fake server outlives the module, so its list is emptied to count the next module's
    // requests from zero.
    FServer.Requests.clear();
    FConfig.SetPlaylistPollFrequency(0);
    module = MakeModule();
    module->Start();
    EXPECT_EQ(FServer.Requests.size(), 1u);
    EXPECT_FALSE(module->TimerRefreshPlaylist().isActive());
}

TEST_F(DataModuleMediaTest, SecondQuickPollSendsNothing)
{
    FConfig.SetProxyServer(QStringLiteral("proxy.test"));
    FConfig.SetProxyPort(3128);
    auto module = MakeModule();
    module->TimerRefreshPlaylistTimer();
    ASSERT_EQ(FServer.Requests.size(), 1u);
    const FakeContentServer::TRequest &request = FServer.Requests.front();
    EXPECT_EQ(request.Method, QStringLiteral("GET"));
    EXPECT_EQ(request.BaseUrl, QStringLiteral("http://content.test/api/"));
    EXPECT_EQ(request.Resource, QStringLiteral("getPlaylistFlatJson.php"));
    EXPECT_EQ(request.Query, (TQueryItems{{QStringLiteral("displayid"), QStringLiteral("00000000000000aa")},
                                          {QStringLiteral("codeversion"), QStringLiteral("DODARI2020")}}));
    EXPECT_EQ(request.Proxy.Host, QStringLiteral("proxy.test"));
    EXPECT_EQ(request.Proxy.Port, 3128);
    // The mark is the clock's time when the request was sent, held as a DayTime number; 0 means
    // that no request is open.
    const double mark = DayTime::FromDateTime(FClock.Now());
    EXPECT_DOUBLE_EQ(module->Busy(), mark);

    FClock.AdvanceMs(1000);
    module->TimerRefreshPlaylistTimer();
    EXPECT_EQ(FServer.Requests.size(), 1u);
    // The trigger line prints the mark as it was found: 0.00 at the first poll and the first
    // poll's time at the second. Both polls leave their lines in the log although only one sends a
    // request.
    EXPECT_EQ(Log().filter(QStringLiteral("Download playlist trigger")),
              (QStringList{QStringLiteral("Download playlist trigger 0.00"),
                           QString::asprintf("Download playlist trigger %.2f", mark)}));
    EXPECT_EQ(Log().count(QStringLiteral("DataModuleMedia Updating Media List")), 2);
}

TEST_F(DataModuleMediaTest, UnansweredRequestBlocksPollsFor120Seconds)
{
    auto module = MakeModule();
    module->downloadPlaylist();
    const struct {
        int atSeconds;
        std::size_t requests;
        // The request goes out at 0 s. At 120 s it still blocks, as the limit itself does not
        // count as over. The poll at 180 s only drops the mark and sends nothing, and the one at
        // 240 s sends the second request.
        bool busy;
    } steps[] = {{60, 1, true}, {120, 1, true}, {180, 1, false}, {240, 2, true}};
    const QDateTime start = FClock.Now();
    for (const auto &step : steps) {
        FClock.Set(start.addSecs(step.atSeconds));
        module->TimerRefreshPlaylistTimer();
        EXPECT_EQ(FServer.Requests.size(), step.requests) << step.atSeconds;
        EXPECT_EQ(module->Busy() != 0, step.busy) << step.atSeconds;
    }
    // Only the time that really passed counts: a wall clock stepped by hours either way neither
    // drops the mark early nor keeps it longer.
    for (const qint64 stepMs : {qint64(3) * 3600 * 1000, qint64(-3600) * 1000}) {
        // Two polls leave an open request in both rounds, by different ways. In the first round
        // the old mark is over 120 s old, so one poll drops it and the next sends. In the second
        // no mark is left, so the first poll sends and the other is held back.
        FClock.AdvanceMs(121'000);
        module->TimerRefreshPlaylistTimer();
        module->TimerRefreshPlaylistTimer();
        ASSERT_NE(module->Busy(), 0) << "a new request is under way";
        FClock.StepWallMs(stepMs);
        FClock.AdvanceMs(10'000);
        module->TimerRefreshPlaylistTimer();
        EXPECT_NE(module->Busy(), 0) << stepMs;
        // With the 10 s before it this makes 121 s since the request, just past the limit, while
        // the wall clock is off by hours.
        FClock.AdvanceMs(111'000);
        module->TimerRefreshPlaylistTimer();
        EXPECT_EQ(module->Busy(), 0) << stepMs;
    }
}

TEST_F(DataModuleMediaTest, JsonAnswerBelow500RunsTheCompletion)
{
    auto module = MakeModule();
    QSignalSpy json(module.get(), &TDataModuleMedia::PlaylistJson);
    QSignalSpy body(module.get(), &TDataModuleMedia::RESTResponsePlayListChanged);
    QSignalSpy updated(module.get(), &TDataModuleMedia::PlaylistUpdated);
    module->downloadPlaylist();
    // The status alone does not spoil a playlist: a 404 with a JSON body is merged like a 200.
    ASSERT_TRUE(FServer.Deliver(0, FakeContentServer::Response(404, QStringLiteral("Not Found"),
                                                               R"({"media":[],"error":"no display"})")));
    EXPECT_TRUE(Log().contains(QStringLiteral("DownloadPlayList Result 404 Not Found")));
    EXPECT_EQ(module->Busy(), 0);
    ASSERT_EQ(json.size(), 1);
    // The signal carries the document indented and with its keys in the order they came; sorted
    // keys would put "error" before "media".
    EXPECT_EQ(json.at(0).at(0).toString(),
              QStringLiteral("{\n    \"media\": [],\n    \"error\": \"no display\"\n}"));
    ASSERT_EQ(body.size(), 1);
    EXPECT_EQ(module->RESTResponsePlayList().StatusCode, 404);
    EXPECT_EQ(module->RESTResponsePlayList().BodyText(),
              QStringLiteral(R"({"media":[],"error":"no display"})"));
    EXPECT_EQ(updated.size(), 1);
    // An empty list leaves nothing to fetch, so the closing message is there as soon as Deliver
    // returns, without turning the event loop.
    EXPECT_EQ(FMessages, QStringList{QStringLiteral("All files downloaded")});
}

TEST_F(DataModuleMediaTest, NonJsonAnswerEndsBeforeTheCompletion)
{
    auto module = MakeModule();
    QSignalSpy json(module.get(), &TDataModuleMedia::PlaylistJson);
    QSignalSpy body(module.get(), &TDataModuleMedia::RESTResponsePlayListChanged);
    module->downloadPlaylist();
    // Taken before the answer, to show that a mark was set and then cleared, and not simply
    // missing all along.
    const double mark = module->Busy();
    FServer.Deliver(
        0, FakeContentServer::Response(404, QStringLiteral("Not Found"), "<html>gone</html>", "text/html"));
    // The raw answer is kept and announced before its body is judged, so it can be looked at even
    // when it is no playlist.
    EXPECT_EQ(body.size(), 1);
    EXPECT_EQ(module->RESTResponsePlayList().BodyText(), QStringLiteral("<html>gone</html>"));
    EXPECT_EQ(json.size(), 0);
    // The exchange failed: the back-off, not the busy mark, holds the next request.
    EXPECT_NE(mark, 0);
    EXPECT_EQ(module->Busy(), 0);
    EXPECT_TRUE(Log().filter(QStringLiteral("DownloadPlayList Result")).isEmpty());
    EXPECT_EQ(Log().filter(QStringLiteral("Error getPlaylistFlatJson.php answer is not JSON: ")).size(), 1);
    // The byte count is that of the body: 6 for the opening tag, 4 for the word and 7 for the
    // closing tag make 17.
    EXPECT_EQ(Log().filter(QStringLiteral("(status 404, 17 bytes)")).size(), 1);
}

TEST_F(DataModuleMediaTest, BareJsonValueIsShownAndCompletedButNotMerged)
{
    // Blanks around a value are allowed and dropped, so " 42 " shows as "42". An empty or blank
    // body, text after the first value and a cut-off word are refused.
    const struct {
        QByteArray body;
        const char *shown; // nullptr: not a JSON value, the exchange ends before the completion
    } cases[] = {{"null", "null"},   {" 42 ", "42"},  {R"("unknown display")", R"("unknown display")"},
                 {"false", "false"}, {"", nullptr},   {"  ", nullptr},
                 {"1, 2", nullptr},  {"nul", nullptr}};
    auto module = MakeModule();
    QSignalSpy json(module.get(), &TDataModuleMedia::PlaylistJson);
    QSignalSpy updated(module.get(), &TDataModuleMedia::PlaylistUpdated);
    for (const auto &c : cases) {
        json.clear();
        // Makes sure that each case sends its request, whatever the case before it left behind.
        module->SetBusy(0);
        const std::size_t index = FServer.Requests.size();
        module->downloadPlaylist();
        const double mark = module->Busy();
        // The log grows over the whole loop, so both counts are taken before the answer and only
        // the difference is judged.
        const qsizetype results = Log().filter(QStringLiteral("DownloadPlayList Result 200 OK")).size();
        const qsizetype refused = Log().filter(QStringLiteral("answer is not JSON")).size();
        FServer.Deliver(index, FakeContentServer::Response(200, QStringLiteral("OK"), c.body));
        EXPECT_EQ(Log().filter(QStringLiteral("answer is not JSON")).size() - refused, c.shown ? 0 : 1)
            << c.body.constData();
        // The result line stands for the completion: it is written for a JSON value of any kind
        // and left out for a refused body.
        const bool completed =
            Log().filter(QStringLiteral("DownloadPlayList Result 200 OK")).size() > results;
        if (c.shown) {
            ASSERT_EQ(json.size(), 1) << c.body.constData();
            EXPECT_EQ(json.at(0).at(0).toString(), QString::fromUtf8(c.shown));
            EXPECT_TRUE(completed) << c.body.constData();
            EXPECT_EQ(module->Busy(), 0) << c.body.constData();
        } else {
            EXPECT_EQ(json.size(), 0) << c.body.constData();
            EXPECT_FALSE(completed) << c.body.constData();
            // A failed exchange: the back-off, not the busy mark, holds the next request.
            EXPECT_NE(mark, 0);
            EXPECT_EQ(module->Busy(), 0) << c.body.constData();
        }
    }
    // Without a "media" array there is nothing to merge.
    EXPECT_EQ(updated.size(), 0);
    EXPECT_TRUE(FMessages.isEmpty());
}

TEST_F(DataModuleMediaTest, BadRowEndsTheCompletionAndClearsTheMark)
{
    auto module = MakeModule();
    // Made before the poll, so that the failure of the merge falls within its count.
    const TErrorTally tally;
    module->downloadPlaylist();
    // The row is valid JSON but lacks the duration, volume and type that Item gives. The failure
    // therefore comes in the merge, after the answer was accepted.
    FServer.Deliver(0, FakeContentServer::Response(
                           200, QStringLiteral("OK"),
                           R"({"media":[{"playlistid":"p1","mediaid":"1","order":"1","url":"x.jpg"}]})"));
    EXPECT_EQ(module->Busy(), 0);
    EXPECT_FALSE(module->DownloadActive());
    EXPECT_TRUE(FMessages.isEmpty());
    // The failed merge is said once, with the reason, after the result line.
    const QStringList log = Log();
    const QStringList failures = log.filter(QStringLiteral("Error in DownloadPlayList "));
    ASSERT_EQ(failures.size(), 1) << log.join(u'\n').toStdString();
    EXPECT_TRUE(failures.first().startsWith(QLatin1String("Error in DownloadPlayList ")));
    EXPECT_GT(failures.first().size(), qsizetype(qstrlen("Error in DownloadPlayList ")))
        << "the reason is given";
    EXPECT_GT(log.indexOf(failures.first()), log.indexOf(QStringLiteral("DownloadPlayList Result 200 OK")));
    EXPECT_EQ(tally.Errors(TErrorKind::other), 1);
}

TEST_F(DataModuleMediaTest, MissingFilesAreDownloadedAndQueuedAgainWhenDeleted)
{
    auto module = MakeModule();
    const QString picture = FMediaFolder + QStringLiteral("/a.jpg");
    // A web page whose address ends in a slash has the media folder itself as its target.
    const QByteArray page = QStringLiteral(R"({"playlistid":"p2","mediaid":"9","order":"1","duration":"5",)"
                                           R"("volume":"0","type":"text/html","url":"%1"})")
                                .arg(QString::fromStdString(FHttp.Url("/page/")))
                                .toUtf8();
    const QByteArray document = Document({Item(QStringLiteral("1"), "/a.jpg"), page});

    PollAndAnswer(*module, document);
    EXPECT_EQ(module->Busy(), 0);
    EXPECT_EQ(QFile(picture).size(), 7);
    // Both files are queued before either is fetched, so their lines come first of all messages.
    EXPECT_EQ(FMessages.mid(0, 2),
              (QStringList{QStringLiteral("Adding ") + picture, QStringLiteral("Adding ") + FMediaFolder}));
    // With no file name after the last slash the target is the folder itself. The fetch refuses
    // it, and the run still goes on to its end.
    EXPECT_TRUE(FMessages.contains(QStringLiteral("Error No file name in ") + FMediaFolder));
    EXPECT_EQ(FMessages.last(), QStringLiteral("File list processed"));
    // Nothing was written beside the media folder.
    EXPECT_EQ(QDir(FDir.filePath(QStringLiteral("data"))).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList{QStringLiteral("Orvanta")});

    FMessages.clear();
    // The same document again: the picture is on disk and left alone. The page never becomes a
    // file, so it is queued at every poll.
    PollAndAnswer(*module, document);
    EXPECT_EQ(FMessages.filter(QStringLiteral("Adding ")),
              QStringList{QStringLiteral("Adding ") + FMediaFolder});

    // The playlist has not changed, so the picture comes back only because each poll compares the
    // list with the disk.
    ASSERT_TRUE(QFile::remove(picture));
    FMessages.clear();
    PollAndAnswer(*module, document);
    EXPECT_EQ(FMessages.filter(QStringLiteral("Adding ")),
              (QStringList{QStringLiteral("Adding ") + picture, QStringLiteral("Adding ") + FMediaFolder}));
    EXPECT_TRUE(QFile::exists(picture));
}

// A fetcher that writes a small picture for every fetch and remembers what it was asked for.
class RecordingFetcher final : public TFileFetcher {
public:
    // Stands in for a transfer without any network: it notes the request, reports one message and
    // writes a JPEG whatever the file name's ending. Its result is that of the save, so a folder
    // that is missing counts as a failed fetch.
    bool Fetch(const QString &uri, const QString &fileName, TMove, const TSettings &settings,
               const TEvents &events) override
    {
        {
            // The lock covers only the notes and is gone before the event is called, so a listener
            // that asks for the list does not block itself.
            std::lock_guard lock(Mutex);
            Calls.append({uri, fileName});
            // Puts the settings of one call into one text, such as "proxy.test:3128 reserve 0", so
            // a test can compare whole runs at once.
            Seen.append(QStringLiteral("%1:%2 reserve %3")
                            .arg(settings.ProxyServer)
                            .arg(settings.ProxyPort)
                            .arg(settings.DiskReserveMB));
        }
        events.OnLogMessage(QStringLiteral("fake fetch"), TLogSeverity::info);
        QImage picture(4, 4, QImage::Format_RGB32);
        // A new QImage has undefined pixels until it is filled.
        picture.fill(Qt::red);
        return picture.save(fileName, "JPG");
    }
    QList<QPair<QString, QString>> Fetched()
    {
        std::lock_guard lock(Mutex);
        return Calls;
    }

    QStringList Settings()
    {
        std::lock_guard lock(Mutex);
        return Seen;
    }

private:
    std::mutex Mutex;
    QList<QPair<QString, QString>> Calls;
    QStringList Seen;
};

TEST_F(DataModuleMediaTest, TheFetcherItIsGivenFetchesEachMissingFileAndTheQueueIsReported)
{
    RecordingFetcher fetcher;
    auto module = MakeModule(fetcher);
    // The loopback server has no route for this path, so the file can come only from the fetcher
    // handed in.
    const QString url = QString::fromStdString(FHttp.Url("/b.jpg"));
    PollAndAnswer(*module, Document({Item(QStringLiteral("1"), "/b.jpg")}));
    const QString target = FMediaFolder + QStringLiteral("/b.jpg");
    EXPECT_EQ(fetcher.Fetched(), (QList<QPair<QString, QString>>{{url, target}}));
    // Shows that what a fetcher reports through its events comes out again as the module's
    // LogMessage.
    EXPECT_TRUE(FMessages.contains(QStringLiteral("fake fetch")));
    EXPECT_FALSE(QImage(target).isNull());

    PollAndAnswer(*module, Document({Item(QStringLiteral("1"), "/b.jpg")}));
    EXPECT_EQ(fetcher.Fetched().size(), 1) << "a file on disk is not fetched again";
    EXPECT_EQ(module->QueueStatus(), module->MediaLists().GetQueueStatus());
    EXPECT_FALSE(module->QueueStatus().isEmpty());
}

// The event log lies right where the item's file would: the item is neither queued nor fetched,
// at this poll or the next, and the picture beside it is.
TEST_F(DataModuleMediaTest, AnItemNamedLikeTheEventLogIsNeverFetched)
{
    RecordingFetcher fetcher;
    auto module = MakeModule(fetcher);
    // Written after the module is made, since its construction creates the folder.
    QFile log(FMediaFolder + QStringLiteral("/playerevent.log"));
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    log.write("PLAYING,kept\r\n");
    log.close();
    const QByteArray document =
        Document({Item(QStringLiteral("1"), "/b.jpg"), Item(QStringLiteral("2"), "/playerevent.log")});
    PollAndAnswer(*module, document);
    PollAndAnswer(*module, document);
    // One entry after two polls: the picture is on disk by the second, and the other item is not
    // tried at either.
    EXPECT_EQ(fetcher.Fetched(), (QList<QPair<QString, QString>>{{QString::fromStdString(FHttp.Url("/b.jpg")),
                                                                  FMediaFolder + "/b.jpg"}}));
    EXPECT_TRUE(FMessages.filter(QStringLiteral("playerevent.log")).isEmpty())
        << FMessages.join(u'\n').toStdString();
    // One line for two polls: the refusal is not repeated while the playlist stays the same.
    EXPECT_EQ(Log().filter(QStringLiteral("Error Refusing media 2 of playlist p1")).size(), 1);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll(), QByteArray("PLAYING,kept\r\n"));
}

TEST_F(DataModuleMediaTest, MediaFolderRemovedWhileRunningIsMadeAgain)
{
    auto module = MakeModule();
    const QString picture = FMediaFolder + QStringLiteral("/a.jpg");
    const QByteArray document = Document({Item(QStringLiteral("1"), "/a.jpg")});
    PollAndAnswer(*module, document);
    ASSERT_TRUE(QFile::exists(picture)) << FMessages.join(u'\n').toStdString();

    // Takes the folder away along with the file, so the next run has to create it before the fetch
    // can write; otherwise error messages would follow.
    ASSERT_TRUE(QDir(FMediaFolder).removeRecursively());
    FMessages.clear();
    PollAndAnswer(*module, document);
    EXPECT_EQ(FMessages.filter(QStringLiteral("Error")), QStringList());
    EXPECT_EQ(QFile(picture).size(), 7);
}

TEST_F(DataModuleMediaTest, PollsGoOnWhileADownloadRunsAndShutdownStopsIt)
{
    // Lets a transfer stay nearly silent for a minute. The stalled file is then ended by the gate
    // or the shutdown, not by the fetcher's own patience.
    TCurlFetcher patient([](TDownloadAzure &fetcher) { fetcher.SetLowSpeedLimit(1, 60s); });
    auto module = MakeModule(patient);
    module->downloadPlaylist();
    FServer.Deliver(0, FakeContentServer::Response(200, QStringLiteral("OK"),
                                                   Document({Item(QStringLiteral("1"), "/stall.mp4")})));
    ASSERT_TRUE(module->DownloadActive());
    // The run is active as soon as the answer is delivered, but the transfer opens a little later.
    // Waiting for its message makes sure the download really hangs in the transfer before the next
    // steps.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return FMessages.filter(QStringLiteral("Opening URI")).size() == 1; }, 10000));

    // The poll is sent all the same, and the changed answer reaches the catalogue; the running
    // download keeps its list, so the new file is not queued yet.
    FClock.AdvanceMs(60000);
    module->TimerRefreshPlaylistTimer();
    ASSERT_EQ(FServer.Requests.size(), 2u);
    FMessages.clear();
    FServer.Deliver(1, FakeContentServer::Response(200, QStringLiteral("OK"),
                                                   Document({Item(QStringLiteral("1"), "/stall.mp4"),
                                                             Item(QStringLiteral("2"), "/a.jpg")})));
    // The second item is in the catalogue at once although its file has to wait for the next run.
    EXPECT_EQ(module->MediaLists().List().front()->List().size(), 2u);
    EXPECT_EQ(module->Busy(), 0);
    EXPECT_TRUE(module->DownloadActive());
    EXPECT_EQ(FMessages.filter(QStringLiteral("Adding ")), QStringList());

    // The run ends (the stalled transfer breaks off) while a third request is in flight: that
    // request still blocks the next poll, and its answer starts the next run with both files.
    module->TimerRefreshPlaylistTimer();
    ASSERT_EQ(FServer.Requests.size(), 3u);
    // Makes the stalled handler return false, which breaks the transfer off and ends the run
    // without a complete file. That is why stall.mp4 is queued again below.
    FGate.Open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !module->DownloadActive(); }, 10000));
    EXPECT_NE(module->Busy(), 0) << "the end of a run leaves the request's busy mark alone";
    // The third request is still open, so this poll sends nothing. Had the end of the run cleared
    // the mark, a fourth request would appear.
    module->TimerRefreshPlaylistTimer();
    EXPECT_EQ(FServer.Requests.size(), 3u);
    FServer.Deliver(2, FakeContentServer::Response(200, QStringLiteral("OK"),
                                                   Document({Item(QStringLiteral("1"), "/stall.mp4"),
                                                             Item(QStringLiteral("2"), "/a.jpg")})));
    EXPECT_EQ(FMessages.filter(QStringLiteral("Adding ")),
              (QStringList{QStringLiteral("Adding ") + FMediaFolder + QStringLiteral("/stall.mp4"),
                           QStringLiteral("Adding ") + FMediaFolder + QStringLiteral("/a.jpg")}));
    ASSERT_TRUE(module->DownloadActive());

    // Real time is measured here, as the manual clock stands still. Destroying the module must end
    // the running download by itself and within two seconds.
    QElapsedTimer clock;
    clock.start();
    module.reset();
    EXPECT_LT(clock.elapsed(), 2000);
    QCoreApplication::processEvents(); // a queued end notice must find nothing to call
}

TEST_F(DataModuleMediaTest, EachDownloadRunTakesTheSettingsOfItsStart)
{
    FConfig.SetProxyServer(QStringLiteral("proxy.test"));
    FConfig.SetProxyPort(3128);
    RecordingFetcher fetcher;
    auto module = MakeModule(fetcher);
    PollAndAnswer(*module, Document({Item(QStringLiteral("1"), "/b.jpg")}));
    // Changed in the settings panel while the client runs.
    FConfig.SetProxyServer(QStringLiteral("other-proxy.test"));
    FConfig.SetProxyPort(8080);
    FConfig.SetDiskReserveMB(700);
    // The first file is already on disk, so this run fetches only the second. That leaves one
    // settings entry for each run.
    PollAndAnswer(*module,
                  Document({Item(QStringLiteral("1"), "/b.jpg"), Item(QStringLiteral("2"), "/c.jpg")}));
    EXPECT_EQ(fetcher.Settings(), (QStringList{QStringLiteral("proxy.test:3128 reserve 0"),
                                               QStringLiteral("other-proxy.test:8080 reserve 700")}));
}

TEST_F(DataModuleMediaTest, AfterAMergeUnlistedMediaMakeRoomButListedFilesAndEventLogsStay)
{
    // A reserve no disk can give: every file that may go, goes.
    FConfig.SetDiskReserveMB(std::numeric_limits<qint32>::max());
    RecordingFetcher fetcher;
    auto module = MakeModule(fetcher);
    const QStringList kept{QStringLiteral("b.jpg"), QStringLiteral("playerevent.log"),
                           QStringLiteral("playerevent.log.1")};
    // All five files are there before the poll, the listed one too, so nothing has to be fetched
    // and only the clearing changes the folder.
    for (const QString &name : kept + QStringList{QStringLiteral("old.jpg"), QStringLiteral("older.mp4")}) {
        QFile file(FMediaFolder + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    PollAndAnswer(*module, Document({Item(QStringLiteral("1"), "/b.jpg")}));
    QStringList left = QDir(FMediaFolder).entryList(QDir::Files);
    left.sort();
    EXPECT_EQ(left, kept);
    // One line for each of the two deleted files, and then a single error because the space is
    // still short.
    EXPECT_EQ(Log().filter(QStringLiteral("Disk space low: deleted ")).size(), 2);
    EXPECT_EQ(Log().filter(QStringLiteral("Error Disk space low in ")).size(), 1);
}

// A refusal backs the next poll off (up to eight periods, or as long as a 429's or 503's
// Retry-After asks); the first answer that completes brings back the period ±10 %. An exchange that
// brought no answer keeps the period, so a fleet is back in step as soon as its server is.
TEST_F(DataModuleMediaTest, RefusalsBackThePollOffAndNoAnswerKeepsThePeriod)
{
    FConfig.SetPlaylistPollFrequency(60000);
    auto module = MakeModule();
    const QTimer &timer = module->TimerRefreshPlaylist();
    // The period of 60000 ms with ten per cent either way: from 54000 up to, but not including,
    // 66000.
    const auto inPeriod = [&] { return timer.interval() >= 54000 && timer.interval() < 66000; };
    const auto poll = [&] {
        const std::size_t index = FServer.Requests.size();
        module->TimerRefreshPlaylistTimer();
        EXPECT_EQ(FServer.Requests.size(), index + 1) << "a failed exchange leaves no busy mark behind";
        // Sending puts the timer back to the normal period, even after a long back-off. The longer
        // wait is set only when the answer turns out to be a refusal.
        EXPECT_TRUE(inPeriod()) << timer.interval();
        return index;
    };

    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(FServer.Fail(poll(), QStringLiteral("Connection refused")));
        EXPECT_TRUE(timer.isActive());
        EXPECT_TRUE(inPeriod()) << "no answer, no back-off: " << timer.interval();
    }
    EXPECT_EQ(Log().filter(QStringLiteral("Playlist request failed")).size(), 0);

    // The upper bound doubles with each refusal, from one period to two, four and eight, and stays
    // there: 8 * 60000 = 480000. The wait itself varies below the bound, so only its limits are
    // checked.
    const int ceilings[] = {60000, 120000, 240000, 480000, 480000};
    for (int i = 0; i < 5; ++i) {
        // Even rounds get a 502, for which Deliver returns false, and odd rounds a 404 with a web
        // page, for which it returns true. Both count towards the same run of refusals.
        const std::size_t index = poll();
        // A status of 500 or more, and an answer that is no JSON value.
        if (i % 2 == 0)
            ASSERT_FALSE(
                FServer.Deliver(index, FakeContentServer::Response(502, QStringLiteral("Bad Gateway"), "")));
        else
            ASSERT_TRUE(FServer.Deliver(
                index, FakeContentServer::Response(404, QStringLiteral("Not Found"), "<html>", "text/html")));
        EXPECT_TRUE(timer.isActive());
        EXPECT_GE(timer.interval(), 1000);
        EXPECT_LE(timer.interval(), ceilings[i]) << i;
        EXPECT_TRUE(Log().last().startsWith(
            QStringLiteral("Playlist request failed %1 times in a row, next try in ").arg(i + 1)))
            << Log().last().toStdString();
    }

    // The body is valid JSON and the status below 500, yet a 429 counts as the sixth refusal and
    // not as an answer. Its 900 s exceed the cap of 480 s and are taken as they are.
    TServerResponse tooMany = FakeContentServer::Response(429, QStringLiteral("Too Many Requests"), "{}");
    tooMany.RetryAfter = "900";
    ASSERT_TRUE(FServer.Deliver(poll(), tooMany));
    EXPECT_EQ(timer.interval(), 900000) << "the server's word, past the cap";
    EXPECT_EQ(Log().last(), QStringLiteral("Playlist request failed 6 times in a row, next try in 900 s"));
    TServerResponse unavailable = FakeContentServer::Response(503, QStringLiteral("Service Unavailable"), "");
    unavailable.RetryAfter = "300";
    ASSERT_FALSE(FServer.Deliver(poll(), unavailable));
    EXPECT_EQ(timer.interval(), 300000) << "a 503's Retry-After, too";
    // None of the refusals so far may have gone through the completion, the 429 with its JSON body
    // included.
    EXPECT_EQ(Log().filter(QStringLiteral("DownloadPlayList Result")).size(), 0);

    ASSERT_TRUE(
        FServer.Deliver(poll(), FakeContentServer::Response(200, QStringLiteral("OK"), R"({"media":[]})")));
    EXPECT_EQ(Log().filter(QStringLiteral("DownloadPlayList Result 200 OK")).size(), 1);
    EXPECT_TRUE(inPeriod()) << "back to the period";
    // The next refusal starts the back-off from the bottom.
    ASSERT_FALSE(FServer.Deliver(poll(), FakeContentServer::Response(500, QStringLiteral("Error"), "")));
    EXPECT_TRUE(Log().last().startsWith(QStringLiteral("Playlist request failed 1 times in a row")));
    EXPECT_LE(timer.interval(), 60000);
}
