/*
 * Checks the controller window from outside: the tests build it, drive it through buttons, timer
 * slots and signals, then read back its labels, the diagnostic lines and the requests the fake
 * server recorded. Settings that creation reads go in first, then CreateController, then
 * AttachPlayer where a scheduler is needed, because that call uses the controller. Clock,
 * scheduler and server are shared between test and window, so a moved clock shows at the next tick
 * or click. An answer arrives when the test hands it over with Deliver, which lets it look at the
 * window before and after.
 */
#include "ControllerFixture.h"

#include "config/TIniFile.h"
#include "platform/BuildInfo.h"
#include "platform/EOrvError.h"
#include "platform/TPeriodJitter.h"
#include "playback/TPlayPresenter.h"
#include "playback/TPlayScheduler.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>

namespace {

// Swallows what the scheduler asks to have shown, so ShowNext runs its full course without a real
// player window behind it.
class NoPresenter final : public TPlayPresenter {
public:
    void ShowElement(const std::shared_ptr<TMediaElement> &) override {}
    void PrepareNext(const std::shared_ptr<TMediaElement> &) override {}
    void ChangeLocation() override {}
    void ShowNowPlaying(const QString &) override {}
};

class ControllerWindow : public ControllerFixture {
protected:
    // Needs CreateController first. The controller gets a raw pointer while the fixture keeps
    // ownership, so the scheduler has to stay alive as long as the controller may use it.
    void AttachPlayer()
    {
        scheduler = std::make_unique<TPlayScheduler>(clock, media->MediaLists(), *config,
                                                     reporting->EventLogWriter(), presenter);
        controller->SetPlayerWindow(&player, scheduler.get());
    }
    // The controller holds a raw pointer to the scheduler, and the scheduler was built on the
    // clock, catalogue and settings of the base fixture, so they go in that order. A test that has
    // already reset the controller does no harm here: resetting an empty pointer does nothing.
    void TearDown() override
    {
        controller.reset();
        scheduler.reset();
        ControllerFixture::TearDown();
    }
    QColor WatchdogColour() const
    {
        return Find<QLabel>("LabelWatchdogTime")->palette().color(QPalette::WindowText);
    }

