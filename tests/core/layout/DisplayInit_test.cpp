/*
 * Checks how the answer to a display request becomes a player position and a set of signals. The
 * first part feeds page text straight to ParseLayout; the rest runs downloadInit against a fake
 * server that records requests and answers one only when the test calls Deliver with its index. An
 * answer that goes through stores its body in the shared config, moves the player if the body
 * holds a usable moveVideo call, and emits LayoutChanged, PageArrived and BackgroundRequested in
 * that order, the first and last only under their own conditions. Tests read the config and the
 * signal spies afterwards.
 */
#include "config/TDataModuleConfig.h"
#include "layout/TDisplayInit.h"
#include "support/FakeContentServer.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using TLayout = TDisplayInit::TLayout;

struct TPatternCase {
    const char *Name;
    const char *Body;
    // Left, top, width, height in that order; nullopt means that ParseLayout must find no matching
    // line at all. That differs from four zeros, which a matching call without digits gives.
    std::optional<std::array<qint32, 4>> Place;
};

class LayoutPattern : public ::testing::TestWithParam<TPatternCase> {};

TEST_P(LayoutPattern, TakesThePlaceFromTheFirstMatchingLine)
{
    const TPatternCase &c = GetParam();
    const std::optional<TLayout> layout = TDisplayInit::ParseLayout(QString::fromUtf8(c.Body));
    // ASSERT ends the case on a mismatch, so *c.Place below is read only when it holds a value.
    ASSERT_EQ(layout.has_value(), c.Place.has_value());
    if (layout) {
        const std::array<qint32, 4> got{layout->Left, layout->Top, layout->Width, layout->Height};
        EXPECT_EQ(got, *c.Place);
    }
}

// In MoreCommasOnTheLine the last three commas split the text into "1,2", "3", "4); other(5" and
// "6", and the leading number of each part gives 1, 3, 4, 6. PixelsAndSigns pins the number
// reading: a plain -20 keeps its sign, -20px comes out as 20, and 0x10 is read as hexadecimal 16.
// Two calls on one line yield the last one, while two on separate lines yield the first, and a
// lone carriage return is enough to separate lines.
INSTANTIATE_TEST_SUITE_P(
    DisplayInit, LayoutPattern,
    ::testing::Values(
        TPatternCase{"CallAloneOnALine", "<html>\n<script>\nmoveVideo(0,0,1280,720)\n</script>\n</html>",
                     std::array<qint32, 4>{0, 0, 1280, 720}},
        TPatternCase{"CapitalsAndBlanks", "<p>x</p>\n  MOVEVIDEO( 100 , 50 , 800 , 600 );\n",
                     std::array<qint32, 4>{100, 50, 800, 600}},
        TPatternCase{"NoCall", "<html><body>no layout here (1,2,3,4)</body></html>", std::nullopt},
        TPatternCase{"CallSplitOverLines", "moveVideo(1,2,\n3,4)", std::nullopt},
        // Greedy groups: the first group runs up to the third comma from the line's last ")".
        TPatternCase{"MoreCommasOnTheLine", "moveVideo(1,2,3,4); other(5,6)",
                     std::array<qint32, 4>{1, 3, 4, 6}},
        TPatternCase{"PixelsAndSigns", "moveVideo(-20, -20px, +30, 0x10)",
                     std::array<qint32, 4>{-20, 20, 30, 16}},
        TPatternCase{"NoDigits", "moveVideo(left,top,width,height)", std::array<qint32, 4>{0, 0, 0, 0}},
        TPatternCase{"FirstMatchingLineCounts", "moveVideo(1,2,3,4)\nmoveVideo(5,6,7,8)\n",
                     std::array<qint32, 4>{1, 2, 3, 4}},
        TPatternCase{"LastCallOnTheLineCounts", "moveVideo(1,2,3,4);moveVideo(5,6,7,8);",
                     std::array<qint32, 4>{5, 6, 7, 8}},
        TPatternCase{"CrLfLineEnds", "<script>\r\nmoveVideo(10,20,30,40)\r\n</script>\r\n",
                     std::array<qint32, 4>{10, 20, 30, 40}},
        TPatternCase{"CrAloneEndsALine", "moveVideo(1,2,3,4)\rmoveVideo(5,6,7,8)",
                     std::array<qint32, 4>{1, 2, 3, 4}}),
    [](const ::testing::TestParamInfo<TPatternCase> &info) { return std::string(info.param.Name); });

