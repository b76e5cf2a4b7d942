// The demo content server answers the display's three requests the way the display reads them,
// and serves nothing from outside its own folders.
#include "DemoPages.h"
#include "DemoServer.h"
#include "DemoUploadStore.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sstream>

namespace {

// The ASSERT macros need a function returning void, and a failure leaves only this helper, not the
// calling test. The file is closed when the helper returns, so the bytes are on disk before a
// server reads them.
void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

DemoItem Item(const char *playlist, const char *mediaId, const char *order, const char *type,
              const char *route, const char *fileName)
{
    // The values are matched to DemoItem by position, and most are QStrings, so two swapped lines
    // would still compile. The three fixed strings and two numbers are the same for every item.
    return DemoItem{QString::fromLatin1(playlist),
                    QStringLiteral("list"),
                    QString::fromLatin1(mediaId),
                    QString::fromLatin1(order),
                    QStringLiteral("item"),
                    QString::fromLatin1(type),
                    QString::fromLatin1(route),
                    QString::fromLatin1(fileName),
                    QStringLiteral("2024-05-01 12:00:00"),
                    8,
                    0};
}

class DemoServerTest : public ::testing::Test {
protected:
    // The order matters: the files exist before the server starts, and the client can be built
    // only once Start has returned the port.
    void SetUp() override
    {
        ASSERT_TRUE(FData.isValid());
        const QDir data(FData.path());
        ASSERT_TRUE(data.mkpath(QStringLiteral("media")) && data.mkpath(QStringLiteral("pages")));
        WriteFile(data.filePath(QStringLiteral("media/red.png")), "red picture bytes");
        WriteFile(data.filePath(QStringLiteral("media/offers&deals.png")), "amber picture bytes");
        WriteFile(data.filePath(QStringLiteral("media/clip.webm")), "clip bytes");
        WriteFile(data.filePath(QStringLiteral("pages/welcome.html")), "<html>welcome</html>");
        // This file lies in the data folder itself, beside media and pages, so no route may
        // deliver it. Its text is the marker that the test for outside paths searches for in the
        // answers.
        WriteFile(data.filePath(QStringLiteral("secret.txt")), "not for the network");
        DemoServer::Options options;
        options.dataDir = FData.path();
        // The limit is small so that a log of 8192 bytes exceeds it while the 30-byte log of the
        // upload test fits.
        options.maxUploadBytes = 4096;
        // The playlist test addresses these items by index, so their order counts. Items 101 and
        // 102 share one file through different routes, and the ampersand in 103 has to be escaped
        // in its URL.
        options.items = {Item("1", "101", "1", "image/png", "media", "red.png"),
                         Item("1", "102", "2", "image/png", "redirect", "red.png"),
                         Item("1", "103", "3", "image/png", "media", "offers&deals.png"),
                         Item("2", "201", "1", "video/webm", "media", "clip.webm"),
                         Item("2", "202", "2", "text/html", "pages", "welcome.html")};
        FServer = std::make_unique<DemoServer>(std::move(options), FOut);
        // Port 0 lets the system pick a free port, so test runs side by side do not collide. The
        // real number is kept for the client and for the expected URLs.
        FPort = FServer->Start(0);
        FClient = std::make_unique<httplib::Client>("127.0.0.1", FPort);
        // Paths go out as the tests write them, so each test decides itself which characters are
        // percent-encoded.
        FClient->set_url_encode(false);
    }

    // The result is false when no answer came at all, so callers check it before they read the
    // status or body.
    httplib::Result Get(const std::string &path) { return FClient->Get(path.c_str()); }
    QString Path(const char *relative) const
    {
        return QDir(FData.path()).filePath(QString::fromLatin1(relative));
    }

