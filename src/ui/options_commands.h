// The main window's Tools > "&Options..." (also in the tray menu and on the Channel Bar) and
// Tools > "&Cleanup..." commands. The window installs them once when it is created.
#pragma once

namespace tw {

class TDataModule;
class TGlobal;
class TMainForm;

// Shows the options dialog modally; every Apply in it re-applies the settings through
// TMainForm::ApplySettings.
void OptionsExecute(TMainForm& main, TDataModule& dm, TGlobal& global);

// Connects acOptions and acCleanup.
void InstallOptionsCommands(TMainForm& main, TDataModule& dm, TGlobal& global);

} // namespace tw
