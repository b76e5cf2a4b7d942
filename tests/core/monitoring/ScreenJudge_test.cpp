/*
 * Tests the judge that decides from screen samples whether the screen is live, blank or frozen.
 * The first tests call its static helpers for blankness, sameness and thumbnails on generated
 * images. The others send series of frames through `Feed`, which calls `Judge` with made-up times,
 * so no real screen or waiting is involved, and then look at the verdict, the alarms and the
 * seconds added up per type. A judge keeps its state between calls, so successive runs on one
 * judge form a single history and independent scenarios each get their own. The last test carries
 * the seconds on into the metrics text.
 */
#include "monitoring/FleetMetrics.h"
#include "monitoring/TScreenJudge.h"
#include "support/PromParser.h"

#include <QPainter>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

constexpr int W = TScreenJudge::ThumbnailWidth;
constexpr int H = TScreenJudge::ThumbnailHeight;

QImage Filled(QRgb colour, int w = W, int h = H)
{
    QImage image(w, h, QImage::Format_RGB32);
    // A QImage made from a size starts with undefined pixels, so it has to be filled before use.
    image.fill(colour);
    return image;
}

// Each channel of `base` moved by up to `amount` either way, pixel by pixel, from a fixed seed.
QImage Noisy(QRgb base, int amount, quint32 seed = 7)
{
    QRandomGenerator random(seed);
    QImage image = Filled(base);
    // The upper bound of `bounded` is exclusive, hence the + 1. A channel of 245 with an amount of
    // 10 lands between 235 and 255; the clamp matters for bases closer to either end.
    const auto jitter = [&](int c) { return std::clamp(c + random.bounded(-amount, amount + 1), 0, 255); };
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            image.setPixel(x, y, qRgb(jitter(qRed(base)), jitter(qGreen(base)), jitter(qBlue(base))));
    return image;
}

// A frame of a moving picture: a bright bar at a place that depends on `frame`.
QImage Moving(int frame)
{
    QImage image = Filled(qRgb(20, 40, 90));
    // The painter is a temporary, so it has finished with the image by the end of this statement,
    // before the image is returned. The bar is 4 pixels wide and moves 5 per frame, so frame 3
    // puts it at x = 15, clear of where frame 2 had it.
    QPainter(&image).fillRect((frame * 5) % W, 0, 4, H, QColor(250, 200, 30));
    return image;
}

// `started` tells showings apart: two items that differ only in it stand for the same file played
// twice.
TScreenItem Item(TPlayerType type, bool shouldMove, const QString &file, double started = 45000.5)
{
    return TScreenItem{QStringLiteral("P1"), QStringLiteral("M3"), file, type, shouldMove, started};
}

// The second argument says whether the picture is expected to move, and so whether standing still
// counts as frozen. It is true only for the video here.
const TScreenItem Video = Item(TPlayerType::ptVideo, true, QStringLiteral("clip.mp4"));
const TScreenItem Still = Item(TPlayerType::ptImage, false, QStringLiteral("poster.png"));
const TScreenItem Page = Item(TPlayerType::ptUrl, false, QStringLiteral("welcome.html"));

// Feeds the judge one sample every `stepMs` from `fromMs` up to and including `toMs`, the frame
// picked by the sample's number; gathers the alarms with the time they came at.
struct TRun {
    QStringList Alarms;
    QList<qint64> AlarmTimes;
    TScreenVerdict Last = TScreenVerdict::Live;
};
// The frame number is the time divided by the step, so at 2000 ms the sample at 10000 shows frame
// 5, and a later run on the same judge carries the numbering on. The returned alarms belong to
// this call only, while the judge keeps what it has gathered before.
template <typename Frame>
TRun Feed(TScreenJudge &judge, const std::optional<TScreenItem> &item, qint64 fromMs, qint64 toMs,
          Frame frame, qint64 stepMs = 2000)
{
    TRun run;
    for (qint64 t = fromMs; t <= toMs; t += stepMs) {
        const TScreenJudgement j = judge.Judge(frame(int(t / stepMs)), item, t);
        run.Last = j.Verdict;
        if (!j.Alarm.isEmpty()) {
            run.Alarms << j.Alarm;
            run.AlarmTimes << t;
        }
    }
    return run;
}

