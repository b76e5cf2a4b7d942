/*
 * Runs download threads against a loopback HTTP server and compares the log lines they hand to a
 * receiver on the test's own thread. The fixture turns path and URL pairs into a record list,
 * starts a thread on it and spins the event loop, since the lines arrive while that loop runs. Two
 * slots look at them: one keeps the lines that are not mere information, the other keeps them all
 * and can throw, to play a receiver that fails. The last test swaps the network for a fetcher that
 * reports a burst of counts.
 */
#include "diagnostics/TLogging.h"
#include "download/TCurlFetcher.h"
#include "download/TDownloadThread.h"
#include "platform/EOrvError.h"
#include "support/Gate.h"
#include "support/LiveLogCapture.h"
#include "support/LoopbackHttpServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class DownloadThreadTest : public ::testing::Test {
protected:
    DownloadThreadTest()
    {
        // The routes are in place before Start, so no request can reach a server that does not
        // know them yet.
        FHttp.Server().Get("/a.bin", [](const httplib::Request &, httplib::Response &res) {
            res.set_content(std::string(3000, 'a'), "application/octet-stream");
        });
        FHttp.Server().Get("/gone.bin",
                           [](const httplib::Request &, httplib::Response &res) { res.status = 404; });
        // Promises 1000 bytes, sends one and then blocks on the gate, which keeps a transfer open
        // for as long as a test needs. Returning false ends the response short once the gate is
        // open.
        FHttp.Server().Get("/stall.bin", [this](const httplib::Request &, httplib::Response &res) {
            res.set_content_provider(1000, "application/octet-stream",
                                     [this](size_t, size_t, httplib::DataSink &sink) {
                                         sink.write("a", 1);
                                         FGate.Wait();
                                         return false;
                                     });
        });
        FHttp.Start();
    }
    ~DownloadThreadTest() override
    {
        // Before the server is stopped, so that a handler still blocked in the stalled transfer
        // can return.
        FGate.Open();
        FHttp.Stop();
    }

    QString Path(const QString &name) const { return FDir.filePath(name); }
    QString Url(const char *path) const { return QString::fromStdString(FHttp.Url(path)); }

    // Both slots have FReceiver as their context. Slots run in the order they were connected, so
    // an error line is in FErrors before the second slot gets the chance to throw on it.
    std::unique_ptr<TDownloadThread> MakeThread(std::initializer_list<std::pair<QString, QString>> records)
    {
        auto list = std::make_unique<TDownloadRecordList>();
        for (const auto &[file, url] : records)
            list->Add(std::make_unique<TDownloadRecord>(QStringLiteral("m"), file, url));
        auto thread = std::make_unique<TDownloadThread>(std::move(list), FFetcher, TFileFetcher::TSettings{});
        QObject::connect(thread.get(), &TDownloadThread::LogMessage, &FReceiver,
                         [this](const QString &m, TLogSeverity severity) {
                             if (severity != TLogSeverity::info)
                                 FErrors << m;
                         });
        QObject::connect(thread.get(), &TDownloadThread::LogMessage, &FReceiver, [this](const QString &m) {
            // The hand-over runs here, on the test's (GUI) thread.
            EXPECT_EQ(QThread::currentThread(), FReceiver.thread());
            // Kept before the check below, so a line the receiver refuses still shows up in
            // FLines.
            FLines << m;
            // The empty case needs its own test: any string starts with an empty one, so without
            // it the receiver would throw on the first line.
            if (FThrowOn.isEmpty() || !m.startsWith(FThrowOn))
                return;
            throw EOrvError(QStringLiteral("window refused"));
        });
        return thread;
    }

    // The spy is connected before the start, so a short run cannot finish unnoticed. Its wait
    // spins the event loop and thereby lets the worker's lines through; blocking in QThread::wait
    // here would stop the very thread they are handed to. False means the run did not end within
    // 20 s.
    static bool RunToEnd(TDownloadThread &thread)
    {
        QSignalSpy finished(&thread, &QThread::finished);
        thread.start();
        return finished.wait(20000);
    }

    // Progress lines carry a running count; collapse them to the last one for comparisons.
    QStringList WithoutProgress() const
    {
        QStringList out;
        for (const QString &line : FLines)
            if (!line.startsWith(QStringLiteral("Downloading ")))
                out << line;
        return out;
    }

    QTemporaryDir FDir;
    // The tests keep their threads as locals, which are gone before these members are, so the
    // fetcher and the receiver outlive them.
    TCurlFetcher FFetcher;
    LoopbackHttpServer FHttp;
    Gate FGate;
    QObject FReceiver;
    QStringList FLines;
    QStringList FErrors; // the lines handed over as errors
    // The beginning of the lines on which the receiver throws; empty for a receiver that takes
    // them all.
    QString FThrowOn;
};

} // namespace

