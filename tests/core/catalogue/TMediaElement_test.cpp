/*
 * Checks how a TMediaElement derives its player type and file name, and how it decides whether its
 * local copy can be played. The file tests write real files into a temporary folder and ask
 * through Exists(), StatusString() or the queue status, all of which depend on the same check.
 * Pictures must decode, and the outcome is remembered for that copy; videos just need a regular
 * file. Queue texts mark an element [D] when its copy is usable and [P] when it is still to come.
 */
#include "support/MediaTestSupport.h"

#include "catalogue/TMediaLists.h"
#include "platform/EOrvError.h"

#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(TMediaElementType, PlayerTypeFollowsTheMediaType)
{
    const struct {
        const char *type;
        TPlayerType expected;
    } cases[] = {{"text/html", TPlayerType::ptUrl},           {"IMAGE/GIF", TPlayerType::ptImage},
                 {"image/png", TPlayerType::ptImage},         {"Video/MP4", TPlayerType::ptVideo},
                 {"application/pdf", TPlayerType::ptUnknown}, {"", TPlayerType::ptUnknown}};
    for (const auto &c : cases) {
        // A new element for each case, so no player type is left over from the case before.
        TMediaElement element;
        element.SetMediaType(c.type);
        EXPECT_EQ(element.PlayerType(), c.expected) << c.type;
        EXPECT_EQ(element.MediaType(), c.type);
    }
    // An untouched element starts as ptImage, whereas setting an empty type gives ptUnknown.
    // Default and empty are therefore not the same state.
    TMediaElement fresh;
    EXPECT_EQ(fresh.PlayerType(), TPlayerType::ptImage);
    EXPECT_FALSE(fresh.Used());
    EXPECT_EQ(fresh.Duration(), 0);
    EXPECT_EQ(fresh.StartDate(), 0.0);
    EXPECT_FALSE(fresh.PictureChecked());
}

TEST(TMediaElementFileName, LastSegmentAfterSlashBackslashOrColon)
{
    // The name is what follows the last separator and nothing more is cut: a query such as "?v=2"
    // stays in it, and so do "*" and "?". A trailing slash leaves an empty name.
    const struct {
        const char *url;
        const char *name;
    } cases[] = {{"http://host/files/42/poster.jpg", "poster.jpg"},
                 {"http://host/a/poster.jpg?v=2", "poster.jpg?v=2"},
                 {"C:\\media\\clip.mp4", "clip.mp4"},
                 {"urn:clip.mp4", "clip.mp4"},
                 {"plain.png", "plain.png"},
                 {"http://host/page/", ""},
                 {"what*ever?.jpg", "what*ever?.jpg"},
                 {"", ""}};
    for (const auto &c : cases) {
        TMediaElement element;
        element.SetUrl(c.url);
        EXPECT_EQ(element.FileName(), c.name) << c.url;
    }
    // Quotes, angle brackets, pipes and control characters are refused. SetUrl() takes them
    // without complaint; the exception comes when FileName() is asked for.
    for (const QString &bad :
         QStringList{"http://h/a\"b.jpg", "http://h/a<b", "http://h/a>b", "http://h/a|b",
                     QStringLiteral("http://h/a") + QChar(0x1F) + "b", QStringLiteral("a\tb")}) {
        TMediaElement element;
        element.SetUrl(bad);
        EXPECT_THROW(element.FileName(), EOrvError) << qPrintable(bad);
    }
}

class TMediaElementFiles : public ::testing::Test {
protected:
    // Made anew for each test and deleted with its contents when the fixture goes, so tests cannot
    // see each other's files.
    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }
    void write(const QString &name, const QByteArray &bytes) const
    {
        QFile f(path(name));
        // A fatal assertion returns from this helper alone, so the calling test goes on and fails
        // at its own checks.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
};

TEST_F(TMediaElementFiles, PictureIsCheckedOnceAndNoPixelsKept)
{
    QImage picture(4, 3, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(path("p.png")));
    TMediaElement element;
    element.SetMediaType("image/png");
    element.SetUrl("http://host/p.png");
    element.SetLocalLocation(path("p.png"));
    // Asking for the status is enough to run the picture check, as the PictureChecked() flag shows
    // right after.
    EXPECT_EQ(element.StatusString(), "http://host/p.png[D]");
    EXPECT_TRUE(element.PictureChecked());
    EXPECT_FALSE(element.Animated());
    // Checked once per copy: the same copy is not read again, a new one (a download that replaced
    // it) is. Spoilt in place (same file, same size), the copy is still taken as checked.
    {
        QFile f(path("p.png"));
        // ReadWrite does not truncate, so the bytes are overwritten in place and the size stays
        // the same. WriteOnly would empty the file first.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.write(QByteArray(int(f.size()), 'x'));
    }
    EXPECT_TRUE(element.Exists());
    ASSERT_TRUE(QFile::remove(path("p.png")));
    // Asked while the file is gone, so a remembered good check must not stand in for a missing
    // file.
    EXPECT_FALSE(element.Exists());
    // A file of another size under the same path counts as a new copy. It is decoded again, fails,
    // and turns the checked flag off and the undecodable flag on.
    write("p.png", "not a picture");
    EXPECT_FALSE(element.Exists());
    EXPECT_FALSE(element.PictureChecked());
    EXPECT_TRUE(element.Undecodable());
}

