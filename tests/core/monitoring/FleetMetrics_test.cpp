/*
 * Checks the text that reports a player's state in the Prometheus format. A filled snapshot goes
 * through FleetMetricsText, and the result is compared in full, searched for single lines, or read
 * back with PromParser to see that names, types and escaped labels survive. Most tests start from
 * the same snapshot and change only the fields they are about. The parser itself is tested last
 * with broken input, since the read-back checks rely on it reporting errors.
 */
#include "monitoring/FleetMetrics.h"
#include "monitoring/PromText.h"
#include "support/PromParser.h"

#include <gtest/gtest.h>

namespace {

// Backslashes and line feeds are escaped in both places, but a double quote only in label values,
// where it would otherwise end the value. The input of a backslash followed by n must become two
// backslashes and n, so that it can't be confused with an escaped line feed.
TEST(PromText, LabelValuesAndHelpTextAreEscapedByTheirOwnRules)
{
    const struct {
        QString in;
        QString label;
        QString help;
    } cases[] = {
        {QStringLiteral("plain.png"), QStringLiteral("plain.png"), QStringLiteral("plain.png")},
        {QStringLiteral("a\"b"), QStringLiteral("a\\\"b"), QStringLiteral("a\"b")},
        {QStringLiteral("C:\\media\\x"), QStringLiteral("C:\\\\media\\\\x"),
         QStringLiteral("C:\\\\media\\\\x")},
        {QStringLiteral("two\nlines"), QStringLiteral("two\\nlines"), QStringLiteral("two\\nlines")},
        {QStringLiteral("\\n"), QStringLiteral("\\\\n"), QStringLiteral("\\\\n")},
        {QStringLiteral("Ünïcode {x=1}"), QStringLiteral("Ünïcode {x=1}"), QStringLiteral("Ünïcode {x=1}")},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(PromText::EscapeLabelValue(c.in), c.label) << qPrintable(c.in);
        EXPECT_EQ(PromText::EscapeHelp(c.in), c.help) << qPrintable(c.in);
    }
}

// Sync and the screen watch are left unset, so the text has sync role 0 and no offset or screen
// families. Tests that need them set them on their own copy.
TFleetSnapshot fullSnapshot()
{
    TFleetSnapshot s;
    s.Version = QStringLiteral("1.0.0");
    s.BuildTime = QStringLiteral("20250103-0905");
    s.CodeVersion = QStringLiteral("DODARI2020");
    s.UptimeSeconds = 3723;
    s.LastPlaylistPoll = 1735895107;
    s.LastUpload = 1735895000;
    s.CatalogueItems = 6;
    s.DownloadsPending = 2;
    s.UnsentEventLogCopies = 0;
    // Given with 429 before 404 on purpose: the expected text lists the statuses in ascending
    // order.
    s.EventLogRefusals = {{429, 3}, {404, 2}};
    s.SetAsideEventLogCopies = 1;
    s.EventLogSetAside = {{413, 1}};
    // The three labels hold a quote, a backslash and a line feed, so the one sample exercises all
    // the escapes a label value needs.
    s.NowPlaying =
        TNowPlaying{QStringLiteral("P\"1\""), QStringLiteral("M\\7"), QStringLiteral("line\nbreak.png")};
    s.PlayerAdvancing = false;
    s.PlayerStalls = 3;
    // In the order download, event_log, other, playback, upload. The zero for event_log is still
    // printed, unlike the statuses above, which appear only once they have a count.
    s.Errors = {4, 0, 1, 2, 5};
    return s;
}

TEST(FleetMetrics, SnapshotInTheTextFormat)
{
    // The whole text is compared, so the order of families, the help wording and the final line
    // feed are all fixed here. A new family in this snapshot needs its lines added here and the
    // family count raised in the read-back test.
    const QString expected = QStringLiteral(
        "# HELP orvanta_build_info Build of the running player; always 1.\n"
        "# TYPE orvanta_build_info gauge\n"
        "orvanta_build_info{version=\"1.0.0\",build_time=\"20250103-0905\",code_version=\"DODARI2020\"} 1\n"
        "# HELP orvanta_uptime_seconds Seconds since the player started.\n"
        "# TYPE orvanta_uptime_seconds gauge\n"
        "orvanta_uptime_seconds 3723\n"
        "# HELP orvanta_last_playlist_poll_timestamp_seconds Unix time of the last playlist answer merged "
        "into the catalogue; 0 before the first.\n"
        "# TYPE orvanta_last_playlist_poll_timestamp_seconds gauge\n"
        "orvanta_last_playlist_poll_timestamp_seconds 1735895107\n"
        "# HELP orvanta_last_upload_timestamp_seconds Unix time of the last event-log upload the server "
        "accepted; 0 before the first.\n"
        "# TYPE orvanta_last_upload_timestamp_seconds gauge\n"
        "orvanta_last_upload_timestamp_seconds 1735895000\n"
        "# HELP orvanta_catalogue_items Media items in the catalogue.\n"
        "# TYPE orvanta_catalogue_items gauge\n"
        "orvanta_catalogue_items 6\n"
        "# HELP orvanta_downloads_pending Catalogue items whose media file is not on disk yet.\n"
        "# TYPE orvanta_downloads_pending gauge\n"
        "orvanta_downloads_pending 2\n"
        "# HELP orvanta_event_log_unsent_copies Rotated event-log copies kept back for a later upload.\n"
        "# TYPE orvanta_event_log_unsent_copies gauge\n"
        "orvanta_event_log_unsent_copies 0\n"
        "# HELP orvanta_event_log_refusals_total Event-log uploads the server answered with a status other "
        "than 2xx, by status.\n"
        "# TYPE orvanta_event_log_refusals_total counter\n"
        "orvanta_event_log_refusals_total{status=\"404\"} 2\n"
        "orvanta_event_log_refusals_total{status=\"429\"} 3\n"
        "# HELP orvanta_event_log_set_aside_copies Event-log copies set aside after the server refused them "
        "time after time.\n"
        "# TYPE orvanta_event_log_set_aside_copies gauge\n"
        "orvanta_event_log_set_aside_copies 1\n"
        "# HELP orvanta_event_log_set_aside_total Event-log copies set aside after repeated refusals, by the "
        "refusing status.\n"
        "# TYPE orvanta_event_log_set_aside_total counter\n"
        "orvanta_event_log_set_aside_total{status=\"413\"} 1\n"
        "# HELP orvanta_now_playing_info The item the player started last; always 1.\n"
        "# TYPE orvanta_now_playing_info gauge\n"
        "orvanta_now_playing_info{playlist_id=\"P\\\"1\\\"\",media_id=\"M\\\\7\",file=\"line\\nbreak.png\"} "
        "1\n"
        "# HELP orvanta_player_advancing 1 while the player moves on from item to item, 0 while it is "
        "stalled.\n"
        "# TYPE orvanta_player_advancing gauge\n"
        "orvanta_player_advancing 0\n"
        "# HELP orvanta_player_stalls_total Times the player stopped advancing (the watchdog's stall).\n"
        "# TYPE orvanta_player_stalls_total counter\n"
        "orvanta_player_stalls_total 3\n"
        "# HELP orvanta_sync_role The display's part in its sync group: 0 alone (or no group), 1 follower, 2 "
        "leader.\n"
        "# TYPE orvanta_sync_role gauge\n"
        "orvanta_sync_role 0\n"
        "# HELP orvanta_errors_total Errors reported by the player, by kind.\n"
        "# TYPE orvanta_errors_total counter\n"
        "orvanta_errors_total{kind=\"download\"} 4\n"
        "orvanta_errors_total{kind=\"event_log\"} 0\n"
        "orvanta_errors_total{kind=\"other\"} 1\n"
        "orvanta_errors_total{kind=\"playback\"} 2\n"
        "orvanta_errors_total{kind=\"upload\"} 5\n");
    EXPECT_EQ(FleetMetricsText(fullSnapshot()), expected);
}

TEST(FleetMetrics, FamiliesWithoutASampleAreLeftOut)
{
    TFleetSnapshot s = fullSnapshot();
    s.NowPlaying.reset();
    s.PlayerAdvancing = true;
    // Taken before the maps are cleared, so the later checks on `text` still see a snapshot with
    // refusals, while the calls in between build a fresh text.
    const QString text = FleetMetricsText(s);
    EXPECT_FALSE(text.contains(QLatin1String("orvanta_now_playing_info")));
    s.EventLogRefusals.clear();
    // Both maps must be empty before the search for "refusals", because the help line of the
    // set-aside counter contains that word too.
    s.EventLogSetAside.clear();
    EXPECT_FALSE(FleetMetricsText(s).contains(QLatin1String("refusals"))) << "no family without a sample";
    EXPECT_FALSE(FleetMetricsText(s).contains(QLatin1String("set_aside_total")));
    // The line feeds on both sides tie the match to a complete sample line. Without them the help
    // line, which reads "orvanta_player_advancing 1 while the player...", would satisfy the search
    // even if the value were 0.
    EXPECT_TRUE(text.contains(QLatin1String("\norvanta_player_advancing 1\n")));
    EXPECT_TRUE(text.endsWith(QLatin1String("orvanta_errors_total{kind=\"upload\"} 5\n")));
}

TEST(FleetMetrics, AnUnavailableScreenWatchIsSaidNotCounted)
{
    TFleetSnapshot s = fullSnapshot();
    // With the watch unavailable, the text says so with a 0 and leaves out the blank-screen
    // families, since a zero there would claim that the screen had been watched and found fine.
    s.ScreenWatchAvailable = false;
    QString text = FleetMetricsText(s);
    EXPECT_TRUE(text.contains(QLatin1String("\norvanta_screen_watch_available 0\n")));
    EXPECT_FALSE(text.contains(QLatin1String("orvanta_screen_blank"))) << "no false alarm, no zero either";
    s.ScreenWatchAvailable = true;
    // A default-constructed value is enough: its presence alone brings the blank-seconds counter
    // into the text.
    s.Screen.emplace();
    text = FleetMetricsText(s);
    EXPECT_TRUE(text.contains(QLatin1String("\norvanta_screen_watch_available 1\n")));
    EXPECT_TRUE(text.contains(QLatin1String("orvanta_screen_blank_seconds_total{type=")));
}

TEST(FleetMetrics, AGroupsFollowerShowsItsOffsetAndLateSwitches)
{
    TFleetSnapshot s = fullSnapshot();
    EXPECT_FALSE(FleetMetricsText(s).contains(QLatin1String("orvanta_sync_offset")))
        << "without a group only the role";
    // Role 1 is a follower, followed by the offset in seconds and the number of late switches. The
    // small negative offset also pins the number format: it must appear as -0.00025, not in
    // exponent form.
    s.Sync = {1, -0.00025, 3};
    const PromParser::TExposition exposition = PromParser::Parse(FleetMetricsText(s));
    EXPECT_TRUE(exposition.Errors.isEmpty()) << qPrintable(exposition.Errors.join(u'\n'));
    EXPECT_EQ(exposition.Types.value(QStringLiteral("orvanta_sync_offset_seconds")), QStringLiteral("gauge"));
    EXPECT_EQ(exposition.Types.value(QStringLiteral("orvanta_sync_late_switches_total")),
              QStringLiteral("counter"));
    EXPECT_TRUE(FleetMetricsText(s).contains(QLatin1String("\norvanta_sync_offset_seconds -0.00025\n")));
    EXPECT_TRUE(FleetMetricsText(s).contains(QLatin1String("\norvanta_sync_late_switches_total 3\n")));
    EXPECT_TRUE(FleetMetricsText(s).contains(QLatin1String("\norvanta_sync_role 1\n")));
}

// Read back by the format's rules (the reader the install test uses), the text names every value
// it was given, and the names keep Prometheus' conventions.
TEST(FleetMetrics, TextReadsBackUnderTheFormatsRules)
{
    // Parsing undoes the escaping, so the labels below must equal the raw strings put into the
    // snapshot, with a real line feed in the file name.
    const PromParser::TExposition exposition = PromParser::Parse(FleetMetricsText(fullSnapshot()));
    EXPECT_TRUE(exposition.Errors.isEmpty()) << qPrintable(exposition.Errors.join(u'\n'));
    const auto playing = exposition.Find(QStringLiteral("orvanta_now_playing_info"));
    ASSERT_EQ(playing.size(), 1);
    EXPECT_EQ(playing[0].Labels.value(QStringLiteral("playlist_id")), QStringLiteral("P\"1\""));
    EXPECT_EQ(playing[0].Labels.value(QStringLiteral("media_id")), QStringLiteral("M\\7"));
    EXPECT_EQ(playing[0].Labels.value(QStringLiteral("file")), QStringLiteral("line\nbreak.png"));
    const auto uploadErrors = exposition.Find(QStringLiteral("orvanta_errors_total"),
                                              {{QStringLiteral("kind"), QStringLiteral("upload")}});
    ASSERT_EQ(uploadErrors.size(), 1);
    EXPECT_EQ(uploadErrors[0].Value, 5);
    // One type entry for each family in the full expected text above; optional families that this
    // snapshot leaves out don't count.
    EXPECT_EQ(exposition.Types.size(), 15);
    for (auto it = exposition.Types.begin(); it != exposition.Types.end(); ++it) {
        EXPECT_TRUE(it.key().startsWith(QLatin1String("orvanta_"))) << qPrintable(it.key());
        // Comparing the two conditions checks both directions: a counter must end in _total, and
        // nothing else may.
        EXPECT_EQ(it.value() == QLatin1String("counter"), it.key().endsWith(QLatin1String("_total")))
            << qPrintable(it.key());
        EXPECT_FALSE(exposition.Help.value(it.key()).isEmpty()) << qPrintable(it.key());
        // Catches a family that is declared with a type but has no sample.
        EXPECT_FALSE(exposition.Find(it.key()).isEmpty()) << qPrintable(it.key());
    }
}

TEST(PromParser, BrokenTextIsCaught)
{
    // Each text breaks a single rule. "a 1\na 2\n" repeats the same series, whereas the text with
    // b between two samples of a has distinct series but splits the family. The TYPE line placed
    // after a sample is an error even though the line itself is well formed.
    const struct {
        const char *text;
        const char *error;
    } cases[] = {
        {"a 1", "no line feed"},
        {"1a 1\n", "bad metric name"},
        {"a{b=\"x} 1\n", "unterminated label value"},
        {"a{b=\"x\\t\"} 1\n", "bad escape"},
        {"a{b=x} 1\n", "without =\""},
        {"a{b=\"1\",b=\"2\"} 1\n", "repeated label"},
        {"a one\n", "bad value"},
        {"a{x=\"1\"} 1\nb 2\na{x=\"2\"} 3\n", "not together"},
        {"a 1\na 2\n", "series repeated"},
        {"a 1\n# TYPE a gauge\n", "after samples"},
        {"# TYPE a meter\na 1\n", "bad TYPE"},
    };
    for (const auto &c : cases) {
        const QStringList errors = PromParser::Parse(QString::fromLatin1(c.text)).Errors;
        // Exactly one error is expected, so the parser must not report follow-up errors caused by
        // the first one.
        EXPECT_EQ(errors.size(), 1) << c.text << qPrintable(errors.join(u'|'));
        EXPECT_TRUE(errors.join(u'|').contains(QLatin1String(c.error)))
            << c.text << qPrintable(errors.join(u'|'));
    }
    // The opposite check, with unusual but valid input: a plain comment, all three escapes in one
    // label value, a comma after the last label, an infinite value and a timestamp must give no
    // error.
    EXPECT_TRUE(PromParser::Parse(QStringLiteral("# a comment\na{b=\"\\\\\\n\\\"\",} +Inf 1700000000\n"))
                    .Errors.isEmpty());
}

} // namespace
