// The whole client against a content server that turns its uploads away before it takes them:
// - one display meets the refusals a real server gives (a wrong address 404, a rate limit 429, a
//   busy 503, each of those two saying when to come back, and a 301 to an address that takes
//   anything and keeps nothing), then 200;
// - another meets nothing but that 301 until the server is mended;
// - a third has the folder of its unsent copies turn read-only while it runs;
// - a fourth meets a server that answers one copy 413 forever, and a fifth the same with a
//   read-only folder of unsent copies and a restart while the copy is being refused.
// Every play record older than 15 s at the stop arrived in an accepted upload, none twice, the
// third neither spins nor stops uploading, and the refused copy holds no other back and stays on
// disk.
//
// Covered elsewhere: uploads that get no answer at all (KeepPlaying_test, FaultRecovery_test).
#include "FaultDisplay.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <unistd.h>

#include <atomic>
#include <iostream>
#include <mutex>

namespace {

using EndToEnd::Amber;
using EndToEnd::Minute;
using EndToEnd::PictureItem;
using EndToEnd::Playlist;
using EndToEnd::Png;
using EndToEnd::Teal;
using EndToEnd::TFaultDisplay;
using EndToEnd::WaitUntil;

// When a record was written, from its second field ("yyyy/MM/dd HH:mm:ss" with the locale's
// separators), in local time.
QDateTime RecordTime(const QString &line)
{
    static const QRegularExpression time(
        QStringLiteral("^(\\d{4})\\D(\\d{2})\\D(\\d{2}) (\\d{2})\\D(\\d{2})\\D(\\d{2})$"));
    const QRegularExpressionMatch m = time.match(line.section(u',', 1, 1));
    if (!m.hasMatch())
        return QDateTime();
    return QDateTime(QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()),
                     QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt()));
}

// Every PLAYING record the program wrote: its event log and all its rotated copies.
QStringList PlayRecordsWritten(const TFaultDisplay &display)
{
    QStringList records;
    QStringList files = display.RotatedCopies();
    files << display.MediaFile(QStringLiteral("playerevent.log"));
    for (const QString &name : files) {
        QFile file(name);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n")))
            if (line.startsWith(QLatin1String("PLAYING,")))
                records << line;
    }
    return records;
}

struct TFigures {
    int Written = 0;  // PLAYING records older than 15 s
    int Accepted = 0; // of these, in an upload answered 2xx
    int Twice = 0;    // accepted more than once
};

// `except`: records not expected at the server.
TFigures PlayFigures(TFaultDisplay &display, const QDateTime &at, const QSet<QString> &except = {})
{
    QHash<QString, int> accepted;
    for (const QString &line : display.Received())
        ++accepted[line];
    TFigures figures;
    for (const QString &record : PlayRecordsWritten(display)) {
        if (RecordTime(record).secsTo(at) <= 15 || except.contains(record))
            continue;
        ++figures.Written;
        figures.Accepted += accepted.value(record) > 0 ? 1 : 0;
        figures.Twice += accepted.value(record) > 1 ? 1 : 0;
    }
    return figures;
}

