#pragma once

#include <QPointer>
#include <QWidget>

#include <exception>
#include <memory>

class QLabel;
class QPlainTextEdit;
class QTimer;
class QToolButton;
class TClock;
class TDataModuleConfig;
class TDataModuleMedia;
class TDisplayInit;
class TPageLoader;
class TPlayScheduler;
class TReporting;
class TSettingsPanel;
class TSystemFacts;
class TWatchdog;
class TWindowOrder;

// The operator's console ("FormController"): status lines, the settings panel, the media queue,
// the tool bar that opens the other windows and the watchdog. The event log and its upload are the
// reporting object's: this window shows when an upload started, passes the settings' upload
// interval on at each Update, and keeps Log and GetLogTime as the names every part knows.
//
// Ownership: widgets and the watchdog timer are Qt children; the watchdog's logic is owned through
// std::unique_ptr. Everything passed to the constructor is borrowed and must outlive the window.
// The other windows are created by the program around this one and handed over with the Set...
// calls; they are watched through QPointer and every use is null-safe.
//
// Closing the window ends the program; hiding it only hides the diagnostics and file windows.
class TFormController final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFormController)

public:
    static constexpr int WatchdogInterval = 10000;

    // Runs FormCreate: the first display initialisation is started here with the screen's size.
    TFormController(TDataModuleConfig &config, TDisplayInit &displayInit, TDataModuleMedia &media,
                    TReporting &reporting, const TSystemFacts &facts, TClock &clock,
                    QWidget *parent = nullptr);
    // Runs FormDestroy: writes the window's place.
    ~TFormController() override;

    // The reporting object's writer, under the names the other parts use.
    void Log(const QString &Mess);
    QString GetLogTime() const;

    // The player window and its scheduler (attached once the event log writer exists).
    void SetPlayerWindow(QWidget *player, TPlayScheduler *scheduler);
    void SetFileManagementWindow(QWidget *window) { FFileManagement = window; }
    void SetDiagnosticWindow(QWidget *window) { FDiagnostic = window; }
    // The background browser: the window to show and order, and where its page is loaded.
    void SetBackgroundWindow(QWidget *window, TPageLoader *pageLoader);
    // What raises the windows once the background is shown; unset, nothing is raised. Borrowed.
    void SetWindowOrder(const TWindowOrder *order) { FWindowOrder = order; }

    // Refreshes the settings panel and the place labels, then the upload timer's interval.
    void Update();
    // The watchdog tick (Timer1, every 10000 ms).
    void Timer1Timer();
    // Logs an error that escaped an event handler: "FormController <class> <message>".
    void TrapExceptions(const QObject *sender, const std::exception &error);

    TSettingsPanel *Panel() const { return FListBox1; }
    QPlainTextEdit *Memo1() const { return FMemo1; }

public slots:
    // The registration window hands a new display ID over through the display-ID field.
    void SetDisplayIDText(const QString &displayID);
    void ShowNowPlaying(const QString &fileName);
    void ShowPlayerDetails(const QString &text);

signals:
    // "Register": the registration window's RegisterNewID.
    void RegisterNewIDRequested();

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
    // Sets (or, at destruction, removes) TrapExceptions as the application's handler of escaped
    // errors; without the program's application object (tests) there is nothing to install.
    void InstallTrapExceptions(bool install);

    void StartDisplayInit();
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
    TReporting &FReporting;
    const TSystemFacts &FFacts;

    std::unique_ptr<TWatchdog> FWatchdog;

    // Children of this window.
    TSettingsPanel *FListBox1 = nullptr;
    QPlainTextEdit *FMemo1 = nullptr;
    QTimer *FTimer1 = nullptr;

    QPointer<QWidget> FPlayer;
    QPointer<TPlayScheduler> FScheduler;
    QPointer<QWidget> FFileManagement;
    QPointer<QWidget> FDiagnostic;
    QPointer<QWidget> FBackground;
    TPageLoader *FBackgroundPage = nullptr;
    const TWindowOrder *FWindowOrder = nullptr;
};
