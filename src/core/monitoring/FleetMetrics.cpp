/*
 * Turns one snapshot of the player into a page of Prometheus text. Each metric is declared with
 * its type and help before its samples are added, and the families follow in a fixed order. Those
 * whose figures may be missing, such as the refusals, the item playing or the sync offset, are
 * then left out whole, while the rest are written even at 0. The function only reads the snapshot
 * and keeps nothing between calls, so the counters must already be running totals in it.
 */
#include "monitoring/FleetMetrics.h"

#include "monitoring/PromText.h"

QString FleetMetricsText(const TFleetSnapshot &s)
{
    TPromDocument doc;
    const QString gauge = QStringLiteral("gauge");
    const QString counter = QStringLiteral("counter");
    // Covers a family with one unlabelled sample. A labelled family calls Family once and then
    // Sample for each label set, since the text format lets a metric be declared only once.
    const auto single = [&doc](const QString &name, const QString &type, const QString &help, qint64 value) {
        doc.Family(name, type, help);
        doc.Sample(name, value);
    };

    // The value carries nothing; the facts are in the labels, so a query can join them to other
    // series by multiplying by 1.
    doc.Family(QStringLiteral("orvanta_build_info"), gauge,
               QStringLiteral("Build of the running player; always 1."));
    doc.Sample(QStringLiteral("orvanta_build_info"), 1,
               {{QStringLiteral("version"), s.Version},
                {QStringLiteral("build_time"), s.BuildTime},
                {QStringLiteral("code_version"), s.CodeVersion}});
    single(QStringLiteral("orvanta_uptime_seconds"), gauge,
           QStringLiteral("Seconds since the player started."), s.UptimeSeconds);
    // The 0 is passed on as the snapshot holds it, so a query for the age of the last poll has to
    // treat it apart.
    single(QStringLiteral("orvanta_last_playlist_poll_timestamp_seconds"), gauge,
           QStringLiteral(
               "Unix time of the last playlist answer merged into the catalogue; 0 before the first."),
           s.LastPlaylistPoll);
    single(QStringLiteral("orvanta_last_upload_timestamp_seconds"), gauge,
           QStringLiteral("Unix time of the last event-log upload the server accepted; 0 before the first."),
           s.LastUpload);
    single(QStringLiteral("orvanta_catalogue_items"), gauge, QStringLiteral("Media items in the catalogue."),
           s.CatalogueItems);
    single(QStringLiteral("orvanta_downloads_pending"), gauge,
           QStringLiteral("Catalogue items whose media file is not on disk yet."), s.DownloadsPending);
    single(QStringLiteral("orvanta_event_log_unsent_copies"), gauge,
           QStringLiteral("Rotated event-log copies kept back for a later upload."), s.UnsentEventLogCopies);
    if (!s.EventLogRefusals.empty()) {
        doc.Family(
            QStringLiteral("orvanta_event_log_refusals_total"), counter,
            QStringLiteral("Event-log uploads the server answered with a status other than 2xx, by status."));
        // One sample for each status: an entry of 503 with count 2 gives the value 2 under status
        // "503".
        for (const auto &[status, count] : s.EventLogRefusals)
            doc.Sample(QStringLiteral("orvanta_event_log_refusals_total"), count,
                       {{QStringLiteral("status"), QString::number(status)}});
    }
    single(QStringLiteral("orvanta_event_log_set_aside_copies"), gauge,
           QStringLiteral("Event-log copies set aside after the server refused them time after time."),
           s.SetAsideEventLogCopies);
    if (!s.EventLogSetAside.empty()) {
        doc.Family(
            QStringLiteral("orvanta_event_log_set_aside_total"), counter,
            QStringLiteral("Event-log copies set aside after repeated refusals, by the refusing status."));
        for (const auto &[status, count] : s.EventLogSetAside)
            doc.Sample(QStringLiteral("orvanta_event_log_set_aside_total"), count,
                       {{QStringLiteral("status"), QString::number(status)}});
    }
    if (s.NowPlaying) {
        doc.Family(QStringLiteral("orvanta_now_playing_info"), gauge,
                   QStringLiteral("The item the player started last; always 1."));
        doc.Sample(QStringLiteral("orvanta_now_playing_info"), 1,
                   {{QStringLiteral("playlist_id"), s.NowPlaying->PlaylistID},
                    {QStringLiteral("media_id"), s.NowPlaying->MediaID},
                    {QStringLiteral("file"), s.NowPlaying->File}});
    }
    single(QStringLiteral("orvanta_player_advancing"), gauge,
           QStringLiteral("1 while the player moves on from item to item, 0 while it is stalled."),
           s.PlayerAdvancing ? 1 : 0);
    single(QStringLiteral("orvanta_player_stalls_total"), counter,
           QStringLiteral("Times the player stopped advancing (the watchdog's stall)."), s.PlayerStalls);
    // The number goes out as the snapshot holds it and has to follow the values of TSyncRole,
    // which the help text repeats.
    single(
        QStringLiteral("orvanta_sync_role"), gauge,
        QStringLiteral("The display's part in its sync group: 0 alone (or no group), 1 follower, 2 leader."),
        s.Sync.Role);
    // Tests that there is a measurement, not that it differs from 0, so a measured 0 is still
    // written. SampleReal keeps the fraction: as the qint64 that single takes, 0.004 would become
    // 0.
    if (s.Sync.OffsetSeconds) {
        doc.Family(
            QStringLiteral("orvanta_sync_offset_seconds"), gauge,
            QStringLiteral("A follower's last measured offset from the leader's clock after the correction, "
                           "in seconds."));
        doc.SampleReal(QStringLiteral("orvanta_sync_offset_seconds"), *s.Sync.OffsetSeconds);
    }
    // The 20 ms in the help text is TSyncGroup::LateAfterMs, so the two have to change together.
    if (s.Sync.LateSwitches)
        single(QStringLiteral("orvanta_sync_late_switches_total"), counter,
               QStringLiteral("Group switches that went on screen more than one frame (20 ms) late."),
               *s.Sync.LateSwitches);
    doc.Family(QStringLiteral("orvanta_errors_total"), counter,
               QStringLiteral("Errors reported by the player, by kind."));
    // Errors and Kinds are paired by index, so both must hold the kinds in the same order. A kind
    // with no errors is written as 0, which lets a rate see its first error as a rise.
    for (std::size_t i = 0; i < TErrorTally::Kinds.size(); ++i)
        doc.Sample(QStringLiteral("orvanta_errors_total"), s.Errors.at(i),
                   {{QStringLiteral("kind"), QString::fromLatin1(TErrorTally::Kinds.at(i))}});
    // Three states: no value leaves the family out, false gives 0 and true gives 1.
    if (s.ScreenWatchAvailable)
        single(QStringLiteral("orvanta_screen_watch_available"), gauge,
               QStringLiteral("1 while the player can read its own screen for the screen watch, 0 where the "
                              "window system lets it read none."),
               *s.ScreenWatchAvailable ? 1 : 0);
    if (s.Screen) {
        const auto byType = [&doc](const QString &name, const QString &help, const auto &seconds) {
            doc.Family(name, QStringLiteral("counter"), help);
            // TypeWords must name the types in the order of seconds and hold at least as many
            // entries, since the length of seconds sets the loop.
            for (std::size_t i = 0; i < seconds.size(); ++i)
                doc.Sample(name, seconds.at(i),
                           {{QStringLiteral("type"), QString::fromLatin1(TScreenJudge::TypeWords.at(i))}});
        };
        byType(
            QStringLiteral("orvanta_screen_blank_seconds_total"),
            QStringLiteral("Seconds the player window showed one black or white colour for longer than the "
                           "threshold while an item played, by the item's type."),
            s.Screen->Blank);
        byType(QStringLiteral("orvanta_screen_frozen_seconds_total"),
               QStringLiteral(
                   "Seconds the player window stood still for longer than the threshold while a video "
                   "or animated picture played, by the item's type."),
               s.Screen->Frozen);
    }
    return doc.Text();
}