class DisplayInitTest : public ::testing::Test {
protected:
    // The place 5, 6, 700, 500 is the marker for "unchanged": tests whose answer must not move the
    // player compare against exactly these numbers, so changing them here means changing them
    // there.
    void SetUp() override
    {
        config.SetPlayerID(QStringLiteral("0123456789abcdef"));
        config.SetPlayerLeft(5);
        config.SetPlayerTop(6);
        config.SetPlayerWidth(700);
        config.SetPlayerHeight(500);
    }

    // Same order as the arguments of moveVideo, so a result can be compared with the numbers in
    // the body directly.
    std::array<qint32, 4> place() const
    {
        return {config.PlayerLeft(), config.PlayerTop(), config.PlayerWidth(), config.PlayerHeight()};
    }

    static TServerResponse html(int status, const QByteArray &body)
    {
        return FakeContentServer::Response(status, QStringLiteral("x"), body, "text/html; charset=utf-8");
    }

    // Members are built in the order written and destroyed in reverse. The config needs the
    // directory's path, init needs the config and the server, and the spies need a constructed
    // init to connect to, so this order has to stay.
    QTemporaryDir dir;
    TDataModuleConfig config{dir.path()};
    FakeContentServer server;
    TDisplayInit init{config, server};
    QSignalSpy layoutSpy{&init, &TDisplayInit::LayoutChanged};
    QSignalSpy pageSpy{&init, &TDisplayInit::PageArrived};
    QSignalSpy backgroundSpy{&init, &TDisplayInit::BackgroundRequested};
};

TEST_F(DisplayInitTest, AsksTheBuiltInServerWithTheFourParametersInOrder)
{
    // A configured address different from the built-in one shows that this request ignores it,
    // while the proxy settings below do apply.
    config.SetConfigUrl(QStringLiteral("http://elsewhere.invalid/"));
    config.SetProxyServer(QStringLiteral("proxy.local"));
    config.SetProxyPort(3128);

    init.downloadInit(1920, 1080);

    ASSERT_EQ(server.Requests.size(), 1u);
    const FakeContentServer::TRequest &request = server.Requests[0];
    EXPECT_EQ(request.Method, QStringLiteral("GET"));
    EXPECT_EQ(request.BaseUrl, TDataModuleConfig::BuiltInBaseUrl());
    EXPECT_EQ(request.Resource, QStringLiteral("displayInit.php"));
    // The comparison covers the order of the items as well as their values. Height comes before
    // width here, although downloadInit takes the width first.
    const TQueryItems expected{{"displayid", "0123456789abcdef"},
                               {"codeversion", "DODARI2020"},
                               {"height", "1080"},
                               {"width", "1920"}};
    EXPECT_EQ(request.Query, expected);
    EXPECT_EQ(request.Proxy.Host, QStringLiteral("proxy.local"));
    EXPECT_EQ(request.Proxy.Port, 3128);
    // Counts can't be negative, so a sum of zero means that neither signal was emitted.
    EXPECT_EQ(layoutSpy.count() + pageSpy.count(), 0) << "nothing happens before the answer";
}

