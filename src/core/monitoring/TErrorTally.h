#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <atomic>

// Counts the errors the program reports, by kind, for the fleet metrics. The program's errors are
// the diagnostic log's "Error ..." lines (every handler that catches one sends such a line), so
// counting them at the log costs one prefix test per line and needs nothing from the sources. A
// few sources word theirs differently and are matched by their own beginning: the file manager's
// relay of download messages, the upload's failure lines ("Error postevents.php ...", a refusal
// among them: each is counted exactly by status in the metrics' refusal family) and the answer
// text of a refusing server as the diagnostics window shows it.
//
// Installed as the log's external logger while it exists, so it sees every line, from every
// thread (the download thread logs too): the counts are atomic. The program frame creates it
// first and destroys it last, after the download thread has ended.
class TErrorTally final {
public:
    static constexpr std::array<const char *, 5> Kinds = {"download", "event_log", "other", "playback",
                                                          "upload"};

    TErrorTally();
    ~TErrorTally();
    TErrorTally(const TErrorTally &) = delete;
    TErrorTally &operator=(const TErrorTally &) = delete;
    TErrorTally(TErrorTally &&) = delete;
    TErrorTally &operator=(TErrorTally &&) = delete;

    // The index in Kinds of an error message, or -1 for a message that reports no error.
    static int KindOf(QStringView message);
    // Counts `message` when it reports an error.
    void Count(QStringView message);
    // A line as the log forms it ("<time>: <context>-><message>").
    void CountLogLine(const QString &line);
    qint64 Errors(int kind) const { return FCounts.at(std::size_t(kind)).load(); }

private:
    std::array<std::atomic<qint64>, Kinds.size()> FCounts{};
};
