#include "app/TProgram.h"

#include "app/Globals.h"
#include "app/TFormController.h"
#include "app/TOrvApplication.h"
#include "config/TDataModuleConfig.h"
#include "config/TDisplayInit.h"
#include "logging/TPlatformSystemFacts.h"
#include "media/TDataModuleMedia.h"
#include "platform/BuildInfo.h"
#include "platform/TClock.h"
#include "player/ui/TPlayer.h"
#include "server/TQtContentServer.h"
#include "windows/TFormDiagnostic.h"
#include "windows/TFormFileManagement.h"
#include "windows/TFormRegister.h"
#include "windows/TFormWrapperBrowser.h"

#include <QCoreApplication>

#include <new>

namespace {

// Points the global at the object before its constructor runs, so that a creation handler may use
// its own global as well as those of the objects made before it.
template <class T, class... Args>
void construct(std::unique_ptr<T> &owner, T *&global, Args &&...args)
{
    void *storage = ::operator new(sizeof(T));
    global = static_cast<T *>(storage);
    try {
        T *object = new (storage) T(std::forward<Args>(args)...);
        global = object;
        owner.reset(object);
    } catch (...) {
        global = nullptr;
        ::operator delete(storage);
        throw;
    }
}

template <class T>
void destroy(std::unique_ptr<T> &owner, T *&global)
{
    owner.reset();
    global = nullptr;
}

} // namespace

TProgram::TProgram(TOrvApplication &application) : FApplication(application) {}

TProgram::~TProgram() { Destroy(); }

void TProgram::Create()
{
    FServer = std::make_unique<TQtContentServer>();
    FFacts = std::make_unique<TPlatformSystemFacts>();
    TClock &clock = TSystemClock::Instance();

    construct(FDataModuleConfig, DataModuleConfig, QCoreApplication::applicationDirPath());
    FDisplayInit = std::make_unique<TDisplayInit>(*FDataModuleConfig, *FServer);

    construct(FDataModuleMedia, DataModuleMedia, *FDataModuleConfig, *FServer, clock);

    construct(FPlayer, Player, *FDataModuleConfig, clock);
    FApplication.SetMainWindow(FPlayer.get());

    CreateController();
    CreateAuxiliaryWindows();

    // Showing the player shows the controller; the other windows wait for the tool bar.
    FPlayer->show();
}

void TProgram::CreateController()
{
    construct(FFormController, FormController, *FDataModuleConfig, *FDisplayInit, *FDataModuleMedia, *FServer,
              *FFacts, TSystemClock::Instance());
    TFormController *controller = FFormController.get();
    TPlayer *player = FPlayer.get();

    // The scheduler writes its records through the controller's event log, which exists from here.
    player->AttachScheduler(FDataModuleMedia->MediaLists(), controller->EventLogWriter());
    player->SetControllerWindow(controller);
    controller->SetPlayerWindow(player, player->Scheduler());
    QObject::connect(player, &TPlayer::NowPlayingChanged, controller, &TFormController::ShowNowPlaying);
    QObject::connect(player, &TPlayer::PlayerDetailsChanged, controller, &TFormController::ShowPlayerDetails);
}

void TProgram::CreateAuxiliaryWindows()
{
    TFormController *controller = FFormController.get();
    TDataModuleMedia *media = FDataModuleMedia.get();

    construct(FFormFileManagement, FormFileManagement, *FDataModuleConfig, *media);
    controller->SetFileManagementWindow(FFormFileManagement.get());

    construct(FFormDiagnostic, FormDiagnostic, *FDataModuleConfig);
    TFormDiagnostic *diagnostic = FFormDiagnostic.get();
    controller->SetDiagnosticWindow(diagnostic);
    QObject::connect(media, &TDataModuleMedia::PlaylistJson, diagnostic, &TFormDiagnostic::ShowPlaylistJson);
    QObject::connect(media, &TDataModuleMedia::PlaylistBody, diagnostic, &TFormDiagnostic::ShowPlaylistBody);
    QObject::connect(controller, &TFormController::EventUploadAnswer, diagnostic,
                     &TFormDiagnostic::ShowEventUploadResult);

    construct(FFormWrapperBrowser, FormWrapperBrowser, FPlayer.get(), controller);
    TFormWrapperBrowser *background = FFormWrapperBrowser.get();
    controller->SetBackgroundWindow(background, background);
    FPlayer->SetBackgroundWindow(background);
    diagnostic->SetPageLoader(background);

    construct(FFormRegister, FormRegister, QString::fromUtf8(BuildInfo::ManagementSiteUrl));
    QObject::connect(controller, &TFormController::RegisterNewIDRequested, FFormRegister.get(),
                     &TFormRegister::RegisterNewID);
    QObject::connect(FFormRegister.get(), &TFormRegister::DisplayIDAccepted, controller,
                     &TFormController::SetDisplayIDText);
}

void TProgram::Destroy()
{
    destroy(FFormRegister, FormRegister);
    destroy(FFormWrapperBrowser, FormWrapperBrowser);
    destroy(FFormDiagnostic, FormDiagnostic);
    destroy(FFormFileManagement, FormFileManagement);
    // The scheduler writes through the controller's event log: playback stops before it goes.
    if (FPlayer)
        FPlayer->DetachScheduler();
    destroy(FFormController, FormController);
    destroy(FPlayer, Player);
    destroy(FDataModuleMedia, DataModuleMedia);
    FDisplayInit.reset();
    destroy(FDataModuleConfig, DataModuleConfig);
    FFacts.reset();
    FServer.reset();
}
