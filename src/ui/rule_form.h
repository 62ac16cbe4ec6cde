// The rule dialog: a rule's name, where it applies (all channels, or folders and channels
// chosen in a copy of the channel tree, an account's included), its conditions (field,
// operator, value; all or any; match case), its actions in order, and Test, which lists the
// stored items the rule would match now without changing anything. OK refuses a rule that
// cannot run (a regular expression that does not compile, with the position of the error).
// Storing is the caller's (rule_commands.h).
#pragma once

#include "rules/rule.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTableWidget;
class QTreeWidget;

namespace tw {

class TChannelTree;
class TDataModule;

class TRuleForm : public QDialog {
    Q_OBJECT
public:
    TRuleForm(QWidget* owner, TDataModule& dm, const TChannelTree& tree, const TRule& rule);

    // The rule as the dialog shows it now (its ID kept).
    TRule Rule() const;

    // Fills the test list with the stored items the rule matches; false (with the reason shown
    // in the test label) when it cannot run.
    bool RunTest();

    QLineEdit* nameEdit() const { return nameEdit_; }
    QCheckBox* enabledCheck() const { return enabledCheck_; }
    QRadioButton* allChannelsRadio() const { return allRadio_; }
    QRadioButton* chosenRadio() const { return chosenRadio_; }
    QTreeWidget* scopeTree() const { return scopeTree_; }
    QComboBox* matchCombo() const { return matchCombo_; }
    QCheckBox* matchCaseCheck() const { return caseCheck_; }
    QTableWidget* conditionTable() const { return conditionTable_; }
    QListWidget* actionList() const { return actionList_; }
    QComboBox* actionCombo() const { return actionCombo_; }
    QListWidget* testList() const { return testList_; }
    QLabel* testLabel() const { return testLabel_; }
    QPushButton* testButton() const { return testButton_; }
    // Adds a condition row.
    void AddCondition(const TRuleCondition& condition);
    void AddAction(TRuleAction action);

    // Tests answer the message box of a refused rule instead of a user.
    std::function<void(const QString&)> refusedHook;

public slots:
    void accept() override;

private:
    void FillScopeTree(const TChannelTree& tree, const TRule& rule);

    TDataModule& dm_;
    QLineEdit* nameEdit_ = nullptr;
    QCheckBox* enabledCheck_ = nullptr;
    QRadioButton* allRadio_ = nullptr;
    QRadioButton* chosenRadio_ = nullptr;
    QTreeWidget* scopeTree_ = nullptr;
    QComboBox* matchCombo_ = nullptr;
    QCheckBox* caseCheck_ = nullptr;
    QTableWidget* conditionTable_ = nullptr;
    QListWidget* actionList_ = nullptr;
    QComboBox* actionCombo_ = nullptr;
    QListWidget* testList_ = nullptr;
    QLabel* testLabel_ = nullptr;
    QPushButton* testButton_ = nullptr;
    std::int64_t ruleId_ = 0;
};

// The words the window shows for fields, operators and actions (language section Rules).
QString RuleFieldText(TRuleField field);
QString RuleOpText(TRuleOp op);
QString RuleActionText(TRuleAction action);

} // namespace tw
