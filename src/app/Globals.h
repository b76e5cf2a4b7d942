#pragma once

// The program's eight long-lived objects, each reachable through a global of its own name from the
// moment its construction begins until it has been destroyed (nullptr before and after). TProgram
// owns the objects and sets these; core code never reads them, it gets what it needs injected.
class TDataModuleConfig;
class TDataModuleMedia;
class TPlayer;
class TFormController;
class TFormFileManagement;
class TFormDiagnostic;
class TFormWrapperBrowser;
class TFormRegister;

extern TDataModuleConfig *DataModuleConfig;
extern TDataModuleMedia *DataModuleMedia;
extern TPlayer *Player;
extern TFormController *FormController;
extern TFormFileManagement *FormFileManagement;
extern TFormDiagnostic *FormDiagnostic;
extern TFormWrapperBrowser *FormWrapperBrowser;
extern TFormRegister *FormRegister;
