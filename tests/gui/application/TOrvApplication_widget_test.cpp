#include "application/TOrvApplication.h"

#include "diagnostics/TLogging.h"
#include "platform/EOrvError.h"

#include <QCloseEvent>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

TOrvApplication &app()
{
    return *static_cast<TOrvApplication *>(QCoreApplication::instance());
}

// Runs the application's own loop, as the program does, until exit() or the time-out; returns its
// result (-1 on time-out). The application's exec() also clears the "quit now" state that exit()
// leaves behind, which would end every later event loop of the test run at once.
int runLoop(int timeoutMs = 5000)
{
    QObject guard;
    QTimer::singleShot(timeoutMs, &guard, [] { QCoreApplication::exit(-1); });
    return QCoreApplication::exec();
}

class TOrvApplicationTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        app().SetExceptionHandler(nullptr);
        app().SetMainWindow(nullptr);
    }
};

TEST_F(TOrvApplicationTest, EscapedErrorGoesToTheHandlerAndTheLoopGoesOn)
{
    QObject reporter;
    QObject *seenSender = nullptr;
    QStringList seen;
    app().SetExceptionHandler([&](QObject *sender, const std::exception &e) {
        seenSender = sender;
        seen.append(ExceptionMessage(e));
    });
    QTimer::singleShot(0, &reporter, [] { throw EOrvError(QStringLiteral("Test Exception")); });
    QTimer::singleShot(0, &reporter, [] { throw 42; });
    QTimer::singleShot(10, &reporter, [] { QCoreApplication::exit(3); }); // runs after both errors
    EXPECT_EQ(runLoop(), 3);
    EXPECT_EQ(seen, (QStringList{QStringLiteral("Test Exception"), QStringLiteral("Unknown exception")}));
    EXPECT_NE(seenSender, nullptr);
}

TEST_F(TOrvApplicationTest, WithoutHandlerTheErrorIsLogged)
{
    QTimer::singleShot(0, [] { throw std::runtime_error("disk gone"); });
    QTimer::singleShot(10, [] { QCoreApplication::exit(0); });
    EXPECT_EQ(runLoop(), 0);
    EXPECT_TRUE(TLogging::Messages().last().endsWith(QLatin1String("->Error disk gone")));
}

class TRefusingWindow final : public QWidget {
protected:
    void closeEvent(QCloseEvent *event) override { event->ignore(); }
};

TEST_F(TOrvApplicationTest, OnlyAnAcceptedCloseOfTheMainWindowEndsTheLoop)
{
    QWidget main;
    QWidget other;
    TRefusingWindow refusing;
    for (QWidget *w : std::initializer_list<QWidget *>{&main, &other, &refusing})
        w->show();

    // Another window, even the last one visible, does not end the run.
    app().SetMainWindow(&main);
    main.hide();
    QTimer::singleShot(0, &other, [&] { other.close(); });
    EXPECT_EQ(runLoop(200), -1);

    // A main window that refuses to close does not either.
    app().SetMainWindow(&refusing);
    QTimer::singleShot(0, &refusing, [&] { refusing.close(); });
    EXPECT_EQ(runLoop(200), -1);

    app().SetMainWindow(&main);
    main.show();
    QTimer::singleShot(0, &main, [&] { main.close(); });
    EXPECT_EQ(runLoop(), 0);
}

} // namespace
