/*
 * Builds a two-column grid of captions and controls and carries values both ways between those
 * controls and two stores, the TDataModuleConfig object and the static settings of TLogging. Fill
 * and FillCreationFields push stored values into the controls; in the other direction a change
 * handler reads its own control and writes one value back. The sync rows only display: the
 * constructor makes their labels once, and FillSync rewrites the texts from TSyncGroup::PanelRows.
 * SetSyncGroup decides what drives FillSync, a one-second timer and RoleChanged while a group is
 * set, and neither without one.
 */
#include "controller/TSettingsPanel.h"

#include "config/IntegerText.h"
#include "config/TDataModuleConfig.h"
#include "controller/TCommitLineEdit.h"
#include "diagnostics/TLogging.h"
#include "group/TSyncGroup.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

namespace {

constexpr int CaptionWidth = 150;

const QColor AcceptedColour(0x00, 0x80, 0x00);
const QColor RejectedColour(0xFF, 0x00, 0x00);

// Works on a copy of the widget's palette so that its other roles keep their colours. The role
// depends on the widget: a QLabel draws its text with WindowText, an entry field with Text.
void setTextColour(QWidget *widget, QPalette::ColorRole role, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    widget->setPalette(palette);
}

} // namespace

// All controls are created before any handler is attached, because the handlers dereference the
// member pointers. The texts given here are placeholders that stand until Fill, FillCreationFields
// or a status update replaces them.
TSettingsPanel::TSettingsPanel(TDataModuleConfig &config, QWidget *parent)
    : QWidget(parent), FConfig(config), FRows(new QGridLayout(this))
{
    setObjectName(QStringLiteral("ListBox1"));
    FRows->setColumnMinimumWidth(0, CaptionWidth);
    FRows->setColumnStretch(1, 1);

    const QString notUpdated = QStringLiteral("Not updated");
    FLabelWatchdogTime = AddLabelRow("Watchdog Time", "LabelWatchdogTime", notUpdated);
    setTextColour(FLabelWatchdogTime, QPalette::WindowText, AcceptedColour);
    FLabelNowPlaying = AddLabelRow("Now Playing", "LabelNowPlaying", notUpdated);
    FLabelPlayerDetails = AddLabelRow("Player Details", "LabelPlayerDetails", notUpdated);
    FEditDisplayID = AddEditRow("Display ID", "EditDisplayID", QString());
    AddReadOnlyRow("Display Init Server", "EditDisplayInitUrl", TDataModuleConfig::BuiltInBaseUrl());
    FLabelLeft = AddLabelRow("Player Left", "LabelLeft", QString());
    FLabelTop = AddLabelRow("Player Top", "LabelTop", QString());
    FLabelWidth = AddLabelRow("Player Width", "LabelWidth", QString());
    FLabelHeight = AddLabelRow("Player Height", "LabelHeight", QString());
    FLabelPlaylistUpdate = AddLabelRow("Last Playlist Update", "LabelPlaylistUpdate", QString());
    FLabelEventLogSent = AddLabelRow("Last Event Log Sent", "LabelEventLogSent", QString());
    FEditProxyServer = AddEditRow("Proxy Server", "EditProxyServer", QString());
    FEditProxyPort = AddEditRow("Proxy Port", "EditProxyPort", QString());
    FEditPlaylistPollFrequency =
        AddEditRow("Playlist PollFrequency", "EditPlaylistPollFrequency", QStringLiteral("60000"));
    FEditSendEventFrequency =
        AddEditRow("Send Event Frequency", "EditSendEventFrequency", QStringLiteral("300000"));
    FCheckBoxBackgroundEnabled = AddCheckBoxRow("Use background", "CheckBoxBackgroundEnabled",
                                                QStringLiteral("Enable Background On Start"));
    FCheckBoxPlayVideos = AddCheckBoxRow("Play Videos", "CheckBoxPlayVideos", QString());
    FCheckBoxDebugging = AddCheckBoxRow("Debugging", "CheckBoxDebugging", QString());
    FCheckBoxDoFileLog = AddCheckBoxRow("File Logging", "CheckBoxDoFileLog", QString());
    FEditLogFileName = AddEditRow("Log File Name", "EditLogFileName", QStringLiteral("orvdebug.log"));
    FEditMaxLogFileSize = AddEditRow("Max Log File Size", "EditMaxLogFileSize", QStringLiteral("200000"));
    FEditMaxLogs = AddEditRow("Number Of Logs", "EditMaxLogs", QStringLiteral("100"));
    // Without a group, PanelRows still supplies the captions and the texts for that state, so the
    // number of sync labels is settled here. Each object name is "Label" plus the caption without
    // its spaces, so a caption "A B" would give "LabelAB".
    for (const auto &[caption, text] : TSyncGroup::PanelRows(nullptr)) {
        auto *label = new QLabel(text, this);
        label->setObjectName(QStringLiteral("Label") + QString(caption).remove(u' '));
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Read once for both cells: placing the first widget makes the grid a row longer, so a
        // second rowCount() call would put the label one row below its caption.
        const int row = FRows->rowCount();
        FRows->addWidget(new QLabel(caption, this), row, 0);
        FRows->addWidget(label, row, 1);
        FSyncLabels.append(label);
    }
    // The empty row after the last one takes the spare height, which keeps the rows above together
    // at the top. A row appended later would land below this gap.
    FRows->setRowStretch(FRows->rowCount(), 1);
    // Created idle; SetSyncGroup starts and stops it.
    FSyncRefresh = new QTimer(this);
    connect(FSyncRefresh, &QTimer::timeout, this, &TSettingsPanel::FillSync);

    FEditDisplayID->SetChangeHandler([this] { EditDisplayIDChange(); });
    FEditProxyServer->SetChangeHandler([this] { EditProxyServerChange(); });
    FEditProxyPort->SetChangeHandler([this] { EditProxyPortChange(); });
    FEditPlaylistPollFrequency->SetChangeHandler([this] { EditPlaylistPollFrequencyChange(); });
    FEditSendEventFrequency->SetChangeHandler([this] { EditSendEventFrequencyChange(); });
    FEditLogFileName->SetChangeHandler([this] { EditLogFileNameChange(); });
    FEditMaxLogFileSize->SetChangeHandler([this] { EditMaxLogFileSizeChange(); });
    FEditMaxLogs->SetChangeHandler([this] { EditMaxLogsChange(); });
    // toggled also fires when the program changes the state with setChecked, not only on a click,
    // so these handlers run during FillCreationFields too.
    connect(FCheckBoxBackgroundEnabled, &QCheckBox::toggled, this,
            &TSettingsPanel::CheckBoxBackgroundEnabledChange);
    connect(FCheckBoxPlayVideos, &QCheckBox::toggled, this, &TSettingsPanel::CheckBoxPlayVideosChange);
    connect(FCheckBoxDebugging, &QCheckBox::toggled, this, &TSettingsPanel::CheckBoxDebuggingChange);
    connect(FCheckBoxDoFileLog, &QCheckBox::toggled, this, &TSettingsPanel::CheckBoxDoFileLogChange);
}

