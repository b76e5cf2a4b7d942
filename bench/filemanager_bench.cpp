// The file manager on a download's hot path. A download hands every received block to the GUI
// thread as "Downloading %s %d" and waits there until the file manager has logged it, added it to
// its message list and scheduled the message box refresh. We relay 100,000 such lines from a worker
// thread with a blocking queued call (the download thread's hand-over) into a shown file manager
// whose list already holds 1,000 lines, and count messages per second end to end.
//
// Every line also goes to the diagnostic log ("FileManagementForm %s"). Out of the box the settings
// have "DoLog" and "DoFileLog" off, so the line is only kept in the log's memory; with both on it
// is also written to standard error (the live log) and appended to the log file.
//
// Scenarios (all by default, or the ones named on the command line):
//   relay       the above, settings as out of the box (live log and log file off)
//   relay-log   the same with the live log and the log file on
//   direct      the lines called on the GUI thread itself: the window alone, no hand-over
//   direct-log  the same with the live log and the log file on
//   grow        100,000 "Adding" lines that accumulate: the list fills up and is trimmed, and
//               the box is refilled with 4,000 to 5,000 lines
//   eager       reference: a text box refilled with all lines on every message (2,000 messages)
//
// Run: QT_QPA_PLATFORM=offscreen build/bench/filemanager_bench [--table] [scenario ...] 2>/dev/null
// (standard error carries the live log, one line per message).
#include "BenchTable.h"

#include "config/TDataModuleConfig.h"
#include "diagnostics/TLogging.h"
#include "diagnostics/TMessageList.h"
#include "download/TCurlFetcher.h"
#include "platform/TClock.h"
#include "server/TContentServer.h"
#include "sync/TDataModuleMedia.h"
#include "windows/TFormFileManagement.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr int kMessages = 100000;
constexpr int kPrefill = 1000;
constexpr int kEagerMessages = 2000;
constexpr int kRounds = 3;

// Playlist requests go nowhere: the bench is about messages.
class NullServer final : public TContentServer {
public:
    void Get(const QString &, const QString &, const TQueryItems &, const TServerProxy &, QObject *,
             TCompletion, TFailure) override
    {
    }
    void PostMultipart(const QString &, const QString &, const QList<TMultipartField> &, const TServerProxy &,
                       QObject *, TCompletion, TFailure) override
    {
    }
};

struct TResult {
    double Ms = 0;
    int Refreshes = 0;
    qsizetype Lines = 0;
};

// A shown file manager with kPrefill accumulated lines, as after a long run of "Adding" lines.
struct TFixture {
    TFixture(const QString &folder, bool withLog)
        : Config(folder), Media(Config, Server, Fetcher, TSystemClock::Instance(), folder + "/media"),
          Form(Config, Media)
    {
        // Set here rather than through the (empty) settings file.
        TLogging::SetDoLog(withLog);
        TLogging::SetDoFileLog(withLog);
        TLogging::SetLogFileName(folder + "/orvdebug.log");
        Form.show();
        for (int i = 0; i < kPrefill; ++i)
            Form.LogMessage(QStringLiteral("Adding %1/media/clip-%2.mp4").arg(folder).arg(i));
        QCoreApplication::processEvents();
        QObject::connect(Form.Memo1(), &QPlainTextEdit::textChanged, [this] { ++Refreshes; });
    }
    TDataModuleConfig Config;
    NullServer Server;
    TCurlFetcher Fetcher;
    TDataModuleMedia Media;
    TFormFileManagement Form;
    int Refreshes = 0;
};

QString progressLine(int i)
{
    return QString::asprintf("Downloading %s %d", "clip.mp4", (i + 1) * 16384);
}

QString addingLine(int i)
{
    return QStringLiteral("Adding /media/item-%1.jpg").arg(i);
}

