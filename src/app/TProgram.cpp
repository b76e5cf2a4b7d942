#include "app/TProgram.h"

#include "application/TOrvApplication.h"
#include "config/TDataModuleConfig.h"
#include "controller/TFormController.h"
#include "controller/TSettingsPanel.h"
#include "diagnostics/TLogging.h"
#include "download/TCurlFetcher.h"
#include "group/TSyncGroup.h"
#include "layout/KioskPlacement.h"
#include "layout/TDisplayInit.h"
#include "monitoring/TErrorTally.h"
#include "monitoring/TFleetMetrics.h"
#include "monitoring/TPlayerHealth.h"
#include "monitoring/TScreenJudge.h"
#include "monitoring/TServiceNotifier.h"
#include "platform/BuildInfo.h"
#include "platform/StateFolder.h"
#include "platform/TClock.h"
#include "platform/TPlatformSystemFacts.h"
#include "playback/TPlayScheduler.h"
#include "player/TPlayer.h"
#include "player/TScreenSampler.h"
#include "reporting/TReporting.h"
#include "server/TQtContentServer.h"
#include "sync/TDataModuleMedia.h"
#include "sync/TPlaylistCache.h"
#include "windows/TFormDiagnostic.h"
#include "windows/TFormFileManagement.h"
#include "windows/TFormRegister.h"
#include "windows/TFormWrapperBrowser.h"
#include "windows/TKioskSurface.h"
#include "windows/TWindowOrder.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>

// Only keeps the reference, so the application object must outlive this one; nothing is built
// until Create.
TProgram::TProgram(TOrvApplication &application) : FApplication(application)
{
}

TProgram::~TProgram()
{
    // Covers an exit that skipped the explicit call; after an earlier Destroy every pointer is
    // null and this does nothing.
    Destroy();
}

void TProgram::Create()
{
    FErrorTally = std::make_unique<TErrorTally>();
    FServer = std::make_unique<TQtContentServer>();
    FFacts = std::make_unique<TPlatformSystemFacts>();
    FFetcher = std::make_unique<TCurlFetcher>();
    FPlaylistCache =
        std::make_unique<TPlaylistCache>(QDir(StateFolder::Path()).filePath(QStringLiteral("playlist.json")));
    TClock &clock = TSystemClock::Instance();

    CreateSettings();
    FDataModuleMedia = std::make_unique<TDataModuleMedia>(*FDataModuleConfig, *FServer, *FFetcher, clock);
    // Before the first request (the file manager's, below): cached media play while the server
    // is still out of reach.
    FDataModuleMedia->SetPlaylistCache(FPlaylistCache.get());
    FDataModuleMedia->UseVersionRecord(
        QDir(StateFolder::Path()).filePath(QStringLiteral("media-versions.json")));
    FDataModuleMedia->MergeCachedPlaylist();
    FReporting = std::make_unique<TReporting>(*FDataModuleConfig, FDataModuleMedia->BasePath(),
                                              QDir(StateFolder::Path()).filePath(QStringLiteral("unsent")),
                                              *FDataModuleMedia, *FServer, *FFacts, clock);
    CreateSyncGroup();
    CreatePlayer();
    CreateController();
    CreateAuxiliaryWindows();
    CreateKioskSurface();
    StartCore();
    CreateMonitoring();

    // Showing the player shows the controller (not on a kiosk surface); the other windows wait for
    // the tool bar.
    if (FKioskSurface)
        FKioskSurface->showFullScreen();
    FPlayer->show();
    FServiceNotifier->NotifyReady();
}

// The settings file holds the diagnostic log's switches too; from here on they are the log's,
// and the settings panel changes them there.
void TProgram::CreateSettings()
{
    // The log's current switches go in here and the module's own come back out in the next
    // statement, so the log keeps its earlier switches until this constructor has finished.
    FDataModuleConfig = std::make_unique<TDataModuleConfig>(
        SettingsPlace::Locate(QCoreApplication::applicationDirPath()), TLogging::Settings());
    TLogging::ApplySettings(FDataModuleConfig->LogSettings());
    // Called after the switches are applied, so whatever it logs is already subject to them.
    FDataModuleConfig->LogSettingsPlace();
    FDisplayInit = std::make_unique<TDisplayInit>(*FDataModuleConfig, *FServer);
}