TEST_F(DownloadThreadTest, WorksThroughTheListInOrder)
{
    // An empty file is enough: the record for b.bin is skipped because the file exists, not
    // because of its size. The server has no route for it either, and no "Opening URI" line is
    // expected.
    QFile present(Path(QStringLiteral("b.bin")));
    ASSERT_TRUE(present.open(QIODevice::WriteOnly));
    present.close();
    const QString a = Path(QStringLiteral("a.bin"));
    const QString gone = Path(QStringLiteral("gone.bin"));
    // The second record repeats the first and is skipped, as its file is there by then. The 404
    // comes last and must not keep the closing line from being reported.
    auto thread = MakeThread({{a, Url("/a.bin")},
                              {a, Url("/a.bin")},
                              {Path(QStringLiteral("b.bin")), Url("/b.bin")},
                              {gone, Url("/gone.bin")}});
    QStringList logged;
    {
        // The capture ends while the thread object still exists, so the list's destruction counted
        // below belongs to the run and not to the thread's destructor.
        const LiveLogCapture live;
        ASSERT_TRUE(RunToEnd(*thread));
        logged = live.Lines;
    }

    EXPECT_EQ(
        WithoutProgress(),
        (QStringList{
            QStringLiteral("Starting ") + a, QStringLiteral("Creating %1.dl").arg(a),
            QStringLiteral("Opening URI ") + Url("/a.bin"), QStringLiteral("Finished downloading a.bin"),
            QStringLiteral("Skipping downloaded file a.bin"),
            QStringLiteral("Skipping downloaded file b.bin"), QStringLiteral("Starting ") + gone,
            QStringLiteral("Creating %1.dl").arg(gone), QStringLiteral("Opening URI ") + Url("/gone.bin"),
            QStringLiteral("Error HTTP/1.1 404 Not Found"), QStringLiteral("File list processed")}));
    const QStringList progress = FLines.filter(QStringLiteral("Downloading "));
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last(), QStringLiteral("Downloading a.bin 3000"));
    EXPECT_EQ(FLines.indexOf(progress.first()), 3);
    EXPECT_EQ(QFile(a).size(), 3000);
    EXPECT_EQ(FErrors, QStringList{QStringLiteral("Error HTTP/1.1 404 Not Found")});
    // The list and its records go with the run.
    EXPECT_EQ(logged.filter(QStringLiteral("Destroying TDownloadRecordList ")).size(), 1);
}

TEST_F(DownloadThreadTest, FileNamesWithPlaceholdersAreReportedAsTheyAre)
{
    // Feed URLs are percent-decoded, so "%1" can stand in a real file name.
    const QString name = QStringLiteral("100%1 off.bin");
    auto thread = MakeThread({{Path(name), Url("/a.bin")}});
    ASSERT_TRUE(RunToEnd(*thread));

    const QStringList progress = FLines.filter(QStringLiteral("Downloading "));
    ASSERT_FALSE(progress.isEmpty());
    // Chained arg() calls would spoil this: once the name is inserted, its own "%1" is the lowest
    // placeholder left, and the count would land there as "1003000 off.bin".
    EXPECT_EQ(progress.last(), QStringLiteral("Downloading 100%1 off.bin 3000"));
    EXPECT_TRUE(FLines.contains(QStringLiteral("Finished downloading 100%1 off.bin")));
}

TEST_F(DownloadThreadTest, EmptyListOnlyReportsTheEnd)
{
    auto thread = MakeThread({});
    ASSERT_TRUE(RunToEnd(*thread));
    EXPECT_EQ(FLines, QStringList{QStringLiteral("File list processed")});
}

TEST_F(DownloadThreadTest, ReceiverErrorFailsThatRecordOnly)
{
    // Matches the first line of both records, so each fails before "Creating" and leaves no file.
    // The error line begins differently and gets through, and the second "Starting" shows that the
    // run went on.
    FThrowOn = QStringLiteral("Starting");
    const QString a = Path(QStringLiteral("a.bin"));
    auto thread = MakeThread({{a, Url("/a.bin")}, {Path(QStringLiteral("c.bin")), Url("/a.bin")}});
    ASSERT_TRUE(RunToEnd(*thread));
    EXPECT_EQ(FLines,
              (QStringList{QStringLiteral("Starting ") + a, QStringLiteral("Error: window refused"),
                           QStringLiteral("Starting ") + Path(QStringLiteral("c.bin")),
                           QStringLiteral("Error: window refused"), QStringLiteral("File list processed")}));
    EXPECT_EQ(FErrors, FLines.filter(QStringLiteral("Error: window refused")));
    EXPECT_FALSE(QFile::exists(a));
}