TSettingsPanel::~TSettingsPanel() = default;

// Null means no group. Disconnecting the previous group first stops its role changes from reaching
// this panel, and leaves a single connection when the same group is set again.
void TSettingsPanel::SetSyncGroup(const TSyncGroup *group)
{
    if (FSyncGroup)
        disconnect(FSyncGroup, nullptr, this, nullptr);
    FSyncGroup = group;
    if (group) {
        connect(group, &TSyncTimeline::RoleChanged, this, &TSettingsPanel::FillSync);
        FSyncRefresh->start(1000);
    } else {
        FSyncRefresh->stop();
    }
    // Fills at once, so the rows neither wait a second for the first tick nor keep the old group's
    // values after the timer has stopped.
    FillSync();
}

void TSettingsPanel::FillSync()
{
    const auto rows = TSyncGroup::PanelRows(FSyncGroup);
    // Labels and rows are paired by position alone, and only the texts are refreshed, not the
    // captions. The double bound covers lists of different length: with five labels and six rows,
    // the sixth row is not shown.
    for (qsizetype i = 0; i < rows.size() && i < FSyncLabels.size(); ++i)
        FSyncLabels[i]->setText(rows[i].second);
}

// Appends below the last row, so the order of the calls in the constructor is the order on screen.
void TSettingsPanel::AddRow(const char *caption, QWidget *control)
{
    const int row = FRows->rowCount();
    FRows->addWidget(new QLabel(QString::fromLatin1(caption), this), row, 0);
    FRows->addWidget(control, row, 1);
}

