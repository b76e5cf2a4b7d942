#include "playback/TPageSwitch.h"

#include <gtest/gtest.h>

namespace {

const QUrl A(QStringLiteral("http://h/a.html"));
const QUrl B(QStringLiteral("http://h/b.html"));
const QUrl C(QStringLiteral("http://h/c.html"));

// Runs a load the switch asked for to its end on the standby view: loaded, then its first paint.
TPageSwitch::TStep Loaded(TPageSwitch &pages, qint64 nowMs)
{
    const int view = pages.Standby();
    pages.LoadStarted(view);
    const TPageSwitch::TStep finished = pages.LoadFinished(view, nowMs);
    EXPECT_FALSE(finished.Swap) << "loaded is not drawn yet";
    return pages.Painted(view, nowMs);
}

TEST(PageSwitch, PreparedPageIsSwappedInAtItsStartAndTheOtherViewTakesTheNext)
{
    TPageSwitch pages;
    const int first = pages.Standby();
    EXPECT_EQ(pages.Prepare(A).Load, A);
    EXPECT_TRUE(pages.Prepare(A).Load.isEmpty()) << "asked again while it loads: not reloaded";
    EXPECT_FALSE(Loaded(pages, 100).Swap) << "nothing started yet";
    EXPECT_TRUE(pages.Prepare(A).Load.isEmpty()) << "loaded: kept";

    const TPageSwitch::TStep shown = pages.Show(A, 5000);
    EXPECT_TRUE(shown.Swap);
    EXPECT_EQ(shown.ShownUrl, A);
    EXPECT_EQ(shown.LateMs, 0);
    EXPECT_EQ(pages.Active(), first);
    EXPECT_FALSE(pages.StandbyInUse());

    // The same page again loads afresh on the other view: a clock on it starts over.
    EXPECT_EQ(pages.Prepare(A).Load, A);
    EXPECT_EQ(pages.Standby(), 1 - first);
}

TEST(PageSwitch, PageNotLoadedByItsStartGoesOnScreenWhenLoadedWithHowLate)
{
    for (const bool prepared : {true, false}) {
        TPageSwitch pages;
        if (prepared)
            pages.Prepare(B);
        const TPageSwitch::TStep start = pages.Show(B, 1000);
        EXPECT_FALSE(start.Swap);
        EXPECT_EQ(start.Load, prepared ? QUrl() : B) << prepared;
        EXPECT_TRUE(pages.Awaiting());
        const TPageSwitch::TStep loaded = Loaded(pages, 1750);
        EXPECT_TRUE(loaded.Swap) << prepared;
        EXPECT_EQ(loaded.ShownUrl, B);
        EXPECT_EQ(loaded.LateMs, 750);
        EXPECT_FALSE(pages.Awaiting());
    }
}

TEST(PageSwitch, OnlyTheStandbysOwnLoadCounts)
{
    TPageSwitch pages;
    pages.Prepare(A);
    pages.Show(A, 0);
    // What the view reports before the start of its new load belongs to the load it abandoned.
    EXPECT_FALSE(pages.LoadFinished(pages.Standby(), 10).Swap);
    // The page on screen navigating by itself says nothing about the standby.
    pages.LoadStarted(pages.Active());
    EXPECT_FALSE(pages.LoadFinished(pages.Active(), 20).Swap);
    pages.LoadStarted(pages.Standby());
    EXPECT_FALSE(pages.LoadFinished(pages.Standby(), 30).Swap) << "loaded, not drawn yet";
    EXPECT_TRUE(pages.Painted(pages.Standby(), 35).Swap) << "its first frame: on screen at once";
    // A second finish (the page reloading itself) is not another swap.
    EXPECT_FALSE(pages.LoadFinished(pages.Active(), 40).Swap);
    EXPECT_FALSE(pages.LoadFinished(pages.Standby(), 40).Swap);
}

TEST(PageSwitch, NextPagePreparedWhileOneWaitsLoadsOnTheViewItLeaves)
{
    TPageSwitch pages;
    pages.Show(A, 0);
    const int waiting = pages.Standby();
    EXPECT_TRUE(pages.Prepare(B).Load.isEmpty()) << "the standby is taken by the page that waits";
    const TPageSwitch::TStep shown = Loaded(pages, 300);
    EXPECT_TRUE(shown.Swap);
    EXPECT_EQ(shown.Load, B);
    EXPECT_EQ(pages.Active(), waiting);
    EXPECT_TRUE(pages.StandbyInUse());
    EXPECT_TRUE(pages.Show(B, 5000).Load.isEmpty());
    EXPECT_TRUE(Loaded(pages, 5100).Swap);
}

TEST(PageSwitch, WaitingPageIsGivenUpWhenSomethingElseStartsFirst)
{
    // Another surface: the page is reported, never swapped in, and the prepared page loads.
    TPageSwitch pages;
    pages.Show(A, 0);
    pages.Prepare(B);
    const TPageSwitch::TStep left = pages.Leave();
    EXPECT_EQ(left.Abandoned, A);
    EXPECT_EQ(left.Load, B);
    pages.LoadStarted(pages.Standby());
    EXPECT_FALSE(pages.LoadFinished(pages.Standby(), 100).Swap);
    EXPECT_TRUE(pages.Leave().Abandoned.isEmpty()) << "reported once";

    // Another page: it replaces the one waiting on the standby.
    TPageSwitch other;
    other.Show(A, 0);
    const TPageSwitch::TStep next = other.Show(C, 8000);
    EXPECT_EQ(next.Abandoned, A);
    EXPECT_EQ(next.Load, C);
    const TPageSwitch::TStep shown = Loaded(other, 8200);
    EXPECT_EQ(shown.ShownUrl, C);
    EXPECT_EQ(shown.LateMs, 200);
}

TEST(PageSwitch, NoPageNextLetsTheStandbyGo)
{
    TPageSwitch pages;
    pages.Prepare(A);
    EXPECT_TRUE(pages.StandbyInUse());
    pages.Prepare(QUrl());
    EXPECT_FALSE(pages.StandbyInUse());
    EXPECT_FALSE(Loaded(pages, 10).Swap);
    // Named again later, it loads again.
    EXPECT_EQ(pages.Prepare(A).Load, A);
}

} // namespace

