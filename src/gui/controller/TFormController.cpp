/*
 * Builds the operator's window and links it to the objects that do the work. Signals from the
 * layout, media and reporting objects refresh its labels or show the background window, and button
 * clicks pass requests the other way. A timer feeds the scheduler's state to the watchdog and
 * shows the result. While the window lives it is also the application's handler of escaped errors,
 * so construction and destruction have a fixed order: widgets, connections and timer first, then
 * start-up work, and the handler is removed before anything goes away.
 */
#include "controller/TFormController.h"

#include "application/TOrvApplication.h"
#include "config/TDataModuleConfig.h"
#include "controller/TSettingsPanel.h"
#include "diagnostics/TLogging.h"
#include "layout/TDisplayInit.h"
#include "platform/BuildInfo.h"
#include "platform/EOrvError.h"
#include "platform/TClock.h"
#include "platform/TSystemFacts.h"
#include "playback/TPlayScheduler.h"
#include "playback/TWatchdog.h"
#include "reporting/TReporting.h"
#include "sync/TDataModuleMedia.h"
#include "windows/RememberedPlace.h"
#include "windows/TPageLoader.h"
#include "windows/TWindowOrder.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int ToolBarHeight = 40;
constexpr int LogoWidth = 200;
constexpr int MemoHeight = 179;
constexpr int SplitterMinimum = 20;

const QColor WatchdogGreen(0x00, 0x80, 0x00);
const QColor WatchdogRed(0xFF, 0x00, 0x00);

} // namespace

TFormController::TFormController(TDataModuleConfig &config, TDisplayInit &displayInit,
                                 TDataModuleMedia &media, TReporting &reporting, const TSystemFacts &facts,
                                 TClock &clock, QWidget *parent)
    : QWidget(parent, Qt::Window), FConfig(config), FDisplayInit(displayInit), FMedia(media),
      FReporting(reporting), FFacts(facts), FWatchdog(std::make_unique<TWatchdog>(clock, media.MediaLists()))
{
    // Comes first because the connections below and FormCreate use the settings panel it creates.
    BuildLayout();

    connect(&FDisplayInit, &TDisplayInit::LayoutChanged, this, &TFormController::Update);
    // The page loader is held as a plain pointer, so the guarded window pointer stands in for it:
    // once the background window is destroyed, an arriving page is dropped. The loader must
    // therefore live as long as that window.
    connect(&FDisplayInit, &TDisplayInit::PageArrived, this,
            [this](const QString &text, const QString &baseUrl) {
                if (FBackground && FBackgroundPage)
                    FBackgroundPage->LoadPageFromText(text, baseUrl);
            });
    connect(&FDisplayInit, &TDisplayInit::BackgroundRequested, this, &TFormController::ShowBackgroundInOrder);
    connect(FListBox1, &TSettingsPanel::DisplayInitRequested, this, &TFormController::StartDisplayInit);
    connect(&FMedia, &TDataModuleMedia::PlaylistUpdated, this,
            [this] { FListBox1->LabelPlaylistUpdate()->setText(GetLogTime()); });

    FTimer1 = new QTimer(this);
    FTimer1->setObjectName(QStringLiteral("Timer1"));
    connect(FTimer1, &QTimer::timeout, this, &TFormController::Timer1Timer);
    FTimer1->start(WatchdogInterval);

    // Runs last, so that signals sent while the display initialisation starts already find their
    // receivers connected.
    FormCreate();
}

TFormController::~TFormController()
{
    // In the destructor's body the members and child widgets still exist; Qt deletes the children
    // only later, in the base class.
    FormDestroy();
}

