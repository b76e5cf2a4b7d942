/*
 * Checks which file names a media download may not take because the event log or a download's
 * temporary files use them. The first test feeds fixed names to the rule. The second lets a real
 * log and a real interrupted download fill a folder, then puts each name found there to the same
 * rule.
 */
#include "platform/MediaFolderNames.h"

#include "core/download/RawHttpServer.h"
#include "download/TDownloadAzure.h"
#include "reporting/TEventLog.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(MediaFolderNames, NamesTheProgramKeepsAreRefusedOthersPass)
{
    const struct {
        const char *name;
        bool refused;
    } cases[] = {
        {"poster.jpg", false},
        {"poster.jpg?v=2", false},
        {"clip.mp4", false},
        {"myplayerevent.log", false},
        {"playerevent.logo.png", false},
        {"x.dl.jpg", false},
        {"x.dlx", false},
        {"...jpg", false},
        {"", false}, // the folder itself: the download refuses it on its own
        {"playerevent.log", true},
        {"PlayerEvent.LOG", true},
        {"playerevent.log.1", true},
        {"playerevent.log.10", true},
        {"playerevent.log.aB3xZ9", true}, // a temporary name the log is rewritten through
        {"x", false},
        {"x.dl", true},
        {"X.DL", true},
        {"x.dl.if-range", true},
        {"poster.jpg.dl", true},
        {".dl", true},
        {".", true},
        {"..", true},
    };
    for (const auto &c : cases) {
        // An empty string means the name is allowed; otherwise the text is the reason for the
        // refusal.
        const QString refusal = MediaFolderNames::Refusal(QString::fromUtf8(c.name));
        EXPECT_EQ(!refusal.isEmpty(), c.refused) << c.name << ": " << refusal.toStdString();
    }
    EXPECT_EQ(MediaFolderNames::Refusal(QStringLiteral("playerevent.log.3")),
              QStringLiteral("the event log's name"));
    EXPECT_EQ(MediaFolderNames::Refusal(QStringLiteral("a.dl")),
              QStringLiteral("the name of a download's temporary file"));
}

// What the event log and a cut download really leave in the folder, rather than what this rule
// believes they leave: every name but the media file's own is refused.
TEST(MediaFolderNames, EveryFileTheProgramWritesBesideTheMediaIsRefused)
{
    QTemporaryDir folder;
    // Two rotations between three entries leave the live log plus copies .1 and .2, so numbered
    // names are covered as well.
    TEventLog log(folder.path());
    log.AddToLog(QStringLiteral("PLAYING,1"));
    log.Rotate();
    log.AddToLog(QStringLiteral("PLAYING,2"));
    log.Rotate();
    log.AddToLog(QStringLiteral("PLAYING,3 \u00e9"));

    const std::string body(200000, 'v');
    RawHttpServer server([&](const RawHttpServer::TRequest &) {
        // The header announces 200000 bytes but the transfer is cut short, so DownloadFile returns
        // false and its partial files stay behind under their temporary names.
        return RawHttpServer::TReply{"HTTP/1.1 200 OK\r\nETag: \"v1\"\r\nContent-Length: 200000", body, 1000};
    });
    TDownloadAzure fetcher;
    fetcher.OnLogMessage = [](const QString &, TLogSeverity) {};
    EXPECT_FALSE(fetcher.DownloadFile(QString::fromStdString(server.Url("/clip.mp4")),
                                      QDir(folder.path()).filePath(QStringLiteral("clip.mp4"))));

    // Hidden entries are listed too, so a side file starting with a dot would also show up in the
    // exact comparison below.
    const QStringList names = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(names, (QStringList{"clip.mp4.dl", "clip.mp4.dl.if-range", "playerevent.log",
                                  "playerevent.log.1", "playerevent.log.2"}));
    for (const QString &name : names)
        EXPECT_FALSE(MediaFolderNames::Refusal(name).isEmpty()) << name.toStdString();
    // The failed download never produced clip.mp4, so the loop did not cover it; the media file's
    // own name must still pass.
    EXPECT_TRUE(MediaFolderNames::Refusal(QStringLiteral("clip.mp4")).isEmpty());
}