// Runs `count` messages and returns once the last one is shown in the message box.
TResult runRelay(const QString &folder, int count, const std::function<QString(int)> &line, bool overThread,
                 bool fileLog = true)
{
    TFixture fixture(folder, fileLog);
    TFormFileManagement &form = fixture.Form;
    QElapsedTimer timer;
    timer.start();
    if (overThread) {
        std::unique_ptr<QThread> worker(QThread::create([&] {
            for (int i = 0; i < count; ++i) {
                const QString mess = line(i);
                QMetaObject::invokeMethod(
                    &form, [&form, mess] { form.LogMessage(mess); }, Qt::BlockingQueuedConnection);
            }
        }));
        QEventLoop loop;
        QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
        worker->start();
        loop.exec();
        worker->wait();
    } else {
        for (int i = 0; i < count; ++i) {
            form.LogMessage(line(i));
            // The event loop gets its turn now and then, as between two blocks of a download.
            if (i % 64 == 0)
                QCoreApplication::processEvents();
        }
    }
    // The result counts only once the box shows the last message.
    const QString last = line(count - 1);
    while (!form.Memo1()->toPlainText().endsWith(last))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    return {static_cast<double>(timer.nsecsElapsed()) / 1e6, fixture.Refreshes, form.Messages().Count()};
}

TResult runEager(int count)
{
    QPlainTextEdit memo;
    memo.show();
    QStringList lines;
    for (int i = 0; i < kPrefill; ++i)
        lines << addingLine(i);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        if (!lines.isEmpty() && lines.last().startsWith(QStringLiteral("Downloading")))
            lines.removeLast();
        lines << progressLine(i);
        memo.setPlainText(lines.join(u'\n'));
        memo.moveCursor(QTextCursor::End);
        QCoreApplication::processEvents();
    }
    return {static_cast<double>(timer.nsecsElapsed()) / 1e6, count, lines.size()};
}

// Median messages per second of each scenario run, for the table line.
std::map<std::string, double> Rates;

void report(const char *name, int count, std::vector<TResult> results)
{
    std::sort(results.begin(), results.end(), [](const TResult &a, const TResult &b) { return a.Ms < b.Ms; });
    const TResult &median = results[results.size() / 2];
    Rates[name] = count / median.Ms * 1000;
    const TResult &best = results.front();
    std::printf("%-10s %7d msgs  median %8.0f ms  %9.0f msg/s  best %9.0f msg/s  %6.2f us/msg  "
                "box-changes %5d  lines %lld\n",
                name, count, median.Ms, count / median.Ms * 1000, count / best.Ms * 1000,
                median.Ms * 1000 / count, median.Refreshes, static_cast<long long>(median.Lines));
    std::fflush(stdout);
}

bool wanted(const QStringList &args, const char *name)
{
    return args.size() <= 1 || args.contains(QString::fromLatin1(name));
}

} // namespace

int main(int argc, char **argv)
{
    const bool table = BenchTable::TakeFlag(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TLogging::SetUp();
    {
        QApplication app(argc, argv);
        const QStringList args = QCoreApplication::arguments();
        QTemporaryDir dir;

        const auto rounds = [&](const char *name, int count, const std::function<TResult()> &run) {
            if (!wanted(args, name))
                return;
            std::vector<TResult> results;
            for (int r = 0; r < kRounds; ++r)
                results.push_back(run());
            report(name, count, results);
        };
        const QString folder = dir.path();
        rounds("relay", kMessages, [&] { return runRelay(folder, kMessages, progressLine, true, false); });
        rounds("relay-log", kMessages, [&] { return runRelay(folder, kMessages, progressLine, true, true); });
        rounds("direct", kMessages, [&] { return runRelay(folder, kMessages, progressLine, false, false); });
        rounds("direct-log", kMessages,
               [&] { return runRelay(folder, kMessages, progressLine, false, true); });
        rounds("grow", kMessages, [&] { return runRelay(folder, kMessages, addingLine, true, false); });
        rounds("eager", kEagerMessages, [&] { return runEager(kEagerMessages); });
    }
    for (const char *name : {"relay", "relay-log"})
        if (table && Rates.count(name))
            BenchTable::Line(std::string("file manager ") + name,
                             BenchTable::Format("%.0f msg/s", Rates[name]), "-", "-", ">= 20000 msg/s",
                             Rates[name] >= 20000 ? "met" : "missed");
    TLogging::TearDown();
    return 0;
}
