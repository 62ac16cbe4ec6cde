// Opening the options dialog and the cleanup wizard, and the window's re-apply entry point.
#include "options_commands.h"

#include "app/global.h"
#include "browse/channel_tree_store.h"
#include "channel_tree_view.h"
#include "cleanup_form.h"
#include "feeds/update_engine.h"
#include "main_form.h"
#include "main_status_bar.h"
#include "news_list_pane.h"
#include "options_form.h"
#include "store/data_module.h"
#include "ui_fonts.h"

#include <QAction>

namespace tw {

void TMainForm::ApplySettings(const TSettingsChanges& changes) {
    // The engine keeps its own copy of the values it reads on its threads.
    Engine().SetSettings(UpdateSettingsOf(global_));
    ApplyTraySettings();
    treeModel_->SetDrawing(global_.ChannelsBold, global_.OnlyChannelsBold);
    newsPane_->ApplyDrawingSettings();
    if (changes.newsBoldChanged)
        newsPane_->ArrangeColumns(global_.NewsBold);
    if (changes.fontChanged)
        ApplyMainWindowFonts();
    if (changes.faviconsOn)
        PostSyncActive(kSyncStartIconFetch);
    if (changes.faviconsOff)
        PostSyncActive(kSyncDropSiteIcons);
    for (const auto& applier : settingsAppliers_)
        applier(changes);
    treeView_->viewport()->update();
    // Page size, style and content settings show on the page of the selected node.
    ShowSelectedNodeLater();
}

void TMainForm::AddSettingsApplier(std::function<void(const TSettingsChanges&)> applier) {
    settingsAppliers_.push_back(std::move(applier));
}

void OptionsExecute(TMainForm& main, TDataModule& dm, TGlobal& global) {
    TMainForm* window = &main;
    TOptionsForm form(
        &main, global, dm.Statements(), &main.Tree(),
        [window](const TSettingsChanges& changes) { window->ApplySettings(changes); });
    form.exec();
}

void InstallOptionsCommands(TMainForm& main, TDataModule& dm, TGlobal& global) {
    TMainForm* window = &main;
    TDataModule* store = &dm;
    TGlobal* settings = &global;
    for (TAct id : {TAct::Options, TAct::Cleanup}) {
        main.Actions().MarkBuilt(id);
        main.Actions().Get(id)->setEnabled(true);
    }
    QObject::connect(main.Actions().Get(TAct::Options), &QAction::triggered, &main,
                     [window, store, settings] { OptionsExecute(*window, *store, *settings); });
    QObject::connect(main.Actions().Get(TAct::Cleanup), &QAction::triggered, &main,
                     [window, store] { CleanupExecute(*window, *store); });
}

} // namespace tw
