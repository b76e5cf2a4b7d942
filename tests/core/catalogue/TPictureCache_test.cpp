#include "catalogue/TPictureCache.h"

#include <gtest/gtest.h>

namespace {

using TPin = TPictureCache::TPin;

const QSize area(100, 100);

// 40,000 bytes each.
QImage picture()
{
    QImage image(100, 100, QImage::Format_RGB32);
    image.fill(Qt::gray);
    return image;
}

TEST(TPictureCache, LeastRecentlyUsedGoFirstPinnedNever)
{
    TPictureCache cache(3 * 40000);
    for (const char *name : {"a", "b", "c"})
        cache.Insert(name, area, picture());
    ASSERT_EQ(cache.Count(), 3);
    EXPECT_FALSE(cache.Find("a", area).isNull()); // a is now the most recently used; b the least

    cache.Insert("d", area, picture());
    EXPECT_FALSE(cache.Contains("b", area));
    EXPECT_TRUE(cache.Contains("a", area));

    // c is the least recently used now, but on screen; d is next: e pushes out a instead.
    cache.Pin(TPin::Current, "c", area);
    cache.Pin(TPin::Next, "d", area);
    cache.Insert("e", area, picture());
    EXPECT_FALSE(cache.Contains("a", area));
    EXPECT_TRUE(cache.Contains("c", area));
    EXPECT_TRUE(cache.Contains("d", area));
    EXPECT_EQ(cache.Used(), 3 * 40000);

    // Moving a pin lets the picture it left go like any other.
    cache.Pin(TPin::Current, "e", area);
    cache.Insert("f", area, picture());
    EXPECT_FALSE(cache.Contains("c", area));
    EXPECT_EQ(cache.Count(), 3);
}

TEST(TPictureCache, PinnedPicturesOutliveABudgetTooSmallForThem)
{
    TPictureCache cache(0);
    cache.Pin(TPin::Current, "now", area);
    cache.Pin(TPin::Next, "next", area);
    cache.Insert("now", area, picture());
    cache.Insert("next", area, picture());
    cache.Insert("other", area, picture());
    EXPECT_TRUE(cache.Contains("now", area));
    EXPECT_TRUE(cache.Contains("next", area));
    EXPECT_FALSE(cache.Contains("other", area));
    EXPECT_EQ(cache.Used(), 2 * 40000);
}

TEST(TPictureCache, AreaIsPartOfTheKeyAndInsertReplaces)
{
    TPictureCache cache(10 * 40000);
    cache.Insert("a", area, picture());
    EXPECT_TRUE(cache.Find("a", QSize(200, 100)).isNull());
    cache.Insert("a", QSize(200, 100), picture());
    cache.Insert("a", area, picture());
    EXPECT_EQ(cache.Count(), 2);
    EXPECT_EQ(cache.Used(), 2 * 40000);
}

TEST(TPictureCache, BudgetFromTheSettingOrTheMachine)
{
    constexpr qint64 MiB = qint64(1) << 20;
    const struct {
        int settingMB;
        qint64 physical;
        qint64 budget;
    } cases[] = {
        {64, qint64(64) << 30, 64 * MiB},                    // the setting wins
        {0, 2560 * MiB, 20 * MiB},                           // a hundred-and-twenty-eighth
        {0, 1024 * MiB, TPictureCache::MinimumBudget},       // not below the floor
        {0, qint64(64) << 30, TPictureCache::MaximumBudget}, // nor above the ceiling
        {-5, 0, TPictureCache::MinimumBudget},               // nonsense setting, unknown memory
    };
    for (const auto &c : cases)
        EXPECT_EQ(TPictureCache::BudgetFor(c.settingMB, c.physical), c.budget) << c.settingMB << " " << c.physical;
}

} // namespace