namespace {

TEST(PageSwitchFailures, AStartedPageThatCannotLoadIsReportedAndNeverSwappedIn)
{
    // Failed while its start waits, or out of sight before it: either way it never goes on screen.
    TPageSwitch pages;
    pages.Show(A, 0);
    pages.Prepare(B);
    pages.LoadStarted(pages.Standby());
    const TPageSwitch::TStep failed = pages.LoadFailed(pages.Standby(), QStringLiteral("HTTP status 404"));
    EXPECT_FALSE(failed.Swap);
    EXPECT_EQ(failed.Failed, A);
    EXPECT_FALSE(failed.FailedOnScreen);
    EXPECT_EQ(failed.Reason, QStringLiteral("HTTP status 404"));
    EXPECT_EQ(failed.Load, B) << "the page prepared meanwhile takes the standby";
    EXPECT_FALSE(pages.Awaiting());

    TPageSwitch ahead;
    ahead.Prepare(C);
    ahead.LoadStarted(ahead.Standby());
    EXPECT_TRUE(ahead.LoadFailed(ahead.Standby(), QStringLiteral("refused")).Failed.isEmpty())
        << "not started yet";
    EXPECT_FALSE(ahead.StandbyInUse());
    EXPECT_TRUE(ahead.Prepare(C).Load.isEmpty()) << "not loaded again before its turn";
    const TPageSwitch::TStep turn = ahead.Show(C, 1000);
    EXPECT_EQ(turn.Load, C) << "its turn tries it afresh";
    EXPECT_FALSE(turn.Swap);
    EXPECT_TRUE(Loaded(ahead, 1200).Swap) << "a server that is back shows it";
}

TEST(PageSwitchFailures, APageThatHasPaintedIsReadyOnceNoErrorCameForAMoment)
{
    // A picture on it that never arrives holds the load's end back; its paint is enough.
    TPageSwitch pages;
    pages.Show(A, 0);
    const int view = pages.Standby();
    EXPECT_FALSE(pages.Painted(view, 300).Swap) << "no start reported yet, but its own document painted";
    EXPECT_FALSE(pages.Painted(view, 300 + TPageSwitch::SettleMs - 1).Swap);
    const TPageSwitch::TStep shown = pages.Painted(view, 300 + TPageSwitch::SettleMs);
    EXPECT_TRUE(shown.Swap);
    EXPECT_EQ(shown.LateMs, 300 + TPageSwitch::SettleMs);

    // An error answer that painted reports itself within the moment: never swapped in.
    TPageSwitch error;
    error.Show(B, 0);
    error.LoadStarted(error.Standby());
    error.Painted(error.Standby(), 100);
    EXPECT_EQ(error.LoadFailed(error.Standby(), QStringLiteral("HTTP status 500")).Failed, B);
    EXPECT_FALSE(error.Painted(error.Standby(), 5000).Swap);
}

TEST(PageSwitchFailures, ARendererEndingOnScreenOrOutOfSightIsReportedOnce)
{
    TPageSwitch pages;
    pages.Show(A, 0);
    Loaded(pages, 100);
    pages.Prepare(B);
    // Out of sight: the prepared page is gone, and its turn loads it again.
    EXPECT_TRUE(pages.RendererEnded(pages.Standby(), QStringLiteral("killed")).Failed.isEmpty());
    EXPECT_FALSE(pages.StandbyInUse());
    // On screen: reported once, as the page on screen.
    const TPageSwitch::TStep ended = pages.RendererEnded(pages.Active(), QStringLiteral("killed"));
    EXPECT_EQ(ended.Failed, A);
    EXPECT_TRUE(ended.FailedOnScreen);
    EXPECT_TRUE(pages.RendererEnded(pages.Active(), QStringLiteral("killed")).Failed.isEmpty());
    // Once another surface is on screen, the page left behind is nobody's concern.
    TPageSwitch left;
    left.Show(A, 0);
    Loaded(left, 10);
    left.Leave();
    EXPECT_TRUE(left.LoadFailed(left.Active(), QStringLiteral("x")).Failed.isEmpty());
}

} // namespace
