// Tools > Rules…: the rules in their order (enabled box, name, where each applies) with New,
// Edit, Delete, Up, Down and Run on existing news (the chosen rule, or every enabled one) with
// progress and Stop. Every change is stored at once; the caller hears of it through
// `changed` so the update engine reads the rules again, and of a run through `ran` so the
// tree counts again.
#pragma once

#include "rules/rule.h"

#include <QDialog>
#include <functional>
#include <vector>

class QPushButton;
class QTreeWidget;

namespace tw {

class TChannelTree;
class TDataModule;
class TRuleForm;
struct TRuleRunResult;

class TRulesForm : public QDialog {
    Q_OBJECT
public:
    TRulesForm(QWidget* owner, TDataModule& dm, const TChannelTree& tree);

    QTreeWidget* ruleList() const { return list_; }
    QPushButton* runButton() const { return runButton_; }
    QPushButton* runAllButton() const { return runAllButton_; }

    void NewRule();
    void EditRule();
    void DeleteRule();
    void MoveRule(bool up);
    // Runs the chosen rule (or every enabled one) on the stored items.
    void RunOnExisting(bool all);

    // The rules were changed (stored already).
    std::function<void()> changed;
    // A run on existing news ended (also when stopped).
    std::function<void(const TRuleRunResult&)> ran;
    // Tests fill the rule dialog and answer questions instead of a user.
    std::function<bool(TRuleForm&)> ruleFormHook;
    std::function<bool(const QString&)> askHook;

private:
    void Reload(std::int64_t select = 0);
    std::int64_t CurrentId() const;
    QString ScopeText(const TRule& rule) const;
    bool EditInForm(TRule& rule);

    TDataModule& dm_;
    const TChannelTree& tree_;
    std::vector<TRule> rules_;
    QTreeWidget* list_ = nullptr;
    QPushButton* runButton_ = nullptr;
    QPushButton* runAllButton_ = nullptr;
    bool filling_ = false;
};

} // namespace tw
