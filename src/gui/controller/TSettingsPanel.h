#pragma once

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QGridLayout;
class QLabel;
class QMessageBox;
class QTimer;
class TCommitLineEdit;
class TDataModuleConfig;
class TSyncGroup;

// The rows of the controller window (`ListBox1`): the status lines, the player place and the
// settings fields with their change handlers, and the display initialisation's server, read-only
// (built in, never taken from the settings). Every control carries its component name as its
// object name. The handlers write into the settings in memory and the diagnostic log's class
// variables; nothing here writes the settings file.
//
// A field that expects a whole number and gets something else throws the conversion error out of
// its handler, to the application's handler of escaped errors; the setting keeps its value and
// the field keeps the typed text. The two frequencies are checked against 10000..600000 ms.
//
// Children only; `config` outlives the panel.
class TSettingsPanel final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSettingsPanel)

public:
    static constexpr qint32 MinFrequency = 10000;
    static constexpr qint32 MaxFrequency = 600000;

    explicit TSettingsPanel(TDataModuleConfig &config, QWidget *parent = nullptr);
    ~TSettingsPanel() override;

    // The fields' part of the controller's Update, in its order: display ID, proxy server and port,
    // the place labels, the two frequencies; then the diagnostic log's size and count fields.
    void Fill();
    // At the controller's creation: the four check boxes and the log file name from the settings.
    void FillCreationFields();
    // The display's sync group, shown in read-only rows (group, key set or not, role, leader,
    // measured offset) refreshed every second and at each change of role; none without a group.
    // The group outlives the panel.
    void SetSyncGroup(const TSyncGroup *group);
    // The registration window's way of handing over a new display ID.
    void SetDisplayIDText(const QString &text);

    QLabel *LabelWatchdogTime() const { return FLabelWatchdogTime; }
    QLabel *LabelNowPlaying() const { return FLabelNowPlaying; }
    QLabel *LabelPlayerDetails() const { return FLabelPlayerDetails; }
    QLabel *LabelPlaylistUpdate() const { return FLabelPlaylistUpdate; }
    QLabel *LabelEventLogSent() const { return FLabelEventLogSent; }

signals:
    // The display ID changed to a non-empty value: start a display initialisation.
    void DisplayInitRequested();

private:
    void AddRow(const char *caption, QWidget *control);
    QLabel *AddLabelRow(const char *caption, const char *name, const QString &text);
    TCommitLineEdit *AddEditRow(const char *caption, const char *name, const QString &text);
    void AddReadOnlyRow(const char *caption, const char *name, const QString &text);
    QCheckBox *AddCheckBoxRow(const char *caption, const char *name, const QString &text);

    void FillSync();

    void EditDisplayIDChange();
    void EditProxyServerChange();
    void EditProxyPortChange();
    void EditPlaylistPollFrequencyChange();
    void EditSendEventFrequencyChange();
    void CheckBoxBackgroundEnabledChange();
    void CheckBoxPlayVideosChange();
    void CheckBoxDebuggingChange();
    void CheckBoxDoFileLogChange();
    void EditLogFileNameChange();
    void EditMaxLogFileSizeChange();
    void EditMaxLogsChange();

    // Takes the field's value when it lies in the frequency range; otherwise red text and the
    // message box. Returns whether it was taken.
    bool CheckFrequency(TCommitLineEdit *edit, qint32 &value);
    void ShowIllegalValue();

    TDataModuleConfig &FConfig;
    QGridLayout *FRows;
    // Children of this panel, in row order.
    QLabel *FLabelWatchdogTime;
    QLabel *FLabelNowPlaying;
    QLabel *FLabelPlayerDetails;
    TCommitLineEdit *FEditDisplayID;
    QLabel *FLabelLeft;
    QLabel *FLabelTop;
    QLabel *FLabelWidth;
    QLabel *FLabelHeight;
    QLabel *FLabelPlaylistUpdate;
    QLabel *FLabelEventLogSent;
    TCommitLineEdit *FEditProxyServer;
    TCommitLineEdit *FEditProxyPort;
    TCommitLineEdit *FEditPlaylistPollFrequency;
    TCommitLineEdit *FEditSendEventFrequency;
    QCheckBox *FCheckBoxBackgroundEnabled;
    QCheckBox *FCheckBoxPlayVideos;
    QCheckBox *FCheckBoxDebugging;
    QCheckBox *FCheckBoxDoFileLog;
    TCommitLineEdit *FEditLogFileName;
    TCommitLineEdit *FEditMaxLogFileSize;
    TCommitLineEdit *FEditMaxLogs;
    QList<QLabel *> FSyncLabels; // in the order of TSyncGroup::PanelRows
    const TSyncGroup *FSyncGroup = nullptr;
    QTimer *FSyncRefresh;
    // At most one message box at a time; it deletes itself when closed.
    QPointer<QMessageBox> FIllegalValueBox;
};