// Blank needs both an even picture and a colour near one end. Purple and mid grey are even but not
// near an end; the speck and the dark scene are near black but not even, and one white pixel is
// enough for that. The answer is 'b', 'w' or 0, and a null image gives 0.
TEST(ScreenJudge, BlankIsOneColourNearBlackOrWhite)
{
    QImage speck = Filled(qRgb(0, 0, 0));
    speck.setPixel(5, 5, qRgb(255, 255, 255));
    QImage darkScene = Filled(qRgb(0, 0, 0));
    QPainter(&darkScene).fillRect(0, 0, W / 2, H, QColor(40, 40, 40));
    const struct {
        const char *name;
        QImage image;
        char colour;
    } cases[] = {
        {"black", Filled(qRgb(0, 0, 0)), 'b'},
        {"white", Filled(qRgb(255, 255, 255)), 'w'},
        {"window's light grey fill", Filled(qRgb(0xE0, 0xE0, 0xE0)), 'w'},
        {"black with faint noise", Noisy(qRgb(12, 12, 12), 10), 'b'},
        {"white with faint noise", Noisy(qRgb(245, 245, 245), 10), 'w'},
        {"dark grey with strong noise", Noisy(qRgb(40, 40, 40), 40), 0},
        {"one purple colour", Filled(qRgb(0x66, 0x33, 0x99)), 0},
        {"mid grey", Filled(qRgb(128, 128, 128)), 0},
        {"black with one bright speck", speck, 0},
        {"dark scene in two shades", darkScene, 0},
        {"moving frame", Moving(3), 0},
        {"nothing", QImage(), 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TScreenJudge::BlankColour(c.image), c.colour) << c.name;
}

TEST(ScreenJudge, SameToleratesOnlyTheSmallestDifferences)
{
    // The noise keeps the channels between 70 and 170, so the shifts of 2 and 10 below can't wrap
    // around a byte.
    const QImage base = Noisy(qRgb(100, 120, 140), 30);
    QImage nudged = base;
    nudged.setPixel(3, 4,
                    qRgb(qRed(base.pixel(3, 4)) + 2, qGreen(base.pixel(3, 4)), qBlue(base.pixel(3, 4)) - 2));
    QImage changed = base;
    // One channel of one pixel moved by 10 must already count as a change, whereas 2 in two
    // channels must not.
    changed.setPixel(
        31, 17, qRgb(qRed(base.pixel(31, 17)), qGreen(base.pixel(31, 17)) + 10, qBlue(base.pixel(31, 17))));
    EXPECT_TRUE(TScreenJudge::Same(base, base));
    EXPECT_TRUE(TScreenJudge::Same(base, nudged));
    // Only the colours are compared, so another pixel format is still the same picture; another
    // size or a null image is not.
    EXPECT_TRUE(TScreenJudge::Same(base, base.convertToFormat(QImage::Format_ARGB32)));
    EXPECT_FALSE(TScreenJudge::Same(base, changed));
    EXPECT_FALSE(TScreenJudge::Same(base, base.scaled(W * 2, H)));
    EXPECT_FALSE(TScreenJudge::Same(base, QImage()));
}

// The thumbnail comes from a full-size grab: a small bright part must survive the scaling, or a
// black page with a line of text would look blank.
TEST(ScreenJudge, ThumbnailKeepsSmallContentOfAFullGrab)
{
    QImage grab = Filled(qRgb(0, 0, 0), 1920, 1080);
    // Shows that the grab is blank without the patch, so the 0 further down comes from the patch
    // alone.
    EXPECT_EQ(TScreenJudge::BlankColour(TScreenJudge::Thumbnail(grab)), 'b');
    QPainter(&grab).fillRect(700, 500, 90, 50, Qt::white);
    const QImage thumbnail = TScreenJudge::Thumbnail(grab);
    EXPECT_EQ(thumbnail.size(), QSize(W, H));
    EXPECT_EQ(TScreenJudge::BlankColour(thumbnail), 0);
    // A failed grab stays null through the scaling instead of turning into a picture that could be
    // judged.
    EXPECT_TRUE(TScreenJudge::Thumbnail(QImage()).isNull());
}

TEST(ScreenJudge, WhatEachScreenIsJudged)
{
    const auto black = [](int) { return Filled(qRgb(0, 0, 0)); };
    const auto stuck = [](int) { return Moving(1); };
    const struct {
        const char *name;
        TScreenItem item;
        std::function<QImage(int)> frame;
        TScreenVerdict verdict;
    } cases[] = {
        {"video that moves", Video, Moving, TScreenVerdict::Live},
        {"video that stands still", Video, stuck, TScreenVerdict::Frozen},
        {"animated picture that stands still", Item(TPlayerType::ptImage, true, QStringLiteral("a.gif")),
         stuck, TScreenVerdict::Frozen},
        {"still picture", Still, stuck, TScreenVerdict::Live},
        {"static page", Page, stuck, TScreenVerdict::Live},
        {"black video: blank, not frozen", Video, black, TScreenVerdict::Blank},
        {"black still picture", Still, black, TScreenVerdict::Blank},
    };
    for (const auto &c : cases) {
        TScreenJudge judge;
        // Sixteen samples, from 0 to 30000 ms in steps of 2000.
        const TRun run = Feed(judge, c.item, 0, 30000, c.frame);
        const int type = TScreenJudge::TypeIndex(c.item.Type);
        EXPECT_EQ(run.Last, c.verdict) << c.name;
        // One alarm at most, although the state lasts well beyond the threshold.
        EXPECT_EQ(run.Alarms.size(), c.verdict == TScreenVerdict::Live ? 0 : 1) << c.name;
        // Counted from the first sample that showed it: the whole 30 s.
        EXPECT_EQ(judge.FrozenSeconds(type), c.verdict == TScreenVerdict::Frozen ? 30 : 0) << c.name;
        // A black video stands still as well, but its time goes to blank only; the frozen seconds
        // must remain 0.
        EXPECT_EQ(judge.BlankSeconds(type), c.verdict == TScreenVerdict::Blank ? 30 : 0) << c.name;
    }
}

TEST(ScreenJudge, OneAlarmWhenTheThresholdIsPassedNamingTheItem)
{
    TScreenJudge judge;
    // Starting at 1000 instead of 0 shows that the threshold runs from the first blank sample: the
    // alarm is due at 1000 + ThresholdMs, and the total is 41 - 1 = 40 s.
    const TRun run = Feed(judge, Page, 1000, 41000, [](int) { return Filled(qRgb(255, 255, 255)); });
    ASSERT_EQ(run.Alarms.size(), 1);
    EXPECT_EQ(run.AlarmTimes.front(), 1000 + TScreenJudge::ThresholdMs);
    EXPECT_EQ(run.Alarms.front(),
              QStringLiteral(
                  "Screen blank (white) for 10 s while playing web welcome.html (playlist P1, media M3)"));
    EXPECT_EQ(judge.BlankSeconds(TScreenJudge::TypeIndex(TPlayerType::ptUrl)), 40);
    EXPECT_EQ(judge.BlankSeconds(TScreenJudge::TypeIndex(TPlayerType::ptImage)), 0);

    TScreenJudge video;
    // Runs one sample past the alarm at 10 s, so a repeated alarm at 12 s would be noticed.
    const TRun still = Feed(video, Video, 0, 12000, [](int) { return Moving(4); });
    ASSERT_EQ(still.Alarms.size(), 1);
    EXPECT_EQ(still.Alarms.front(),
              QStringLiteral("Screen frozen for 10 s while playing video clip.mp4 (playlist P1, media M3)"));
}

TEST(ScreenJudge, ShortEpisodesAndNewShowingsStartAfresh)
{
    const auto black = [](int) { return Filled(qRgb(0, 0, 0)); };
    const auto stuck = [](int) { return Moving(2); };
    const int video = TScreenJudge::TypeIndex(TPlayerType::ptVideo);

    // Black for 8 s, a live moment, black for 8 s again: neither episode is long enough.
    TScreenJudge shortBlank;
    Feed(shortBlank, Video, 0, 8000, black);
    Feed(shortBlank, Video, 10000, 10000, Moving);
    EXPECT_TRUE(Feed(shortBlank, Video, 12000, 20000, black).Alarms.isEmpty());
    // An episode that ends before the threshold leaves no seconds behind, not even its own 8.
    EXPECT_EQ(shortBlank.BlankSeconds(video), 0);

    // The same picture across a change of item, and across the same video started again: the
    // time of the one before does not count for the next.
    for (const TScreenItem &next : {Item(TPlayerType::ptVideo, true, QStringLiteral("next.mp4")),
                                    Item(TPlayerType::ptVideo, true, QStringLiteral("clip.mp4"), 45001.0)}) {
        // The new showing covers 10000 to 18000, only 8 s. Had the earlier time been carried over,
        // it would reach 18 s and raise an alarm.
        TScreenJudge judge;
        Feed(judge, Video, 0, 8000, stuck);
        EXPECT_TRUE(Feed(judge, next, 10000, 18000, stuck).Alarms.isEmpty()) << qPrintable(next.FileName);
        // The missing sample at 20000 completes 10 s since the new item began, which proves that
        // its time was restarted and not merely ignored.
        EXPECT_EQ(Feed(judge, next, 20000, 20000, stuck).Alarms.size(), 1) << qPrintable(next.FileName);
    }

    // Nothing recorded as playing, an element no presenter shows, a failed grab: not judged.
    TScreenJudge none;
    Feed(none, std::nullopt, 0, 30000, black);
    Feed(none, Item(TPlayerType::ptUnknown, false, QStringLiteral("doc.pdf")), 0, 30000, black);
    Feed(none, Video, 0, 30000, [](int) { return QImage(); });
    // Sums over every type, so time booked under the wrong one would be found too.
    for (int type = 0; type < int(TScreenJudge::TypeWords.size()); ++type)
        EXPECT_EQ(none.BlankSeconds(type) + none.FrozenSeconds(type), 0);

    // Samples far apart (a suspended machine) do not make one long episode.
    TScreenJudge gap;
    Feed(gap, Video, 0, 0, black);
    // Each step is one millisecond over the permitted gap, so every black sample begins a new
    // episode and none grows long enough.
    EXPECT_TRUE(Feed(gap, Video, 0, 60000, black, TScreenJudge::MaxGapMs + 1).Alarms.isEmpty());
    EXPECT_EQ(gap.BlankSeconds(video), 0);
}

TEST(ScreenJudge, EachLongEpisodeAlarmsAndCountsOnItsOwn)
{
    const int video = TScreenJudge::TypeIndex(TPlayerType::ptVideo);
    TScreenJudge judge;
    int alarms = Feed(judge, Video, 0, 12000, [](int) { return Moving(5); }).Alarms.size();
    alarms += Feed(judge, Video, 14000, 20000, Moving).Alarms.size();
    // The run before ended on frame 10, so frame 9 is a change and the second episode starts at
    // 22000. Each episode lasts 12 s, which makes the 24 below; the time between them is not
    // counted.
    alarms += Feed(judge, Video, 22000, 34000, [](int) { return Moving(9); }).Alarms.size();
    EXPECT_EQ(alarms, 2);
    EXPECT_EQ(judge.FrozenSeconds(video), 24);
    EXPECT_EQ(judge.BlankSeconds(video), 0);
}

// The judge's seconds as the metrics file shows them: both families, every type, 0 included.
TEST(ScreenJudge, SecondsReachTheMetricsByType)
{
    TScreenJudge judge;
    Feed(judge, Page, 0, 12000, [](int) { return Filled(qRgb(255, 255, 255)); });
    // From 14000 to 30000 gives the video 16 frozen seconds. The 2 s between the two runs belong
    // to neither item.
    Feed(judge, Video, 14000, 30000, [](int) { return Moving(6); });
    TFleetSnapshot snapshot;
    // Without a `Screen` value the snapshot writes no screen families at all; `emplace` below
    // brings them in.
    EXPECT_FALSE(FleetMetricsText(snapshot).contains(QLatin1String("orvanta_screen_")));
    snapshot.Screen.emplace();
    // The judge's type index is also the position in the snapshot's arrays, so both must keep the
    // same order of types.
    for (int i = 0; i < int(TScreenJudge::TypeWords.size()); ++i) {
        snapshot.Screen->Blank.at(std::size_t(i)) = judge.BlankSeconds(i);
        snapshot.Screen->Frozen.at(std::size_t(i)) = judge.FrozenSeconds(i);
    }
    const PromParser::TExposition exposition = PromParser::Parse(FleetMetricsText(snapshot));
    EXPECT_TRUE(exposition.Errors.isEmpty()) << qPrintable(exposition.Errors.join(u'\n'));
    const QString blank = QStringLiteral("orvanta_screen_blank_seconds_total");
    const QString frozen = QStringLiteral("orvanta_screen_frozen_seconds_total");
    EXPECT_EQ(exposition.Types.value(blank), QStringLiteral("counter"));
    EXPECT_EQ(exposition.Types.value(frozen), QStringLiteral("counter"));
    const struct {
        const QString &name;
        const char *type;
        double seconds;
    } expected[] = {
        {blank, "picture", 0},  {blank, "video", 0},   {blank, "web", 12},
        {frozen, "picture", 0}, {frozen, "video", 16}, {frozen, "web", 0},
    };
    for (const auto &e : expected) {
        const auto samples = exposition.Find(e.name, {{QStringLiteral("type"), QString::fromLatin1(e.type)}});
        // Types with 0 seconds must have a sample as well, so each of the six combinations is
        // looked up.
        ASSERT_EQ(samples.size(), 1) << qPrintable(e.name) << e.type;
        EXPECT_EQ(samples[0].Value, e.seconds) << qPrintable(e.name) << e.type;
    }
}

} // namespace