QLabel *TSettingsPanel::AddLabelRow(const char *caption, const char *name, const QString &text)
{
    auto *label = new QLabel(text, this);
    label->setObjectName(QString::fromLatin1(name));
    AddRow(caption, label);
    return label;
}

TCommitLineEdit *TSettingsPanel::AddEditRow(const char *caption, const char *name, const QString &text)
{
    auto *edit = new TCommitLineEdit(QString::fromLatin1(name), text, this);
    AddRow(caption, edit);
    return edit;
}

// Fixed for the run, so filled once; selectable, so that an operator can copy it.
void TSettingsPanel::AddReadOnlyRow(const char *caption, const char *name, const QString &text)
{
    auto *field = new QLineEdit(text, this);
    field->setObjectName(QString::fromLatin1(name));
    field->setReadOnly(true);
    AddRow(caption, field);
}

QCheckBox *TSettingsPanel::AddCheckBoxRow(const char *caption, const char *name, const QString &text)
{
    auto *box = new QCheckBox(text, this);
    box->setObjectName(QString::fromLatin1(name));
    AddRow(caption, box);
    return box;
}

// QString::number writes plain digits without group separators, so 60000 appears as "60000" and
// the change handlers can convert the text back.
void TSettingsPanel::Fill()
{
    FEditDisplayID->SetTextByProgram(FConfig.PlayerID());
    FEditProxyServer->SetTextByProgram(FConfig.ProxyServer());
    FEditProxyPort->SetTextByProgram(QString::number(FConfig.ProxyPort()));
    FLabelLeft->setText(QString::number(FConfig.PlayerLeft()));
    FLabelTop->setText(QString::number(FConfig.PlayerTop()));
    FLabelWidth->setText(QString::number(FConfig.PlayerWidth()));
    FLabelHeight->setText(QString::number(FConfig.PlayerHeight()));
    FEditSendEventFrequency->SetTextByProgram(QString::number(FConfig.SendEventFrequency()));
    FEditPlaylistPollFrequency->SetTextByProgram(QString::number(FConfig.PlaylistPollFrequency()));
    // Shown as they are in effect, rather than as fixed texts that differ from the settings.
    FEditMaxLogFileSize->SetTextByProgram(QString::number(TLogging::MaxLogFileSize()));
    FEditMaxLogs->SetTextByProgram(QString::number(TLogging::MaxLogFiles()));
}

// Ticking a box that was clear runs its handler, which stores the value just read:
// EnableBackground() true leads to SetEnableBackground(true). A box already in the right state
// emits nothing.
void TSettingsPanel::FillCreationFields()
{
    FCheckBoxBackgroundEnabled->setChecked(FConfig.EnableBackground());
    FCheckBoxPlayVideos->setChecked(FConfig.PlayVideos());
    FCheckBoxDebugging->setChecked(TLogging::DoLog());
    FCheckBoxDoFileLog->setChecked(TLogging::DoFileLog());
    FEditLogFileName->SetTextByProgram(TLogging::LogFileName());
}

void TSettingsPanel::SetDisplayIDText(const QString &text)
{
    FEditDisplayID->SetTextByProgram(text);
}

void TSettingsPanel::EditDisplayIDChange()
{
    // An emptied field is ignored: the stored ID stays and no initialisation is requested.
    if (FEditDisplayID->text().isEmpty())
        return;
    // Stored before the signal, so that a directly connected slot already reads the new ID from
    // the settings.
    FConfig.SetPlayerID(FEditDisplayID->text());
    emit DisplayInitRequested();
}

