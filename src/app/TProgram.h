#pragma once

#include <memory>

class TCurlFetcher;
class TDataModuleConfig;
class TDataModuleMedia;
class TDisplayInit;
class TErrorTally;
class TFleetMetrics;
class TFormController;
class TFormDiagnostic;
class TFormFileManagement;
class TFormRegister;
class TFormWrapperBrowser;
class TKioskSurface;
class TOrvApplication;
class TPlatformSystemFacts;
class TPlayScheduler;
class TPlayer;
class TPlaylistCache;
class TPlayerHealth;
class TQtContentServer;
class TReporting;
class TScreenJudge;
class TScreenSampler;
class TServiceNotifier;
class TSyncGroup;
class TSyncTimeline;
class TWindowOrder;

// The program frame: owns every long-lived object and creates and destroys them in one fixed
// order. The eight named ones come in this order: DataModuleConfig, DataModuleMedia, Player,
// FormController, FormFileManagement, FormDiagnostic, FormWrapperBrowser, FormRegister; destruction
// runs backwards, so every window still finds the settings module when it saves its place, and the
// settings are written last.
//
// Around them it owns what they share, each made just before its first user and released just
// after its last: the content-server client, the machine facts, the file fetcher and the store of
// the last good playlist (before all of them), the display initialisation (after the settings), the reporting
// object (after the media module, which is its queue source, and before the player), and the play scheduler
// (after the player, its presenter, and before the controller, which reads its watchdog time). Each window is
// connected to the objects made before it as soon as it exists; objects made later are handed to
// the earlier windows when they arrive.
//
// Once the windows exist the frame starts the core (the first display initialisation, the first
// playlist request and the poll timer); the windows' creation handlers make the same calls first,
// and only the first of each acts.
//
// Monitoring brackets all of this: the error tally is made first and destroyed last, so it counts
// every error line of the run and outlives the download thread that logs too; the player health,
// the service notifier, the screen judge with its sampler (which grabs the player window and reads
// the scheduler) and the fleet metrics are made after everything they read and destroyed first.
// The service manager hears READY=1 once the player window is shown, STOPPING=1 as soon as
// destruction begins.
//
// The sync group (only with "[Sync] Group" set) comes after the reporting object and before the
// player and the play scheduler, and goes after them; the settings panel and the fleet metrics
// read it.
//
// Where the program cannot place its windows (Wayland, XWayland, or X11 by the setting) the kiosk
// surface is made after the windows it holds and destroyed before them; it is then the main window.
class TProgram final {
public:
    explicit TProgram(TOrvApplication &application);
    ~TProgram();
    TProgram(const TProgram &) = delete;
    TProgram &operator=(const TProgram &) = delete;

    // Creates the objects in order and shows the player window (which shows the controller). If
    // one fails, those made before it stay for Destroy.
    void Create();
    // Destroys whatever exists, in reverse order. Safe to call twice.
    void Destroy();
    // The service's reload (SIGHUP): in a kiosk surface it shows or hides the operator's overlay,
    // as the overlay key does; elsewhere the windows are the window system's, and it only says so.
    void Reload();

private:
    void CreateSettings();
    void CreatePlayer();
    void CreateController();
    void CreateAuxiliaryWindows();
    void StartCore();
    void CreateKioskSurface();
    void CreateMonitoring();
    void CreateSyncGroup();
    // What the play scheduler follows: the sync group, or none without a group.
    TSyncTimeline *SyncTimeline() const;

    TOrvApplication &FApplication;
    std::unique_ptr<TErrorTally> FErrorTally;
    std::unique_ptr<TQtContentServer> FServer;
    std::unique_ptr<TPlatformSystemFacts> FFacts;
    std::unique_ptr<TCurlFetcher> FFetcher;
    std::unique_ptr<TPlaylistCache> FPlaylistCache;
    std::unique_ptr<TDataModuleConfig> FDataModuleConfig;
    std::unique_ptr<TDisplayInit> FDisplayInit;
    std::unique_ptr<TDataModuleMedia> FDataModuleMedia;
    std::unique_ptr<TReporting> FReporting;
    std::unique_ptr<TSyncGroup> FSyncGroup;
    std::unique_ptr<TWindowOrder> FWindowOrder;
    std::unique_ptr<TPlayer> FPlayer;
    std::unique_ptr<TPlayScheduler> FScheduler;
    std::unique_ptr<TFormController> FFormController;
    std::unique_ptr<TFormFileManagement> FFormFileManagement;
    std::unique_ptr<TFormDiagnostic> FFormDiagnostic;
    std::unique_ptr<TFormWrapperBrowser> FFormWrapperBrowser;
    std::unique_ptr<TFormRegister> FFormRegister;
    std::unique_ptr<TKioskSurface> FKioskSurface;
    std::unique_ptr<TPlayerHealth> FPlayerHealth;
    std::unique_ptr<TServiceNotifier> FServiceNotifier;
    std::unique_ptr<TScreenJudge> FScreenJudge;
    std::unique_ptr<TScreenSampler> FScreenSampler;
    std::unique_ptr<TFleetMetrics> FFleetMetrics;
};
