// How fast the file manager's message list takes the download thread's progress lines.
//
// A download reports every received block as "Downloading %s %d"; each report goes through the
// message list, so adding a line must cost the same however many lines the list already holds.
// Scenarios, each relaying 100,000 progress messages into a list that already holds 1,000 lines:
//   list      TMessageList::AddMessage alone
//   list100k  the same with 100,000 lines already in the list: the cost must not grow
//   scan      the same rule done by scanning every line on each message (reference only)
//   handover  from a worker thread through a blocking queued call, as the download thread hands
//             its messages over, into the list only: the cost of the hand-over itself
//   relay     as handover, into the list plus a text box refreshed by a 100 ms coalescing timer
//   eager     as relay, but the text box is refilled on every message (2,000 messages only)
// Run: QT_QPA_PLATFORM=offscreen build/bench/messagelist_bench [--table] [scenario]
#include "BenchTable.h"

#include "diagnostics/TMessageList.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLocale>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <map>
#include <memory>
#include <type_traits>

namespace {

constexpr int Messages = 100000;
constexpr int EagerMessages = 2000;
constexpr int ExistingLines = 1000;

const QStringList Prefixes = {QStringLiteral("Downloading"), QStringLiteral("All")};

// The byte count grows by one block per report, as a transfer of a large file does.
QString progress(int i)
{
    return QString::asprintf("Downloading %s %d", "clip.mp4", (i % 60000) * 32768);
}

// Lines the list holds before the download starts: what a run of playlist checks leaves behind.
template <typename List> void fill(List &list, int lines = ExistingLines)
{
    for (int i = 0; i < lines; ++i)
        list.AddMessage(QString::asprintf("Adding file%d.mp4", i));
}

// The rule done the plain way: every prefixed message scans all lines.
class ScanningList {
public:
    void AddMessage(const QString &mess)
    {
        const auto matches = [](const QString &text) {
            for (const QString &p : Prefixes) {
                if (text.startsWith(p, Qt::CaseInsensitive))
                    return true;
            }
            return false;
        };
        if (matches(mess)) {
            for (qsizetype i = FLines.size() - 1; i >= 0; --i) {
                if (matches(FLines.at(i)))
                    FLines.removeAt(i);
            }
        }
        FLines.append(mess);
    }
    qsizetype Count() const { return FLines.size(); }

private:
    QStringList FLines;
};

TMessageList fileManagerList()
{
    TMessageList list;
    for (const QString &p : Prefixes)
        list.AddSkipString(p);
    return list;
}

// Messages per second of each scenario run, for the table line.
std::map<std::string, double> Rates;

void report(const char *name, int count, qint64 ns, qsizetype linesAfter)
{
    const double seconds = double(ns) / 1e9;
    Rates[name] = count / seconds;
    std::printf("%-8s %7d messages  %9.1f ms  %12.0f messages/s  %7.2f us/message  lines after %lld\n", name,
                count, seconds * 1e3, count / seconds, seconds * 1e6 / count,
                static_cast<long long>(linesAfter));
    std::fflush(stdout);
}

template <typename List> void direct(const char *name, int count, int existing = ExistingLines)
{
    List list = List();
    if constexpr (std::is_same_v<List, TMessageList>)
        list = fileManagerList();
    fill(list, existing);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i)
        list.AddMessage(progress(i));
    report(name, count, timer.nsecsElapsed(), list.Count());
}

// What the file manager's window holds: the list and a text box showing it.
enum class Refresh { None, Coalesced, Eager };

class Receiver final : public QObject {
public:
    Receiver(QPlainTextEdit &memo, Refresh refresh) : FMemo(memo), FRefreshMode(refresh)
    {
        FRefresh.setSingleShot(true);
        FRefresh.setInterval(100);
        connect(&FRefresh, &QTimer::timeout, this, &Receiver::UpdateMessageMemo);
        fill(FMessages);
        UpdateMessageMemo();
    }
    void LogMessage(const QString &mess)
    {
        FMessages.AddMessage(mess);
        if (FRefreshMode == Refresh::Eager)
            UpdateMessageMemo();
        else if (FRefreshMode == Refresh::Coalesced && !FRefresh.isActive())
            FRefresh.start();
    }
    void UpdateMessageMemo()
    {
        FMemo.setPlainText(FMessages.Text());
        FMemo.verticalScrollBar()->setValue(FMemo.verticalScrollBar()->maximum());
    }
    qsizetype Count() const { return FMessages.Count(); }

private:
    TMessageList FMessages = fileManagerList();
    QPlainTextEdit &FMemo;
    QTimer FRefresh;
    Refresh FRefreshMode;
};

void relay(const char *name, int count, Refresh refresh)
{
    QPlainTextEdit memo;
    memo.resize(425, 239);
    memo.show();
    Receiver receiver(memo, refresh);
    QElapsedTimer timer;
    qint64 ns = 0;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        for (int i = 0; i < count; ++i) {
            QMetaObject::invokeMethod(
                &receiver, [&receiver, text = progress(i)] { receiver.LogMessage(text); },
                Qt::BlockingQueuedConnection);
        }
    }));
    QObject::connect(worker.get(), &QThread::finished, qApp, [&] {
        receiver.UpdateMessageMemo(); // the last refresh belongs to the cost
        ns = timer.nsecsElapsed();
        QCoreApplication::quit();
    });
    timer.start();
    worker->start();
    QCoreApplication::exec();
    worker->wait();
    report(name, count, ns, receiver.Count());
}

} // namespace

int main(int argc, char **argv)
{
    const bool table = BenchTable::TakeFlag(argc, argv);
    QApplication app(argc, argv);
    // An argument picks one scenario; none runs them all.
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const auto wanted = [&](const char *name) { return only.isEmpty() || only == QLatin1String(name); };
    if (wanted("list"))
        direct<TMessageList>("list", Messages);
    if (wanted("list100k"))
        direct<TMessageList>("list100k", Messages, 100000);
    if (wanted("scan"))
        direct<ScanningList>("scan", Messages);
    if (wanted("handover"))
        relay("handover", Messages, Refresh::None);
    if (wanted("relay"))
        relay("relay", Messages, Refresh::Coalesced);
    if (wanted("eager"))
        relay("eager", EagerMessages, Refresh::Eager);
    if (table && Rates.count("relay") && Rates.count("handover"))
        BenchTable::Compared("message list relay", BenchTable::Format("%.0f msg/s", Rates["relay"]),
                             BenchTable::Format("%.0f msg/s bare hand-over", Rates["handover"]),
                             Rates["relay"] / Rates["handover"], ">= 20000 msg/s", Rates["relay"] >= 20000);
    return 0;
}