// Unlike the display ID and the log file name, an empty text is passed on here.
void TSettingsPanel::EditProxyServerChange()
{
    FConfig.SetProxyServer(FEditProxyServer->text());
}

void TSettingsPanel::EditProxyPortChange()
{
    // The conversion runs before the setter, so text that is not a number throws before the stored
    // port is touched.
    FConfig.SetProxyPort(IntegerText::StrToInt(FEditProxyPort->text()));
}

void TSettingsPanel::EditPlaylistPollFrequencyChange()
{
    qint32 RequestedFrequency = 0;
    if (CheckFrequency(FEditPlaylistPollFrequency, RequestedFrequency))
        FConfig.SetPlaylistPollFrequency(RequestedFrequency);
}

void TSettingsPanel::EditSendEventFrequencyChange()
{
    qint32 RequestedFrequency = 0;
    if (CheckFrequency(FEditSendEventFrequency, RequestedFrequency))
        FConfig.SetSendEventFrequency(RequestedFrequency);
}

// Both limits are accepted: 10000 and 600000 pass, while 9999 turns the text red and opens the
// message. `value` is assigned before the test, so it also holds a rejected number; callers may
// use it only when the result is true. Text that does not convert throws first, leaving the colour
// and `value` as they were.
bool TSettingsPanel::CheckFrequency(TCommitLineEdit *edit, qint32 &value)
{
    value = IntegerText::StrToInt(edit->text());
    if (value >= MinFrequency && value <= MaxFrequency) {
        setTextColour(edit, QPalette::Text, AcceptedColour);
        return true;
    }
    setTextColour(edit, QPalette::Text, RejectedColour);
    ShowIllegalValue();
    return false;
}

void TSettingsPanel::ShowIllegalValue()
{
    // Opened, not executed: timers, downloads and requests go on while the operator reads it.
    if (FIllegalValueBox) {
        FIllegalValueBox->raise();
        return;
    }
    // The limits are written out in this text, so it has to change together with MinFrequency and
    // MaxFrequency. The top-level window as parent makes open() block input to that whole window,
    // not just to this panel.
    FIllegalValueBox = new QMessageBox(QMessageBox::Warning, QString(),
                                       QStringLiteral("Illegal value: must be between 10000 and 600000 ms"),
                                       QMessageBox::Ok, window());
    FIllegalValueBox->setObjectName(QStringLiteral("IllegalValueBox"));
    // Deletion on closing resets the QPointer to null, which lets the next illegal value open a
    // new box. If closing merely hid the box, the branch above would go on raising a hidden one.
    FIllegalValueBox->setAttribute(Qt::WA_DeleteOnClose);
    FIllegalValueBox->open();
}

void TSettingsPanel::CheckBoxBackgroundEnabledChange()
{
    FConfig.SetEnableBackground(FCheckBoxBackgroundEnabled->isChecked());
}

void TSettingsPanel::CheckBoxPlayVideosChange()
{
    FConfig.SetPlayVideos(FCheckBoxPlayVideos->isChecked());
}

void TSettingsPanel::CheckBoxDebuggingChange()
{
    TLogging::SetDoLog(FCheckBoxDebugging->isChecked());
}

void TSettingsPanel::CheckBoxDoFileLogChange()
{
    TLogging::SetDoFileLog(FCheckBoxDoFileLog->isChecked());
}

void TSettingsPanel::EditLogFileNameChange()
{
    // Clearing the field leaves the current log file name in force.
    if (!FEditLogFileName->text().isEmpty())
        TLogging::SetLogFileName(FEditLogFileName->text());
}

void TSettingsPanel::EditMaxLogFileSizeChange()
{
    // Converted as 64 bits, so a size such as 3000000000, beyond the 32-bit limit of 2147483647,
    // can be entered.
    TLogging::SetMaxLogFileSize(IntegerText::StrToInt64(FEditMaxLogFileSize->text()));
}

void TSettingsPanel::EditMaxLogsChange()
{
    TLogging::SetMaxLogFiles(IntegerText::StrToInt(FEditMaxLogs->text()));
}