    // Declared before the scheduler because members are destroyed in reverse order, so the
    // presenter outlives the scheduler that refers to it.
    NoPresenter presenter;
    QWidget player;
    std::unique_ptr<TPlayScheduler> scheduler;
};

TEST_F(ControllerWindow, CreationBuildsTheWindowAndStartsTheFirstDisplayInitialisation)
{
    // The two flags get opposite values, so a check box tied to the wrong setting shows up below.
    config->SetEnableBackground(true);
    config->SetPlayVideos(false);
    TLogging::SetLogFileName(QStringLiteral("mine.log"));
    CreateController();

    EXPECT_EQ(controller->windowTitle(), QStringLiteral("ORV Controller DODARI2020 ") + BuildInfo::BuildTime);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{8}-\\d{4}$")).match(BuildInfo::BuildTime).hasMatch());
    EXPECT_EQ(controller->objectName(), QStringLiteral("FormController"));

    const char *buttons[][2] = {{"SpeedButtonPlayer", "Player"},
                                {"SpeedButtonFiles", "Media"},
                                {"SpeedButtonDiagnostics", "Diagnostics"},
                                {"SpeedButtonWrapperBrowser", "Background"},
                                {"SpeedButtonRegister", "Register"},
                                {"ButtonReloadInit", ""},
                                {"btnNext", "Next Item"}};
    // The ASSERT leaves the test at a missing button, before the next line would follow a null
    // pointer.
    for (const auto &b : buttons) {
        const QToolButton *button = Find<QToolButton>(b[0]);
        ASSERT_NE(button, nullptr) << b[0];
        EXPECT_EQ(button->text(), QString::fromLatin1(b[1]));
    }
    for (const char *name : {"LabelWatchdogTime", "LabelNowPlaying", "LabelPlayerDetails"})
        EXPECT_EQ(Find<QLabel>(name)->text(), QStringLiteral("Not updated")) << name;
    for (const char *name :
         {"LabelLeft", "LabelTop", "LabelWidth", "LabelHeight", "LabelPlaylistUpdate", "LabelEventLogSent"})
        EXPECT_NE(Find<QLabel>(name), nullptr) << name;
    // Green is the starting colour, before Timer1 has ticked once.
    EXPECT_EQ(WatchdogColour(), QColor(0x00, 0x80, 0x00));
    EXPECT_TRUE(Find<QPlainTextEdit>("Memo1")->isReadOnly());
    EXPECT_TRUE(Find<QCheckBox>("CheckBoxBackgroundEnabled")->isChecked());
    EXPECT_EQ(Find<QCheckBox>("CheckBoxBackgroundEnabled")->text(),
              QStringLiteral("Enable Background On Start"));
    EXPECT_FALSE(Find<QCheckBox>("CheckBoxPlayVideos")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>("CheckBoxDebugging")->isChecked());
    EXPECT_EQ(Edit("EditLogFileName")->text(), QStringLiteral("mine.log"));
    EXPECT_EQ(Edit("EditDisplayID")->text(), QString()) << "filled by the first Update only";

    const QTimer *watchdog = Find<QTimer>("Timer1");
    EXPECT_TRUE(watchdog->isActive());
    // In milliseconds: with a tick every 10 s, a stall that passes the 30 s limit turns the label
    // red at most about 10 s later.
    EXPECT_EQ(watchdog->interval(), 10000);
    EXPECT_EQ(Find<QTimer>("TimerSendEventLog"), nullptr) << "the upload timer is the reporting object's";

    // An ASSERT, because the lines below index the first request. The parameters are read by
    // position, so their order in the query is fixed by this test too.
    ASSERT_EQ(server.Requests.size(), 1u);
    EXPECT_EQ(server.Requests[0].Resource, QStringLiteral("displayInit.php"));
    EXPECT_EQ(server.Requests[0].Query.at(2).second, QStringLiteral("1080"));
    EXPECT_EQ(server.Requests[0].Query.at(3).second, QStringLiteral("1920"));
    // The log file name is process-wide and would otherwise carry over into the tests that follow.
    TLogging::SetLogFileName(QString());
}

TEST_F(ControllerWindow, PlaceComesFromTheSettingsFileAndGoesBack)
{
    WriteSettings("[FormController]\nLeft=10\nTop=20\nWidth=900\nHeight=500\n");
    CreateController();
    EXPECT_EQ(controller->geometry().size(), QSize(900, 500));
    EXPECT_EQ(controller->pos(), QPoint(10, 20));

    // Each of the four values differs from the one read at the start, so a key that was not
    // written back would still show its old number, such as Left 10 instead of 30.
    controller->move(30, 40);
    controller->resize(1000, 600);
    // No save is called: destroying the window is what writes its place. The default of -1 below
    // would reveal a missing key.
    controller.reset();
    const TIniFile &ini = config->SettingsFile();
    EXPECT_EQ(ini.ReadInteger("FormController", "Left", -1), 30);
    EXPECT_EQ(ini.ReadInteger("FormController", "Top", -1), 40);
    EXPECT_EQ(ini.ReadInteger("FormController", "Width", -1), 1000);
    EXPECT_EQ(ini.ReadInteger("FormController", "Height", -1), 600);
}

TEST_F(ControllerWindow, WithoutItsSectionTheWindowKeepsItsDesignedPlace)
{
    // Left=10 stands under another section, so a lookup that ignored the section name would move
    // the window to x = 10.
    WriteSettings("[Other]\nLeft=10\n");
    CreateController();
    EXPECT_EQ(controller->size(), QSize(1113, 607));
    EXPECT_EQ(controller->pos(), QPoint(0, 0));
}

TEST_F(ControllerWindow, WatchdogTurnsRedAfterMoreThanThirtySecondsAndGreenAgain)
{
    media->MediaLists().Add(QStringLiteral("A"), std::make_shared<TMediaElement>());
    CreateController();
    AttachPlayer();
    // ShowNext stamps the scheduler's watchdog time with the clock, so the ages below count from
    // this moment.
    scheduler->ShowNext();
    const QDateTime entered = clock.Now();

    // The limit itself still counts as healthy: at 29 and 30 s the label stays green and the memo
    // holds the queue status alone, with no watchdog line. 31 s is the first whole second that
    // turns it red.
    for (const int seconds : {29, 30}) {
        clock.Set(entered.addSecs(seconds));
        controller->Timer1Timer();
        EXPECT_EQ(WatchdogColour(), QColor(0x00, 0x80, 0x00)) << seconds;
        EXPECT_EQ(controller->Memo1()->toPlainText(), media->MediaLists().GetQueueStatusList().join(u'\n'));
    }
    // Emptied so that the line looked for below must come from this tick.
    diag.clear();
    clock.Set(entered.addSecs(31));
    controller->Timer1Timer();
    EXPECT_EQ(WatchdogColour(), QColor(0xFF, 0x00, 0x00));
    EXPECT_TRUE(
        controller->Memo1()->toPlainText().endsWith(QStringLiteral("\nPlayer Watchdog Last Time 31")));
    EXPECT_TRUE(diag.contains(QStringLiteral("Player Watchdog Last Time 31 seconds ago")));
    // The clock started at 09:05:07 and now stands 31 s later, at 09:05:38. The label still gives
    // 9:05:07, so it shows when ShowNext last ran and not the present time.
    EXPECT_EQ(Find<QLabel>("LabelWatchdogTime")->text(),
              QStringLiteral("1/3/25 9:05:07 AM Timer Enabled True"));

    // A new stamp brings the age back to 0, and the next tick works out colour and memo afresh, so
    // the alarm does not stick.
    scheduler->ShowNext();
    controller->Timer1Timer();
    EXPECT_EQ(WatchdogColour(), QColor(0x00, 0x80, 0x00));
    EXPECT_FALSE(controller->Memo1()->toPlainText().contains(QStringLiteral("Watchdog")));
}

// The click goes through the program's application object, which hands the escaped error to the
// handler the controller installed.
TEST_F(ControllerWindow, NextItemSchedulesAndThenRaisesTheTestException)
{
    CreateController();
    AttachPlayer();
    controller->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.get()));
    auto *next = Find<QToolButton>("btnNext");
    // The second press proves that the exception of the first left the button and the event
    // handling working.
    for (int press = 0; press < 2; ++press) {
        // Moves the clock away from the last stamp, so the watchdog check below cannot pass on the
        // time of an earlier press.
        clock.AdvanceMs(5000);
        diag.clear();
        QTest::mouseClick(next, Qt::LeftButton);
        EXPECT_EQ(scheduler->WatchDogTime(), clock.Now()) << "ShowNext ran first";
        // Comparing the whole list fixes the order and rules out extra lines. No element was
        // added, so the scheduler first reports that it found none; then the handler writes the
        // form's name, the receiver's class and the message.
        EXPECT_EQ(diag, (QStringList{QStringLiteral("Valid element not found"),
                                     QStringLiteral("FormController QToolButton Test Exception")}));
    }
}

