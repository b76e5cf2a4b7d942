#include "monitoring/TErrorTally.h"

#include "diagnostics/TLogging.h"
#include "playback/TUnplayableMedia.h"
#include "reporting/TEventLog.h"
#include "server/TFailureLog.h"
#include "support/ManualClock.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace {

constexpr TErrorKind AllKinds[] = {TErrorKind::download, TErrorKind::event_log, TErrorKind::other,
                                   TErrorKind::playback, TErrorKind::upload};

const char *Name(TErrorKind kind)
{
    return TErrorTally::Kinds.at(std::size_t(kind));
}

// What a fresh tally counts, kind by kind, while `action` runs; the lines it logged on the side.
struct TCounted {
    std::array<qint64, TErrorTally::Kinds.size()> Errors{};
    QStringList Lines;
};

TCounted CountWhile(const std::function<void()> &action)
{
    TCounted counted;
    const qsizetype before = TLogging::Messages().size();
    {
        const TErrorTally tally;
        action();
        for (const TErrorKind kind : AllKinds)
            counted.Errors.at(std::size_t(kind)) = tally.Errors(kind);
    }
    counted.Lines = TLogging::Messages().mid(before);
    return counted;
}

// One error of `kind` and none of any other.
void ExpectOne(const TCounted &counted, TErrorKind kind)
{
    for (const TErrorKind other : AllKinds)
        EXPECT_EQ(counted.Errors.at(std::size_t(other)), other == kind ? 1 : 0) << Name(other);
}

// Each kind from one of the program's own reports of it, through the object that makes it. The line
// is checked too, so that the case really is the message the log has always shown.
TEST(ErrorTally, EachKindIsCountedFromWhatItsReporterSends)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    const QString underAFile = blocker.fileName() + QStringLiteral("/media");
    ManualClock clock;

    const struct {
        TErrorKind Kind;
        const char *Line; // how the message begins
        std::function<void()> Report;
    } cases[] = {
        {TErrorKind::playback, "Error playing video /m/a.mp4: no streams",
         [&] { TUnplayableMedia(clock).Failed(QStringLiteral("/m/a.mp4"), QStringLiteral("no streams")); }},
        {TErrorKind::event_log, "Error creating event log folder ", [&] { TEventLog log(underAFile); }},
        {TErrorKind::upload, "Error postevents.php failed: status 429",
         [&] {
             TFailureLog(clock).Failed(QStringLiteral("postevents.php"),
                                       QStringLiteral("status 429 Too Many"), TErrorKind::upload);
         }},
        {TErrorKind::other, "Error getPlaylistFlatJson.php failed: timed out",
         [&] {
             TFailureLog(clock).Failed(QStringLiteral("getPlaylistFlatJson.php"),
                                       QStringLiteral("timed out"));
         }},
        // The file manager's relay of a download thread's error, as it logs it.
        {TErrorKind::download, "FileManagementForm Error: timed out",
         [] {
             TLogging::Send(QStringLiteral("FileManagementForm Error: timed out"), TLogSeverity::error,
                            TErrorKind::download);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(Name(c.Kind));
        const TCounted counted = CountWhile(c.Report);
        ExpectOne(counted, c.Kind);
        ASSERT_EQ(counted.Lines.size(), 1) << counted.Lines.join(u'\n').toStdString();
        const QString line = counted.Lines.first();
        EXPECT_TRUE(line.mid(line.indexOf(QLatin1String("->")) + 2).startsWith(QLatin1String(c.Line)))
            << line.toStdString();
    }
}

// The count follows what a message is, not how it is worded.
TEST(ErrorTally, TheTextDecidesNothing)
{
    for (const TErrorKind kind : AllKinds) {
        SCOPED_TRACE(Name(kind));
        ExpectOne(CountWhile([kind] { TLogging::LogE(QStringLiteral("the video would not start"), kind); }),
                  kind);
    }
    ExpectOne(CountWhile([] { TLogging::LogE(QStringLiteral("Playing a.png order 1")); }), TErrorKind::other);
    ExpectOne(
        CountWhile([] { TLogging::Send(QStringLiteral("x"), TLogSeverity::fatal, TErrorKind::upload); }),
        TErrorKind::upload);

    // Lines that once looked like errors, sent as what they are: none counts.
    const TCounted info = CountWhile([] {
        TLogging::Send(QStringLiteral("Error TP2 cannot decode"));
        TLogging::Send(QStringLiteral("FileManagementForm Error: timed out"), TLogSeverity::info,
                       TErrorKind::download);
        TLogging::Send(QStringLiteral("Error postevents.php failed"), TLogSeverity::debug,
                       TErrorKind::upload);
    });
    for (const TErrorKind kind : AllKinds)
        EXPECT_EQ(info.Errors.at(std::size_t(kind)), 0) << Name(kind);
    EXPECT_EQ(info.Lines.size(), 2) << "the debug line is below the threshold";
}

TEST(ErrorTally, CountsFromEveryThreadWhileItExists)
{
    {
        TErrorTally tally;
        TLogging::LogE(QStringLiteral("Error TP2 cannot decode"), TErrorKind::playback);
        std::thread worker([] {
            TLogging::LogE(QStringLiteral("Error in TDownloadThread.Execute disk full"),
                           TErrorKind::download);
        });
        worker.join();
        tally.Count(TLogSeverity::error, TErrorKind::upload);
        tally.Count(TLogSeverity::info, TErrorKind::upload);

        EXPECT_EQ(tally.Errors(TErrorKind::playback), 1);
        EXPECT_EQ(tally.Errors(TErrorKind::download), 1);
        EXPECT_EQ(tally.Errors(TErrorKind::upload), 1);
        EXPECT_EQ(tally.Errors(TErrorKind::other), 0);
        EXPECT_TRUE(TLogging::DoExternalLog());
    }
    // Gone: the log no longer calls into it.
    EXPECT_FALSE(TLogging::DoExternalLog());
    EXPECT_FALSE(TLogging::ExternalLogger());
    TLogging::LogE(QStringLiteral("Error after the tally"));
}

} // namespace
