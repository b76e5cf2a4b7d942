#include "catalogue/TPictureCache.h"

#include <gtest/gtest.h>

namespace {

using TPin = TPictureCache::TPin;

const QSize area(100, 100);

TPictureCache::TKey key(const char *name, QSize size = area, TPictureCache::TFileStamp stamp = {})
{
    return {QString::fromLatin1(name), size, stamp};
}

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
        cache.Insert(key(name), picture());
    ASSERT_EQ(cache.Count(), 3);
    EXPECT_FALSE(cache.Find(key("a")).isNull()); // a is now the most recently used; b the least

    cache.Insert(key("d"), picture());
    EXPECT_FALSE(cache.Contains(key("b")));
    EXPECT_TRUE(cache.Contains(key("a")));

    // c is the least recently used now, but on screen; d is next: e pushes out a instead.
    cache.Pin(TPin::Current, key("c"));
    cache.Pin(TPin::Next, key("d"));
    cache.Insert(key("e"), picture());
    EXPECT_FALSE(cache.Contains(key("a")));
    EXPECT_TRUE(cache.Contains(key("c")));
    EXPECT_TRUE(cache.Contains(key("d")));
    EXPECT_EQ(cache.Used(), 3 * 40000);

    // Moving a pin lets the picture it left go like any other.
    cache.Pin(TPin::Current, key("e"));
    cache.Insert(key("f"), picture());
    EXPECT_FALSE(cache.Contains(key("c")));
    EXPECT_EQ(cache.Count(), 3);
}

TEST(TPictureCache, PinnedPicturesOutliveABudgetTooSmallForThem)
{
    TPictureCache cache(0);
    cache.Pin(TPin::Current, key("now"));
    cache.Pin(TPin::Next, key("next"));
    cache.Insert(key("now"), picture());
    cache.Insert(key("next"), picture());
    cache.Insert(key("other"), picture());
    EXPECT_TRUE(cache.Contains(key("now")));
    EXPECT_TRUE(cache.Contains(key("next")));
    EXPECT_FALSE(cache.Contains(key("other")));
    EXPECT_EQ(cache.Used(), 2 * 40000);
}

TEST(TPictureCache, AreaAndFileStampArePartOfTheKeyAndInsertReplaces)
{
    TPictureCache cache(10 * 40000);
    cache.Insert(key("a"), picture());
    EXPECT_TRUE(cache.Find(key("a", QSize(200, 100))).isNull());
    cache.Insert(key("a", QSize(200, 100)), picture());
    cache.Insert(key("a"), picture());
    EXPECT_EQ(cache.Count(), 2);
    EXPECT_EQ(cache.Used(), 2 * 40000);

    // A new version of the file (another inode, born later): the old picture is not found, and
    // the new one takes its place. With the file gone, the last content seen is found.
    const TPictureCache::TFileStamp first{11, 5, 500}, replaced{12, 5, 1000};
    cache.Insert(key("b", area, first), picture());
    EXPECT_FALSE(cache.Contains(key("b", area, replaced)));
    cache.Insert(key("b", area, replaced), picture());
    EXPECT_TRUE(cache.Contains(key("b", area, replaced)));
    EXPECT_FALSE(cache.Contains(key("b", area, first)));
    EXPECT_EQ(cache.Count(), 3);
    EXPECT_TRUE(cache.Contains(key("b")));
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
        EXPECT_EQ(TPictureCache::BudgetFor(c.settingMB, c.physical), c.budget)
            << c.settingMB << " " << c.physical;
}

} // namespace