namespace {
// Throws out of event delivery itself. Without the Q_OBJECT macro its meta-object is the one of
// its base, which is why the log names it QObject.
class Thrower final : public QObject {
public:
    bool event(QEvent *) override { throw EOrvError(QStringLiteral("boom")); }
};
} // namespace

TEST_F(ControllerWindow, TrapExceptionsServesWhileTheWindowExists)
{
    Thrower thrower;
    QEvent event(QEvent::User);
    CreateController();
    // sendEvent passes through the application object, which catches the error; were it not caught
    // there, it would leave this call and fail the test.
    QCoreApplication::sendEvent(&thrower, &event);
    EXPECT_EQ(diag.last(), QStringLiteral("FormController QObject boom"));
    controller.reset();
    QCoreApplication::sendEvent(&thrower, &event);
    EXPECT_EQ(diag.last(), QStringLiteral("Error boom"))
        << "no handler left that points at the destroyed window";
}

TEST_F(ControllerWindow, DisplayInitialisationUpdatesThePanelAndOrdersTheBackground)
{
    FakeBackground background;
    CreateController();
    AttachPlayer();
    controller->SetBackgroundWindow(&background, &background);
    controller->show();
    player.show();

    // With the setting off, the answer is still loaded into the background page, but the window
    // stays hidden.
    config->SetEnableBackground(false);
    // Request 0 is the one sent by CreateController. Of moveVideo(0,0,1280,720), the third and
    // fourth arguments end up in the width and height labels.
    ASSERT_TRUE(
        server.Deliver(0, FakeContentServer::Response(200, "OK", "moveVideo(0,0,1280,720)", "text/html")));
    EXPECT_EQ(Find<QLabel>("LabelWidth")->text(), QStringLiteral("1280"));
    EXPECT_EQ(Find<QLabel>("LabelHeight")->text(), QStringLiteral("720"));
    EXPECT_EQ(background.Pages, QStringList{QStringLiteral("moveVideo(0,0,1280,720)")});
    EXPECT_EQ(background.BaseUrls.value(0), TDataModuleConfig::BuiltInBaseUrl());
    EXPECT_FALSE(background.isVisible());

    config->SetEnableBackground(true);
    Find<QToolButton>("ButtonReloadInit")->click();
    // The reload has just appended its request, so the last entry is the one to answer, however
    // many came before it.
    ASSERT_TRUE(server.Deliver(server.Requests.size() - 1,
                               FakeContentServer::Response(200, "OK", "page", "text/html")));
    EXPECT_TRUE(background.isVisible());
    EXPECT_EQ(background.Pages.size(), 2);
}