    // Members are destroyed in reverse order: client, server, then the stream the server writes to
    // and the folder it serves. Moving FServer above FOut or FData would leave it running on
    // destroyed objects.
    QTemporaryDir FData;
    std::ostringstream FOut;
    std::unique_ptr<DemoServer> FServer;
    std::unique_ptr<httplib::Client> FClient;
    int FPort = 0;
};

TEST_F(DemoServerTest, PlaylistHasTwoPlaylistsAndEveryKeyTheDisplayReads)
{
    const auto res = Get("/getPlaylistFlatJson.php?displayid=0123456789abcdef&codeversion=DODARI2020");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json; charset=utf-8");
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(res->body), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    ASSERT_TRUE(doc.object().value(QStringLiteral("config")).isObject());
    const QJsonArray media = doc.object().value(QStringLiteral("media")).toArray();
    ASSERT_EQ(media.size(), 5);

    // Collects each playlist id once, in order of first appearance: 1, 1, 1, 2, 2 becomes 1, 2.
    QStringList playlists;
    for (const QJsonValue &value : media) {
        const QJsonObject item = value.toObject();
        for (const char *key : {"playlistid", "mediaid", "order", "mediaversion", "url", "duration", "volume",
                                "type", "description", "startdate", "starttime", "enddate", "endtime", "days",
                                "displaytags", "mediatags", "playlistversion", "playlistdescription"})
            EXPECT_TRUE(item.contains(QLatin1String(key))) << key;
        // The duration has to be a JSON number, not a string of digits, and an open start date is
        // an explicit null, so the key is still present.
        EXPECT_TRUE(item.value(QStringLiteral("duration")).isDouble());
        EXPECT_TRUE(item.value(QStringLiteral("startdate")).isNull());
        if (!playlists.contains(item.value(QStringLiteral("playlistid")).toString()))
            playlists << item.value(QStringLiteral("playlistid")).toString();
    }
    EXPECT_EQ(playlists, QStringList({QStringLiteral("1"), QStringLiteral("2")}));

    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(FPort);
    EXPECT_EQ(media[0].toObject().value(QStringLiteral("url")).toString(),
              base + QStringLiteral("/media/red.png"));
    EXPECT_EQ(media[1].toObject().value(QStringLiteral("url")).toString(),
              base + QStringLiteral("/redirect/red.png"));
    // The ampersand of the file name has to arrive as %26, while the slashes of the path stay as
    // they are.
    EXPECT_EQ(media[2].toObject().value(QStringLiteral("url")).toString(),
              base + QStringLiteral("/media/offers%26deals.png"));
    EXPECT_EQ(media[4].toObject().value(QStringLiteral("url")).toString(),
              base + QStringLiteral("/pages/welcome.html"));
}

TEST_F(DemoServerTest, LayoutCarriesThePlayerPlaceOnALineOfItsOwn)
{
    const auto res =
        Get("/displayInit.php?displayid=0123456789abcdef&codeversion=DODARI2020&height=1080&width=1920");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
    // The display's own reading: first match, case-insensitive, per line, greedy.
    const QRegularExpression pattern(QStringLiteral(R"(.*moveVideo\((.*),(.*),(.*),(.*)\).*)"),
                                     QRegularExpression::CaseInsensitiveOption |
                                         QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = pattern.match(QString::fromStdString(res->body));
    ASSERT_TRUE(match.hasMatch());
    // The pattern begins and ends with ".*", so the whole match takes in everything else on that
    // line. Equality after trimming therefore proves that the call stands alone. The numbers
    // follow from 1920x1080: the header takes 1080/9 = 120 and the ticker 1080/18 = 60, leaving
    // 900 of height, 1600 of width and (1920-1600)/2 = 160 at each side.
    EXPECT_EQ(match.captured(0).trimmed(), QStringLiteral("moveVideo(160,120,1600,900);"));
    EXPECT_EQ(match.capturedTexts().mid(1), QStringList({QStringLiteral("160"), QStringLiteral("120"),
                                                         QStringLiteral("1600"), QStringLiteral("900")}));
}

TEST_F(DemoServerTest, LayoutShowsTheDisplayIdAsTextOnly)
{
    // The id decodes to <b>%8</b>. The tags must come out escaped, and the %8, which looks like a
    // QString::arg place marker, must come through unchanged.
    const auto res =
        Get("/displayInit.php?displayid=%3Cb%3E%258%3C%2Fb%3E&codeversion=X&height=720&width=1280");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    EXPECT_NE(res->body.find("Display &lt;b&gt;%8&lt;/b&gt;"), std::string::npos);
    // This searches the whole page, so the page's own markup may not use a plain <b> tag either.
    EXPECT_EQ(res->body.find("<b>"), std::string::npos);
}

TEST(DemoPages, PlayerRectIsACentred16By9AreaBetweenHeaderAndTicker)
{
    // The sizes cover wide, tall and tiny screens. Where the height limits the player it is
    // narrower than the screen, and on a tall one such as 1080x1920 the width is the limit.
    for (const auto &[w, h] :
         {std::pair{1920, 1080}, {1280, 720}, {1080, 1920}, {1024, 768}, {64, 64}, {3840, 1080}}) {
        const DemoPages::Rect r = DemoPages::PlayerRect(w, h);
        SCOPED_TRACE(testing::Message() << w << "x" << h << " -> " << r.left << "," << r.top << "," << r.width
                                        << "," << r.height);
        EXPECT_GE(r.left, 0);
        EXPECT_GE(r.top, h / 9);
        EXPECT_LE(r.top + r.height, h - h / 18);
        EXPECT_LE(std::abs(r.left * 2 + r.width - w), 1); // centred
        // One pixel of height is worth 16 here, so this allows for rounding. A width of 1080 with
        // a height of 607 gives 9720 - 9712 = 8.
        EXPECT_LE(std::abs(r.width * 9 - r.height * 16), 16);
        // Either the full width is used, or the height fills what header and ticker leave, less
        // one pixel for rounding. For 1920x1080 that means at least 899.
        EXPECT_TRUE(r.width == w || r.height >= (h - h / 9 - h / 18) - 1); // as large as fits
    }
}

TEST_F(DemoServerTest, BadQueriesAreAnswered400)
{
    // Each path breaks one rule: a missing or empty id, a missing version, a size that is absent,
    // not a number, too large or negative, or a line break inside the id.
    for (const char *path :
         {"/displayInit.php?codeversion=X&height=1080&width=1920",
          "/displayInit.php?displayid=a&height=1080&width=1920",
          "/displayInit.php?displayid=a&codeversion=X&height=abc&width=1920",
          "/displayInit.php?displayid=a&codeversion=X&height=1080",
          "/displayInit.php?displayid=a&codeversion=X&height=1080&width=99999",
          "/displayInit.php?displayid=a&codeversion=X&height=-1080&width=1920",
          "/displayInit.php?displayid=a%0Ab&codeversion=X&height=1080&width=1920",
          "/getPlaylistFlatJson.php?codeversion=X", "/getPlaylistFlatJson.php?displayid=&codeversion=X"}) {
        const auto res = Get(path);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 400) << path;
    }
}

TEST_F(DemoServerTest, UploadIsStoredAnnouncedAndAnsweredOk)
{
    const httplib::MultipartFormDataItems form = {{"displayid", "0123456789abcdef", "", ""},
                                                  {"codeversion", "DODARI2020", "", ""},
                                                  {"log", "PLAYING,1\nPLAYINGEND,1\nQUEUE,2", "", ""}};
    const auto res = FClient->Post("/postevents.php?displayid=0123456789abcdef&codeversion=DODARI2020", form);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "OK");
    // The server writes to FOut while it handles requests, and a string stream has no locking of
    // its own, so the server is stopped before the text is read.
    FServer->Stop();