TEST_F(TMediaElementFiles, UndecodablePictureIsKeptOutOfPlayAndNamedOnceUntilAGoodCopyComes)
{
    // An error page saved under a picture's name, beside a good picture of the same catalogue.
    write("broken.jpg", "<html><body>502 Bad Gateway</body></html>");
    QImage good(2, 2, QImage::Format_RGB32);
    good.fill(Qt::blue);
    ASSERT_TRUE(good.save(path("good.png")));
    TMediaLists lists;
    // The pointers are kept after Add() so that the test can question the same elements the
    // catalogue holds.
    auto broken = MakeElement("b", "http://host/broken.jpg");
    broken->SetMediaType("image/jpeg");
    broken->SetLocalLocation(path("broken.jpg"));
    lists.Add("A", broken);
    auto fine = MakeElement("g", "http://host/good.png");
    fine->SetMediaType("image/png");
    fine->SetLocalLocation(path("good.png"));
    lists.Add("A", fine);

    // Capturing starts once the catalogue is built, and the queue status below is the first thing
    // to check the pictures.
    LogCapture log;
    // The queue status goes on past it and marks it as still to come.
    EXPECT_EQ(lists.GetQueueStatus(), "http://host/broken.jpg[P];http://host/good.png[D]");
    // Kept: fetching it again is the media module's decision (by its version, at most hourly).
    EXPECT_TRUE(QFile::exists(path("broken.jpg")));
    EXPECT_FALSE(broken->PictureChecked());
    EXPECT_TRUE(broken->Undecodable());
    EXPECT_TRUE(broken->UndecodableReason().startsWith("Cannot decode picture " + path("broken.jpg") + ": "));
    // Anchored at the start of the line, so just error lines count and not others that happen to
    // contain the word.
    const QStringList errors = log.Lines.filter(QRegularExpression("^Error "));
    ASSERT_EQ(errors.size(), 1) << log.Lines.join('\n').toStdString();
    EXPECT_TRUE(errors.first().startsWith("Error Cannot decode picture " + path("broken.jpg") + ": "));
    EXPECT_TRUE(errors.first().endsWith("; kept out of play until a new copy is fetched"));
    // Asked again and again (every turn of the scheduler, every QUEUE record): named once.
    EXPECT_FALSE(broken->Exists());
    EXPECT_EQ(lists.GetQueueStatus(), "http://host/broken.jpg[P];http://host/good.png[D]");
    EXPECT_EQ(log.Lines.filter(QRegularExpression("^Error ")).size(), 1);

    // The download brings a good copy, renamed over the bad one.
    ASSERT_TRUE(good.save(path("broken.jpg.dl"), "PNG"));
    // QFile::rename() does not overwrite an existing file, so the bad copy has to be removed
    // first.
    ASSERT_TRUE(QFile::remove(path("broken.jpg")));
    ASSERT_TRUE(QFile::rename(path("broken.jpg.dl"), path("broken.jpg")));
    EXPECT_TRUE(broken->Exists());
    EXPECT_TRUE(broken->PictureChecked());
    EXPECT_FALSE(broken->Undecodable());
}

TEST_F(TMediaElementFiles, VideoOnlyTestsTheFileAndDirectoriesDoNotCount)
{
    // The content is plain text on purpose: a video is reported as [D] on the strength of the file
    // alone.
    write("clip.mp4", "not decoded for a video");
    TMediaElement video;
    video.SetMediaType("video/mp4");
    video.SetUrl("http://host/clip.mp4");
    video.SetLocalLocation(path("clip.mp4"));
    EXPECT_EQ(video.StatusString(), "http://host/clip.mp4[D]");
    EXPECT_FALSE(video.PictureChecked());

    TMediaElement page;
    page.SetMediaType("text/html");
    page.SetUrl("http://host/page/");
    page.SetLocalLocation(dir.path()); // a URL ending in a slash names the folder itself
    // The path exists but is a folder, so a plain existence test would wrongly report the page as
    // downloaded.
    EXPECT_FALSE(page.Exists());
    TMediaElement missing;
    missing.SetLocalLocation(path("absent.jpg"));
    EXPECT_FALSE(missing.Exists());
}

TEST_F(TMediaElementFiles, QueueStatusTexts)
{
    TMediaLists empty;
    EXPECT_EQ(empty.GetQueueStatus(), "");
    EXPECT_TRUE(empty.GetQueueStatusList().isEmpty());

    // Files are written for a0 and b0 but not for a1, which is what makes a1 the [P] entry.
    write("a0.mp4", "x");
    write("b0.mp4", "x");
    TMediaLists lists;
    const auto add = [&](const QString &playlist, const QString &name) {
        auto element = MakeElement(name, "http://host/" + name + ".mp4");
        element->SetMediaType("video/mp4");
        element->SetLocalLocation(path(name + ".mp4"));
        lists.Add(playlist, element);
    };
    add("A", "a0");
    add("A", "a1");
    add("B", "b0");
    // Elements of one playlist are joined with ";", but nothing stands between two playlists: a1's
    // "[P]" runs straight into b0's URL. The list form further down avoids this by giving one
    // entry per element.
    EXPECT_EQ(lists.GetQueueStatus(), "http://host/a0.mp4[D];http://host/a1.mp4[P]http://host/b0.mp4[D]");
    EXPECT_EQ(lists.MediaListByID("A")->GetQueueStatus(), "http://host/a0.mp4[D];http://host/a1.mp4[P]");
    EXPECT_EQ(lists.GetQueueStatusList(),
              (QStringList{"http://host/a0.mp4[D]", "http://host/a1.mp4[P]", "http://host/b0.mp4[D]"}));
    // Refilled, not appended to, on the next call.
    EXPECT_EQ(lists.GetQueueStatusList().size(), 3);
}
