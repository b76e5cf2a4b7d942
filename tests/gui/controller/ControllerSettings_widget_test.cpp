/*
 * Drives the controller's settings fields with key presses, clicks and focus events, then checks
 * where each value lands: the settings module, the static TLogging state, the reporting timer or
 * the requests recorded by the fake server. Refused input shows up as a red field with a message
 * box, or as a conversion line in `diag`. The controller is made after the player ID is set, and
 * several tests call Update() to carry settings changed behind its back into the fields and
 * timers.
 */
#include "ControllerFixture.h"

#include "config/IntegerText.h"
#include "controller/TSettingsPanel.h"
#include "group/TSyncGroup.h"
#include "platform/TPeriodJitter.h"
#include <QCheckBox>

#include <QFocusEvent>
#include <QLabel>
#include <QLayout>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>

namespace {

// Text colours of a field after a commit: green for a value taken, red for one out of range. They
// are compared exactly with the palette's Text role.
const QColor Green(0x00, 0x80, 0x00);
const QColor Red(0xFF, 0x00, 0x00);

class ControllerSettings : public ControllerFixture {
protected:
    // The ID must be set before CreateController, so that the ID field starts with a known value.
    // `diag` is cleared last, so a test sees only the lines it causes itself and not those of the
    // start.
    void SetUp() override
    {
        ControllerFixture::SetUp();
        config->SetPlayerID(QStringLiteral("00aa11bb22cc33dd"));
        CreateController();
        controller->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.get()));
        diag.clear();
    }
    // The boxes are found through the controller, so they are closed before the base class
    // destroys it. The TLogging values are static and outlive the fixture; without putting them
    // back, one test's log limits would leak into the next, and the 2000000 expected by the Update
    // test would depend on test order.
    void TearDown() override
    {
        CloseMessageBoxes();
        TLogging::SetMaxLogFiles(10);
        TLogging::SetMaxLogFileSize(2000000);
        TLogging::SetLogFileName(QString());
        TLogging::SetDoFileLog(false);
        ControllerFixture::TearDown();
    }
    static QColor TextColour(const QLineEdit *edit) { return edit->palette().color(QPalette::Text); }
    // The diagnostic line expected for text that is not a whole number. The text is quoted as
    // typed, so an empty field gives ''.
    QString ConversionError(const QString &text) const
    {
        return QStringLiteral("FormController TCommitLineEdit '%1' is not a valid integer value").arg(text);
    }
};

// Both bounds are inclusive: 10000 and 600000 are taken, 9999 and 600001 are not.
TEST_F(ControllerSettings, FrequencyFieldsTakeOnlyValuesInTheirRange)
{
    struct TField {
        const char *Name;
        // A pointer to the getter lets one loop check both fields against their own setting.
        int (TDataModuleConfig::*Value)() const;
    };
    const TField fields[] = {{"EditSendEventFrequency", &TDataModuleConfig::SendEventFrequency},
                             {"EditPlaylistPollFrequency", &TDataModuleConfig::PlaylistPollFrequency}};
    // Rejected is a number out of range, which opens a box; ConversionError is text that is no
    // number, which only logs a line; Nothing is a commit of unchanged text.
    enum class TOutcome { Accepted, Rejected, ConversionError, Nothing };
    // The order matters, since each case starts from the value the last one left. 600001 leaves
    // 600000 in place, 0x7530 then sets 30000, "abc" and the empty text keep 30000, and "  45000"
    // sets 45000. The second "  45000" is the same text again, so it must cause no commit at all.
    const struct {
        const char *Text;
        TOutcome Outcome;
    } cases[] = {
        {"10000", TOutcome::Accepted},   {"600000", TOutcome::Accepted},  {"9999", TOutcome::Rejected},
        {"600001", TOutcome::Rejected},  {"0x7530", TOutcome::Accepted},  {"abc", TOutcome::ConversionError},
        {"", TOutcome::ConversionError}, {"  45000", TOutcome::Accepted}, {"  45000", TOutcome::Nothing}};
    for (const TField &field : fields) {
        QLineEdit *edit = Edit(field.Name);
        for (const auto &c : cases) {
            const QString text = QString::fromUtf8(c.Text);
            const int before = ((*config).*field.Value)();
            const QColor colourBefore = TextColour(edit);
            diag.clear();
            Type(edit, text);
            const int after = ((*config).*field.Value)();
            // The typed text stays in the field whatever the outcome, so the operator can correct
            // a refused value.
            EXPECT_EQ(edit->text(), text);
            switch (c.Outcome) {
            case TOutcome::Accepted:
                EXPECT_EQ(after, IntegerText::StrToInt(text)) << field.Name << " " << c.Text;
                EXPECT_EQ(TextColour(edit), Green) << c.Text;
                EXPECT_EQ(OpenMessageBox(), nullptr) << c.Text;
                break;
            case TOutcome::Rejected: {
                EXPECT_EQ(after, before) << field.Name << " " << c.Text;
                EXPECT_EQ(TextColour(edit), Red) << c.Text;
                const QMessageBox *box = OpenMessageBox();
                ASSERT_NE(box, nullptr) << c.Text;
                EXPECT_EQ(box->text(), QStringLiteral("Illegal value: must be between 10000 and 600000 ms"));
                EXPECT_EQ(box->windowModality(), Qt::WindowModal) << "opened, not run in a loop of its own";
                break;
            }
            case TOutcome::ConversionError:
                EXPECT_EQ(after, before) << field.Name << " " << c.Text;
                EXPECT_EQ(diag, QStringList{ConversionError(text)}) << c.Text;
                break;
            case TOutcome::Nothing:
                EXPECT_EQ(after, before);
                EXPECT_EQ(TextColour(edit), colourBefore);
                EXPECT_TRUE(diag.isEmpty());
                EXPECT_EQ(OpenMessageBox(), nullptr);
                break;
            }
            // A box left open would make OpenMessageBox() find it in the next case, where none may
            // be expected.
            CloseMessageBoxes();
        }
    }
}

