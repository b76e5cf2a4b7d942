/*
 * Gives the eight global pointers their single definition, constant-initialised to null before any
 * constructor in the program runs.
 */
#include "app/Globals.h"

TDataModuleConfig *DataModuleConfig = nullptr;
TDataModuleMedia *DataModuleMedia = nullptr;
TPlayer *Player = nullptr;
TFormController *FormController = nullptr;
TFormFileManagement *FormFileManagement = nullptr;
TFormDiagnostic *FormDiagnostic = nullptr;
TFormWrapperBrowser *FormWrapperBrowser = nullptr;
TFormRegister *FormRegister = nullptr;
