// The windows with a real browser: registration and background browser. A loopback server stands
// in for the management site and for the content server's relative addresses.
#include "windows/TFormRegister.h"
#include "windows/TFormWrapperBrowser.h"
#include "windows/TWindowOrder.h"

#include <QGuiApplication>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>
#include <QWebEngineView>

#include <gtest/gtest.h>
#include <httplib.h>

#include <mutex>
#include <thread>

namespace {

// Upper bound for one page load in the web engine. Each wait ends as soon as loadFinished arrives,
// so the full minute passes only when a load does not finish.
constexpr int LoadTimeoutMs = 60000;

// Stacking position of a top-level window among the root's children (0 = bottom), read from the
// X server: there is no window manager under Xvfb, so this is the order the program made.
int stackingIndex(const QWidget &window)
{
    QProcess query;
    query.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")});
    if (!query.waitForFinished(10000))
        return -1;
    // The trailing space ends the id: without it a window 0x1a would also match the line of a
    // window 0x1a5.
    const QString hex = QStringLiteral("0x%1 ").arg(window.winId(), 0, 16);
    const QStringList lines = QString::fromLocal8Bit(query.readAllStandardOutput()).split(u'\n');
    QStringList children;
    for (const QString &line : lines) {
        if (line.trimmed().startsWith(QStringLiteral("0x")))
            children.append(line.trimmed());
    }
    // xwininfo lists the children from the top of the stack down.
    for (qsizetype i = 0; i < children.size(); ++i) {
        // The index is turned round so that a larger result means higher in the stack: with five
        // children, the one listed second (i = 1) gets 5 - 1 - 1 = 3.
        if (children.at(i).startsWith(hex))
            return int(children.size() - 1 - i);
    }
    return -1;
}

// HTTP server on a free loopback port that runs on its own thread and keeps the handled requests
// in order of arrival. Handlers append while the test thread reads, so both sides take FMutex.
class LoopbackSite {
public:
    LoopbackSite()
    {
        FServer.Get("/displays/register", [this](const httplib::Request &req, httplib::Response &res) {
            // Only the path and displayid are recorded, so a test can compare whole strings
            // whatever other parameters the query carries.
            record(req.path + "?displayid=" + req.get_param_value("displayid"));
            res.set_content("<html><body>register</body></html>", "text/html");
        });
        FServer.Get("/pixel.png", [this](const httplib::Request &req, httplib::Response &res) {
            record(req.path);
            res.status = 404;
        });
        // The port is bound before the thread starts, so baseUrl() is valid as soon as the
        // constructor returns.
        FPort = FServer.bind_to_any_port("127.0.0.1");
        FThread = std::thread([this] { FServer.listen_after_bind(); });
    }
    ~LoopbackSite()
    {
        // stop() ends the listening loop, which lets join() return. The join must come before the
        // members go, because destroying a joinable std::thread ends the program.
        FServer.stop();
        FThread.join();
    }
    // The handlers and the thread hold this object's address, so a copy would share neither
    // correctly.
    LoopbackSite(const LoopbackSite &) = delete;
    LoopbackSite &operator=(const LoopbackSite &) = delete;

    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(FPort); }
    QStringList requests() const
    {
        // Returns a copy made under the lock, so the caller can examine it while further requests
        // arrive.
        std::lock_guard lock(FMutex);
        return FRequests;
    }

private:
    void record(const std::string &what)
    {
        std::lock_guard lock(FMutex);
        FRequests.append(QString::fromStdString(what));
    }

    httplib::Server FServer;
    int FPort = 0;
    std::thread FThread;
    mutable std::mutex FMutex;
    QStringList FRequests;
};

QString registerAndWait(TFormRegister &form)
{
    // The spy exists before the load starts, so an early loadFinished is not missed; wait() runs
    // the event loop in which the signal arrives.
    QSignalSpy loaded(form.WebBrowser1(), &QWebEngineView::loadFinished);
    form.RegisterNewID();
    EXPECT_TRUE(loaded.wait(LoadTimeoutMs));
    return form.DisplayID();
}

TEST(BrowserWindows, EachRegisterMakesANewIdAndAcceptingHandsOverTheLast)
{
    LoopbackSite site;
    TFormRegister form(site.baseUrl() + u'/');
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Registration Code Information"));
    EXPECT_FALSE(form.isVisible());
    QSignalSpy accepted(&form, &TFormRegister::DisplayIDAccepted);

    const QString first = registerAndWait(form);
    const QString second = registerAndWait(form);
    const QRegularExpression idForm(QStringLiteral("^[0-9a-f]{16}$"));
    EXPECT_TRUE(idForm.match(first).hasMatch()) << qPrintable(first);
    EXPECT_TRUE(idForm.match(second).hasMatch()) << qPrintable(second);
    EXPECT_NE(first, second);
    EXPECT_TRUE(form.isVisible());
    // Comparing the whole list proves one page request for each registration, in order and with
    // the id the form reports.
    EXPECT_EQ(site.requests(), QStringList({"/displays/register?displayid=" + first,
                                            "/displays/register?displayid=" + second}));
    EXPECT_EQ(QUrlQuery(form.WebBrowser1()->url()).queryItemValue(QStringLiteral("displayid")), second);

    form.ButtonAcceptNewID()->click();
    ASSERT_EQ(accepted.count(), 1);
    EXPECT_EQ(accepted.at(0).at(0).toString(), second);
    EXPECT_TRUE(form.isVisible()) << "the operator closes the window";
}

TEST(BrowserWindows, BackgroundLoadsFromTextAndCoversTheScreenWhenShown)
{
    // Locals are destroyed in reverse order: the browser window goes before the order object it
    // points to, and the site outlives them all.
    LoopbackSite site;
    QWidget player;
    player.setGeometry(100, 100, 320, 240);
    player.show();
    QWidget controller;
    controller.setGeometry(500, 100, 320, 240);
    controller.show();
    TWindowOrder order;
    order.SetPlayer(&player);
    order.SetController(&controller);
    TFormWrapperBrowser form(&order);
    order.SetBackground(&form);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Wrapper Browser"));
    EXPECT_TRUE(form.windowFlags().testFlag(Qt::FramelessWindowHint));

    QSignalSpy loaded(form.WebBrowser1(), &QWebEngineView::loadFinished);
    // The image address has no host, so its request can reach the site only through the base URL.
    // The 404 answer does not matter, since the request itself is what gets checked.
    form.LoadPageFromText(QStringLiteral("<html><body><img src=\"pixel.png\"></body></html>"),
                          site.baseUrl());
    ASSERT_TRUE(loaded.wait(LoadTimeoutMs));
    EXPECT_TRUE(site.requests().contains(QStringLiteral("/pixel.png")))
        << "relative addresses resolve against the base URL";
    EXPECT_FALSE(form.isVisible()) << "loading leaves the window hidden";

    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(form.geometry(), QRect(0, 0, screen.width(), screen.height()));
    // The X server restacks windows asynchronously, so the positions are polled. Each round asks
    // xwininfo afresh, for the background first and then for the windows that must lie above it.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const int background = stackingIndex(form);
            return stackingIndex(player) > background && stackingIndex(controller) > background;
        },
        10000))
        << "player " << stackingIndex(player) << " controller " << stackingIndex(controller) << " background "
        << stackingIndex(form);
}

} // namespace