// 5000 is below the lower bound, so the box opens, and Type() returns while it is still up. A box
// run in a nested loop of its own would hold the test inside Type().
TEST_F(ControllerSettings, TimersKeepRunningWhileTheMessageBoxIsOpen)
{
    Type(Edit("EditSendEventFrequency"), QStringLiteral("5000"));
    ASSERT_NE(OpenMessageBox(), nullptr);
    QTimer timer;
    timer.setSingleShot(true);
    QSignalSpy fired(&timer, &QTimer::timeout);
    timer.start(1);
    EXPECT_TRUE(fired.wait(20000));
    EXPECT_NE(OpenMessageBox(), nullptr);
}

TEST_F(ControllerSettings, AFrequencyOutOfRangeInTheSettingsStaysInEffect)
{
    // Written straight to the settings, past the range check of the field. Update() shows the
    // value in red and opens the box but does not correct it.
    config->SetSendEventFrequency(5000);
    controller->Update();
    QLineEdit *edit = Edit("EditSendEventFrequency");
    EXPECT_EQ(edit->text(), QStringLiteral("5000"));
    EXPECT_EQ(TextColour(edit), Red);
    EXPECT_NE(OpenMessageBox(), nullptr);
    EXPECT_EQ(config->SendEventFrequency(), 5000);
    // A new interval counts down to this display's phase of it.
    const auto phaseOf = [this](int ms) {
        // The expected interval comes from the same function and player ID, so no delay is written
        // out here that would break with another ID.
        return int(TPeriodJitter::FirstDelay(config->PlayerID(), std::chrono::milliseconds(ms)).count());
    };
    EXPECT_EQ(reporting->TimerSendEventLog().interval(), phaseOf(5000));

    CloseMessageBoxes();
    Type(edit, QStringLiteral("10000"));
    EXPECT_EQ(config->SendEventFrequency(), 10000);
    // The commit stores 10000 at once, but the running timer keeps its old interval until Update()
    // applies the setting.
    EXPECT_EQ(reporting->TimerSendEventLog().interval(), phaseOf(5000)) << "taken at the next Update only";
    controller->Update();
    EXPECT_EQ(reporting->TimerSendEventLog().interval(), phaseOf(10000));
}

TEST_F(ControllerSettings, DisplayIDStartsAnInitialisationOnlyWhenItChanges)
{
    QLineEdit *edit = Edit("EditDisplayID");
    ASSERT_EQ(edit->text(), QStringLiteral("00aa11bb22cc33dd"));
    const std::size_t before = server.Requests.size();

    // Type() empties the field before it types the same ID again, so the intermediate edits must
    // not count as a change; only the text at Enter does.
    Type(edit, QStringLiteral("00aa11bb22cc33dd"));
    EXPECT_EQ(server.Requests.size(), before);

    // An empty ID is dropped: the old one stays in effect and the server is not asked.
    Type(edit, QString());
    EXPECT_EQ(config->PlayerID(), QStringLiteral("00aa11bb22cc33dd"));
    EXPECT_EQ(server.Requests.size(), before);

    Type(edit, QStringLiteral("ffeeddccbbaa9988"));
    EXPECT_EQ(config->PlayerID(), QStringLiteral("ffeeddccbbaa9988"));
    ASSERT_EQ(server.Requests.size(), before + 1);
    EXPECT_EQ(server.Requests.back().Query.at(0).second, QStringLiteral("ffeeddccbbaa9988"));

    // The registration window's hand-over: a new ID counts, the same one again does nothing.
    controller->SetDisplayIDText(QStringLiteral("0123456789abcdef"));
    controller->SetDisplayIDText(QStringLiteral("0123456789abcdef"));
    EXPECT_EQ(config->PlayerID(), QStringLiteral("0123456789abcdef"));
    // One request came from the ID typed above and one from the two identical hand-overs together.
    EXPECT_EQ(server.Requests.size(), before + 2);
}

