// Which files a download run fetches and what the version record learns when it ends, over a
// media folder that exists only in the test.
#include "sync/TDownloadPlan.h"

#include <gtest/gtest.h>

namespace {

using TFileStamp = TDownloadPlan::TFileStamp;
using TItem = TDownloadPlan::TItem;

// A fixed moment in UTC, the default time of planned(), so the age of a copy is exact to the
// second and no result depends on the real clock.
const QDateTime Now(QDate(2025, 3, 2), QTime(12, 0), Qt::UTC);

// The hash `files` plays the disk: put() adds or replaces a copy, and the plan looks at it only
// through the two lambdas given to it. A test calls planned(), changes `files` as a download run
// would, then calls Settle() and reads the record back through version().
class TDownloadPlanTest : public ::testing::Test {
protected:
    // A copy on disk under /media, told apart from other copies by its inode.
    void put(const QString &name, quint64 inode) { files.insert(path(name), {inode, 100, 0}); }
    static QString path(const QString &name) { return QStringLiteral("/media/") + name; }
    // The last two fields stay empty; a test that needs a Refusal or an UndecodableReason sets it
    // on the returned item.
    static TItem item(const QString &name, const QString &version)
    {
        return {QStringLiteral("m-") + name,
                path(name),
                QStringLiteral("http://cdn.test/") + name,
                version,
                {},
                {}};
    }
    // Flattens each fetch to one line, in plan order, so a whole plan is compared at once. It is
    // more than a query: Plan() also leaves files pending for Settle() and may write to
    // `versions`. An empty Why would leave a blank at the end, which trimmed() removes, so such a
    // line ends in "missing".
    QStringList planned(const std::vector<TItem> &items, const QDateTime &now = Now)
    {
        QStringList lines;
        for (const TDownloadPlan::TFetch &fetch : plan.Plan(items, now))
            lines << QStringLiteral("%1 %2 %3 %4 %5")
                         .arg(fetch.MediaID, fetch.Path, fetch.Url,
                              fetch.Present ? QStringLiteral("present") : QStringLiteral("missing"),
                              fetch.Why)
                         .trimmed();
        return lines;
    }
    // "(none)" tells a file without an entry from one whose recorded version is empty.
    QString version(const QString &name) const
    {
        const auto entry = versions.Find(name);
        return entry ? entry->Version : QStringLiteral("(none)");
    }

