// Opening the options dialog and the cleanup wizard.
#include "options_commands.h"

#include "accounts_page.h"
#include "cleanup_form.h"
#include "main_actions.h"
#include "options_form.h"
#include "qt_text.h"
#include "store/data_module.h"

#include <QAction>
#include <QTabWidget>

namespace tw {

// Shows the options dialog modally; exec blocks until it closes. Changes are applied through the
// host's ApplySettings callback. The accounts page is added only when account commands are given.
void OptionsExecute(QWidget& window, TDataModule& dm, TGlobal& global, TChannelTree& tree,
                    ISettingsHost& host, TAccountCommands* accounts) {
    ISettingsHost* settingsHost = &host;
    TOptionsForm form(
        &window, global, dm.Statements(), &tree,
        [settingsHost](const TSettingsChanges& changes) { settingsHost->ApplySettings(changes); });
    if (accounts)
        form.tabs()->addTab(new TAccountsPage(form.tabs(), dm, *accounts),
                            Lang("Accounts", "2000", "Accounts"));
    form.exec();
}

void InstallOptionsCommands(QWidget& window, TDataModule& dm, TGlobal& global,
                            TMainActions& actions, TChannelTree& tree, ISettingsHost& host,
                            TSelectionController& selection, TAccountCommands* accounts) {
    // Both actions are marked built and enabled before their handlers are connected.
    for (TAct id : {TAct::Options, TAct::Cleanup}) {
        actions.MarkBuilt(id);
        actions.Get(id)->setEnabled(true);
    }
    // The lambdas keep raw pointers, so every object must outlive the window. The window is the
    // connections' context, so Qt drops them when it is destroyed.
    QWidget* owner = &window;
    TDataModule* store = &dm;
    TGlobal* settings = &global;
    TChannelTree* channels = &tree;
    ISettingsHost* settingsHost = &host;
    TSelectionController* shown = &selection;
    QObject::connect(actions.Get(TAct::Options), &QAction::triggered, owner,
                     [owner, store, settings, channels, settingsHost, accounts] {
                         OptionsExecute(*owner, *store, *settings, *channels, *settingsHost,
                                        accounts);
                     });
    QObject::connect(
        actions.Get(TAct::Cleanup), &QAction::triggered, owner,
        [owner, store, channels, shown] { CleanupExecute(*owner, *store, *channels, *shown); });
}

} // namespace tw