TEST_F(ControllerSettings, LeavingTheFieldCommitsLikeEnter)
{
    QLineEdit *edit = Edit("EditProxyServer");
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("proxy.local"));
    EXPECT_EQ(config->ProxyServer(), QString()) << "nothing before the change is committed";
    // The event is sent by hand straight to the field, so the test does not depend on the window
    // manager moving the focus.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(edit, &out);
    EXPECT_EQ(config->ProxyServer(), QStringLiteral("proxy.local"));
}

// Empty input means something different in each field: it clears the proxy server, is a conversion
// error for the port, which keeps 8080, and is ignored for the log file name.
TEST_F(ControllerSettings, ProxyAndLogFields)
{
    Type(Edit("EditProxyServer"), QStringLiteral("proxy.local"));
    EXPECT_EQ(config->ProxyServer(), QStringLiteral("proxy.local"));
    Type(Edit("EditProxyServer"), QString());
    EXPECT_EQ(config->ProxyServer(), QString()) << "an empty proxy server turns the proxy off";

    Type(Edit("EditProxyPort"), QStringLiteral("8080"));
    EXPECT_EQ(config->ProxyPort(), 8080);
    diag.clear();
    Type(Edit("EditProxyPort"), QString());
    EXPECT_EQ(config->ProxyPort(), 8080);
    EXPECT_EQ(diag, QStringList{ConversionError(QString())});

    TLogging::SetLogFileName(QStringLiteral("kept.log"));
    Type(Edit("EditLogFileName"), QString());
    EXPECT_EQ(TLogging::LogFileName(), QStringLiteral("kept.log"));
    Type(Edit("EditLogFileName"), QStringLiteral("other.log"));
    EXPECT_EQ(TLogging::LogFileName(), QStringLiteral("other.log"));

    // 5000000000 is beyond a 32-bit int (at most 2147483647), so the size has to be parsed and
    // kept as 64 bits.
    Type(Edit("EditMaxLogFileSize"), QStringLiteral("5000000000"));
    EXPECT_EQ(TLogging::MaxLogFileSize(), Q_INT64_C(5000000000));
    Type(Edit("EditMaxLogs"), QStringLiteral("-3"));
    EXPECT_EQ(TLogging::MaxLogFiles(), -3) << "any whole number";
    diag.clear();
    Type(Edit("EditMaxLogs"), QStringLiteral("many"));
    EXPECT_EQ(TLogging::MaxLogFiles(), -3);
    EXPECT_EQ(diag, QStringList{ConversionError(QStringLiteral("many"))});
}

TEST_F(ControllerSettings, UpdateFillsTheFieldsAndPlaceLabelsFromTheSettings)
{
    config->SetProxyServer(QStringLiteral("p.local"));
    config->SetProxyPort(3128);
    config->SetPlayerLeft(10);
    config->SetPlayerTop(20);
    config->SetPlayerWidth(1280);
    config->SetPlayerHeight(720);
    config->SetPlaylistPollFrequency(120000);
    TLogging::SetMaxLogFiles(7);
    controller->Update();
    EXPECT_EQ(Edit("EditProxyServer")->text(), QStringLiteral("p.local"));
    EXPECT_EQ(Edit("EditProxyPort")->text(), QStringLiteral("3128"));
    EXPECT_EQ(Edit("EditPlaylistPollFrequency")->text(), QStringLiteral("120000"));
    // Not set in this test: it is the value that TearDown puts back after each test.
    EXPECT_EQ(Edit("EditMaxLogFileSize")->text(), QStringLiteral("2000000"));
    EXPECT_EQ(Edit("EditMaxLogs")->text(), QStringLiteral("7"));
    const char *labels[][2] = {
        {"LabelLeft", "10"}, {"LabelTop", "20"}, {"LabelWidth", "1280"}, {"LabelHeight", "720"}};
    for (const auto &l : labels)
        EXPECT_EQ(Find<QLabel>(l[0])->text(), QString::fromLatin1(l[1])) << l[0];
}