// The text and icon together choose the style: an empty text gives an icon alone, as on the reload
// button, and a negative icon gives text alone, as on "Register". The button starts as a child of
// this window and moves to the tool bar when it is added there.
QToolButton *TFormController::AddToolButton(const char *name, const QString &text, int icon)
{
    auto *button = new QToolButton(this);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(text);
    button->setToolButtonStyle(text.isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    if (icon >= 0)
        button->setIcon(style()->standardIcon(static_cast<QStyle::StandardPixmap>(icon)));
    else
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return button;
}

void TFormController::BuildLayout()
{
    setObjectName(QStringLiteral("FormController"));
    move(0, 0);
    resize(1113, 607);

    auto *toolBar = new QToolBar(this);
    toolBar->setObjectName(QStringLiteral("ToolBar1"));
    toolBar->setFixedHeight(ToolBarHeight);
    // Captures by reference, which holds only because it is called within this function; the click
    // connections it makes keep just the window and the member function.
    const auto add = [&](const char *name, const QString &text, int icon,
                         void (TFormController::*handler)()) {
        QToolButton *button = AddToolButton(name, text, icon);
        connect(button, &QToolButton::clicked, this, handler);
        toolBar->addWidget(button);
    };
    add("SpeedButtonPlayer", QStringLiteral("Player"), QStyle::SP_MediaPlay,
        &TFormController::SpeedButtonPlayerClick);
    add("SpeedButtonFiles", QStringLiteral("Media"), QStyle::SP_DirIcon,
        &TFormController::SpeedButtonFilesClick);
    add("SpeedButtonDiagnostics", QStringLiteral("Diagnostics"), QStyle::SP_FileDialogDetailedView,
        &TFormController::SpeedButtonDiagnosticsClick);
    add("SpeedButtonWrapperBrowser", QStringLiteral("Background"), QStyle::SP_DesktopIcon,
        &TFormController::SpeedButtonWrapperBrowserClick);
    add("SpeedButtonRegister", QStringLiteral("Register"), -1, &TFormController::SpeedButtonRegisterClick);
    // Takes up the free width, which pushes the two buttons added after it to the right edge.
    auto *spacer = new QWidget(toolBar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolBar->addWidget(spacer);
    add("ButtonReloadInit", QString(), QStyle::SP_BrowserReload, &TFormController::ButtonReloadInitClick);
    add("btnNext", QStringLiteral("Next Item"), QStyle::SP_ArrowRight, &TFormController::btnNextClick);

    auto *layout1 = new QWidget(this);
    layout1->setObjectName(QStringLiteral("Layout1"));
    auto *rowsAndLogo = new QHBoxLayout(layout1);
    // The rows keep their natural height and scroll, as a list box of rows does, rather than
    // being squeezed into whatever height the splitter leaves them.
    auto *rows = new QScrollArea(layout1);
    rows->setFrameShape(QFrame::NoFrame);
    // Lets the panel follow the width of the scroll area; without it the panel would stay at its
    // own size.
    rows->setWidgetResizable(true);
    FListBox1 = new TSettingsPanel(FConfig, rows);
    rows->setWidget(FListBox1);
    rowsAndLogo->addWidget(rows, 1);
    auto *image1 = new QLabel(QStringLiteral("Orvanta"), layout1);
    image1->setObjectName(QStringLiteral("Image1"));
    image1->setFixedWidth(LogoWidth);
    image1->setAlignment(Qt::AlignCenter);
    rowsAndLogo->addWidget(image1);

    FMemo1 = new QPlainTextEdit(this);
    FMemo1->setObjectName(QStringLiteral("Memo1"));
    FMemo1->setReadOnly(true);
    FMemo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);

    auto *splitter1 = new QSplitter(Qt::Vertical, this);
    splitter1->setObjectName(QStringLiteral("Splitter1"));
    // Together with the minimum heights below, this keeps either pane from being dragged out of
    // sight.
    splitter1->setChildrenCollapsible(false);
    splitter1->addWidget(layout1);
    splitter1->addWidget(FMemo1);
    layout1->setMinimumHeight(SplitterMinimum);
    FMemo1->setMinimumHeight(SplitterMinimum);
    // Sizes go to the panes in the order they were added, so this follows both addWidget calls.
    // With the initial height of 607 the upper pane gets 607 - 40 - 179 = 388.
    splitter1->setSizes({height() - ToolBarHeight - MemoHeight, MemoHeight});

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(toolBar);
    // The stretch gives the splitter all the height that the fixed tool bar leaves, also when the
    // window is resized.
    column->addWidget(splitter1, 1);
}

// Start-up work that needs the finished widgets. The handler of escaped errors is installed at the
// end, so an error thrown in here is not sent to a window that is still being built.
void TFormController::FormCreate()
{
    RememberedPlace::Restore(*this, FConfig.SettingsFile());
    const QSize screen = FFacts.ScreenSize();
    FDisplayInit.Start(screen.width(), screen.height());
    connect(&FReporting, &TReporting::EventLogSent, FListBox1->LabelEventLogSent(), &QLabel::setText);
    setWindowTitle(QStringLiteral("ORV Controller DODARI2020 ") + QString::fromLatin1(BuildInfo::BuildTime));
    FListBox1->FillCreationFields();
    InstallTrapExceptions(true);
}

// Errors that escape an event handler anywhere in the program come here from now on, until this
// window is destroyed.
void TFormController::InstallTrapExceptions(bool install)
{
    // The cast gives null for a plain QApplication as well as for no application at all.
    auto *app = qobject_cast<TOrvApplication *>(QCoreApplication::instance());
    if (app == nullptr)
        return;
    // The handler holds a bare pointer to this window, so it must be removed before the window is
    // gone. An empty handler makes the application log such errors by itself again.
    if (install)
        app->SetExceptionHandler(
            [this](QObject *sender, const std::exception &error) { TrapExceptions(sender, error); });
    else
        app->SetExceptionHandler({});
}

// The handler goes first, so an error raised during the rest of the shutdown no longer reaches
// this window. The place is saved while the window still has its geometry.
void TFormController::FormDestroy()
{
    InstallTrapExceptions(false);
    FTimer1->stop();
    RememberedPlace::Save(*this, FConfig.SettingsFile());
}

void TFormController::Log(const QString &Mess)
{
    FReporting.EventLogWriter().Log(Mess);
}

QString TFormController::GetLogTime() const
{
    return FReporting.EventLogWriter().GetLogTime();
}

void TFormController::SetPlayerWindow(QWidget *player, TPlayScheduler *scheduler)
{
    FPlayer = player;
    FScheduler = scheduler;
}

// Both arguments are set together, because the check on the window also decides whether the loader
// is used.
void TFormController::SetBackgroundWindow(QWidget *window, TPageLoader *pageLoader)
{
    FBackground = window;
    FBackgroundPage = pageLoader;
}

// Runs at each layout change and each time the program shows the window, so a changed upload
// interval takes effect without a restart. It is unrelated to QWidget::update, which differs only
// in case and asks for a repaint.
void TFormController::Update()
{
    FListBox1->Fill();
    FReporting.ApplyUploadInterval(FConfig.SendEventFrequency());
}

void TFormController::Timer1Timer()
{
    // Errors are caught here so they are logged under the timer's name and not by the general
    // trap. If Tick throws, the memo and label keep what the previous tick wrote.
    try {
        // With no scheduler set, or one already destroyed, the watchdog still ticks: it gets an
        // invalid time, no milliseconds and a disabled play timer.
        const QDateTime stamp = FScheduler ? FScheduler->WatchDogTime() : QDateTime();
        const bool enabled = FScheduler && FScheduler->PlayTimerEnabled();
        const std::optional<qint64> stampMs = FScheduler ? FScheduler->WatchDogMs() : std::nullopt;
        const TWatchdogReport report = FWatchdog->Tick(stamp, stampMs, enabled);
        // Replaces the whole text, so the memo shows the latest report only and does not grow over
        // a long run.
        FMemo1->setPlainText(report.MemoLines.join(u'\n'));
        QLabel *label = FListBox1->LabelWatchdogTime();
        label->setText(report.LabelText);
        // palette() is read as a copy, so the new colour shows only after setPalette; the label's
        // other colours are kept.
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, report.Stalled ? WatchdogRed : WatchdogGreen);
        label->setPalette(palette);
    } catch (const std::exception &e) {
        TLogging::LogE(QStringLiteral("Error in Timer1Timer ") + ExceptionMessage(e));
    }
}

