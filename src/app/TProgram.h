#pragma once

#include <memory>

class TDataModuleConfig;

// Owns the program's long-lived objects and creates and destroys them in the one fixed order:
// DataModuleConfig, DataModuleMedia, Player, FormController, FormFileManagement, FormDiagnostic,
// FormWrapperBrowser, FormRegister; destruction runs backwards, so every window still finds the
// settings module when it saves its place, and the settings are written last.
class TProgram final {
public:
    TProgram();
    ~TProgram();
    TProgram(const TProgram &) = delete;
    TProgram &operator=(const TProgram &) = delete;

    // Creates the objects in order. If one fails, those made before it stay for Destroy.
    void Create();
    // Destroys whatever exists, in reverse order. Safe to call twice.
    void Destroy();

private:
    std::unique_ptr<TDataModuleConfig> FDataModuleConfig;
};