TEST_F(ControllerWindow, ToolBarOpensTheOtherWindows)
{
    FakeBackground background;
    QWidget files;
    QWidget diagnostics;
    CreateController();
    AttachPlayer();
    controller->SetBackgroundWindow(&background, &background);
    controller->SetFileManagementWindow(&files);
    controller->SetDiagnosticWindow(&diagnostics);
    QSignalSpy registerSpy(controller.get(), &TFormController::RegisterNewIDRequested);

    Find<QToolButton>("SpeedButtonPlayer")->click();
    EXPECT_TRUE(player.isVisible());
    Find<QToolButton>("SpeedButtonFiles")->click();
    EXPECT_TRUE(files.isVisible());
    Find<QToolButton>("SpeedButtonDiagnostics")->click();
    EXPECT_TRUE(diagnostics.isVisible());
    // This button toggles: the first click shows the background, the second hides it again.
    Find<QToolButton>("SpeedButtonWrapperBrowser")->click();
    EXPECT_TRUE(background.isVisible());
    Find<QToolButton>("SpeedButtonWrapperBrowser")->click();
    EXPECT_FALSE(background.isVisible());
    Find<QToolButton>("SpeedButtonRegister")->click();
    EXPECT_EQ(registerSpy.count(), 1);

    // A busy time left from earlier must be cleared by the reload click, which is checked after
    // the request.
    media->SetBusy(45000.5);
    const std::size_t before = server.Requests.size();
    Find<QToolButton>("ButtonReloadInit")->click();
    EXPECT_EQ(server.Requests.size(), before + 1);
    EXPECT_EQ(server.Requests.back().Resource, QStringLiteral("displayInit.php"));
    EXPECT_EQ(media->Busy(), 0) << "the next playlist poll is not skipped as busy";

    // Hiding takes the file and diagnostics windows along, and hide has an effect only on a window
    // that was shown, hence the show just before.
    controller->show();
    controller->hide();
    EXPECT_FALSE(files.isVisible());
    EXPECT_FALSE(diagnostics.isVisible());
    EXPECT_TRUE(player.isVisible()) << "hiding the controller leaves the player alone";
}

