// The player window's web pages through its two web views: the next page is loaded out of sight
// under the surface on screen and is on screen with its start; a page that has not loaded by its
// start leaves the previous surface on screen until it has, and says how late it was.
#include "PlayerFixture.h"

#include "player/TWebDeck.h"

#include <QSignalSpy>
#include <QWebEngineHistory>
#include <QWebEngineView>

#include "support/LoopbackHttpServer.h"

#include <chrono>
#include <thread>

namespace {

constexpr int generous = 30000;
const QColor Blue(0, 0, 0xc0);

void ServePage(LoopbackHttpServer &http, const std::string &path, const std::string &colour, int delayMs = 0)
{
    http.Server().Get(path, [colour, delayMs](const httplib::Request &, httplib::Response &res) {
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        res.set_content("<html><body style=\"margin:0;height:100vh;background:" + colour +
                            "\"></body></html>",
                        "text/html");
    });
}

} // namespace

class PlayerWebDeck : public PlayerWindowTest {
protected:
    // Playlist A: the page, then a red picture; a fresh playlist starts at its second element, so
    // the picture comes first and the look-ahead names the page.
    TElementPtr addPageAfterPicture(const std::string &url)
    {
        const TElementPtr page =
            add(QStringLiteral("A"), QStringLiteral("page.html"), QStringLiteral("text/html"), 10);
        page->SetUrl(QString::fromStdString(url));
        writeFile(page, "placeholder");
        addPicture(QStringLiteral("A"), QStringLiteral("red.png"), QSize(64, 48), Qt::red, 10);
        return page;
    }
};

TEST_F(PlayerWebDeck, PreparedPageIsOnScreenWithItsStart)
{
    LoopbackHttpServer http;
    ServePage(http, "/page.html", "#0000c0");
    http.Start();
    open();
    const TElementPtr page = addPageAfterPicture(http.Url("/page.html"));

    QSignalSpy loaded(player->WebDeck()->Standby(), &QWebEngineView::loadFinished);
    player->ShowNext();
    ASSERT_EQ(player->Scheduler()->CurrentElement()->FileName(), QStringLiteral("red.png"));
    ASSERT_TRUE(loaded.count() > 0 || loaded.wait(generous)) << "the page is loaded while the picture plays";
    // Loaded and painting under the picture, which stays on screen.
    QTest::qWait(1000);
    EXPECT_TRUE(near(screenPixel(320, 240), Qt::red));

    clock.AdvanceMs(10000);
    player->ShowNext();
    ASSERT_EQ(player->Scheduler()->CurrentElement(), page);
    // One pass of the event loop: the page was painted before its start, so no white, no red.
    QCoreApplication::processEvents();
    EXPECT_TRUE(near(screenPixel(320, 240), Blue));
    EXPECT_FALSE(player->ImageViewer()->isVisible());
    EXPECT_TRUE(player->WebBrowser()->isVisible());
    EXPECT_EQ(diag.filter(QStringLiteral("Web page shown")).size(), 0) << "it was not late";
}

TEST_F(PlayerWebDeck, PageNotLoadedByItsStartFollowsWhenLoadedAndTheDelayIsLogged)
{
    LoopbackHttpServer http;
    ServePage(http, "/page.html", "#0000c0", 3000);
    http.Start();
    open();
    const TElementPtr page = addPageAfterPicture(http.Url("/page.html"));
    player->ShowNext();
    ASSERT_TRUE(QTest::qWaitFor([&] { return near(screenPixel(320, 240), Qt::red); }, generous));

    // The page's start comes while the server still holds its answer back.
    clock.AdvanceMs(10000);
    player->ShowNext();
    ASSERT_EQ(player->Scheduler()->CurrentElement(), page);
    QCoreApplication::processEvents();
    EXPECT_TRUE(near(screenPixel(320, 240), Qt::red)) << "the picture stays until the page has loaded";
    EXPECT_TRUE(player->WebDeck()->Awaiting());

    ASSERT_TRUE(QTest::qWaitFor([&] { return near(screenPixel(320, 240), Blue); }, generous));
    const QStringList late = diag.filter(QStringLiteral("Web page shown "));
    ASSERT_EQ(late.size(), 1);
    EXPECT_TRUE(late.first().contains(QStringLiteral(" ms after its start: ") + page->Url()))
        << late.first().toStdString();
}

TEST_F(PlayerWebDeck, PagesAreNotKeptFromOneSwitchToTheNext)
{
    LoopbackHttpServer http;
    ServePage(http, "/one.html", "#0000c0");
    ServePage(http, "/two.html", "#00c000");
    http.Start();
    open();
    for (const char *name : {"one.html", "two.html"}) {
        const TElementPtr page =
            add(QStringLiteral("A"), QLatin1String(name), QStringLiteral("text/html"), 1);
        page->SetUrl(QString::fromStdString(http.Url(std::string("/") + name)));
        writeFile(page, "placeholder");
    }
    QSignalSpy shown(player->WebDeck(), &TWebDeck::pageShown);
    for (int i = 1; i <= 20; ++i) {
        clock.AdvanceMs(1000);
        player->ShowNext();
        ASSERT_TRUE(shown.count() >= i || QTest::qWaitFor([&] { return shown.count() >= i; }, generous)) << i;
        const QColor colour =
            shown.last().at(0).toUrl().path() == QLatin1String("/one.html") ? Blue : QColor(0, 0xc0, 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return near(screenPixel(320, 240), colour); }, generous)) << i;
    }
    // Two views for every page, each holding one page and no history.
    EXPECT_EQ(player->findChildren<QWebEngineView *>().size(), 2);
    for (QWebEngineView *view : player->findChildren<QWebEngineView *>())
        EXPECT_LE(view->history()->count(), 1);
}

TEST_F(PlayerWebDeck, DialogsAreAnsweredAtOnceAndCountedAndThePageStillComesUp)
{
    LoopbackHttpServer http;
    http.Server().Get("/page.html", [](const httplib::Request &, httplib::Response &res) {
        res.set_content(
            "<html><body style=\"margin:0;height:100vh;background:#0000c0\"><script>"
            "alert('one'); alert('two'); if (confirm('red?')) document.body.style.background = 'red';"
            "if (prompt('name?', 'x') !== null) document.body.style.background = "
            "'red';</script></body></html>",
            "text/html");
    });
    http.Start();
    open();
    const TElementPtr page = addPageAfterPicture(http.Url("/page.html"));
    player->ShowNext();
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->WebDeck()->Answered() >= 4; }, generous));
    clock.AdvanceMs(10000);
    player->ShowNext();
    ASSERT_EQ(player->Scheduler()->CurrentElement(), page);
    EXPECT_TRUE(QTest::qWaitFor([&] { return near(screenPixel(320, 240), Blue); }, generous));
    EXPECT_EQ(player->WebDeck()->Answered(), 4) << "two alerts, a confirm and a prompt";
    EXPECT_EQ(diag.filter(QStringLiteral("Web page alert dismissed")).size(), 1)
        << "logged once for the page";
    EXPECT_EQ(diag.filter(QStringLiteral("Web page confirm answered false")).size(), 1);
    EXPECT_EQ(diag.filter(QStringLiteral("Web page prompt cancelled")).size(), 1);
    EXPECT_EQ(player->WebDeck()->RenderersEnded(), 0);
}
