/*
 * Checks the process-wide log: which messages pass the severity level and where they go, how a
 * line is put together, and how the log file is written and rotated. A sent message becomes one
 * line of time stamp, method context and text. That line goes to the message list, and to the file
 * and the external logger if they are switched on, while live and debugger output get the text
 * without stamp or context. The fixture swaps the outputs for recording lists, so tests compare
 * what arrived. Since the log's state is static, each test must begin and end with a reset.
 */
#include "diagnostics/TLogging.h"

#include "platform/SystemCharset.h"
#include "platform/TLocaleFormats.h"
#include "support/ManualClock.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Fresh log state per test, with every live and debugger output recorded.
class TLoggingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // Time stamps follow the regional settings, so these are pinned to make the text the same
        // on every machine.
        TLocaleFormats::OverrideSystem(QStringLiteral("en_US"));
        TLogging::TearDown();
        TLogging::SetUp();
        TLogging::TSinks sinks;
        sinks.LiveText = [this](const QString &t) { FLive.append(t); };
        sinks.LiveObject = [this](const QString &t, const QObject *o) {
            FLive.append(t);
            FLiveObjects.push_back(o);
        };
        sinks.LiveEnterMethod = [this](const QString &t) { FLive.append(QStringLiteral("enter ") + t); };
        sinks.LiveExitMethod = [this](const QString &t) { FLive.append(QStringLiteral("exit ") + t); };
        sinks.DebuggerOutput = [this](const QString &t) { FDebugger.append(t); };
        sinks.ErrorOutput = [this](const QString &t) { FErrors.append(t); };
        TLogging::SetSinks(sinks);
    }

    // The recording sinks hold a pointer to this fixture, and a test's clock may be a local that
    // is already gone. Both must be replaced here, before anything else is logged.
    void TearDown() override
    {
        TLogging::SetSinks(TLogging::DefaultSinks());
        TLogging::SetClock(nullptr);
        TLogging::TearDown();
        TLogging::SetUp();
    }

    QString Path(const QString &name) const { return FDir.filePath(name); }

    // The context part of the last line: between the date-time text's ": " and "->".
    static QString LastContext()
    {
        // Needs at least one line in the list, since last() may not be called on an empty one.
        const QString line = TLogging::Messages().last();
        // The colons within a time have no space after them, so the first ": " ends the stamp; 2
        // is its length. A line ending in ": Start,A->m" gives "Start,A".
        const qsizetype start = line.indexOf(QLatin1String(": ")) + 2;
        return line.mid(start, line.indexOf(QLatin1String("->"), start) - start);
    }

    QTemporaryDir FDir;
    QStringList FLive;
    std::vector<const QObject *> FLiveObjects;
    QStringList FDebugger;
    QStringList FErrors;
};

// One row of the table below: a message of Severity is sent while the log stands at Level.
struct TSeverityCase {
    TLogSeverity Level;
    TLogSeverity Severity;
    const char *Live; // nullptr: nothing sent live
    bool Debugger;    // the bare message reaches the debugger output
};

TEST_F(TLoggingTest, SeverityDecidesWhatIsRecordedAndWhere)
{
    // A message is kept if it is at least as severe as the level. At info, debug and debug2 are
    // dropped everywhere, the message list included. At debug2 both are kept, but debug2 messages
    // still do not reach the debugger output.
    const TSeverityCase cases[] = {
        {TLogSeverity::info, TLogSeverity::fatal, "fatal:x", true},
        {TLogSeverity::info, TLogSeverity::error, "error:x", true},
        {TLogSeverity::info, TLogSeverity::info, "info:x", true},
        {TLogSeverity::info, TLogSeverity::debug, nullptr, false},
        {TLogSeverity::info, TLogSeverity::debug2, nullptr, false},
        {TLogSeverity::debug2, TLogSeverity::debug, "debug:x", true},
        {TLogSeverity::debug2, TLogSeverity::debug2, "debug2:x", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Severity));
        // The reset empties the message list, so each row can expect exactly 1 or 0 lines. The
        // recording sinks stay in place through it, which is why they are not set again.
        TLogging::TearDown();
        TLogging::SetUp();
        TLogging::SetLogLevel(c.Level);
        FLive.clear();
        FDebugger.clear();
        TLogging::Send(QStringLiteral("x"), c.Severity);
        EXPECT_EQ(FLive, c.Live ? QStringList{QString::fromLatin1(c.Live)} : QStringList());
        EXPECT_EQ(FDebugger, c.Debugger ? QStringList{QStringLiteral("x")} : QStringList());
        EXPECT_EQ(TLogging::Messages().size(), c.Live ? 1 : 0);
    }
}