TEST_F(DownloadThreadTest, ReceiverErrorOutsideARecordEndsTheRun)
{
    // This line is reported for a file that is already there, without a "Starting" before it. An
    // exception here is not turned into an error line; it ends the run before a.bin is begun.
    FThrowOn = QStringLiteral("Skipping");
    const QString present = Path(QStringLiteral("b.bin"));
    QFile file(present);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    auto thread = MakeThread({{present, Url("/b.bin")}, {Path(QStringLiteral("a.bin")), Url("/a.bin")}});
    QStringList logged;
    {
        const LiveLogCapture live;
        ASSERT_TRUE(RunToEnd(*thread));
        logged = live.Lines;
    }

    // No further record and no closing line, but the list still goes with the run.
    EXPECT_EQ(FLines, QStringList{QStringLiteral("Skipping downloaded file b.bin")});
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("a.bin"))));
    EXPECT_EQ(logged.filter(QStringLiteral("Destroying TDownloadRecordList ")).size(), 1);
}

TEST_F(DownloadThreadTest, StopEndsARunningTransferQuickly)
{
    auto thread = MakeThread(
        {{Path(QStringLiteral("s.bin")), Url("/stall.bin")}, {Path(QStringLiteral("t.bin")), Url("/a.bin")}});
    thread->start();
    // "Starting", "Creating" and "Opening URI" make three. The gate stays shut throughout the test
    // body, so the transfer cannot end by itself and Stop has to break it off.
    ASSERT_TRUE(QTest::qWaitFor([&] { return FLines.size() >= 3; }, 10000)); // transfer under way
    const qsizetype seen = FLines.size();
    QElapsedTimer clock;
    clock.start();
    thread->Stop();
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_TRUE(thread->isFinished());
    // Delivers whatever was still queued, so the comparison below also covers lines sent off
    // before the stop.
    QCoreApplication::processEvents();
    EXPECT_EQ(FLines.size(), seen); // nothing reaches the receiver after the stop
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("t.bin"))));
}

TEST_F(DownloadThreadTest, StopWhileTheWorkerWaitsAtAHandOver)
{
    // The test thread processes no events: the worker's first message stays queued and the worker
    // waits for it while Stop waits for the worker. "started" is emitted on the worker just before
    // its run, which begins with that message.
    QSemaphore workerRunning;
    auto thread = MakeThread({{Path(QStringLiteral("a.bin")), Url("/a.bin")}});
    // Direct, so the lambda runs on the worker. A queued call would wait for the test thread's
    // event loop, while that thread is blocked in acquire, and neither would move on.
    QObject::connect(
        thread.get(), &QThread::started, thread.get(), [&] { workerRunning.release(); },
        Qt::DirectConnection);
    thread->start();
    workerRunning.acquire();
    thread->Stop();
    EXPECT_TRUE(thread->isFinished());
    QCoreApplication::processEvents();
    EXPECT_TRUE(FLines.isEmpty());
}

namespace {

// Reports ten blocks of 100 bytes back to back, as a fast transfer does, then the end of the body.
class BurstFetcher final : public TFileFetcher {
public:
    bool Fetch(const QString &, const QString &, TMove, const TSettings &, const TEvents &events) override
    {
        // The counts are running totals, 100, 200 and so on up to 1000, not block sizes.
        for (qint64 count = 100; count <= 1000; count += 100)
            events.OnWork(count);
        events.OnWorkEnd();
        return true;
    }
};

} // namespace

TEST(DownloadThreadProgress, BlocksSoonerThanTheIntervalAreHeldBackAndTheLastCountIsHandedOver)
{
    QTemporaryDir dir;
    BurstFetcher fetcher;
    const QString file = dir.filePath(QStringLiteral("clip.mp4"));
    auto list = std::make_unique<TDownloadRecordList>();
    // The URL is not opened, since the fetcher ignores it.
    list->Add(
        std::make_unique<TDownloadRecord>(QStringLiteral("m"), file, QStringLiteral("http://host/clip.mp4")));
    TDownloadThread thread(std::move(list), fetcher, TFileFetcher::TSettings{});
    QStringList lines;
    QObject receiver;
    QObject::connect(&thread, &TDownloadThread::LogMessage, &receiver, [&](const QString &m) { lines << m; });
    QSignalSpy finished(&thread, &QThread::finished);
    thread.start();
    ASSERT_TRUE(finished.wait(20000));

    // The first block at once, the nine that follow within the interval as one line with the total.
    EXPECT_EQ(lines,
              (QStringList{QStringLiteral("Starting ") + file, QStringLiteral("Downloading clip.mp4 100"),
                           QStringLiteral("Downloading clip.mp4 1000"),
                           QStringLiteral("Finished downloading clip.mp4"),
                           QStringLiteral("File list processed")}));
}
