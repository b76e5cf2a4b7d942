/*
 * Lets the presenter answer a video by calling ShowNext from inside ShowElement, so that starts
 * nest on the stack, and checks how the scheduler ends such a chain. The hook counts how deep the
 * calls go, while the diagnostic lines tell how many of them really started an element.
 */
#include "PlaySchedulerFixture.h"

#include "catalogue/TPlayerType.h"

namespace {

class PlaySchedulerNestingTest : public PlaySchedulerTest {
protected:
    // The presenter's part while videos are off: a video is passed over by calling ShowNext again.
    void passOverVideos()
    {
        presenter.onShow = [this](const std::shared_ptr<TMediaElement> &element) {
            if (element->PlayerType() != TPlayerType::ptVideo)
                return;
            // Counts the nested ShowNext calls now open; maxDepth keeps the deepest and is not
            // reset between steps.
            ++depth;
            maxDepth = std::max(maxDepth, depth);
            scheduler.ShowNext();
            --depth;
        };
    }
    int depth = 0;
    int maxDepth = 0;
};

TEST_F(PlaySchedulerNestingTest, PassedOverVideoWithDurationWaitsItsTime)
{
    passOverVideos();
    add(QStringLiteral("A"), QStringLiteral("clip.mp4"), 30, true, QStringLiteral("video/mp4"));
    add(QStringLiteral("B"), QStringLiteral("page.html"), 5);
    lists.SetCurrentElement(1); // A first
    scheduler.ShowNext();
    EXPECT_EQ(presenter.shown, QStringList{QStringLiteral("clip.mp4")});
    EXPECT_EQ(presenter.nowPlaying, QStringList{QStringLiteral("clip.mp4")});
    EXPECT_EQ(diagCount(QStringLiteral("PLAYING,")), 1);
    // The nested call was made but started nothing, because none of the clip's 30 seconds had
    // passed.
    EXPECT_EQ(maxDepth, 1);
    EXPECT_TRUE(scheduler.PlayTimerActive());
}

TEST_F(PlaySchedulerNestingTest, ZeroLengthVideoHandsOnAndNowPlayingNamesWhatIsShown)
{
    passOverVideos();
    add(QStringLiteral("A"), QStringLiteral("clip.mp4"), 0, true, QStringLiteral("video/mp4"));
    add(QStringLiteral("B"), QStringLiteral("page.html"), 5);
    lists.SetCurrentElement(1);
    scheduler.ShowNext();
    EXPECT_EQ(presenter.shown, (QStringList{QStringLiteral("clip.mp4"), QStringLiteral("page.html")}));
    // The outer call resumes after the nested one has put page.html on screen, so announcing its
    // own clip.mp4 at that point would leave the wrong name last.
    EXPECT_EQ(presenter.nowPlaying.last(), QStringLiteral("page.html"));
    EXPECT_EQ(diagCount(QStringLiteral("PLAYINGEND,")), 1);
    EXPECT_EQ(scheduler.CurrentElement()->FileName(), QStringLiteral("page.html"));
}

TEST_F(PlaySchedulerNestingTest, ChainOfZeroLengthVideosIsBoundedByTheCatalogue)
{
    passOverVideos();
    for (int i = 0; i < 3; ++i)
        add(QStringLiteral("P%1").arg(i), QStringLiteral("v%1.mp4").arg(i), 0, true,
            QStringLiteral("video/mp4"));
    scheduler.ShowNext();
    // The outermost call plus one nested call per element start something; the fourth nested
    // attempt is turned away.
    EXPECT_EQ(diagCount(QStringLiteral("PLAYING,")), 4);
    EXPECT_EQ(maxDepth, 4);
    EXPECT_EQ(diagCount(QStringLiteral("ShowNext nested")), 1);
    EXPECT_TRUE(scheduler.PlayTimerEnabled());
    EXPECT_TRUE(scheduler.PlayTimerActive());

    // The next tick carries on from where the chain stopped.
    const auto started = diagCount(QStringLiteral("PLAYING,"));
    // Called directly in place of the tick; the nesting has unwound, so starts are allowed again.
    scheduler.ShowNext();
    EXPECT_GT(diagCount(QStringLiteral("PLAYING,")), started);
}

TEST_F(PlaySchedulerNestingTest, LargeCatalogueOfZeroLengthVideosNeverOverflowsTheStack)
{
    passOverVideos();
    for (int i = 0; i < 1000; ++i)
        add(QStringLiteral("P"), QStringLiteral("v%1.mp4").arg(i), 0, true, QStringLiteral("video/mp4"));
    scheduler.ShowNext();
    // With 1000 elements the constant sets the limit; in the test with three videos it was the
    // element count, 3 + 1.
    EXPECT_EQ(maxDepth, TPlayScheduler::MaxNesting + 1); // the last attempt is turned away
    EXPECT_EQ(diagCount(QStringLiteral("PLAYING,")), TPlayScheduler::MaxNesting + 1);
    EXPECT_TRUE(scheduler.PlayTimerActive());
}

} // namespace