// Without a group name nothing is made: no socket, no timer, the metrics' role 0. A group that
// cannot be joined (no key, port in use) stays, alone, so the panel shows why.
void TProgram::CreateSyncGroup()
{
    const TSyncSettings &settings = FDataModuleConfig->Sync();
    if (settings.Group.isEmpty())
        return;
    FSyncGroup = std::make_unique<TSyncGroup>(settings, FDataModuleConfig->PlayerID());
    FSyncGroup->Start();
}

TSyncTimeline *TProgram::SyncTimeline() const
{
    return FSyncGroup.get();
}

void TProgram::CreatePlayer()
{
    TClock &clock = TSystemClock::Instance();
    FWindowOrder = std::make_unique<TWindowOrder>();
    FPlayer = std::make_unique<TPlayer>(*FDataModuleConfig, clock);
    FPlayer->SetWindowOrder(FWindowOrder.get());
    FWindowOrder->SetPlayer(FPlayer.get());
    FApplication.SetMainWindow(FPlayer.get());
    FScheduler = std::make_unique<TPlayScheduler>(clock, FDataModuleMedia->MediaLists(), *FDataModuleConfig,
                                                  FReporting->EventLogWriter(), *FPlayer);
    FScheduler->SetSyncTimeline(SyncTimeline());
    FPlayer->SetScheduler(FScheduler.get());
}

void TProgram::CreateController()
{
    FFormController = std::make_unique<TFormController>(*FDataModuleConfig, *FDisplayInit, *FDataModuleMedia,
                                                        *FReporting, *FFacts, TSystemClock::Instance());
    TFormController *controller = FFormController.get();
    TPlayer *player = FPlayer.get();
    controller->SetWindowOrder(FWindowOrder.get());
    FWindowOrder->SetController(controller);
    controller->SetPlayerWindow(player, FScheduler.get());
    controller->Panel()->SetSyncGroup(FSyncGroup.get());
    QObject::connect(player, &TPlayer::NowPlayingChanged, controller, &TFormController::ShowNowPlaying);
    QObject::connect(player, &TPlayer::PlayerDetailsChanged, controller, &TFormController::ShowPlayerDetails);
}

void TProgram::CreateAuxiliaryWindows()
{
    TFormController *controller = FFormController.get();
    TDataModuleMedia *media = FDataModuleMedia.get();

    FFormFileManagement = std::make_unique<TFormFileManagement>(*FDataModuleConfig, *media);
    controller->SetFileManagementWindow(FFormFileManagement.get());

    FFormDiagnostic = std::make_unique<TFormDiagnostic>(*FDataModuleConfig);
    TFormDiagnostic *diagnostic = FFormDiagnostic.get();
    controller->SetDiagnosticWindow(diagnostic);
    QObject::connect(media, &TDataModuleMedia::PlaylistJson, diagnostic, &TFormDiagnostic::ShowPlaylistJson);
    QObject::connect(media, &TDataModuleMedia::RESTResponsePlayListChanged, diagnostic,
                     &TFormDiagnostic::ShowPlaylistResponse);
    QObject::connect(FReporting.get(), &TReporting::ServerAnswer, diagnostic,
                     &TFormDiagnostic::ShowEventUploadResult);

    FFormWrapperBrowser = std::make_unique<TFormWrapperBrowser>(FWindowOrder.get());
    TFormWrapperBrowser *background = FFormWrapperBrowser.get();
    controller->SetBackgroundWindow(background, background);
    FWindowOrder->SetBackground(background);
    diagnostic->SetPageLoader(background);

    FFormRegister = std::make_unique<TFormRegister>(QString::fromUtf8(BuildInfo::ManagementSiteUrl));
    QObject::connect(controller, &TFormController::RegisterNewIDRequested, FFormRegister.get(),
                     &TFormRegister::RegisterNewID);
    QObject::connect(FFormRegister.get(), &TFormRegister::DisplayIDAccepted, controller,
                     &TFormController::SetDisplayIDText);
}

