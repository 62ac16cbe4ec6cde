// The Rules command.
#include "rule_commands.h"

#include "browse/channel_tree_store.h"
#include "feeds/update_engine.h"
#include "main_actions.h"
#include "platform/debug_log.h"
#include "rules/rule_run.h"
#include "rules_form.h"
#include "selection_controller.h"
#include "store/data_module.h"

#include <QAction>

namespace tw {

// Opens the Rules window modally. Editing rules makes the engine reload its arrival rules. A run
// that changed items recounts the tree and reshows the selection.
void RulesExecute(QWidget& window, TDataModule& dm, TChannelTree& tree, TUpdateEngine& engine,
                  TSelectionController& selection) {
    TRulesForm form(&window, dm, tree);
    form.changed = [&engine] { engine.ReloadArrivalRules(); };
    form.ran = [&](const TRuleRunResult& result) {
        if (result.changed == 0)
            return;
        // A failed recount is only logged, and the selection is still shown again.
        try {
            RecountChannelTree(tree, dm);
        } catch (const std::exception&) {
            LogDroppedError("rules", "recounting the channel tree after a run");
        }
        selection.ShowSelection();
    };
    // The callbacks capture locals by reference. That holds only because exec blocks until the
    // form closes.
    form.exec();
}

// The window is the connection's context, so the click handler goes away with it. dm, tree, engine
// and selection are captured by reference and must outlive the window.
void InstallRuleCommands(QWidget& window, TDataModule& dm, TMainActions& actions,
                         TChannelTree& tree, TUpdateEngine& engine,
                         TSelectionController& selection) {
    actions.MarkBuilt(TAct::Rules);
    actions.Get(TAct::Rules)->setEnabled(true);
    QWidget* owner = &window;
    QObject::connect(actions.Get(TAct::Rules), &QAction::triggered, owner,
                     [owner, &dm, &tree, &engine, &selection] {
                         RulesExecute(*owner, dm, tree, engine, selection);
                     });
}

} // namespace tw