TEST_F(TLoggingTest, ShortcutsAndLiveSwitch)
{
    TLogging::LogE(QStringLiteral("e"));
    // The error kind changes neither the live text nor the line.
    TLogging::LogE(QStringLiteral("k"), TErrorKind::download);
    EXPECT_EQ(FLive, (QStringList{QStringLiteral("error:e"), QStringLiteral("error:k")}));
    EXPECT_TRUE(TLogging::Messages().last().endsWith(QLatin1String(": Start->k")));

    FLive.clear();
    FDebugger.clear();
    TLogging::SetDoLog(false);
    TLogging::Send(QStringLiteral("quiet"));
    // With live output off, entering a method is not sent either. The last line is still "quiet",
    // so entering adds no line to the list.
    TLogging::EnterMethod(QStringLiteral("A"));
    EXPECT_TRUE(FLive.isEmpty());
    EXPECT_TRUE(FDebugger.isEmpty());
    EXPECT_TRUE(TLogging::Messages().last().endsWith(QLatin1String(": Start->quiet")));
}

TEST_F(TLoggingTest, InfoWithoutFileLogTouchesNoFile)
{
    // A name alone does not start file logging; the switch is off after the reset.
    TLogging::SetLogFileName(Path(QStringLiteral("never.log")));
    TLogging::Send(QStringLiteral("x"));
    EXPECT_EQ(FLive, QStringList{QStringLiteral("info:x")});
    EXPECT_EQ(FDebugger, QStringList{QStringLiteral("x")});
    ASSERT_EQ(TLogging::Messages().size(), 1);
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("never.log"))));

    // On, but with no name: still no file anywhere.
    TLogging::SetDoFileLog(true);
    TLogging::SetLogFileName(QString());
    TLogging::Send(QStringLiteral("y"));
    EXPECT_TRUE(FErrors.isEmpty());
    EXPECT_TRUE(QDir(FDir.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(TLoggingTest, FileLineIsTimeStampContextMessageCrLfIn8BitCharset)
{
    const QString name = Path(QStringLiteral("orvdebug.log"));
    TLogging::SetDoFileLog(true);
    TLogging::SetLogFileName(name);
    // The send happens between two clock readings. If the second changes in between, the stamp
    // matches one of them, so the test does not depend on the moment it runs.
    const QDateTime before = QDateTime::currentDateTime();
    TLogging::Send(QStringLiteral("Caf\u00e9 ready"));
    const QDateTime after = QDateTime::currentDateTime();

    const QByteArray bytes = readAll(name);
    // The expected bytes are made with the same charset conversion, since the accented letter is
    // encoded differently from system to system.
    const QByteArray tail = ": Start->" + SystemCharset::Encode(QStringLiteral("Caf\u00e9 ready")) + "\r\n";
    ASSERT_TRUE(bytes.endsWith(tail)) << bytes.constData();
    // These three bytes are the UTF-8 byte order mark, which the log file must not begin with.
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_EQ(bytes.count('\n'), 1);
    // The time stamp is the default date-time text of the pinned regional settings.
    const QString stamp = QString::fromLatin1(bytes.left(bytes.size() - tail.size()));
    const TLocaleFormats &f = TLocaleFormats::System();
    EXPECT_TRUE(stamp == f.DateTimeText(before) || stamp == f.DateTimeText(after)) << qPrintable(stamp);
    // The list keeps the line as Unicode text, without the CR LF that ends it in the file.
    EXPECT_EQ(TLogging::Messages().last(), stamp + QStringLiteral(": Start->Caf\u00e9 ready"));
}

TEST_F(TLoggingTest, RotatesOnlyAfterTheFileHasPassedTheLimit)
{
    const QString name = Path(QStringLiteral("orvdebug.log"));
    // The size is compared before a line is written. With 100 bytes and a limit of 100 the first
    // line is still appended; that takes the file over the limit, so the second line triggers the
    // move.
    writeFile(name, QByteArray(100, 'a'));
    TLogging::SetDoFileLog(true);
    TLogging::SetLogFileName(name);
    TLogging::SetMaxLogFileSize(100);

    // Exactly at the limit: the line still goes into the file.
    TLogging::Send(QStringLiteral("first"));
    EXPECT_FALSE(QFile::exists(name + QStringLiteral(".1")));
    const QByteArray full = readAll(name);
    EXPECT_TRUE(full.startsWith(QByteArray(100, 'a')) && full.endsWith("->first\r\n"));

    // Now above it: moved to ".1" first, and the line starts a new file.
    TLogging::Send(QStringLiteral("second"));
    EXPECT_EQ(readAll(name + QStringLiteral(".1")), full);
    const QByteArray fresh = readAll(name);
    EXPECT_TRUE(fresh.endsWith("->second\r\n"));
    EXPECT_EQ(fresh.count('\n'), 1);
}

TEST_F(TLoggingTest, RotationKeepsMaxLogFilesCopiesAndAtLeastOne)
{
    const QString name = Path(QStringLiteral("orvdebug.log"));
    TLogging::SetDoFileLog(true);
    TLogging::SetLogFileName(name);
    // With a limit of 0 any file that has content is over it, so each further line starts a new
    // file and every copy holds one line.
    TLogging::SetMaxLogFileSize(0);
    for (const int maxFiles : {3, 0, -2}) {
        SCOPED_TRACE(maxFiles);
        TLogging::SetMaxLogFiles(maxFiles);
        for (int i = 0; i < 6; ++i)
            TLogging::Send(QStringLiteral("line %1").arg(i));
        const int kept = std::max(maxFiles, 1);
        for (int n = 1; n <= kept; ++n)
            EXPECT_TRUE(readAll(name + QStringLiteral(".%1").arg(n))
                            .endsWith(QStringLiteral("->line %1\r\n").arg(5 - n).toLatin1()))
                << n;
        EXPECT_FALSE(QFile::exists(name + QStringLiteral(".%1").arg(kept + 1)));
        EXPECT_TRUE(readAll(name).endsWith("->line 5\r\n"));
        // Copies left by the round with 3 would make the next round find a ".2" that it did not
        // write.
        for (int n = 1; n <= 4; ++n)
            QFile::remove(name + QStringLiteral(".%1").arg(n));
    }
    EXPECT_TRUE(FErrors.isEmpty()) << qPrintable(FErrors.join(u'\n'));
}

TEST_F(TLoggingTest, TimeIsLeftOutOnlyAtExactlyMidnight)
{
    const QDate day(2026, 12, 14);
    ManualClock clock(QDateTime(day, QTime(0, 0)));
    TLogging::SetClock(&clock);
    const TLocaleFormats &formats = TLocaleFormats::System();
    const auto stampOfLastLine = [] {
        const QString line = TLogging::Messages().last();
        return line.left(line.indexOf(QLatin1String(": ")));
    };

    TLogging::Send(QStringLiteral("a"));
    EXPECT_EQ(stampOfLastLine(), formats.DateTimeText(QDateTime(day.startOfDay())));
    // The default date-time text puts a space between date and time, so a stamp without one has
    // only the date.
    EXPECT_FALSE(stampOfLastLine().contains(u' '));
    // Later in the same second the time is no longer exactly midnight and is shown.
    clock.AdvanceMs(500);
    TLogging::Send(QStringLiteral("b"));
    EXPECT_EQ(stampOfLastLine(), formats.DateTimeText(clock.Now()));
    EXPECT_TRUE(stampOfLastLine().contains(u' '));
    // 500 + 600 ms is 1100 ms after midnight, so the stamp is now in the next second.
    clock.AdvanceMs(600);
    TLogging::Send(QStringLiteral("c"));
    EXPECT_EQ(stampOfLastLine(), formats.DateTimeText(clock.Now()));
}

TEST_F(TLoggingTest, MethodContextAsCommaText)
{
    struct TStep {
        bool Enter;
        const char *Name;
    };
    struct TCase {
        std::vector<TStep> Steps;
        const char *Context;
    };
    // The context is the method stack joined by commas, with "Start" at the bottom. Names with a
    // space, tab, comma or quote are put in quotes, and quotes inside them are doubled. An exit
    // removes the top entry whatever name it is given, can remove "Start" too, and does nothing on
    // an empty stack. A single empty name is written as two quotes to tell it from an empty stack,
    // but after "Start" it leaves just the comma.
    const TCase cases[] = {
        {{}, "Start"},
        {{{true, "A"}}, "Start,A"},
        {{{true, "Load file"}}, "Start,\"Load file\""},
        {{{true, "a,b"}, {true, "say \"hi\""}}, "Start,\"a,b\",\"say \"\"hi\"\"\""},
        {{{true, "tab\there"}}, "Start,\"tab\there\""},
        {{{true, "A"}, {false, "something else"}}, "Start"},
        {{{false, "x"}}, ""},
        {{{false, "x"}, {false, "x"}}, ""},
        {{{false, "x"}, {true, ""}}, "\"\""},
        {{{true, ""}}, "Start,"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Context);
        // Puts the stack back to "Start" alone, as some cases leave it empty.
        TLogging::TearDown();
        TLogging::SetUp();
        for (const auto &step : c.Steps)
            step.Enter ? TLogging::EnterMethod(QString::fromLatin1(step.Name))
                       : TLogging::ExitMethod(QString::fromLatin1(step.Name));
        TLogging::Send(QStringLiteral("m"));
        EXPECT_EQ(LastContext(), QString::fromLatin1(c.Context));
    }
}

TEST_F(TLoggingTest, EnterAndExitReachTheLiveViewer)
{
    TLogging::EnterMethod(QStringLiteral("Load"));
    TLogging::ExitMethod(QStringLiteral("Load"));
    EXPECT_EQ(FLive, (QStringList{QStringLiteral("enter Load"), QStringLiteral("exit Load")}));
    TLogging::Send(QStringLiteral("m"));
    EXPECT_EQ(LastContext(), QStringLiteral("Start")) << "the stack is back to its set-up state";
}

TEST_F(TLoggingTest, ObjectSendHasNoThresholdAndNoDebuggerOutput)
{
    QObject object;
    // The same severity would be dropped by the plain Send at the set-up level. This form keeps
    // it, and sends the live text without the severity in front.
    TLogging::Send(QStringLiteral("with object"), &object, TLogSeverity::debug2);
    EXPECT_EQ(FLive, QStringList{QStringLiteral("with object")});
    ASSERT_EQ(FLiveObjects.size(), 1u);
    EXPECT_EQ(FLiveObjects.front(), &object);
    EXPECT_TRUE(FDebugger.isEmpty());
    EXPECT_TRUE(TLogging::Messages().last().endsWith(QLatin1String("->with object")));
}

TEST_F(TLoggingTest, MessagesKeepTheNewestLines)
{
    TLogging::SetDoLog(false);
    // One more than the list holds, so exactly the oldest line is dropped and the list runs from 2
    // to 1001.
    for (int i = 1; i <= 1001; ++i)
        TLogging::Send(QString::number(i));
    const QStringList messages = TLogging::Messages();
    ASSERT_EQ(messages.size(), 1000);
    EXPECT_TRUE(messages.first().endsWith(QLatin1String("->2")));
    EXPECT_TRUE(messages.last().endsWith(QLatin1String("->1001")));

    // A length below 1 keeps no line at all, and the list stays usable.
    for (const int length : {0, -1}) {
        SCOPED_TRACE(length);
        TLogging::SetLogLength(length);
        TLogging::Send(QStringLiteral("a"));
        TLogging::Send(QStringLiteral("b"));
        EXPECT_TRUE(TLogging::Messages().isEmpty());
    }
    // Raising the length again must not bring back "a" or "b": the list holds one line although
    // there is room for two.
    TLogging::SetLogLength(2);
    TLogging::Send(QStringLiteral("c"));
    ASSERT_EQ(TLogging::Messages().size(), 1);
    EXPECT_TRUE(TLogging::Messages().first().endsWith(QLatin1String("->c")));
}

TEST_F(TLoggingTest, ExternalLoggerGetsTheFormattedLineWithItsSeverityAndKind)
{
    QStringList external;
    std::vector<std::pair<TLogSeverity, TErrorKind>> tags;
    TLogging::SetExternalLogger([&](const QString &line, TLogSeverity severity, TErrorKind kind) {
        external.append(line);
        tags.emplace_back(severity, kind);
    });
    // A logger is set but not switched on yet, so this line must not reach it.
    TLogging::Send(QStringLiteral("off"));
    TLogging::SetDoExternalLog(true);
    TLogging::Send(QStringLiteral("on"));
    ASSERT_EQ(external.size(), 1);
    EXPECT_EQ(external.first(), TLogging::Messages().last());

    TLogging::LogE(QStringLiteral("failed"), TErrorKind::upload);
    TLogging::Send(QStringLiteral("fatal"), TLogSeverity::fatal, TErrorKind::playback);
    // Below the set-up level, so the external logger does not get it and the count stays at 3. Its
    // switch does not get round the severity check.
    TLogging::Send(QStringLiteral("dropped"), TLogSeverity::debug, TErrorKind::upload);
    ASSERT_EQ(external.size(), 3);
    EXPECT_TRUE(external.at(1).endsWith(QLatin1String("->failed"))) << "the kind is not in the line";
    // The first pair shows what a plain Send passes on when nothing is named: info and other.
    const std::vector<std::pair<TLogSeverity, TErrorKind>> expected = {
        {TLogSeverity::info, TErrorKind::other},
        {TLogSeverity::error, TErrorKind::upload},
        {TLogSeverity::fatal, TErrorKind::playback}};
    EXPECT_EQ(tags, expected);
}

TEST_F(TLoggingTest, ChangedFileNameTakesTheNextLine)
{
    TLogging::SetDoFileLog(true);
    TLogging::SetLogFileName(Path(QStringLiteral("old.log")));
    TLogging::Send(QStringLiteral("one"));
    // The name is looked at for each line, so no reset or closing call is needed between the two
    // files.
    TLogging::SetLogFileName(Path(QStringLiteral("new.log")));
    TLogging::Send(QStringLiteral("two"));
    EXPECT_TRUE(readAll(Path(QStringLiteral("old.log"))).endsWith("->one\r\n"));
    EXPECT_TRUE(readAll(Path(QStringLiteral("new.log"))).endsWith("->two\r\n"));
    EXPECT_EQ(readAll(Path(QStringLiteral("new.log"))).count('\n'), 1);
}

// The program frame's hand-over from the settings file to the log and back at the end.
TEST_F(TLoggingTest, SettingsAreAppliedAndReadBackTogether)
{
    EXPECT_EQ(TLogging::Settings(), TLogSettings()) << "a default-made one is the set-up state";
    // Every field differs from the set-up state, so one that was not applied would show.
    // 4000000000 does not fit a signed 32-bit number, which checks that the size keeps its 64
    // bits.
    const TLogSettings settings{false, true, Path(QStringLiteral("d.log")), 3, 4000000000LL};
    TLogging::ApplySettings(settings);
    EXPECT_FALSE(TLogging::DoLog());
    EXPECT_TRUE(TLogging::DoFileLog());
    EXPECT_EQ(TLogging::LogFileName(), Path(QStringLiteral("d.log")));
    EXPECT_EQ(TLogging::MaxLogFiles(), 3);
    EXPECT_EQ(TLogging::MaxLogFileSize(), 4000000000LL);
    EXPECT_EQ(TLogging::Settings(), settings);
    TLogging::Send(QStringLiteral("to the applied file"));
    EXPECT_TRUE(readAll(Path(QStringLiteral("d.log"))).endsWith("->to the applied file\r\n"));
    EXPECT_TRUE(FLive.isEmpty()) << "live output follows the applied switch";
}

TEST_F(TLoggingTest, FileFailureIsReportedOnceAndNeverReachesTheCaller)
{
    ASSERT_TRUE(QDir(FDir.path()).mkdir(QStringLiteral("a directory")));
    // Two ways for the open to fail: the log does not create the missing folder, and a directory
    // cannot be opened for writing.
    const QString cases[] = {
        Path(QStringLiteral("missing folder/orvdebug.log")), // folder that does not exist
        Path(QStringLiteral("a directory")),                 // a name that cannot be opened as a file
    };
    TLogging::SetDoFileLog(true);
    for (const QString &bad : cases) {
        SCOPED_TRACE(qPrintable(bad));
        TLogging::SetLogFileName(Path(QStringLiteral("good.log")));
        TLogging::Send(QStringLiteral("kept")); // ends any failure of the case before
        FErrors.clear();
        FLive.clear();
        TLogging::SetLogFileName(bad);
        EXPECT_NO_THROW(TLogging::Send(QStringLiteral("lost 1")));
        EXPECT_NO_THROW(TLogging::Send(QStringLiteral("lost 2")));
        // The second failed line adds no report while the failure lasts.
        ASSERT_EQ(FErrors.size(), 1);
        EXPECT_TRUE(FErrors.first().contains(bad));
        // Kept in the list and sent live all the same.
        EXPECT_TRUE(TLogging::Messages().last().endsWith(QLatin1String("->lost 2")));
        EXPECT_EQ(FLive.last(), QStringLiteral("info:lost 2"));

        // A good write ends the failure; the next failure is reported again.
        TLogging::SetLogFileName(Path(QStringLiteral("good.log")));
        TLogging::Send(QStringLiteral("kept"));
        TLogging::SetLogFileName(bad);
        TLogging::Send(QStringLiteral("lost 3"));
        // The count includes the report from "lost 1", as the list was not cleared since.
        EXPECT_EQ(FErrors.size(), 2);
    }
    EXPECT_TRUE(readAll(Path(QStringLiteral("good.log"))).endsWith("->kept\r\n"));
}

TEST_F(TLoggingTest, ConcurrentSendersNeverInterleaveLines)
{
    const QString name = Path(QStringLiteral("orvdebug.log"));
    TLogging::SetDoLog(false);
    TLogging::SetDoFileLog(true);
    TLogging::SetLogFileName(name);
    // 1000 lines of some tens of bytes fill a few files of 20000 bytes, far fewer than the 100
    // copies allowed. Rotation therefore happens during the race, but no line is rotated away and
    // the final count can be exact.
    TLogging::SetMaxLogFileSize(20000);
    TLogging::SetMaxLogFiles(100);
    constexpr int perThread = 500;
    const auto sender = [](char tag) {
        for (int i = 0; i < perThread; ++i)
            TLogging::Send(QStringLiteral("%1 %2").arg(QChar::fromLatin1(tag)).arg(i));
    };
    std::thread a(sender, 'a');
    std::thread b(sender, 'b');
    // Both threads must have ended before the files are read, or lines would be missing.
    a.join();
    b.join();

    QByteArray all;
    // The highest number is the oldest copy, so the files are joined from old to new with the
    // current one last.
    for (int n = 100; n >= 1; --n)
        all += readAll(name + QStringLiteral(".%1").arg(n));
    all += readAll(name);
    const QList<QByteArray> lines = all.split('\n');
    int count = 0;
    for (const QByteArray &line : lines) {
        // The text ends in a line break, so the split leaves an empty last piece that is no line.
        if (line.isEmpty())
            continue;
        ++count;
        // Splitting at the line feed leaves the CR in place, so a whole line ends in it and has
        // its context. Two lines written into each other would break this or the count.
        EXPECT_TRUE(line.endsWith('\r') && line.contains(": Start->")) << line.constData();
    }
    EXPECT_EQ(count, 2 * perThread);
    // The list holds 1000 lines by default, which is just what the two threads send together.
    EXPECT_EQ(TLogging::Messages().size(), 1000);
}

} // namespace
