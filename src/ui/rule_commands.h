// Tools > Rules…: opens the Rules window; after a change the update engine reads the rules
// again, and after a run on existing news the tree counts again and the shown list is
// reloaded. The work is in src/core/rules.
#pragma once

class QWidget;

namespace tw {

class TChannelTree;
class TDataModule;
class TMainActions;
class TSelectionController;
class TUpdateEngine;

void RulesExecute(QWidget& window, TDataModule& dm, TChannelTree& tree, TUpdateEngine& engine,
                  TSelectionController& selection);
void InstallRuleCommands(QWidget& window, TDataModule& dm, TMainActions& actions,
                         TChannelTree& tree, TUpdateEngine& engine,
                         TSelectionController& selection);

} // namespace tw