TEST_F(ControllerWindow, ShowingFillsThePanelAndShowsThePlayer)
{
    config->SetPlayerID(QStringLiteral("00aa11bb22cc33dd"));
    config->SetSendEventFrequency(60000);
    CreateController();
    AttachPlayer();
    // Nothing else here shows the player or fills in the display ID; both follow from showing the
    // controller.
    controller->show();
    EXPECT_TRUE(player.isVisible());
    EXPECT_EQ(Edit("EditDisplayID")->text(), QStringLiteral("00aa11bb22cc33dd"));
    // The interval the settings give, taken by the reporting object at its creation: the first
    // upload one interval after the start plus this display's phase; Update leaves it running.
    EXPECT_EQ(reporting->TimerSendEventLog().interval(),
              TPeriodJitter::FirstAfterStart(config->PlayerID(), std::chrono::milliseconds(60000)).count());
    ASSERT_EQ(server.Requests.size(), 2u)
        << "the first fill of the display ID starts a second initialisation";
    EXPECT_EQ(server.Requests[1].Query.at(0).second, QStringLiteral("00aa11bb22cc33dd"));
}

TEST_F(ControllerWindow, UploadIntervalFollowsUpdateAndNeverSpins)
{
    CreateController();
    config->SetSendEventFrequency(0);
    // Update reads the frequency again, so a changed setting takes effect without building a new
    // window.
    controller->Update();
    EXPECT_FALSE(reporting->TimerSendEventLog().isActive())
        << "an interval of 0 must not fire on every loop pass";
    config->SetSendEventFrequency(60000);
    controller->Update();
    EXPECT_TRUE(reporting->TimerSendEventLog().isActive());
    // A timer started again by Update waits for FirstDelay, unlike the one started at creation,
    // which uses FirstAfterStart.
    EXPECT_EQ(reporting->TimerSendEventLog().interval(),
              TPeriodJitter::FirstDelay(config->PlayerID(), std::chrono::milliseconds(60000)).count());
}

TEST_F(ControllerWindow, UploadShowsWhenItWasAnsweredAndLogGoesIntoIt)
{
    CreateController();
    const QString before = Find<QLabel>("LabelEventLogSent")->text();
    controller->Log(QStringLiteral("PLAYING,x"));
    reporting->SendEventLog();
    ASSERT_EQ(server.Requests.back().Method, QStringLiteral("POST"));
    // The third form field carries the log text, one entry per line ended by CR LF, with the
    // logged line at its head.
    EXPECT_TRUE(server.Requests.back().Fields.at(2).Value.startsWith(QStringLiteral("PLAYING,x\r\n")));
    EXPECT_EQ(Find<QLabel>("LabelEventLogSent")->text(), before) << "no answer yet";
    ASSERT_TRUE(server.Deliver(server.Requests.size() - 1,
                               FakeContentServer::Response(200, QStringLiteral("OK"), "OK", "text/plain")));
    // The clock stands still, so asking for the log time now gives the same text as at the moment
    // of the answer.
    EXPECT_EQ(Find<QLabel>("LabelEventLogSent")->text(), controller->GetLogTime());
}

TEST_F(ControllerWindow, StatusLinesFromTheOtherParts)
{
    CreateController();
    controller->ShowNowPlaying(QStringLiteral("a.jpg"));
    controller->ShowPlayerDetails(QStringLiteral("No current element"));
    // Emitted by hand, without a playlist being fetched: the signal alone must put the clock's
    // time on the label.
    emit media->PlaylistUpdated();
    EXPECT_EQ(Find<QLabel>("LabelNowPlaying")->text(), QStringLiteral("a.jpg"));
    EXPECT_EQ(Find<QLabel>("LabelPlayerDetails")->text(), QStringLiteral("No current element"));
    EXPECT_EQ(Find<QLabel>("LabelPlaylistUpdate")->text(), QStringLiteral("2025/01/03 09:05:07"));
    EXPECT_EQ(controller->GetLogTime(), QStringLiteral("2025/01/03 09:05:07"));
}

TEST_F(ControllerWindow, ClosingTheControllerEndsTheEventLoop)
{
    CreateController();
    AttachPlayer();
    // With the player open as well, closing the controller is not simply closing the last window.
    player.show();
    controller->show();
    // Queued so that the close happens inside exec; a quit requested before the loop runs would be
    // lost and the loop would go on.
    QTimer::singleShot(0, controller.get(), [this] { controller->close(); });
    // Only a guard against a hang: the loop must end long before it.
    QTimer guard;
    guard.setSingleShot(true);
    // Exit code 7 tells a loop stopped by the guard from one that ended by itself with 0.
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    guard.start(10000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
}

} // namespace