TEST_F(ControllerSettings, DisplayInitServerIsShownReadOnlyAndIsTheOneAsked)
{
    // The built-in address, overridden through the environment; the settings name another server.
    controller.reset();
    // Set before the new controller is made, and with a trailing slash that the field is expected
    // to show removed.
    qputenv("ORV_CONTENT_SERVER_URL", "http://init.example:8081/");
    // A failed ASSERT returns from the test early; the guard clears the variable on that path too,
    // so later tests do not see it.
    const auto restore = qScopeGuard([] { qunsetenv("ORV_CONTENT_SERVER_URL"); });
    config->SetConfigUrl(QStringLiteral("http://playlists.example/"));
    // This replaces the reporting object before the controller, which is why the old controller,
    // having been handed the old reporting object, is destroyed first.
    CreateController();
    controller->Update();

    QLineEdit *field = Edit("EditDisplayInitUrl");
    EXPECT_EQ(field->text(), QStringLiteral("http://init.example:8081"));
    EXPECT_TRUE(field->isReadOnly());
    // The caption is taken as the layout item just before the field. The cast gives null if that
    // widget is not a label, which the ASSERT catches.
    const auto *caption =
        qobject_cast<QLabel *>(field->parentWidget()
                                   ->layout()
                                   ->itemAt(field->parentWidget()->layout()->indexOf(field) - 1)
                                   ->widget());
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->text(), QStringLiteral("Display Init Server"));

    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("x"));
    EXPECT_EQ(field->text(), QStringLiteral("http://init.example:8081"));

    const std::size_t before = server.Requests.size();
    Type(Edit("EditDisplayID"), QStringLiteral("1111222233334444"));
    ASSERT_EQ(server.Requests.size(), before + 1);
    EXPECT_EQ(server.Requests.back().Resource, QStringLiteral("displayInit.php"));
    // The request goes to the address shown in the field and not to the playlist server set
    // through SetConfigUrl.
    EXPECT_EQ(server.Requests.back().BaseUrl, field->text());
}

TEST_F(ControllerSettings, CheckBoxesWriteTheirSettingAtOnce)
{
    // click() toggles, so these checks rely on the boxes starting unchecked, and on the debugging
    // box starting checked, as MakeCore turns logging on.
    Find<QCheckBox>("CheckBoxPlayVideos")->click();
    EXPECT_TRUE(config->PlayVideos());
    Find<QCheckBox>("CheckBoxBackgroundEnabled")->click();
    EXPECT_TRUE(config->EnableBackground());
    Find<QCheckBox>("CheckBoxDoFileLog")->setChecked(true);
    EXPECT_TRUE(TLogging::DoFileLog());
    Find<QCheckBox>("CheckBoxDoFileLog")->setChecked(false);
    EXPECT_FALSE(TLogging::DoFileLog());
    Find<QCheckBox>("CheckBoxDebugging")->click();
    EXPECT_FALSE(TLogging::DoLog());
    // TearDown does not restore this static switch, so it is turned back on here.
    TLogging::SetDoLog(true);
}

} // namespace

TEST_F(ControllerSettings, TheSyncGroupsRowsShowItButNeverItsKey)
{
    // A missing label gives a text that matches no expectation, so the check fails with a readable
    // message instead of following a null pointer.
    const auto text = [this](const char *name) {
        const auto *label = controller->findChild<QLabel *>(QString::fromLatin1(name));
        return label ? label->text() : QStringLiteral("(no row)");
    };
    EXPECT_EQ(text("LabelSyncGroup"), QStringLiteral("none"));
    EXPECT_EQ(text("LabelSyncKey"), QStringLiteral("not set"));

    TSyncSettings settings;
    settings.Group = QStringLiteral("lobby wall");
    settings.Key = QStringLiteral("the group's secret, long enough");
    TSyncGroup group(settings, config->PlayerID());
    controller->Panel()->SetSyncGroup(&group);
    EXPECT_EQ(text("LabelSyncGroup"), QStringLiteral("lobby wall"));
    EXPECT_EQ(text("LabelSyncKey"), QStringLiteral("set"));
    EXPECT_EQ(text("LabelSyncRole"), QStringLiteral("alone"));
    EXPECT_EQ(text("LabelSyncLeader"), QStringLiteral("none"));
    EXPECT_EQ(text("LabelSyncOffset"), QStringLiteral("not measured"));
    // Every label of the controller is searched, not just the key's own row, so the key cannot
    // slip into another text unnoticed.
    for (const QLabel *label : controller->findChildren<QLabel *>())
        EXPECT_FALSE(label->text().contains(settings.Key));
    // The panel was given the address of a local object while the controller lives on until
    // TearDown, so the group is taken away before it goes out of scope. The row then falls back to
    // "none".
    controller->Panel()->SetSyncGroup(nullptr);
    EXPECT_EQ(text("LabelSyncGroup"), QStringLiteral("none"));
}