// The windows' creation handlers have made these calls already (the controller the display
// initialisation, the file manager the first playlist request), in that order; the core does not
// rely on them: a run whose windows are never made starts the same way.
void TProgram::StartCore()
{
    const QSize screen = FFacts->ScreenSize();
    FDisplayInit->Start(screen.width(), screen.height());
    FDataModuleMedia->Start();
}

void TProgram::CreateKioskSurface()
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    const KioskPlacement::TSession session = KioskPlacement::CurrentSession(FDataModuleConfig->KioskOnX11());
    if (!KioskPlacement::Needed(session) || screens.isEmpty())
        return;
    bool unknown = false;
    const int output = KioskPlacement::ChooseOutput(
        session.ScreenNames, static_cast<int>(screens.indexOf(QGuiApplication::primaryScreen())),
        FDataModuleConfig->KioskOutput(), &unknown);
    if (unknown)
        TLogging::LogE(QStringLiteral("Kiosk output ") + FDataModuleConfig->KioskOutput() +
                       QStringLiteral(" not found, using the primary output"));
    QScreen *screen = screens.value(output, QGuiApplication::primaryScreen());
    FKioskSurface =
        std::make_unique<TKioskSurface>(screen, FFacts->ScreenSize(), *FWindowOrder, FPlayer.get(),
                                        FFormWrapperBrowser.get(), FFormController.get());
    FApplication.SetMainWindow(FKioskSurface.get());
    TLogging::Send(
        QStringLiteral("Kiosk surface on output %1 (%2x%3)%4")
            .arg(screen->name())
            .arg(screen->geometry().width())
            .arg(screen->geometry().height())
            .arg(KioskPlacement::XWayland(session) ? QStringLiteral(" through XWayland") : QString()));
}

void TProgram::CreateMonitoring()
{
    const TPlayScheduler *scheduler = FScheduler.get();
    const TClock &clock = TSystemClock::Instance();
    FPlayerHealth = std::make_unique<TPlayerHealth>(
        [scheduler] {
            return TPlayProgress{scheduler->WatchDogMs(), scheduler->PlayTimerActive(),
                                 scheduler->PlayTimerInterval()};
        },
        clock);
    FServiceNotifier = std::make_unique<TServiceNotifier>(*FPlayerHealth);
    FScreenJudge = std::make_unique<TScreenJudge>();
    FScreenSampler = std::make_unique<TScreenSampler>(
        *FPlayer,
        [scheduler]() -> std::optional<TScreenItem> {
            if (const auto &current = scheduler->CurrentElement())
                return ScreenItemOf(*current, scheduler->LastStartTime());
            return std::nullopt;
        },
        *FScreenJudge, clock);
    FFleetMetrics =
        std::make_unique<TFleetMetrics>(FDataModuleConfig->MetricsFolder(), *FDataModuleMedia, *FReporting,
                                        *FScheduler, *FPlayerHealth, *FErrorTally, *FScreenJudge, clock);
    FFleetMetrics->SetSyncGroup(FSyncGroup.get());
}

void TProgram::Reload()
{
    if (FKioskSurface)
        FKioskSurface->ToggleOverlay();
    else
        TLogging::Send(QStringLiteral("Reload signal: no kiosk surface, the windows stay as they are"));
}

void TProgram::Destroy()
{
    if (FServiceNotifier)
        FServiceNotifier->NotifyStopping();
    FFleetMetrics.reset();
    FScreenSampler.reset();
    FScreenJudge.reset();
    FServiceNotifier.reset();
    FPlayerHealth.reset();
    FKioskSurface.reset();
    FFormRegister.reset();
    FFormWrapperBrowser.reset();
    FFormDiagnostic.reset();
    FFormFileManagement.reset();
    FFormController.reset();
    FScheduler.reset();
    FPlayer.reset();
    FWindowOrder.reset();
    FSyncGroup.reset();
    FReporting.reset();
    FDataModuleMedia.reset();
    FDisplayInit.reset();
    if (FDataModuleConfig) {
        // What the settings panel made of the log's switches is saved with the other settings.
        FDataModuleConfig->SetLogSettings(TLogging::Settings());
        FDataModuleConfig.reset();
    }
    FPlaylistCache.reset();
    FFetcher.reset();
    FFacts.reset();
    FServer.reset();
    FErrorTally.reset();
}
