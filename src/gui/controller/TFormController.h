#pragma once

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <exception>
#include <memory>

class QLabel;
class QPlainTextEdit;
class QTimer;
class QToolButton;
class TClock;
class TContentServer;
class TDataModuleConfig;
class TDataModuleMedia;
class TDisplayInit;
class TEventLogUpload;
class TEventLogWriter;
class TMachineRecords;
class TPageLoader;
class TPlayScheduler;
class TSettingsPanel;
class TSystemFacts;
class TWatchdog;

// The operator's console ("FormController"): status lines, the settings panel, the media queue,
// the tool bar that opens the other windows, the watchdog, and the upload timer. It owns the event
// log writer (Log, GetLogTime), the machine records and the event upload for as long as it exists.
//
// Ownership: widgets and timers are Qt children; the writer, records, upload and watchdog are
// owned through std::unique_ptr and released in FormDestroy, the writer last. Everything passed to
// the constructor is borrowed and must outlive the window. The other windows are created by the
// program around this one and handed over with the Set... calls; they are watched through QPointer
// and every use is null-safe.
//
// Closing the window ends the program; hiding it only hides the diagnostics and file windows.
class TFormController final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFormController)

public:
    static constexpr int WatchdogInterval = 10000;
    static constexpr int InitialUploadInterval = 300000;

    // The event log "playerevent.log" goes into the media module's folder. Runs FormCreate: the
    // first display initialisation is started here with the screen's size.
    TFormController(TDataModuleConfig &config, TDisplayInit &displayInit, TDataModuleMedia &media,
                    TContentServer &server, const TSystemFacts &facts, TClock &clock,
                    QWidget *parent = nullptr);
    // Runs FormDestroy: writes the window's place, releases the event log.
    ~TFormController() override;

    // The event log writer, shared with the scheduler and the upload.
    TEventLogWriter &EventLogWriter() const { return *FEventLogWriter; }
    void Log(const QString &Mess);
    QString GetLogTime() const;
    const QDateTime &StartTime() const { return FStartTime; }

    // The player window and its scheduler (attached once the event log writer exists).
    void SetPlayerWindow(QWidget *player, TPlayScheduler *scheduler);
    void SetFileManagementWindow(QWidget *window) { FFileManagement = window; }
    void SetDiagnosticWindow(QWidget *window) { FDiagnostic = window; }
    // The background browser: the window to show and order, and where its page is loaded.
    void SetBackgroundWindow(QWidget *window, TPageLoader *pageLoader);

    // Refreshes the settings panel and the place labels, then the upload timer's interval.
    void Update();
    // The watchdog tick (Timer1, every 10000 ms).
    void Timer1Timer();
    // The upload (TimerSendEventLog).
    void SendEventLog();
    // Logs an error that escaped an event handler: "FormController <class> <message>".
    void TrapExceptions(const QObject *sender, const std::exception &error);

    TSettingsPanel *Panel() const { return FListBox1; }
    QPlainTextEdit *Memo1() const { return FMemo1; }
    QTimer *UploadTimer() const { return FTimerSendEventLog; }

public slots:
    // The registration window hands a new display ID over through the display-ID field.
    void SetDisplayIDText(const QString &displayID);
    void ShowNowPlaying(const QString &fileName);
    void ShowPlayerDetails(const QString &text);

signals:
    // "Register": the registration window's RegisterNewID.
    void RegisterNewIDRequested();
    // An upload's answer for the diagnostics window (body, or "Error sending log %d %s").
    void EventUploadAnswer(const QString &text);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void BuildLayout();
    QToolButton *AddToolButton(const char *name, const QString &text, int icon);
    void FormCreate();
    void FormDestroy();
    void FormShow();
    void FormHide();
    void FormClose();
    // The settings file's parts of creation and destruction: the event log's number of kept
    // copies and the window's place, in the section named after the window.
    int ReadSettingsAtCreation();
    void WritePlace();
    // Sets (or, at destruction, removes) TrapExceptions as the application's handler of escaped
    // errors; without the program's application object (tests) there is nothing to install.
    void InstallTrapExceptions(bool install);

    void StartDisplayInit();
    void ApplyUploadInterval(int ms);
    void ShowBackgroundInOrder();

    void SpeedButtonPlayerClick();
    void SpeedButtonFilesClick();
    void SpeedButtonDiagnosticsClick();
    void SpeedButtonWrapperBrowserClick();
    void SpeedButtonRegisterClick();
    void ButtonReloadInitClick();
    void btnNextClick();

    TDataModuleConfig &FConfig;
    TDisplayInit &FDisplayInit;
    TDataModuleMedia &FMedia;
    TContentServer &FServer;
    const TSystemFacts &FFacts;
    TClock &FClock;

    QDateTime FStartTime;
    std::unique_ptr<TEventLogWriter> FEventLogWriter;
    std::unique_ptr<TMachineRecords> FRecords;
    std::unique_ptr<TEventLogUpload> FUpload;
    std::unique_ptr<TWatchdog> FWatchdog;
    int FUploadInterval = InitialUploadInterval;

    // Children of this window.
    TSettingsPanel *FListBox1 = nullptr;
    QPlainTextEdit *FMemo1 = nullptr;
    QTimer *FTimer1 = nullptr;
    QTimer *FTimerSendEventLog = nullptr;

    QPointer<QWidget> FPlayer;
    QPointer<TPlayScheduler> FScheduler;
    QPointer<QWidget> FFileManagement;
    QPointer<QWidget> FDiagnostic;
    QPointer<QWidget> FBackground;
    TPageLoader *FBackgroundPage = nullptr;
};
