// The main window's commands that open the subscribe wizard, the export choice and the
// property dialogs, and the wizard side of a link handed to the reader from outside. The
// window installs them once when it is created; they reach the window only through the
// narrow hosts of pane_hosts.h and the parts they use.
#pragma once

#include <functional>
#include <string>

class QWidget;

namespace tw {

class ISubscribeHost;
class ITreeHost;
class TDataModule;
class TFetchStateStore;
class TTreeNode;
class TGlobal;
class TMainActions;
class TNewsListPane;
class TSubscribeWizard;
struct TNewsInformation;

// How a wizard the window opens is run: by default modally (exec). Tests that drive the
// window without answering wizards install a runner; an empty one restores the default.
using WizardRunner = std::function<int(TSubscribeWizard& wizard)>;
void SetWizardRunner(WizardRunner runner);

// Shows the wizard in `mode` (kWizardSubscribe, kWizardImport, kWizardBloglines) over the
// host's window on its context node, modally, unless a wizard is open already. Returns the
// dialog result (0 when none was shown).
int RunImportChannelForm(ISubscribeHost& host, TDataModule& dm, TGlobal& global, int mode);

// The hand-off once the window is in front: while a wizard is open the link is dropped;
// otherwise the subscribe wizard opens, marked as opened from outside, with the link in its
// address box and "Verify channel" ticked. Never throws.
void OpenLinkInWizard(ISubscribeHost& host, TDataModule& dm, TGlobal& global,
                      const std::string& link);

// A feed found in a browsed page: the subscribe wizard on the tree's selected node, with the
// feed's address and title filled in and "Verify channel" ticked, runs its Next step at once
// and is shown unless that step ended it (the address is a channel already and the user
// declined to add it again). Nothing while a wizard is open. Never throws.
void OpenDiscoveredFeedInWizard(ISubscribeHost& host, TDataModule& dm, TGlobal& global,
                                const std::string& address, const std::string& title);

// "P&roperties..." for the tree's context node (nothing without one), over `owner`.
// `fetchState` is the update engine's, for how the channel's fetching stands.
void ChannelPropertiesExecute(QWidget* owner, ITreeHost& tree, TDataModule& dm, TGlobal& global,
                              TFetchStateStore* fetchState = nullptr);
// The properties of `node` (a channel or folder), over `owner`.
void ShowNodeProperties(QWidget* owner, TTreeNode* node, TDataModule& dm, TGlobal& global,
                        TFetchStateStore* fetchState = nullptr);
// Help > "&About...".
void AboutExecute(QWidget* owner, TGlobal& global);
// "Item &Information..." for a news item.
void NewsInformationExecute(QWidget* owner, const TNewsInformation& item);

// Connects the commands: acNewChannel, acImport, acImportBloglines, acExport, acExportNews,
// acChannelPerporty and acAbout.
void InstallWizardCommands(TMainActions& actions, ISubscribeHost& host, TNewsListPane& newsPane,
                           TDataModule& dm, TGlobal& global,
                           TFetchStateStore* fetchState = nullptr);

} // namespace tw
