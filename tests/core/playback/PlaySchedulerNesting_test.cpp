// Videos while the setting PlayVideos is off are never started: no record claims a showing that
// never was. And a presenter that starts the next element from inside ShowElement (a video that
// cannot play) nests the step, which stays bounded.
#include "PlaySchedulerFixture.h"

#include "catalogue/TPlayerType.h"

namespace {

const QString Video = QStringLiteral("video/mp4");

class PlaySchedulerVideosOffTest : public PlaySchedulerTest {
protected:
    void SetUp() override
    {
        PlaySchedulerTest::SetUp();
        config.SetPlayVideos(false);
    }
    qsizetype records(const QString &kind, const QString &fileName) const
    {
        return eventLines().filter(kind + u',').filter(fileName).size();
    }
};

class PlaySchedulerVideoLengthTest : public PlaySchedulerVideosOffTest,
                                     public ::testing::WithParamInterface<int> {};

TEST_P(PlaySchedulerVideoLengthTest, AVideoIsPassedOverWithoutRecords)
{
    add(QStringLiteral("A"), QStringLiteral("clip.mp4"), GetParam(), true, Video);
    add(QStringLiteral("B"), QStringLiteral("page.html"), 5);
    lists.SetCurrentElement(1); // A's turn first
    scheduler.ShowNext();
    // The page comes at once: no previous item stands in for the video's time.
    EXPECT_EQ(presenter.shown, QStringList{QStringLiteral("page.html")});
    EXPECT_EQ(scheduler.CurrentElement()->FileName(), QStringLiteral("page.html"));
    EXPECT_EQ(records(QStringLiteral("PLAYING"), QStringLiteral("clip.mp4")), 0);
    EXPECT_EQ(records(QStringLiteral("PLAYINGEND"), QStringLiteral("clip.mp4")), 0);
    EXPECT_EQ(diagCount(QStringLiteral("Showing element clip.mp4")), 0);
}

INSTANTIATE_TEST_SUITE_P(Lengths, PlaySchedulerVideoLengthTest, ::testing::Values(30, 0));

TEST_F(PlaySchedulerVideosOffTest, ACatalogueOfVideosAloneShowsNothingAndWritesNothing)
{
    for (int i = 0; i < 3; ++i)
        add(QStringLiteral("P%1").arg(i), QStringLiteral("v%1.mp4").arg(i), 10, true, Video);
    scheduler.ShowNext();
    scheduler.ShowNext();
    EXPECT_TRUE(presenter.shown.isEmpty());
    EXPECT_TRUE(eventLines().filter(QStringLiteral("PLAYING")).isEmpty());
    EXPECT_GE(diagCount(QStringLiteral("Valid element not found")), 2);
    EXPECT_TRUE(scheduler.PlayTimerEnabled());
}

TEST_F(PlaySchedulerVideosOffTest, AVideoComingNextIsMadeReadyOnlyWhileTheSettingIsOn)
{
    add(QStringLiteral("A"), QStringLiteral("page.html"), 5);
    add(QStringLiteral("B"), QStringLiteral("clip.mp4"), 30, true, Video);
    lists.SetCurrentElement(1); // A first
    scheduler.ShowNext();
    EXPECT_FALSE(presenter.prepared.contains(QStringLiteral("clip.mp4")));

    config.SetPlayVideos(true);
    advanceMs(5000);
    scheduler.ShowNext();
    EXPECT_EQ(presenter.shown, (QStringList{QStringLiteral("page.html"), QStringLiteral("clip.mp4")}));
    EXPECT_EQ(records(QStringLiteral("PLAYING"), QStringLiteral("clip.mp4")), 1);
}

// A presenter for which every video fails as it is shown and moves playback on at once.
class PlaySchedulerNestingTest : public PlaySchedulerTest {
protected:
    void SetUp() override
    {
        PlaySchedulerTest::SetUp();
        presenter.onShow = [this](const TElementPtr &element) {
            if (element->PlayerType() == TPlayerType::ptVideo)
                scheduler.ShowNext();
        };
    }
};

TEST_F(PlaySchedulerNestingTest, ChainOfZeroLengthVideosIsBoundedByTheCatalogue)
{
    for (int i = 0; i < 3; ++i)
        add(QStringLiteral("P%1").arg(i), QStringLiteral("v%1.mp4").arg(i), 0, true, Video);
    scheduler.ShowNext();
    // The outermost call plus one nested call per element start something; the fourth nested
    // attempt is turned away.
    EXPECT_EQ(diagCount(QStringLiteral("PLAYING,")), 4);
    EXPECT_EQ(diagCount(QStringLiteral("Showing element ")), 4);
    EXPECT_EQ(diagCount(QStringLiteral("ShowNext nested")), 1);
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
        add(QStringLiteral("P"), QStringLiteral("v%1.mp4").arg(i), 0, true, Video);
    scheduler.ShowNext();
    // The last attempt is turned away.
    EXPECT_EQ(diagCount(QStringLiteral("Showing element ")), TPlayScheduler::MaxNesting + 1);
    EXPECT_EQ(diagCount(QStringLiteral("PLAYING,")), TPlayScheduler::MaxNesting + 1);
    EXPECT_EQ(diagCount(QStringLiteral("ShowNext nested")), 1);
    EXPECT_TRUE(scheduler.PlayTimerActive());
}

} // namespace