TEST_F(DisplayInitTest, AnswerWithTheCallSetsThePlaceAndUpdates)
{
    init.downloadInit(1920, 1080);
    const QByteArray body = "<html><script>\nmoveVideo(0,0,1280,720)\n</script></html>";
    ASSERT_TRUE(server.Deliver(0, html(200, body)));

    EXPECT_EQ(config.ConfigData(), QString::fromUtf8(body));
    EXPECT_EQ(place(), (std::array<qint32, 4>{0, 0, 1280, 720}));
    EXPECT_EQ(layoutSpy.count(), 1);
    ASSERT_EQ(pageSpy.count(), 1);
    EXPECT_EQ(pageSpy.at(0).at(0).toString(), QString::fromUtf8(body));
    // The second argument is the base address the page is shown under; the check after it pins
    // that it has no trailing slash.
    EXPECT_EQ(pageSpy.at(0).at(1).toString(), TDataModuleConfig::BuiltInBaseUrl());
    EXPECT_FALSE(pageSpy.at(0).at(1).toString().endsWith(u'/'));
}

TEST(LayoutPatternBounds, LinesBuiltToBacktrackAreCutShort)
{
    // The ")" before the commas lets the matcher try every comma against every other without
    // ever matching: unbounded, each line costs tens of milliseconds, a page of them minutes.
    const QString hostile = QStringLiteral("moveVideo()") + QString(3000, u',') + u'\n';
    // Forty such lines come before the good one, so giving up on a line must only skip that line
    // and let the search go on to the next.
    const auto layout =
        TDisplayInit::ParseLayout(hostile.repeated(40) + QStringLiteral("moveVideo(1,2,3,4)\n"));
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ((std::array<qint32, 4>{layout->Left, layout->Top, layout->Width, layout->Height}),
              (std::array<qint32, 4>{1, 2, 3, 4}));
    // Tens of thousands of them end without a layout instead of holding the thread.
    EXPECT_FALSE(TDisplayInit::ParseLayout(hostile.repeated(20000)).has_value());
}

TEST_F(DisplayInitTest, LayoutWithoutAreaKeepsTheLastGoodPlace)
{
    // One call has zero width and the other a negative height. Both parse as layouts, but neither
    // may reach the config, and the page is still passed on each time.
    for (const char *call : {"moveVideo(0,0,0,720)", "moveVideo(0,0,1280,-5)"}) {
        init.downloadInit(1920, 1080);
        // Requests keeps growing over the passes, so the newest one is at size() - 1.
        ASSERT_TRUE(server.Deliver(server.Requests.size() - 1, html(200, call)));
        EXPECT_EQ(place(), (std::array<qint32, 4>{5, 6, 700, 500})) << call;
    }
    EXPECT_EQ(layoutSpy.count(), 0);
    EXPECT_EQ(pageSpy.count(), 2);
}

TEST_F(DisplayInitTest, AnswerWithoutTheCallOnlyReplacesThePage)
{
    init.downloadInit(1920, 1080);
    ASSERT_TRUE(server.Deliver(0, html(200, "<html>plain page</html>")));

    EXPECT_EQ(config.ConfigData(), QStringLiteral("<html>plain page</html>"));
    EXPECT_EQ(place(), (std::array<qint32, 4>{5, 6, 700, 500}));
    EXPECT_EQ(layoutSpy.count(), 0);
    EXPECT_EQ(pageSpy.count(), 1);
}

TEST_F(DisplayInitTest, NotFoundStillCompletesAndAServerErrorDoesNot)
{
    // Both requests are sent first, so the answers go to indexes 0 and 1; a failed delivery
    // doesn't shift the second index.
    init.downloadInit(800, 600);
    init.downloadInit(800, 600);
    // The body holds a valid call on purpose: with status 500 it must be ignored, leaving the
    // stored page empty and emitting nothing. The 404 below is treated like any other page, and
    // its call is applied.
    EXPECT_FALSE(server.Deliver(0, html(500, "moveVideo(1,1,1,1)")));
    EXPECT_EQ(config.ConfigData(), QString());
    EXPECT_EQ(pageSpy.count(), 0);

    ASSERT_TRUE(server.Deliver(1, html(404, "<h1>Not here</h1>\nmoveVideo(9,8,7,6)")));
    EXPECT_EQ(place(), (std::array<qint32, 4>{9, 8, 7, 6}));
    EXPECT_EQ(pageSpy.count(), 1);
}