// The class name is the sender's run-time one. A press of btnNext, for example, logs
// "FormController QToolButton Test Exception"; without a sender the name is "QApplication".
void TFormController::TrapExceptions(const QObject *sender, const std::exception &error)
{
    const QString className = sender != nullptr ? QString::fromLatin1(sender->metaObject()->className())
                                                : QStringLiteral("QApplication");
    TLogging::Send(QStringLiteral("FormController ") + className + u' ' + ExceptionMessage(error));
}

void TFormController::SetDisplayIDText(const QString &displayID)
{
    FListBox1->SetDisplayIDText(displayID);
}

void TFormController::ShowNowPlaying(const QString &fileName)
{
    FListBox1->LabelNowPlaying()->setText(fileName);
}

void TFormController::ShowPlayerDetails(const QString &text)
{
    FListBox1->LabelPlayerDetails()->setText(text);
}

void TFormController::StartDisplayInit()
{
    // The screen is measured anew for each request, so a resolution changed since the start is
    // sent with the next download.
    const QSize screen = FFacts.ScreenSize();
    FDisplayInit.downloadInit(screen.width(), screen.height());
}

void TFormController::ShowBackgroundInOrder()
{
    // Shown before the order is arranged, since a window that appears afterwards could cover those
    // just raised.
    if (FBackground)
        FBackground->show();
    if (FWindowOrder)
        FWindowOrder->Arrange(WindowOrder::TOrderOccasion::LayoutArrived);
}

