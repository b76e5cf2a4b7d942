// The folder of event log copies that wait for the server's answer: oldest first across restarts,
// and bounded, with every dropped copy named in the log.
#include "reporting/TUnsentEventLogs.h"
#include "support/MediaTestSupport.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(UnsentEventLogs, OldestFirstAcrossInstancesAndBoundedByCountAndSize)
{
    QTemporaryDir root;
    const QString rotated = root.filePath(QStringLiteral("playerevent.log.1"));
    const QString folder = root.filePath(QStringLiteral("state/unsent"));
    {
        TUnsentEventLogs first(folder);
        EXPECT_FALSE(first.Oldest().has_value());
        for (const char *text : {"one", "two"}) {
            writeFile(rotated, text);
            first.Add(rotated);
        }
    }
    // A new instance (a restart) adds behind what is there and hands out the oldest first.
    TUnsentEventLogs again(folder, 3, 1024);
    writeFile(rotated, "three");
    again.Add(rotated);
    EXPECT_EQ(again.Count(), 3);
    ASSERT_TRUE(again.Oldest().has_value());
    EXPECT_EQ(readAll(*again.Oldest()), QByteArray("one"));

    // A fourth copy passes the count: the oldest goes, and the log says so.
    LogCapture log;
    writeFile(rotated, "four");
    again.Add(rotated);
    EXPECT_EQ(again.Count(), 3);
    EXPECT_EQ(readAll(*again.Oldest()), QByteArray("two"));
    ASSERT_EQ(log.Lines.size(), 1);
    EXPECT_TRUE(log.Lines[0].startsWith(QStringLiteral("Error unsent event log copy ")))
        << log.Lines[0].toStdString();

    // A copy past the size bound leaves only itself: the newest records are never the ones dropped.
    writeFile(rotated, QByteArray(2000, 'x'));
    again.Add(rotated);
    EXPECT_EQ(again.Count(), 1);
    EXPECT_EQ(readAll(*again.Oldest()).size(), 2000);
    again.Remove(*again.Oldest());
    EXPECT_EQ(again.Count(), 0);
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty()) << "no temporary file left behind";
}

// Set-aside copies are no longer handed out but stay on disk; under the bound they go before any
// copy the server has not seen, each named in the log.
TEST(UnsentEventLogs, SetAsideCopiesStayUntilTheBoundAndGoFirstUnderIt)
{
    QTemporaryDir root;
    const QString rotated = root.filePath(QStringLiteral("playerevent.log.1"));
    TUnsentEventLogs store(root.filePath(QStringLiteral("unsent")), 3, 1 << 20);
    for (const char *text : {"refused", "waiting"}) {
        writeFile(rotated, text);
        store.Add(rotated);
    }
    const std::optional<QString> aside = store.SetAsideRefused(*store.Oldest(), 413);
    ASSERT_TRUE(aside.has_value());
    EXPECT_TRUE(aside->endsWith(QStringLiteral(".log.refused-413")));
    EXPECT_EQ(store.RefusedCopies(), QStringList{*aside});
    EXPECT_EQ(store.Count(), 1);
    EXPECT_EQ(readAll(*store.Oldest()), QByteArray("waiting"));
    EXPECT_LT(store.Number(*aside), store.Number(*store.Oldest()));

    LogCapture log;
    writeFile(rotated, "third");
    store.Add(rotated);
    EXPECT_TRUE(log.Lines.isEmpty()) << "three copies fit";
    writeFile(rotated, "fourth");
    store.Add(rotated);
    ASSERT_EQ(log.Lines.size(), 1);
    EXPECT_TRUE(log.Lines[0].startsWith(QStringLiteral("Error set-aside event log copy ") + *aside))
        << log.Lines[0].toStdString();
    EXPECT_TRUE(store.RefusedCopies().isEmpty());
    EXPECT_EQ(store.Count(), 3) << "no waiting copy dropped while a set-aside one was there";
}

// Beside the event log a copy is a second name of the rotated file: the rotation may remove the
// numbered name, the records stay; other files of the media folder are never taken for copies.
TEST(UnsentEventLogs, BesideTheEventLogACopyIsASecondNameOfTheRotatedFile)
{
    QTemporaryDir media;
    const QString log = media.filePath(QStringLiteral("playerevent.log"));
    const QString rotated = log + QStringLiteral(".1");
    writeFile(rotated, "records");
    writeFile(media.filePath(QStringLiteral("clip.log")), "a media file");
    writeFile(media.filePath(QStringLiteral("playerevent.log.unsent.x.log")), "not ours");
    TUnsentEventLogs beside = TUnsentEventLogs::BesideEventLog(log);
    EXPECT_EQ(beside.Count(), 0);
    beside.Add(rotated);
    ASSERT_TRUE(QFile::remove(rotated));
    ASSERT_EQ(beside.Count(), 1);
    const QString copy = *TUnsentEventLogs::BesideEventLog(log).Oldest();
    EXPECT_TRUE(QFileInfo(copy).fileName().startsWith(QStringLiteral("playerevent.log.unsent.")));
    EXPECT_EQ(readAll(copy), QByteArray("records"));
    beside.Remove(copy);
    EXPECT_EQ(beside.Count(), 0);
}

} // namespace
