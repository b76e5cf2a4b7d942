// The scheduler in a sync group: the leader switches at the instant an item's time is up and
// announces each switch ahead; a follower starts what is announced at its instant on its own clock,
// shows nothing new for an item it lacks, and every display keeps its own records.
#include "PlaySchedulerFixture.h"

#include "playback/VideoPace.h"

#include "support/FakeSyncTimeline.h"

namespace {

const QString video = QStringLiteral("video/mp4");

class PlaySchedulerSyncTest : public PlaySchedulerTest {
protected:
    TElementPtr addVideo(const QString &playlist, const QString &name, int duration, bool present = true)
    {
        return add(playlist, name, duration, present, video);
    }
    static TSyncItem item(const QString &playlist, const QString &name)
    {
        return {playlist, QStringLiteral("m-") + name, name};
    }
    // The play records in the order written, as "KIND file field8".
    QStringList records() const
    {
        QStringList found;
        for (const QString &line : eventLines()) {
            const QStringList f = line.split(u',');
            found << f.value(0) + u' ' + f.value(6).trimmed() + u' ' + f.value(7);
        }
        return found;
    }
    qsizetype firstLine(const QString &prefix) const
    {
        const auto found = std::find_if(diag.begin(), diag.end(),
                                        [&](const QString &line) { return line.startsWith(prefix); });
        return found == diag.end() ? -1 : found - diag.begin();
    }
    // Moves the clock to the plan's next moment and lets the scheduler act on it.
    void runToDue()
    {
        const std::optional<qint64> due = scheduler.SyncDueMs();
        ASSERT_TRUE(due.has_value());
        advanceMs(*due - clock.MonotonicMs());
        scheduler.SyncTick();
    }
    // Announces `name` of P1 to start `inMs` from now on this display's clock.
    void announce(const QString &name, qint64 inMs, const QString &playlist = QStringLiteral("P1"))
    {
        emit timeline.SwitchAnnounced(item(playlist, name),
                                      timeline.LeaderFromLocal(clock.MonotonicMs() + inMs));
    }

