#include "sync/TPlaylistCache.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Every save replaces the file through a new one, so a file rewritten has another inode.
ino_t Inode(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

TEST(PlaylistCache, AnAnswerIsWrittenOnlyWhenItDiffersFromTheKeptOne)
{
    QTemporaryDir root;
    const QString file = root.filePath(QStringLiteral("state/playlist.json"));
    const TPlaylistCache cache(file);
    EXPECT_FALSE(cache.Load().has_value());

    cache.Save(R"({"media":[1]})");
    const ino_t first = Inode(file);
    ASSERT_NE(first, 0u);
    cache.Save(R"({"media":[1]})");
    EXPECT_EQ(Inode(file), first) << "the same answer again leaves the file alone";

    // The same length with other bytes, and a kept file gone behind the program's back.
    cache.Save(R"({"media":[2]})");
    EXPECT_NE(Inode(file), first);
    EXPECT_EQ(cache.Load(), QByteArray(R"({"media":[2]})"));
    ASSERT_TRUE(QFile::remove(file));
    cache.Save(R"({"media":[2]})");
    EXPECT_EQ(cache.Load(), QByteArray(R"({"media":[2]})"));
}

} // namespace
