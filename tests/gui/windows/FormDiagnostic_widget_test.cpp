/*
 * Checks the diagnostic window: what its text boxes show, what its reload button passes on, and
 * how it keeps its place in the settings file. The layout text goes from the configuration into
 * Memo1 each time the window is shown, and from Memo1 to the page loader when the button is
 * clicked. The loader is optional and is set after construction. The place is read when the form
 * is created and written when it is destroyed, so the settings must be prepared before the one and
 * examined after the other.
 */
#include "config/TDataModuleConfig.h"
#include "diagnostics/TLogging.h"
#include "windows/TFormDiagnostic.h"
#include "windows/TPageLoader.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Stands in for the background browser and keeps its own copies of both texts, so a later change
// of the form's text box cannot alter what was recorded.
struct RecordingLoader final : TPageLoader {
    struct Load {
        QString text;
        QString baseUrl;
    };
    std::vector<Load> loads;
    void LoadPageFromText(const QString &text, const QString &baseUrl) override
    {
        loads.push_back({text, baseUrl});
    }
};

class FormDiagnosticTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running without a usable folder.
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    // The run's settings file as it will be written.
    QString iniText() const { return QString::fromLatin1(config->SettingsFile().Content()); }
    // The settings file as the run starts with it.
    void writeIni(const QByteArray &text) const
    {
        const QString name = config->ConfigurationFileName();
        {
            // The inner block closes the file, which flushes QFile's buffer, before the settings
            // are taken from that name.
            QFile file(name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(text);
        }
        // Replaces the settings the configuration already holds, so call this before creating a
        // form; an existing form has taken its place already.
        config->SettingsFile() = TIniFile::Held(name, name);
    }

    QTemporaryDir folder;
    std::unique_ptr<TDataModuleConfig> config = std::make_unique<TDataModuleConfig>(folder.path());
};

TEST_F(FormDiagnosticTest, ShowRefreshesLayoutTextAndReloadHandsTheEditedTextToTheBrowser)
{
    RecordingLoader browser;
    TFormDiagnostic form(*config);
    // The loader is declared before the form and so outlives it; the form is given only its
    // address.
    form.SetPageLoader(&browser);

    form.show();
    EXPECT_EQ(form.Memo1()->toPlainText(), QString()) << "no layout response yet";
    form.hide();

    const QString served = QStringLiteral("<html><body>moveVideo(0,0,1280,720)</body></html>");
    config->SetConfigData(served);
    form.show();
    EXPECT_EQ(form.Memo1()->toPlainText(), served);

    const QString edited = QStringLiteral("<html><body>edited</body></html>");
    form.Memo1()->setPlainText(edited);
    form.ButtonReload()->click();
    ASSERT_EQ(browser.loads.size(), 1u);
    EXPECT_EQ(browser.loads[0].text, edited);
    EXPECT_EQ(browser.loads[0].baseUrl, TDataModuleConfig::BuiltInBaseUrl());

    form.hide();
    form.show();
    EXPECT_EQ(form.Memo1()->toPlainText(), served) << "showing again puts the server's text back";
}

TEST_F(FormDiagnosticTest, ReloadWithoutBrowserIsLoggedNotThrown)
{
    // No SetPageLoader call here: the click has to end in a logged error instead of using a loader
    // that was not set.
    TFormDiagnostic form(*config);
    form.show();
    form.ButtonReload()->click();
    ASSERT_FALSE(TLogging::Messages().isEmpty());
    EXPECT_TRUE(TLogging::Messages().last().contains(
        QStringLiteral("Error in ButtonReloadClick no background browser")))
        << qPrintable(TLogging::Messages().last());
}

TEST_F(FormDiagnosticTest, ResultSlotsFillTheirBoxes)
{
    TFormDiagnostic form(*config);
    form.ShowEventUploadResult(QStringLiteral("Error sending log 404 not here"));
    EXPECT_EQ(form.Memo2()->toPlainText(), QStringLiteral("Error sending log 404 not here"));

    // Memo3 shows what the media module made of the answer; Memo4 the body of the response holder.
    const QString indented = QStringLiteral("{\n    \"media\": []\n}");
    form.ShowPlaylistJson(indented);
    TServerResponse response;
    response.Body = R"({"media":[]})";
    form.ShowPlaylistResponse(response);
    EXPECT_EQ(form.Memo3()->toPlainText(), indented);
    EXPECT_EQ(form.Memo4()->toPlainText(), QStringLiteral(R"({"media":[]})"));
}

TEST_F(FormDiagnosticTest, WithoutSectionKeepsDesignedSizeAndWritesItsPlaceAtDestruction)
{
    writeIni("[Settings]\nPlayerID=abc\n");
    auto form = std::make_unique<TFormDiagnostic>(*config);
    EXPECT_EQ(form->size(), QSize(1221, 557));
    form->move(30, 40);
    form->resize(900, 500);
    // Runs the destructor, which writes the section. The text is read only afterwards, and the
    // existing [Settings] section must have survived beside the new one.
    form.reset();

    const QString text = iniText();
    EXPECT_TRUE(text.contains(QStringLiteral("[Settings]\nPlayerID=abc\n"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("[FormDiagnostic]\nLeft=30\nTop=40\nWidth=900\nHeight=500\n")))
        << qPrintable(text);
}

TEST_F(FormDiagnosticTest, SectionGivesPlaceWithMissingKeysKeepingCurrentValues)
{
    // Section and key names match in any letter case. Height is missing, so the size becomes 700
    // by the designed 557.
    writeIni("[formdiagnostic]\nleft=15\nTOP=25\nWidth=700\n");
    const TFormDiagnostic form(*config);
    EXPECT_EQ(form.pos(), QPoint(15, 25));
    EXPECT_EQ(form.size(), QSize(700, 557));
}

} // namespace