    const QStringList stored = QDir(Path("uploads")).entryList(QDir::Files);
    ASSERT_EQ(stored.size(), 1);
    QFile file(QDir(Path("uploads")).filePath(stored.first()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("PLAYING,1\nPLAYINGEND,1\nQUEUE,2"));
    const std::string line = FOut.str();
    // The log is 9 + 1 + 12 + 1 + 7 = 30 bytes. Its last line has no line break but still counts,
    // which makes 3 lines.
    EXPECT_NE(line.find(" upload display 0123456789abcdef 30 bytes 3 lines -> "), std::string::npos) << line;
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
}

TEST_F(DemoServerTest, BadUploadsAreRefusedAndNothingIsStored)
{
    const httplib::MultipartFormDataItems noLog = {{"displayid", "a", "", ""}, {"codeversion", "X", "", ""}};
    const httplib::MultipartFormDataItems tooBig = {
        {"displayid", "a", "", ""}, {"codeversion", "X", "", ""}, {"log", std::string(8192, 'x'), "", ""}};
    const httplib::MultipartFormDataItems noId = {
        {"displayid", "", "", ""}, {"codeversion", "X", "", ""}, {"log", "x", "", ""}};
    const auto missing = FClient->Post("/postevents.php", noLog);
    const auto large = FClient->Post("/postevents.php", tooBig);
    const auto empty = FClient->Post("/postevents.php", noId);
    // The same fields sent as an ordinary form, not as multipart, are refused even though none is
    // missing.
    const auto plain = FClient->Post("/postevents.php", "displayid=a&codeversion=X&log=x",
                                     "application/x-www-form-urlencoded");
    ASSERT_TRUE(missing && large && empty && plain);
    EXPECT_EQ(missing->status, 400);
    EXPECT_EQ(large->status, 413);
    EXPECT_EQ(empty->status, 400);
    EXPECT_EQ(plain->status, 400);
    // A folder that does not exist also lists as empty, so this holds whether or not the server
    // has created uploads.
    EXPECT_TRUE(QDir(Path("uploads")).entryList(QDir::Files).isEmpty());
}

TEST_F(DemoServerTest, UploadFileNameIgnoresPathsInTheDisplayId)
{
    const httplib::MultipartFormDataItems form = {
        {"displayid", "../../escape", "", ""}, {"codeversion", "X", "", ""}, {"log", "x\n", "", ""}};
    const auto res = FClient->Post("/postevents.php", form);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_FALSE(QFile::exists(Path("escape")));
    const QStringList stored = QDir(Path("uploads")).entryList(QDir::Files);
    ASSERT_EQ(stored.size(), 1);
    // Each of the six characters in "../../" becomes one underscore, which leaves a plain file
    // name inside uploads.
    EXPECT_TRUE(stored.first().contains(QStringLiteral("______escape"))) << stored.first().toStdString();
}

TEST_F(DemoServerTest, MediaAndPagesAreServedWithTheirTypes)
{
    const struct {
        const char *path;
        const char *type;
        const char *body;
    } cases[] = {{"/media/red.png", "image/png", "red picture bytes"},
                 {"/media/offers%26deals.png", "image/png", "amber picture bytes"},
                 {"/media/clip.webm", "video/webm", "clip bytes"},
                 {"/pages/welcome.html", "text/html; charset=utf-8", "<html>welcome</html>"}};
    for (const auto &c : cases) {
        const auto res = Get(c.path);
        ASSERT_TRUE(res) << c.path;
        EXPECT_EQ(res->status, 200) << c.path;
        EXPECT_EQ(res->get_header_value("Content-Type"), c.type) << c.path;
        EXPECT_EQ(res->body, c.body) << c.path;
    }
}

TEST_F(DemoServerTest, RedirectLeadsToTheMediaFile)
{
    // The client does not follow redirects by default, so the 302 itself is visible here.
    // Following is switched on afterwards to reach the file.
    const auto hop = Get("/redirect/offers%26deals.png");
    ASSERT_TRUE(hop);
    EXPECT_EQ(hop->status, 302);
    FClient->set_follow_location(true);
    const auto res = Get("/redirect/offers%26deals.png");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "amber picture bytes");
    // Following is still on, so this 404 may come from the redirect route or from the media route
    // behind it.
    const auto missing = Get("/redirect/none.png");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
}

