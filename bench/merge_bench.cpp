// Playlist merge against the JSON parse of the same document.
//
// A 10,000-item document in 100 playlists is parsed with QJsonDocument, turned into the playlist
// table, merged into an empty catalogue, and merged again into the catalogue that already holds it
// (every item found and updated). Each step runs several rounds; the best and the median round are
// printed. The diagnostic log is set up as in the program, so the "Creating TMediaElement" lines
// are part of the cost of the first merge.
#include "logging/TLogging.h"
#include "media/PlaylistMerge.h"
#include "media/TMediaLists.h"
#include "media/TPlaylistTable.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <functional>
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
    return QJsonDocument(QJsonObject{{"media", media}, {"config", QJsonObject{}}}).toJson(QJsonDocument::Compact);
}

struct Timing {
    double best = 0;
    double median = 0;
};

// Runs prepare (untimed) then step (timed) kRounds times.
Timing measure(const std::function<void()> &prepare, const std::function<void()> &step)
{
    std::vector<double> ms;
    for (int round = 0; round < kRounds; ++round) {
        prepare();
        QElapsedTimer timer;
        timer.start();
        step();
        ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return {ms.front(), ms[ms.size() / 2]};
}

void print(const char *what, const Timing &t, const Timing &parse)
{
    std::printf("%-34s best %8.2f ms  median %8.2f ms  (%.2fx parse median)\n", what, t.best, t.median,
                t.median / parse.median);
}

} // namespace

int main(int argc, char **argv)
{
    TLogging::SetUp();
    QCoreApplication app(argc, argv);
    const TLocaleFormats formats = TLocaleFormats::ForLocale("en_US");
    const QString base = QStringLiteral("/tmp/orvanta-bench-media");
    const QByteArray body = makeDocument();
    std::printf("document: %d items, %d playlists, %lld bytes\n", kItems, kPlaylists,
                static_cast<long long>(body.size()));

    QJsonDocument document;
    const Timing parse = measure([] {}, [&] { document = QJsonDocument::fromJson(body); });
    TPlaylistTable table;
    const Timing fill = measure([] {}, [&] { table = TPlaylistTable::FromJson(document); });

    print("parse (QJsonDocument::fromJson)", parse, parse);
    print("table fill (TPlaylistTable)", fill, parse);

    std::unique_ptr<TMediaLists> lists;
    const auto merges = [&](const char *empty, const char *full) {
        const Timing intoEmpty = measure([&] { lists = std::make_unique<TMediaLists>(); },
                                         [&] { PlaylistMerge::updatePlaylist(table, *lists, base, formats); });
        const Timing intoFull = measure([] {}, [&] { PlaylistMerge::updatePlaylist(table, *lists, base, formats); });
        print(empty, intoEmpty, parse);
        print(full, intoFull, parse);
    };
    // As the program runs: every element logs its creation (and, untimed here, its destruction).
    merges("merge into empty catalogue", "merge into full catalogue");
    std::size_t elements = 0;
    for (const auto &list : lists->List())
        elements += list->List().size();
    std::printf("catalogue: %zu playlists, %zu elements\n", lists->List().size(), elements);
    // The same with info lines filtered out, to tell the model's own cost from the log's.
    TLogging::SetLogLevel(TLogSeverity::error);
    merges("merge into empty, log muted", "merge into full, log muted");
    TLogging::SetLogLevel(TLogSeverity::info);
    lists.reset();
    TLogging::TearDown();
    return 0;
}