    FakeSyncTimeline timeline{TSyncRole::Follower};
};

TEST_F(PlaySchedulerSyncTest, LeaderSwitchesAtTheEndOfTheItemsTimeAndAnnouncesAhead)
{
    timeline.SetRole(TSyncRole::Leader);
    timeline.OffsetMs = 0;
    addVideo(QStringLiteral("P1"), QStringLiteral("a0.mp4"), 2);
    addVideo(QStringLiteral("P1"), QStringLiteral("a1.mp4"), 2);
    addVideo(QStringLiteral("P1"), QStringLiteral("a2.mp4"), 3);
    scheduler.SetSyncTimeline(&timeline);

    // The first start is not planned: announced as it happens.
    scheduler.ShowNext();
    const qint64 start = clock.MonotonicMs();
    ASSERT_EQ(presenter.shown, QStringList{QStringLiteral("a1.mp4")});
    ASSERT_EQ(timeline.Announced.size(), 1U);
    EXPECT_EQ(timeline.Announced[0].Item, item(QStringLiteral("P1"), QStringLiteral("a1.mp4")));
    EXPECT_EQ(timeline.Announced[0].LeaderStartMs, start);
    EXPECT_EQ(scheduler.SyncDueMs(), start + 2000 - TPlayScheduler::SyncAnnounceLeadMs);

    // The successor is chosen, announced with its instant and prepared, the lead ahead.
    advanceMs(500);
    scheduler.ShowNext();
    runToDue();
    ASSERT_EQ(timeline.Announced.size(), 2U);
    EXPECT_EQ(timeline.Announced[1].Item, item(QStringLiteral("P1"), QStringLiteral("a2.mp4")));
    EXPECT_EQ(timeline.Announced[1].LeaderStartMs, start + 2000);
    EXPECT_GE(timeline.Announced[1].LeaderStartMs - clock.MonotonicMs(), 500);
    EXPECT_EQ(presenter.prepared.last(), QStringLiteral("a2.mp4"));
    EXPECT_EQ(presenter.shown.size(), 1);

    // A tick at the instant itself does not choose again, nor switch.
    advanceMs(start + 2000 - clock.MonotonicMs());
    scheduler.ShowNext();
    EXPECT_EQ(presenter.shown.size(), 1);
    EXPECT_EQ(presenter.prepared.last(), QStringLiteral("a2.mp4")) << "the look-ahead keeps the plan";

    // At the instant: the step's records and calls, in its order, and the switch reported on time.
    diag.clear();
    scheduler.SyncTick();
    EXPECT_EQ(presenter.shown, (QStringList{QStringLiteral("a1.mp4"), QStringLiteral("a2.mp4")}));
    EXPECT_EQ(records(),
              (QStringList{QStringLiteral("PLAYING a1.mp4 2000"), QStringLiteral("PLAYINGEND a1.mp4 2000"),
                           QStringLiteral("PLAYING a2.mp4 3000")}));
    const qsizetype end = firstLine(QStringLiteral("PLAYINGEND,"));
    const qsizetype playing = firstLine(QStringLiteral("PLAYING,"));
    const qsizetype showing = diag.indexOf(QStringLiteral("Showing element a2.mp4"));
    EXPECT_TRUE(end >= 0 && end < playing && playing < showing) << diag.join(u'\n').toStdString();
    ASSERT_EQ(timeline.Done.size(), 1U);
    EXPECT_EQ(timeline.Done[0].Item, item(QStringLiteral("P1"), QStringLiteral("a2.mp4")));
    EXPECT_EQ(timeline.Done[0].LateMs, 0);

    // The next switch counts from the instant, not from when the timer came.
    EXPECT_EQ(scheduler.SyncDueMs(), start + 2000 + 3000 - TPlayScheduler::SyncAnnounceLeadMs);
}

TEST_F(PlaySchedulerSyncTest, LeaderPlansAVideoByTheLengthThePresenterGives)
{
    timeline.SetRole(TSyncRole::Leader);
    addVideo(QStringLiteral("P1"), QStringLiteral("a0.mp4"), 2);
    addVideo(QStringLiteral("P1"), QStringLiteral("a1.mp4"), 2);
    presenter.onShow = [&](const TElementPtr &) { scheduler.SetPlayTimerInterval(4500); };
    scheduler.SetSyncTimeline(&timeline);
    scheduler.ShowNext();
    const qint64 start = clock.MonotonicMs();
    // Its frames go on screen the hold behind the leader's position: its end comes that much later.
    const qint64 hold = VideoPace::PresentationHoldMs;
    EXPECT_EQ(scheduler.SyncDueMs(), start + 4500 + hold - TPlayScheduler::SyncAnnounceLeadMs);
    // The length known later moves the plan while nothing is announced yet.
    advanceMs(300);
    scheduler.SetPlayTimerInterval(5200);
    EXPECT_EQ(scheduler.SyncDueMs(), start + 5200 + hold - TPlayScheduler::SyncAnnounceLeadMs);
    runToDue();
    ASSERT_EQ(timeline.Announced.size(), 2U);
    EXPECT_EQ(timeline.Announced[1].LeaderStartMs, start + 5200 + hold);
}

TEST_F(PlaySchedulerSyncTest, FollowerStartsTheAnnouncedItemAtItsInstantAndCarriesOnInOrderAlone)
{
    timeline.OffsetMs = 5000; // the leader's clock reads 5 s ahead of this one
    addVideo(QStringLiteral("P1"), QStringLiteral("a0.mp4"), 3);
    addVideo(QStringLiteral("P1"), QStringLiteral("a1.mp4"), 3);
    addVideo(QStringLiteral("P1"), QStringLiteral("a2.mp4"), 3);
    addVideo(QStringLiteral("P2"), QStringLiteral("b0.mp4"), 3);
    scheduler.SetSyncTimeline(&timeline);

    // Its own timer never chooses.
    scheduler.ShowNext();
    advanceMs(3000);
    scheduler.ShowNext();
    EXPECT_TRUE(presenter.shown.isEmpty());
    EXPECT_TRUE(timeline.Announced.empty());

    announce(QStringLiteral("a2.mp4"), 500);
    const qint64 instant = clock.MonotonicMs() + 500;
    EXPECT_EQ(presenter.prepared.last(), QStringLiteral("a2.mp4")) << "prepared at once";
    EXPECT_EQ(scheduler.SyncDueMs(), instant);

    // The group's estimate of the leader's clock moves meanwhile: the instant is worked out again.
    timeline.OffsetMs = 4970;
    advanceMs(500);
    scheduler.SyncTick();
    EXPECT_TRUE(presenter.shown.isEmpty());
    runToDue();
    EXPECT_EQ(clock.MonotonicMs(), instant + 30);
    EXPECT_EQ(presenter.shown, QStringList{QStringLiteral("a2.mp4")});
    EXPECT_EQ(records(), QStringList{QStringLiteral("PLAYING a2.mp4 3000")});
    ASSERT_EQ(timeline.Done.size(), 1U);
    EXPECT_EQ(timeline.Done[0].LateMs, 0);
    EXPECT_FALSE(scheduler.SyncDueMs().has_value());
    // The video keeps to the leader's clock from the announced instant, whatever the estimate was.
    EXPECT_EQ(scheduler.SyncVideoTargetMs(), 0);
    advanceMs(1000);
    timeline.OffsetMs = 4990;
    EXPECT_EQ(scheduler.SyncVideoTargetMs(), 1000 + 20);
    timeline.OffsetMs = 4970;
    // It plays at the rate of the leader's clock against this display's, within bounds.
    timeline.Rate = 1.00005;
    EXPECT_NEAR(scheduler.SyncVideoRate(), 1.00005, 1e-7);
    timeline.Rate = 1.01;
    EXPECT_DOUBLE_EQ(scheduler.SyncVideoRate(), 1.0 + TPlayScheduler::MaxSyncVideoSkew);
    timeline.Rate = 1.0;

    // A repeat of the announcement is not carried out twice.
    emit timeline.SwitchAnnounced(item(QStringLiteral("P1"), QStringLiteral("a2.mp4")),
                                  timeline.LeaderFromLocal(instant + 30));
    EXPECT_EQ(presenter.shown.size(), 1);

    // Left alone it carries on from a2 in the catalogue's order: P2's turn, then P1 from its start,
    // a2's time counting from its start.
    timeline.SetRole(TSyncRole::Alone);
    EXPECT_FALSE(scheduler.SyncVideoTargetMs().has_value());
    timeline.Rate = 1.00005;
    EXPECT_EQ(scheduler.SyncVideoRate(), 1.0);
    timeline.Rate = 1.0;
    advanceMs(1500);
    scheduler.ShowNext();
    EXPECT_EQ(presenter.shown.size(), 1);
    advanceMs(500);
    scheduler.ShowNext();
    advanceMs(3000);
    scheduler.ShowNext();
    EXPECT_EQ(presenter.shown,
              (QStringList{QStringLiteral("a2.mp4"), QStringLiteral("b0.mp4"), QStringLiteral("a0.mp4")}));
}

TEST_F(PlaySchedulerSyncTest, FollowerWithoutTheItemShowsNothingNewAndEndsWhatItShowed)
{
    addVideo(QStringLiteral("P1"), QStringLiteral("a0.mp4"), 3);
    addVideo(QStringLiteral("P1"), QStringLiteral("a1.mp4"), 3, false); // not downloaded yet
    config.SetPlayVideos(true);
    scheduler.SetSyncTimeline(&timeline);
    announce(QStringLiteral("a0.mp4"), 0);
    ASSERT_EQ(presenter.shown, QStringList{QStringLiteral("a0.mp4")});

    // A file missing, and an item no playlist here holds: each logged once, even when repeated.
    struct TCase {
        QString name;
        QString playlist;
        QString reason;
    };
    for (const TCase &c :
         {TCase{QStringLiteral("a1.mp4"), QStringLiteral("P1"), QStringLiteral("has no file here")},
          TCase{QStringLiteral("zz.mp4"), QStringLiteral("P9"),
                QStringLiteral("is not in the playlists here")}}) {
        advanceMs(2500);
        diag.clear();
        announce(c.name, 500, c.playlist);
        emit timeline.SwitchAnnounced(item(c.playlist, c.name),
                                      timeline.LeaderFromLocal(clock.MonotonicMs() + 500));
        const QString line = QStringLiteral("Sync: item m-%1 of playlist %2 (%1) announced by the leader %3: "
                                            "nothing new is shown at its turn")
                                 .arg(c.name, c.playlist, c.reason);
        EXPECT_EQ(diag.count(line), 1) << diag.join(u'\n').toStdString();
        EXPECT_EQ(presenter.prepared.last(), QStringLiteral("(nothing)"));
        runToDue();
        EXPECT_EQ(presenter.shown, QStringList{QStringLiteral("a0.mp4")}) << c.name.toStdString();
    }
    // a0 ended once, at the first such instant and with its full time; nothing else has a record.
    EXPECT_EQ(records(),
              (QStringList{QStringLiteral("PLAYING a0.mp4 3000"), QStringLiteral("PLAYINGEND a0.mp4 3000")}));
    EXPECT_TRUE(timeline.Done.size() == 1U);
    // The ticks meanwhile start nothing either.
    advanceMs(5000);
    scheduler.ShowNext();
    EXPECT_EQ(presenter.shown.size(), 1);
}

TEST_F(PlaySchedulerSyncTest, LateAnnouncementStartsAtOnceAndReportsHowLate)
{
    addVideo(QStringLiteral("P1"), QStringLiteral("a0.mp4"), 3);
    addVideo(QStringLiteral("P1"), QStringLiteral("a1.mp4"), 3);
    scheduler.SetSyncTimeline(&timeline);
    announce(QStringLiteral("a1.mp4"), -300);
    EXPECT_EQ(presenter.shown, QStringList{QStringLiteral("a1.mp4")});
    ASSERT_EQ(timeline.Done.size(), 1U);
    EXPECT_EQ(timeline.Done[0].LateMs, 300);
    EXPECT_EQ(
        diag.count(QStringLiteral("Sync: item m-a1.mp4 of playlist P1 (a1.mp4) announced 300 ms after its "
                                  "instant, started at once")),
        1);
}

TEST_F(PlaySchedulerSyncTest, FollowerPageIsCreditedAndReportedWhenItIsShown)
{
    presenter.pagesShownBy = nullptr;
    config.SetWebLoadTimeoutSeconds(10);
    add(QStringLiteral("P1"), QStringLiteral("menu.html"), 4);
    scheduler.SetSyncTimeline(&timeline);
    announce(QStringLiteral("menu.html"), 500);
    EXPECT_EQ(presenter.prepared.last(), QStringLiteral("menu.html")) << "loaded in the standby view";
    runToDue();
    EXPECT_EQ(presenter.shown, QStringList{QStringLiteral("menu.html")});
    EXPECT_TRUE(records().isEmpty()) << "no PLAYING before the page is up";
    EXPECT_TRUE(timeline.Done.empty());
    advanceMs(40);
    scheduler.ElementShown();
    EXPECT_EQ(records(), QStringList{QStringLiteral("PLAYING menu.html 4000")});
    ASSERT_EQ(timeline.Done.size(), 1U);
    EXPECT_EQ(timeline.Done[0].LateMs, 40);
}

TEST_F(PlaySchedulerSyncTest, RoleChangesCarryOnFromTheCurrentItem)
{
    addVideo(QStringLiteral("P1"), QStringLiteral("a0.mp4"), 10);
    addVideo(QStringLiteral("P1"), QStringLiteral("a1.mp4"), 4);
    addVideo(QStringLiteral("P1"), QStringLiteral("a2.mp4"), 4);
    timeline.SetRole(TSyncRole::Alone);
    scheduler.SetSyncTimeline(&timeline);
    scheduler.ShowNext();
    ASSERT_EQ(presenter.shown, QStringList{QStringLiteral("a1.mp4")});
    EXPECT_TRUE(timeline.Announced.empty()) << "alone: nothing announced";

    // Alone, then a follower: a1 stays on past its time, until the next announcement cuts it at an
    // item boundary of the group's; its end says how long it really was on screen.
    advanceMs(1000);
    timeline.SetRole(TSyncRole::Follower);
    advanceMs(4000);
    scheduler.ShowNext();
    EXPECT_EQ(presenter.shown.size(), 1);
    announce(QStringLiteral("a0.mp4"), 500);
    runToDue();
    EXPECT_EQ(records(),
              (QStringList{QStringLiteral("PLAYING a1.mp4 4000"), QStringLiteral("PLAYINGEND a1.mp4 4000"),
                           QStringLiteral("PLAYING a0.mp4 10000")}));
    const qint64 a0Start = clock.MonotonicMs();

    // The leader goes, this one is elected: it carries on from a0, its time counting from its start.
    advanceMs(3000);
    timeline.OffsetMs = 0;
    timeline.SetRole(TSyncRole::Leader);
    EXPECT_EQ(scheduler.SyncDueMs(), a0Start + 10000 - TPlayScheduler::SyncAnnounceLeadMs);
    runToDue();
    ASSERT_EQ(timeline.Announced.size(), 1U);
    EXPECT_EQ(timeline.Announced[0].Item, item(QStringLiteral("P1"), QStringLiteral("a1.mp4")));

    // A lower ID comes back and leads: the switch this one announced is left to it, and what is on
    // screen stays until the new leader's announcement.
    timeline.SetRole(TSyncRole::Follower);
    EXPECT_FALSE(scheduler.SyncDueMs().has_value());
    advanceMs(2000);
    scheduler.ShowNext();
    EXPECT_EQ(presenter.shown.last(), QStringLiteral("a0.mp4"));
    announce(QStringLiteral("a2.mp4"), 500);
    runToDue();
    EXPECT_EQ(presenter.shown.last(), QStringLiteral("a2.mp4"));
}

TEST_F(PlaySchedulerSyncTest, LeaderWhoseSuccessorFailsDuringTheLeadTakesTheNextAndSaysSo)
{
    timeline.SetRole(TSyncRole::Leader);
    addVideo(QStringLiteral("P1"), QStringLiteral("a0.mp4"), 2);
    addVideo(QStringLiteral("P1"), QStringLiteral("a1.mp4"), 2);
    const TElementPtr bad = addVideo(QStringLiteral("P1"), QStringLiteral("a2.mp4"), 2);
    scheduler.SetSyncTimeline(&timeline);
    scheduler.ShowNext();
    runToDue();
    ASSERT_EQ(presenter.prepared.last(), QStringLiteral("a2.mp4"));
    scheduler.MediaFailed(bad->LocalLocation(), QStringLiteral("This file contains no playable streams."));
    runToDue();
    EXPECT_EQ(presenter.shown, (QStringList{QStringLiteral("a1.mp4"), QStringLiteral("a0.mp4")}));
    EXPECT_FALSE(records().join(u'\n').contains(QStringLiteral("a2.mp4")));
    ASSERT_EQ(timeline.Announced.size(), 3U);
    EXPECT_EQ(timeline.Announced[2].Item, item(QStringLiteral("P1"), QStringLiteral("a0.mp4")));
    EXPECT_EQ(timeline.Announced[2].LeaderStartMs, clock.MonotonicMs());
}

TEST_F(PlaySchedulerSyncTest, WithoutATimelineOrAloneNothingIsPlanned)
{
    addVideo(QStringLiteral("P1"), QStringLiteral("a0.mp4"), 1);
    addVideo(QStringLiteral("P1"), QStringLiteral("a1.mp4"), 1);
    for (const bool withTimeline : {false, true}) {
        timeline.SetRole(TSyncRole::Alone);
        scheduler.SetSyncTimeline(withTimeline ? &timeline : nullptr);
        scheduler.ShowNext();
        EXPECT_FALSE(scheduler.SyncDueMs().has_value());
        advanceMs(1000);
    }
    scheduler.ShowNext();
    EXPECT_EQ(presenter.shown.size(), 3);
    EXPECT_TRUE(timeline.Announced.empty());

    // A group destroyed first counts as none.
    {
        FakeSyncTimeline gone{TSyncRole::Leader};
        scheduler.SetSyncTimeline(&gone);
        advanceMs(1000);
        scheduler.ShowNext();
        EXPECT_TRUE(scheduler.SyncDueMs().has_value());
        EXPECT_EQ(presenter.shown.size(), 3) << "a leader's tick leaves the switch to the plan";
    }
    EXPECT_FALSE(scheduler.SyncDueMs().has_value());
    scheduler.ShowNext();
    EXPECT_EQ(presenter.shown.size(), 4);
}

} // namespace