TEST_F(DisplayInitTest, BackgroundIsRequestedOnlyWithEnableBackground)
{
    init.downloadInit(800, 600);
    init.downloadInit(800, 600);

    // The setting changes between the two answers, after both requests are out, which proves that
    // it is read when an answer arrives and not when the request is made.
    config.SetEnableBackground(false);
    server.Deliver(0, html(200, "no call"));
    EXPECT_EQ(backgroundSpy.count(), 0);
    EXPECT_EQ(pageSpy.count(), 1) << "the hidden background still gets the page";

    config.SetEnableBackground(true);
    server.Deliver(1, html(200, "no call either"));
    EXPECT_EQ(backgroundSpy.count(), 1);
}

TEST_F(DisplayInitTest, SignalsComeInTheOrderOfTheSteps)
{
    config.SetEnableBackground(true);
    QStringList order;
    // Connections without a context object run directly during the emit, so the list records the
    // true order of the signals.
    QObject::connect(&init, &TDisplayInit::LayoutChanged, [&] { order << "layout"; });
    QObject::connect(&init, &TDisplayInit::PageArrived, [&] { order << "page"; });
    QObject::connect(&init, &TDisplayInit::BackgroundRequested, [&] { order << "background"; });
    init.downloadInit(800, 600);
    server.Deliver(0, html(200, "moveVideo(1,2,3,4)"));
    EXPECT_EQ(order, (QStringList{"layout", "page", "background"}));
}

TEST_F(DisplayInitTest, TwoInFlightAnsweredInReverseOrderEachUseTheirOwnBody)
{
    // The player ID is changed between the requests to show that each one keeps the ID it was sent
    // with.
    config.SetPlayerID(QStringLiteral("first"));
    init.downloadInit(1920, 1080);
    config.SetPlayerID(QStringLiteral("second"));
    init.downloadInit(1280, 1024);
    ASSERT_EQ(server.Requests.size(), 2u);
    EXPECT_EQ(server.Requests[0].Query.at(0).second, QStringLiteral("first"));
    EXPECT_EQ(server.Requests[1].Query.at(0).second, QStringLiteral("second"));
    EXPECT_EQ(server.Requests[1].Query.at(2).second, QStringLiteral("1024"));

    ASSERT_TRUE(server.Deliver(1, html(200, "second moveVideo(1,2,3,4)")));
    EXPECT_EQ(place(), (std::array<qint32, 4>{1, 2, 3, 4}));
    // Answers are applied in the order they arrive. The older request is answered last, so its
    // place and body are what remain in the config.
    ASSERT_TRUE(server.Deliver(0, html(200, "first moveVideo(5,6,7,8)")));
    EXPECT_EQ(place(), (std::array<qint32, 4>{5, 6, 7, 8}));
    EXPECT_EQ(config.ConfigData(), QStringLiteral("first moveVideo(5,6,7,8)"));

    ASSERT_EQ(pageSpy.count(), 2);
    EXPECT_EQ(pageSpy.at(0).at(0).toString(), QStringLiteral("second moveVideo(1,2,3,4)"));
    EXPECT_EQ(pageSpy.at(1).at(0).toString(), QStringLiteral("first moveVideo(5,6,7,8)"));
    EXPECT_EQ(layoutSpy.count(), 2);
}

TEST_F(DisplayInitTest, AnswerAfterTheModuleIsGoneIsDropped)
{
    auto transient = std::make_unique<TDisplayInit>(config, server);
    transient->downloadInit(800, 600);
    // The module is destroyed while its request is open. Deliver must then report false, and the
    // valid call in the body must leave the shared config alone.
    transient.reset();
    EXPECT_FALSE(server.Deliver(0, html(200, "moveVideo(1,2,3,4)")));
    EXPECT_EQ(place(), (std::array<qint32, 4>{5, 6, 700, 500}));
}

} // namespace
