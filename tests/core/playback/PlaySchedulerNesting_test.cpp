// Videos while the setting PlayVideos is off: the scheduler passes them over itself, by a nested
// step, and bounds how deep that nests.
#include "PlaySchedulerFixture.h"

#include "catalogue/TPlayerType.h"

namespace {

class PlaySchedulerNestingTest : public PlaySchedulerTest {
protected:
    void SetUp() override
    {
        PlaySchedulerTest::SetUp();
        config.SetPlayVideos(false);
    }
};

TEST_F(PlaySchedulerNestingTest, PassedOverVideoWithDurationWaitsItsTime)
{
    add(QStringLiteral("A"), QStringLiteral("clip.mp4"), 30, true, QStringLiteral("video/mp4"));
    add(QStringLiteral("B"), QStringLiteral("page.html"), 5);
    lists.SetCurrentElement(1); // A first
    scheduler.ShowNext();
    EXPECT_TRUE(presenter.shown.isEmpty()) << "the previous surface stays on screen";
    EXPECT_EQ(presenter.nowPlaying, QStringList{QStringLiteral("clip.mp4")});
    EXPECT_EQ(diagCount(QStringLiteral("PLAYING,")), 1);
    EXPECT_EQ(diagCount(QStringLiteral("Showing element clip.mp4")), 1);
    EXPECT_EQ(diagCount(QStringLiteral("PLAYINGEND,")), 0);
    EXPECT_TRUE(scheduler.PlayTimerActive());

    // Its time passes; then the next element follows.
    advanceMs(29000);
    scheduler.ShowNext();
    EXPECT_TRUE(presenter.shown.isEmpty());
    advanceMs(1000);
    scheduler.ShowNext();
    EXPECT_EQ(presenter.shown, QStringList{QStringLiteral("page.html")});
    EXPECT_EQ(eventLines().filter(QStringLiteral("PLAYINGEND,")).size(), 1);
}

TEST_F(PlaySchedulerNestingTest, ZeroLengthVideoHandsOnAndNowPlayingNamesWhatIsShown)
{
    add(QStringLiteral("A"), QStringLiteral("clip.mp4"), 0, true, QStringLiteral("video/mp4"));
    add(QStringLiteral("B"), QStringLiteral("page.html"), 5);
    lists.SetCurrentElement(1);
    scheduler.ShowNext();
    EXPECT_EQ(presenter.shown, QStringList{QStringLiteral("page.html")});
    EXPECT_EQ(presenter.nowPlaying.last(), QStringLiteral("page.html"));
    EXPECT_EQ(diagCount(QStringLiteral("PLAYINGEND,")), 1);
    EXPECT_EQ(diag.filter(QStringLiteral("Showing element ")),
              (QStringList{QStringLiteral("Showing element clip.mp4"),
                           QStringLiteral("Showing element page.html")}));
    EXPECT_EQ(scheduler.CurrentElement()->FileName(), QStringLiteral("page.html"));
}

TEST_F(PlaySchedulerNestingTest, ChainOfZeroLengthVideosIsBoundedByTheCatalogue)
{
    for (int i = 0; i < 3; ++i)
        add(QStringLiteral("P%1").arg(i), QStringLiteral("v%1.mp4").arg(i), 0, true,
            QStringLiteral("video/mp4"));
    scheduler.ShowNext();
    // The outermost call plus one nested call per element start something; the fourth nested
    // attempt is turned away.
    EXPECT_EQ(diagCount(QStringLiteral("PLAYING,")), 4);
    EXPECT_EQ(diagCount(QStringLiteral("Showing element ")), 4);
    EXPECT_EQ(diagCount(QStringLiteral("ShowNext nested")), 1);
    EXPECT_TRUE(presenter.shown.isEmpty());
    EXPECT_TRUE(scheduler.PlayTimerEnabled());
    EXPECT_TRUE(scheduler.PlayTimerActive());

    // The next tick carries on from where the chain stopped.
    const auto started = diagCount(QStringLiteral("PLAYING,"));
    scheduler.ShowNext();
    EXPECT_GT(diagCount(QStringLiteral("PLAYING,")), started);
}

TEST_F(PlaySchedulerNestingTest, LargeCatalogueOfZeroLengthVideosNeverOverflowsTheStack)
{
    for (int i = 0; i < 1000; ++i)
        add(QStringLiteral("P"), QStringLiteral("v%1.mp4").arg(i), 0, true, QStringLiteral("video/mp4"));
    scheduler.ShowNext();
    // The last attempt is turned away.
    EXPECT_EQ(diagCount(QStringLiteral("Showing element ")), TPlayScheduler::MaxNesting + 1);
    EXPECT_EQ(diagCount(QStringLiteral("PLAYING,")), TPlayScheduler::MaxNesting + 1);
    EXPECT_EQ(diagCount(QStringLiteral("ShowNext nested")), 1);
    EXPECT_TRUE(scheduler.PlayTimerActive());
}

TEST_F(PlaySchedulerNestingTest, AVideoComingNextIsMadeReadyOnlyWhileTheSettingIsOn)
{
    add(QStringLiteral("A"), QStringLiteral("page.html"), 5);
    add(QStringLiteral("B"), QStringLiteral("clip.mp4"), 30, true, QStringLiteral("video/mp4"));
    lists.SetCurrentElement(1); // A first
    scheduler.ShowNext();
    EXPECT_EQ(presenter.prepared, QStringList{QStringLiteral("(nothing)")});

    config.SetPlayVideos(true);
    advanceMs(5000);
    scheduler.ShowNext();
    EXPECT_EQ(presenter.shown, (QStringList{QStringLiteral("page.html"), QStringLiteral("clip.mp4")}));
}

} // namespace
