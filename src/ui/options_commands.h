// The main window's Tools > "&Options..." (also in the tray menu and on the Channel Bar) and
// Tools > "&Cleanup..." commands. The window installs them once when it is created.
#pragma once

#include "pane_hosts.h"

class QWidget;

namespace tw {

class TAccountCommands;
class TDataModule;
class TGlobal;
class TMainActions;
class TSelectionController;

// Shows the options dialog modally over `window`; every Apply in it re-applies the settings
// through `host` and gives the channel defaults to the channels of `tree`.
// `accounts` (may be null) adds the page of sync accounts.
void OptionsExecute(QWidget& window, TDataModule& dm, TGlobal& global, TChannelTree& tree,
                    ISettingsHost& host, TAccountCommands* accounts = nullptr);

// Connects acOptions and acCleanup. After a cleanup the selected node is shown again through
// `selection`.
void InstallOptionsCommands(QWidget& window, TDataModule& dm, TGlobal& global,
                            TMainActions& actions, TChannelTree& tree, ISettingsHost& host,
                            TSelectionController& selection,
                            TAccountCommands* accounts = nullptr);

} // namespace tw