// Every play record older than 15 s at `at` arrived in an accepted upload, and none twice (no
// answer is lost here).
::testing::AssertionResult AllOldRecordsAcceptedOnce(TFaultDisplay &display, const QDateTime &at,
                                                     const QSet<QString> &except = {})
{
    const TFigures f = PlayFigures(display, at, except);
    if (f.Written >= 5 && f.Accepted == f.Written && f.Twice == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << f.Written << " play records older than 15 s, " << f.Accepted
                                         << " accepted, " << f.Twice << " of them twice";
}

void Report(const char *name, TFaultDisplay &display, const QDateTime &at)
{
    const TFigures f = PlayFigures(display, at);
    const int waiting = int(display.UnsentCopies(false).size());
    std::cout << name << ": play records older than 15 s " << f.Written << ", accepted " << f.Accepted
              << ", accepted twice " << f.Twice << "; copies waiting " << waiting << "; record lines lost "
              << display.Lost().size() << "; uploads answered " << display.UploadsSeen() << std::endl;
}

void ServeTwoPictures(TFaultDisplay &display)
{
    display.Serve();
    display.SetMedia("teal.png", Png(Teal));
    display.SetMedia("amber.png", Png(Amber));
    display.SetPlaylist(Playlist({PictureItem("teal", 1, display.Url("/media/teal.png")),
                                  PictureItem("amber", 2, display.Url("/media/amber.png"))}));
}

TEST(UploadRefusals, RefusedAndRedirectedUploadsLoseNoRecord)
{
    // Takes anything and keeps nothing: a client that followed a 301 here would take its 200 for
    // a delivery.
    LoopbackHttpServer sink;
    std::atomic<int> sinkRequests{0};
    const auto swallow = [&](const httplib::Request &, httplib::Response &res) {
        ++sinkRequests;
        res.set_content("ok", "text/plain");
    };
    sink.Server().Post(".*", swallow);
    sink.Server().Get(".*", swallow);
    sink.Start();
    const std::string elsewhere = sink.Url("/postevents.php");

    TFaultDisplay refusing(QRect(1240, 40, 640, 360));
    refusing.SetUploadAnswer([elsewhere](std::size_t index, httplib::Response &res) {
        if (index < 2) {
            res.status = 404;
        } else if (index < 4) {
            res.status = 429;
            res.set_header("Retry-After", "2");
        } else if (index == 4) {
            res.status = 503;
            res.set_header("Retry-After", "2");
        } else if (index == 5) {
            res.set_redirect(elsewhere, 301);
        }
    });
    TFaultDisplay redirected(QRect(1240, 660, 640, 360));
    std::atomic<bool> moved{true};
    redirected.SetUploadAnswer([&moved, elsewhere](std::size_t, httplib::Response &res) {
        if (moved)
            res.set_redirect(elsewhere, 301);
    });
    for (TFaultDisplay *display : {&refusing, &redirected}) {
        ServeTwoPictures(*display);
        ASSERT_TRUE(display->Start());
    }
    for (TFaultDisplay *display : {&refusing, &redirected})
        ASSERT_TRUE(WaitUntil([&] { return display->Shows(Teal) || display->Shows(Amber); }, 2 * Minute));

    // Each refusal waits out its back-off (up to eight upload intervals), then the next comes.
    ASSERT_TRUE(WaitUntil([&] { return redirected.UploadsSeen() >= 4; }, 3 * Minute));
    moved = false;
    ASSERT_TRUE(WaitUntil([&] { return refusing.UploadsSeen() >= 7; }, 4 * Minute)) << refusing.UploadsSeen();
    for (TFaultDisplay *display : {&refusing, &redirected})
        EXPECT_TRUE(WaitUntil(
            [&] { return AllOldRecordsAcceptedOnce(*display, QDateTime::currentDateTime()); }, 2 * Minute))
            << AllOldRecordsAcceptedOnce(*display, QDateTime::currentDateTime()).message();

    const QDateTime stop = QDateTime::currentDateTime();
    for (TFaultDisplay *display : {&refusing, &redirected}) {
        EndToEnd::Stop(display->Player);
        EXPECT_EQ(display->Player.exitStatus(), QProcess::NormalExit);
        EXPECT_TRUE(AllOldRecordsAcceptedOnce(*display, stop));
        EXPECT_EQ(display->Lost(), QStringList());
    }
    Report("refusals", refusing, stop);
    Report("redirects", redirected, stop);
    EXPECT_EQ(sinkRequests, 0) << "an upload went where it is not kept";

    // Each kind of refusal is in the log, the redirect with where it pointed.
    const QByteArray log = refusing.LogOfThisRun();
    for (const char *line :
         {"Error postevents.php failed: status 404", "Error postevents.php failed: status 429",
          "Error postevents.php failed: status 503", "Error postevents.php failed: status 301"})
        EXPECT_TRUE(log.contains(line)) << line;
    EXPECT_TRUE(log.contains("not followed to " + QByteArray::fromStdString(elsewhere)));
}

// Processor time the process has used, in milliseconds.
qint64 CpuMs(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // The fields after the command name, which may hold blanks, start after its ")".
    const QList<QByteArray> fields = stat.readAll().split(')').last().trimmed().split(' ');
    const qint64 ticks = fields.value(11).toLongLong() + fields.value(12).toLongLong(); // utime, stime
    return ticks * 1000 / ::sysconf(_SC_CLK_TCK);
}

TEST(UploadRefusals, ReadOnlyStoreNeitherSpinsNorStopsUploads)
{
    TFaultDisplay display(QRect(1240, 40, 640, 360));
    display.HoldToFilePermissions();
    ServeTwoPictures(display);
    ASSERT_TRUE(display.Start());
    ASSERT_TRUE(WaitUntil([&] { return display.Shows(Teal) || display.Shows(Amber); }, 2 * Minute));
    ASSERT_TRUE(WaitUntil([&] { return !display.Received().isEmpty(); }, Minute));

    const QString store = display.Root.filePath(QStringLiteral("state/Orvanta/unsent"));
    const QFileDevice::Permissions writable = QFile::permissions(store);
    ASSERT_TRUE(
        QFile::setPermissions(store, writable & ~(QFileDevice::WriteOwner | QFileDevice::WriteUser |
                                                  QFileDevice::WriteGroup | QFileDevice::WriteOther)));
    const QDateTime readOnly = QDateTime::currentDateTime();
    const qint64 cpuBefore = CpuMs(display.Player.processId());
    QElapsedTimer wall;
    wall.start();

    // Records written after that go on arriving, upload after upload.
    const auto acceptedSince = [&] {
        int count = 0;
        for (const QString &line : display.Received())
            count +=
                line.startsWith(QLatin1String("PLAYING,")) && RecordTime(line) > readOnly.addSecs(1) ? 1 : 0;
        return count;
    };
    EXPECT_TRUE(WaitUntil([&] { return acceptedSince() >= 8; }, 2 * Minute)) << acceptedSince();
    EXPECT_TRUE(
        WaitUntil([&] { return AllOldRecordsAcceptedOnce(display, QDateTime::currentDateTime()); }, Minute))
        << AllOldRecordsAcceptedOnce(display, QDateTime::currentDateTime()).message();
    const double cpuShare = double(CpuMs(display.Player.processId()) - cpuBefore) / double(wall.elapsed());
    std::cout << "read-only store: player's processor share " << cpuShare << " over " << wall.elapsed()
              << " ms, uploads answered " << display.UploadsSeen() << std::endl;
    EXPECT_LT(cpuShare, 0.5) << "the player spins";

    QFile::setPermissions(store, writable);
    const QDateTime stop = QDateTime::currentDateTime();
    EndToEnd::Stop(display.Player);
    EXPECT_EQ(display.Player.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(display.LogOfThisRun().count("Cannot keep"), 1) << display.LogOfThisRun().toStdString();
    EXPECT_TRUE(AllOldRecordsAcceptedOnce(display, stop));
    EXPECT_EQ(display.Lost(), QStringList());
    Report("read-only store", display, stop);
}

// A server that answers 413 to one copy, the first posted once armed, every time it comes again,
// and 200 to every other (a body-size limit, a parser or a firewall rule that one copy trips).
class TOneCopyRefused {
public:
    TFaultDisplay::TUploadJudge Judge()
    {
        return [this](std::size_t, const QString &log, httplib::Response &res) {
            std::lock_guard lock(FMutex);
            if (FArmed && FCopy.isEmpty())
                FCopy = log;
            if (!FCopy.isEmpty() && log == FCopy) {
                res.status = 413;
                ++FRefusals;
            }
        };
    }
    void Arm()
    {
        std::lock_guard lock(FMutex);
        FArmed = true;
    }
    int Refusals()
    {
        std::lock_guard lock(FMutex);
        return FRefusals;
    }
    // The refused copy's play records.
    QSet<QString> Records()
    {
        std::lock_guard lock(FMutex);
        QSet<QString> records;
        for (const QString &line : FCopy.split(QStringLiteral("\r\n")))
            if (line.startsWith(QLatin1String("PLAYING,")))
                records.insert(line);
        return records;
    }

private:
    std::mutex FMutex;
    bool FArmed = false;
    QString FCopy;
    int FRefusals = 0;
};

// The one refused copy is set aside, the copies held back behind it are all accepted within two
// upload intervals of that, and its records stay on disk, never accepted. With `readOnlyStore` the
// folder of unsent copies takes none from the start, and the program is stopped and started again
// after the first refusal.
void OneRefusedCopyHoldsNoOtherBack(bool readOnlyStore)
{
    constexpr int Interval = 5000; // TFaultDisplay's
    TFaultDisplay display(QRect(1240, 40, 640, 360));
    TOneCopyRefused server;
    display.SetUploadAnswer(server.Judge());
    if (readOnlyStore) {
        display.HoldToFilePermissions();
        const QString store = display.Root.filePath(QStringLiteral("state/Orvanta/unsent"));
        ASSERT_TRUE(QDir().mkpath(store));
        ASSERT_TRUE(QFile::setPermissions(store, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }
    ServeTwoPictures(display);
    ASSERT_TRUE(display.Start());
    ASSERT_TRUE(WaitUntil([&] { return display.Shows(Teal) || display.Shows(Amber); }, 2 * Minute));
    // A few uploads first, so that enough records are written before the copy that is refused.
    ASSERT_TRUE(WaitUntil([&] { return display.UploadsSeen() >= 3; }, Minute));
    server.Arm();
    if (readOnlyStore) {
        ASSERT_TRUE(WaitUntil([&] { return server.Refusals() >= 1; }, Minute));
        EndToEnd::Stop(display.Player);
        EXPECT_EQ(display.Player.exitStatus(), QProcess::NormalExit);
        ASSERT_TRUE(display.Start());
    }

    const auto setAside = [&] {
        QStringList copies = display.UnsentCopies(true);
        for (const QString &waiting : display.UnsentCopies(false))
            copies.removeOne(waiting);
        return copies;
    };
    QElapsedTimer blocked;
    blocked.start();
    ASSERT_TRUE(WaitUntil([&] { return !setAside().isEmpty(); }, 2 * Minute)) << server.Refusals();
    const QDateTime aside = QDateTime::currentDateTime();
    std::cout << "one copy refused: set aside after " << server.Refusals() << " refusals, "
              << blocked.elapsed() << " ms after arming" << std::endl;
    const QSet<QString> refused = server.Records();
    ASSERT_FALSE(refused.isEmpty());
    // Every record written before the copy was set aside (held back by it, most of them) but its
    // own, and then those of the next two intervals, as usual.
    for (const int after : {0, 2 * Interval}) {
        const QDateTime at = aside.addMSecs(after + 15000);
        QTest::qWait(int(std::max<qint64>(0, QDateTime::currentDateTime().msecsTo(aside.addMSecs(after)))));
        EXPECT_TRUE(WaitUntil([&] { return AllOldRecordsAcceptedOnce(display, at, refused); },
                              2 * Interval + Interval / 2))
            << after << ": " << AllOldRecordsAcceptedOnce(display, at, refused).message();
    }

    const QDateTime stop = QDateTime::currentDateTime();
    EndToEnd::Stop(display.Player);
    EXPECT_EQ(display.Player.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(display.Lost(), QStringList());
    const QStringList copies = setAside();
    ASSERT_EQ(copies.size(), 1) << copies.join(u' ').toStdString();
    EXPECT_TRUE(copies[0].endsWith(QLatin1String(".refused-413"))) << copies[0].toStdString();
    EXPECT_EQ(copies[0].startsWith(display.MediaFile(QStringLiteral("playerevent.log.unsent."))),
              readOnlyStore)
        << copies[0].toStdString();
    QFile kept(copies[0]);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    const QString keptText = QString::fromUtf8(kept.readAll());
    const QStringList received = display.Received();
    for (const QString &record : refused) {
        EXPECT_TRUE(keptText.contains(record)) << record.toStdString();
        EXPECT_FALSE(received.contains(record)) << record.toStdString();
    }
    EXPECT_EQ(display.LogOfThisRun().count("refused 3 times in a row with status 413; set aside as"), 1)
        << display.LogOfThisRun().toStdString();
    Report(readOnlyStore ? "one copy refused, read-only store, restart" : "one copy refused", display, stop);
}

TEST(UploadRefusals, OneCopyRefusedForeverHoldsNoOtherBack)
{
    OneRefusedCopyHoldsNoOtherBack(false);
}

TEST(UploadRefusals, OneCopyRefusedForeverWithAReadOnlyStoreAndARestartLosesNothing)
{
    OneRefusedCopyHoldsNoOtherBack(true);
}

} // namespace
