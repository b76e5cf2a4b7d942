// Playlist merge against the JSON parse of the same document.
//
// A 10,000-item document in 100 playlists is parsed with QJsonDocument, turned into the playlist
// table, merged into an empty catalogue, and merged again into the catalogue that already holds it
// (every item found and updated). The diagnostic log is set up as in the program, so the "Creating
// TMediaElement" lines are part of the cost of the first merge.
//
//   build/bench/merge_bench [--table] 2>/dev/null
#include "BenchTable.h"

#include "catalogue/PlaylistMerge.h"
#include "catalogue/TMediaLists.h"
#include "catalogue/TPlaylistTable.h"
#include "diagnostics/TLogging.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kPlaylists = 100;
constexpr int kItems = 10000;
constexpr int kRounds = 7;

QByteArray makeDocument()
{
    QJsonArray media;
    for (int i = 0; i < kItems; ++i) {
        const int playlist = i % kPlaylists;
        const QString id = QString::number(100000 + i);
        media.append(QJsonObject{
            {"mediaversion", "2024-03-01 10:15:00"},
            {"mediaid", id},
            {"url", "https%3A%2F%2Fstore.example%2Ffiles%2F" + id + "%2F" + id + "_1600000000_poster.jpg"},
            {"duration", "10"},
            {"description", "Spring+sale item " + id},
            {"type", i % 5 == 0 ? "video/mp4" : "image/jpeg"},
            {"volume", 50},
            {"startdate", "1/1/2024"},
            {"starttime", "08:00:00"},
            {"enddate", "12/31/2030"},
            {"endtime", "22:00:00"},
            {"days", "1111111"},
            {"displaytags", "lobby,entrance"},
            {"mediatags", "spring"},
            {"order", QString::number(i / kPlaylists)},
            {"playlistid", "playlist-" + QString::number(playlist)},
            {"playlistversion", "2024-03-01 09:00:00"},
            {"playlistdescription", "Playlist " + QString::number(playlist)}});
    }
    return QJsonDocument(QJsonObject{{"media", media}, {"config", QJsonObject{}}})
        .toJson(QJsonDocument::Compact);
}

double msSince(const QElapsedTimer &timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One row of figures: best and median round, and the median of the per-round ratios to the parse
// of the same round (the machine is shared, so only steps measured side by side compare fairly).
// Returns that ratio.
double print(const char *what, const std::vector<double> &ms, const std::vector<double> &parse)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < ms.size(); ++i)
        ratios.push_back(ms[i] / parse[i]);
    std::printf("%-30s best %8.2f ms  median %8.2f ms  ratio to parse %.2f\n", what,
                *std::min_element(ms.begin(), ms.end()), median(ms), median(ratios));
    return median(ratios);
}

} // namespace

int main(int argc, char **argv)
{
    const bool table = BenchTable::TakeFlag(argc, argv);
    TLogging::SetUp();
    QCoreApplication app(argc, argv);
    const TLocaleFormats formats = TLocaleFormats::ForLocale("en_US");
    const QString base = QStringLiteral("/tmp/orvanta-bench-media");
    const QByteArray body = makeDocument();
    std::printf("document: %d items, %d playlists, %lld bytes\n", kItems, kPlaylists,
                static_cast<long long>(body.size()));

    // Each round: parse, table fill, merge into an empty catalogue, merge again into the full one,
    // first as the program logs (every new element sends its "Creating" line), then with info lines
    // filtered out, which tells the model's own cost from the diagnostic log's.
    std::vector<double> parse, fill, intoEmpty, intoFull, emptyMuted, fullMuted, logLines;
    std::unique_ptr<TMediaLists> lists;
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        const QJsonDocument document = QJsonDocument::fromJson(body);
        parse.push_back(msSince(timer));
        timer.restart();
        const TPlaylistTable table = TPlaylistTable::FromJson(document);
        fill.push_back(msSince(timer));
        for (const bool muted : {false, true}) {
            TLogging::SetLogLevel(muted ? TLogSeverity::error : TLogSeverity::info);
            lists = std::make_unique<TMediaLists>();
            timer.restart();
            PlaylistMerge::updatePlaylist(table, *lists, base, formats);
            (muted ? emptyMuted : intoEmpty).push_back(msSince(timer));
            timer.restart();
            PlaylistMerge::updatePlaylist(table, *lists, base, formats);
            (muted ? fullMuted : intoFull).push_back(msSince(timer));
        }
        TLogging::SetLogLevel(TLogSeverity::info);
        // What the log alone costs for as many lines as the first merge sends.
        timer.restart();
        for (int i = 0; i < kItems; ++i)
            TLogging::Send(QStringLiteral("Creating TMediaElement ") + QString::number(140000000000000 + i));
        logLines.push_back(msSince(timer));
    }
    std::size_t elements = 0;
    for (const auto &list : lists->List())
        elements += list->List().size();
    std::printf("catalogue after a merge: %zu playlists, %zu elements; %d rounds\n", lists->List().size(),
                elements, kRounds);
    print("parse (QJsonDocument)", parse, parse);
    print("table fill (TPlaylistTable)", fill, parse);
    const double emptyRatio = print("merge into empty catalogue", intoEmpty, parse);
    const double fullRatio = print("merge into full catalogue", intoFull, parse);
    print("merge into empty, log muted", emptyMuted, parse);
    print("merge into full, log muted", fullMuted, parse);
    print("10,000 diagnostic lines alone", logLines, parse);
    if (table) {
        const std::string parsed = BenchTable::Format("%.1f ms QJsonDocument parse", median(parse));
        BenchTable::Compared("merge 10000 items into empty catalogue",
                             BenchTable::Format("%.1f ms", median(intoEmpty)), parsed, emptyRatio, "<= 2",
                             emptyRatio <= 2);
        BenchTable::Compared("merge 10000 items into full catalogue",
                             BenchTable::Format("%.1f ms", median(intoFull)), parsed, fullRatio, "<= 2",
                             fullRatio <= 2);
    }
    lists.reset();
    TLogging::TearDown();
    return 0;
}