TEST_F(DemoServerTest, NothingOutsideTheFoldersIsServed)
{
    // The link has a harmless name inside media but points outside it, so a check of the requested
    // name alone would not be enough to refuse it.
    ASSERT_TRUE(QFile::link(Path("secret.txt"), Path("media/link.txt")));
    WriteFile(Path("media/.hidden"), "hidden");
    // The list mixes plain and encoded parent steps, a step from pages into media where the file
    // does exist, an absolute path, a hidden file, a bare folder and names without a file. The
    // answer is 404 for all of them, so it does not tell which of them exist.
    for (const char *path : {"/media/../secret.txt", "/media/..%2Fsecret.txt", "/media/%2e%2e%2fsecret.txt",
                             "/pages/..%2Fmedia%2Fred.png", "/media/link.txt", "/media/.hidden", "/media/",
                             "/media/%2Fetc%2Fpasswd", "/media/none.png", "/secret.txt", "/uploads/x", "/"}) {
        const auto res = Get(path);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 404) << path;
        EXPECT_EQ(res->body.find("not for the network"), std::string::npos) << path;
    }
}

TEST(DemoServerLifetime, StopRightAfterStartEndsTheServer)
{
    QTemporaryDir data;
    std::ostringstream out;
    // Whether Stop overtakes the accept loop depends on thread timing, so one round could pass by
    // luck. Each round uses a new server.
    for (int round = 0; round < 20; ++round) {
        DemoServer server(DemoServer::Options{data.path(), {}}, out);
        const int port = server.Start(0);
        EXPECT_GT(port, 0);
        server.Stop(); // hangs here if the stop slipped in before the accept loop
        // A false result means that no answer came, so the port is no longer served. Even an error
        // status would make it true.
        EXPECT_FALSE(httplib::Client("127.0.0.1", port).Get("/"));
    }
}

TEST(DemoServerLifetime, BusyPortIsReported)
{
    QTemporaryDir data;
    std::ostringstream out;
    DemoServer first(DemoServer::Options{data.path(), {}}, out);
    DemoServer second(DemoServer::Options{data.path(), {}}, out);
    // The first server stays alive to the end of the test and holds the port when the second asks
    // for the same number.
    const int port = first.Start(0);
    EXPECT_THROW(second.Start(port), std::runtime_error);
}

TEST(DemoUploadStore, CountsLinesLikeAReader)
{
    // A line break ends a line and does not open another, so "a" and "a\n" both count 1 while
    // "\n\n" counts 2 empty lines. A carriage return before the break adds nothing.
    const std::pair<std::string, int> cases[] = {{"", 0},     {"a", 1},    {"a\n", 1},
                                                 {"a\nb", 2}, {"\n\n", 2}, {"a\r\nb\r\n", 2}};
    for (const auto &[text, lines] : cases)
        EXPECT_EQ(DemoUploadStore::CountLines(text), lines) << text;
}

} // namespace