void TFormController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, as when a minimised window is restored. Only
    // a show made by the program runs FormShow, so restoring does not bring the player back up.
    if (!event->spontaneous())
        FormShow();
}

void TFormController::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // For the same reason, minimising this window leaves the diagnostics and file windows open.
    if (!event->spontaneous())
        FormHide();
}

// The base class accepts the event, so a close request is not refused here. The exit is asked for
// directly and does not depend on this being the application's main window.
void TFormController::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    FormClose();
}

void TFormController::FormShow()
{
    if (FPlayer)
        FPlayer->show();
    Update();
}

void TFormController::FormHide()
{
    if (FDiagnostic)
        FDiagnostic->hide();
    if (FFileManagement)
        FFileManagement->hide();
}

// The same end as closing the player window: the event loop stops and the program winds down.
void TFormController::FormClose()
{
    // Only asks the event loop to stop: the call returns, and the code after it still runs before
    // the loop ends.
    QCoreApplication::exit(0);
}

void TFormController::SpeedButtonPlayerClick()
{
    if (FPlayer)
        FPlayer->show();
}

void TFormController::SpeedButtonFilesClick()
{
    if (FFileManagement)
        FFileManagement->show();
}

void TFormController::SpeedButtonDiagnosticsClick()
{
    if (FDiagnostic)
        FDiagnostic->show();
}

void TFormController::SpeedButtonWrapperBrowserClick()
{
    // The button is a toggle. Hiding returns early because the other windows need no new order
    // then; showing arranges them, with an occasion of its own that tells the press from an
    // arriving layout.
    if (!FBackground)
        return;
    if (FBackground->isVisible()) {
        FBackground->hide();
        return;
    }
    FBackground->show();
    if (FWindowOrder)
        FWindowOrder->Arrange(WindowOrder::TOrderOccasion::BackgroundButton);
}

void TFormController::SpeedButtonRegisterClick()
{
    emit RegisterNewIDRequested();
}

void TFormController::ButtonReloadInitClick()
{
    // The same download the settings panel can ask for, but only this button also resets the media
    // module's busy value.
    StartDisplayInit();
    FMedia.SetBusy(0);
}

// One press exercises both the scheduler and the path of an escaped error: the throw is
// deliberate, so an operator can see that "Test Exception" reaches the log through the trap.
void TFormController::btnNextClick()
{
    // Has to come before the throw, which leaves the method at once; with no scheduler the press
    // still tests the error path.
    if (FScheduler)
        FScheduler->ShowNext();
    throw EOrvError(QStringLiteral("Test Exception"));
}