    // Keyed by full path, while `versions` is keyed by the bare file name.
    QHash<QString, TFileStamp> files;
    TMediaVersions versions; // in memory only
    // Declared last because its initialiser uses `versions` and its lambdas read `files`; members
    // are built in order of declaration.
    TDownloadPlan plan{versions,
                       {[this](const QString &p) { return files.contains(p); },
                        [this](const QString &p) { return files.value(p); }}};
};

TEST_F(TDownloadPlanTest, FetchesWhatIsMissingOrOutOfDateAndNothingElse)
{
    put(QStringLiteral("same.jpg"), 1);
    put(QStringLiteral("old.jpg"), 2);
    put(QStringLiteral("unknown.jpg"), 3);
    versions.Remember(QStringLiteral("same.jpg"), QStringLiteral("v1"), Now);
    versions.Remember(QStringLiteral("old.jpg"), QStringLiteral("v1"), Now);
    // This file is not on disk either, so without the Refusal it would be planned as missing, just
    // like new.mp4.
    TItem refused = item(QStringLiteral("playerevent.log"), QStringLiteral("v1"));
    refused.Refusal = QStringLiteral("a name the player keeps");

    const QStringList lines = planned({item(QStringLiteral("new.mp4"), QStringLiteral("v1")),
                                       item(QStringLiteral("same.jpg"), QStringLiteral("v1")),
                                       item(QStringLiteral("old.jpg"), QStringLiteral("v2")),
                                       item(QStringLiteral("unknown.jpg"), QStringLiteral("v7")), refused});
    EXPECT_EQ(lines,
              (QStringList{QStringLiteral("m-new.mp4 /media/new.mp4 http://cdn.test/new.mp4 missing"),
                           QStringLiteral("m-old.jpg /media/old.jpg http://cdn.test/old.jpg present Fetching "
                                          "/media/old.jpg again: version v2 is listed, the copy on disk is "
                                          "version v1")}));
    // A copy from before the record existed is taken to be what is listed, not fetched again.
    EXPECT_EQ(version(QStringLiteral("unknown.jpg")), QStringLiteral("v7"));
    EXPECT_EQ(version(QStringLiteral("playerevent.log")), QStringLiteral("(none)"));
    // new.mp4 and old.jpg wait for Settle(); unknown.jpg does not, as Plan() has already recorded
    // it.
    EXPECT_EQ(plan.PendingCount(), 2);
}

// Two items may name one file. For shared.jpg the first lists v1, which matches the record, so the
// v2 of the second starts no fetch.
TEST_F(TDownloadPlanTest, TheFirstItemDecidesForAFileOnDiskWhileAMissingOneIsFetchedForEach)
{
    put(QStringLiteral("shared.jpg"), 1);
    versions.Remember(QStringLiteral("shared.jpg"), QStringLiteral("v1"), Now);
    const QStringList lines = planned({item(QStringLiteral("shared.jpg"), QStringLiteral("v1")),
                                       item(QStringLiteral("shared.jpg"), QStringLiteral("v2")),
                                       item(QStringLiteral("twice.mp4"), QStringLiteral("v1")),
                                       item(QStringLiteral("twice.mp4"), QStringLiteral("v1"))});
    EXPECT_EQ(lines, (QStringList{
                         QStringLiteral("m-twice.mp4 /media/twice.mp4 http://cdn.test/twice.mp4 missing"),
                         QStringLiteral("m-twice.mp4 /media/twice.mp4 http://cdn.test/twice.mp4 missing")}));
    // Pending entries are counted by file, not by fetch: the two fetches of twice.mp4 share one.
    EXPECT_EQ(plan.PendingCount(), 1);
}

TEST_F(TDownloadPlanTest, AnUndecodablePictureIsTriedAgainAtMostHourly)
{
    put(QStringLiteral("bad.png"), 1);
    // The limit is inclusive: a copy exactly this old is due, one a second younger is not. With a
    // wait of one hour, a copy fetched at 11:00:00 is due at 12:00:00, and one fetched at 11:00:01
    // is not.
    const QDateTime tried = Now.addSecs(-TMediaVersions::UndecodableRetrySeconds);
    const struct {
        QDateTime fetched;
        bool fetchedAgain;
    } cases[] = {{tried, true}, {tried.addSecs(1), false}, {Now, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fetched.toString(Qt::ISODate).toStdString());
        // Sets the fetch time anew for each case, replacing what the Settle() of the case before
        // recorded.
        versions.Remember(QStringLiteral("bad.png"), QStringLiteral("v1"), c.fetched);
        TItem bad = item(QStringLiteral("bad.png"), QStringLiteral("v1"));
        bad.UndecodableReason = QStringLiteral("Unsupported image format");
        const QStringList lines = planned({bad});
        ASSERT_EQ(lines.size(), c.fetchedAgain ? 1 : 0);
        if (c.fetchedAgain) {
            // The reason shows local time while `fetched` is in UTC, so the expected text is
            // converted to hold in any time zone.
            EXPECT_EQ(lines.first(),
                      QStringLiteral("m-bad.png /media/bad.png http://cdn.test/bad.png present "
                                     "Fetching /media/bad.png again, last fetched %1: "
                                     "Unsupported image format")
                          .arg(c.fetched.toLocalTime().toString(Qt::ISODate)));
        }
        // Ends the run, so that nothing pending from this case reaches the next.
        plan.Settle(Now);
    }
}

TEST_F(TDownloadPlanTest, SettleRemembersWhatArrivedAndTheTryOfAnUndecodablePicture)
{
    put(QStringLiteral("replaced.jpg"), 1);
    put(QStringLiteral("failed.jpg"), 2);
    put(QStringLiteral("bad.png"), 3);
    // A day back puts bad.png past its retry wait, so it is planned although its version is
    // unchanged.
    const QDateTime before = Now.addDays(-1);
    for (const char *name : {"replaced.jpg", "failed.jpg", "bad.png"})
        versions.Remember(QString::fromLatin1(name), QStringLiteral("v1"), before);
    TItem bad = item(QStringLiteral("bad.png"), QStringLiteral("v1"));
    bad.UndecodableReason = QStringLiteral("broken");
    // All five must be pending, or the checks after Settle() would prove nothing.
    ASSERT_EQ(planned({item(QStringLiteral("arrived.mp4"), QStringLiteral("v1")),
                       item(QStringLiteral("lost.mp4"), QStringLiteral("v1")),
                       item(QStringLiteral("replaced.jpg"), QStringLiteral("v2")),
                       item(QStringLiteral("failed.jpg"), QStringLiteral("v2")), bad})
                  .size(),
              5);

    // The run: two files come in, the others do not.
    put(QStringLiteral("arrived.mp4"), 10);
    // Only the inode changes, from 1 to 11; size and the last stamp field stay equal. That
    // difference is how Settle() knows a new copy replaced the old one, whereas failed.jpg keeps
    // inode 2.
    put(QStringLiteral("replaced.jpg"), 11);
    // Later than the planning time, so the checks can tell which of the two is recorded.
    const QDateTime end = Now.addSecs(90);
    plan.Settle(end);
    EXPECT_EQ(version(QStringLiteral("arrived.mp4")), QStringLiteral("v1"));
    EXPECT_EQ(version(QStringLiteral("lost.mp4")), QStringLiteral("(none)"));
    EXPECT_EQ(version(QStringLiteral("replaced.jpg")), QStringLiteral("v2"));
    EXPECT_EQ(version(QStringLiteral("failed.jpg")), QStringLiteral("v1")) << "tried again at the next poll";
    EXPECT_EQ(versions.Find(QStringLiteral("failed.jpg"))->Fetched, before);
    // The copy on disk did not change, yet its time moves on; with the old time it would be due
    // again at every poll.
    EXPECT_EQ(versions.Find(QStringLiteral("bad.png"))->Fetched, end) << "its hour counts from the try";
    // Failed and lost files are dropped too; the next Plan() has to list them again.
    EXPECT_EQ(plan.PendingCount(), 0);

    // Settled once: a later copy is not taken for this run's.
    put(QStringLiteral("failed.jpg"), 12);
    // failed.jpg now has a new inode, but with nothing pending there is no earlier stamp to
    // compare, so its record stays at v1.
    plan.Settle(end.addSecs(60));
    EXPECT_EQ(version(QStringLiteral("failed.jpg")), QStringLiteral("v1"));
}

} // namespace
