#pragma once

#include <memory>

class TDataModuleConfig;
class TDataModuleMedia;
class TDisplayInit;
class TFormController;
class TFormDiagnostic;
class TFormFileManagement;
class TFormRegister;
class TFormWrapperBrowser;
class TOrvApplication;
class TPlatformSystemFacts;
class TPlayer;
class TQtContentServer;

// Owns the program's long-lived objects and creates and destroys them in the one fixed order:
// DataModuleConfig, DataModuleMedia, Player, FormController, FormFileManagement, FormDiagnostic,
// FormWrapperBrowser, FormRegister; destruction runs backwards, so every window still finds the
// settings module when it saves its place, and the settings are written last.
//
// Besides the eight it owns what they share: the content-server client (made before and released
// after all of them), the machine facts, and the configuration module's display initialisation.
// Each window is connected to the objects made before it as soon as it exists; objects made later
// are handed to the earlier windows when they arrive.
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

private:
    void CreateController();
    void CreateAuxiliaryWindows();

    TOrvApplication &FApplication;
    std::unique_ptr<TQtContentServer> FServer;
    std::unique_ptr<TPlatformSystemFacts> FFacts;
    std::unique_ptr<TDataModuleConfig> FDataModuleConfig;
    std::unique_ptr<TDisplayInit> FDisplayInit;
    std::unique_ptr<TDataModuleMedia> FDataModuleMedia;
    std::unique_ptr<TPlayer> FPlayer;
    std::unique_ptr<TFormController> FFormController;
    std::unique_ptr<TFormFileManagement> FFormFileManagement;
    std::unique_ptr<TFormDiagnostic> FFormDiagnostic;
    std::unique_ptr<TFormWrapperBrowser> FFormWrapperBrowser;
    std::unique_ptr<TFormRegister> FFormRegister;
};
