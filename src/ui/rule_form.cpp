// The rule dialog.
#include "rule_form.h"

#include "app/text_helpers.h"
#include "browse/channel_tree.h"
#include "browse/node_info.h"
#include "qt_text.h"
#include "rules/rule_match.h"
#include "rules/rule_run.h"
#include "store/data_module.h"
#include "ui_fonts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <map>

namespace tw {

namespace {

// The language section for every interface text in this file; each Lang call pairs a key with its
// built-in text.
constexpr const char* kSection = "Rules";
// Test lists this many items at most; the label tells how many match in all.
constexpr std::size_t kTestListLimit = 500;

// Item data of the scope tree: the scope entry's kind ('G' or 'C') and id.
constexpr int kKindRole = Qt::UserRole;
// Rule() reads both roles back to turn checked tree items into scope entries.
constexpr int kIdRole = Qt::UserRole + 1;

// Auto-default is off so that a focused button of the dialog does not become the one Enter
// presses.
QPushButton* Button(QWidget* parent, const char* name, const char* key, const char* text) {
    auto* button = new QPushButton(Lang(kSection, key, text), parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    return button;
}

} // namespace

// Each field, operator and action text comes from the language file. A value outside the enum
// gives an empty text.
QString RuleFieldText(TRuleField field) {
    switch (field) {
    case TRuleField::Title:
        return Lang(kSection, "2000", "Title");
    case TRuleField::Description:
        return Lang(kSection, "2001", "Summary and content");
    case TRuleField::Author:
        return Lang(kSection, "2002", "Author");
    case TRuleField::Link:
        return Lang(kSection, "2003", "Link");
    case TRuleField::Category:
        return Lang(kSection, "2004", "Category");
    case TRuleField::Channel:
        return Lang(kSection, "2005", "Channel title");
    case TRuleField::Age:
        return Lang(kSection, "2006", "Date");
    }
    return {};
}

QString RuleOpText(TRuleOp op) {
    switch (op) {
    case TRuleOp::Contains:
        return Lang(kSection, "2100", "contains");
    case TRuleOp::NotContains:
        return Lang(kSection, "2101", "does not contain");
    case TRuleOp::Is:
        return Lang(kSection, "2102", "is");
    case TRuleOp::Begins:
        return Lang(kSection, "2103", "begins with");
    case TRuleOp::Ends:
        return Lang(kSection, "2104", "ends with");
    case TRuleOp::Regex:
        return Lang(kSection, "2105", "matches regular expression");
    case TRuleOp::OlderThan:
        return Lang(kSection, "2106", "is older than (days)");
    }
    return {};
}

QString RuleActionText(TRuleAction action) {
    switch (action) {
    case TRuleAction::Read:
        return Lang(kSection, "2200", "Mark read");
    case TRuleAction::Star:
        return Lang(kSection, "2201", "Mark starred");
    case TRuleAction::LabelRed:
        return Lang(kSection, "2202", "Set label: red");
    case TRuleAction::LabelGreen:
        return Lang(kSection, "2203", "Set label: green");
    case TRuleAction::LabelBlue:
        return Lang(kSection, "2204", "Set label: blue");
    case TRuleAction::Hide:
        return Lang(kSection, "2205", "Hide");
    case TRuleAction::Delete:
        return Lang(kSection, "2206", "Delete");
    case TRuleAction::Notify:
        return Lang(kSection, "2207", "Show a desktop notification");
    case TRuleAction::Stop:
        return Lang(kSection, "2208", "Play no further rules");
    }
    return {};
}

// Builds the name row, the scope tree, the condition table, the action list and the test area,
// then fills them from `rule`. The rule's ID is kept so that Rule() hands back the same ID.
TRuleForm::TRuleForm(QWidget* owner, TDataModule& dm, const TChannelTree& tree, const TRule& rule)
    : QDialog(owner), dm_(dm), ruleId_(rule.ID) {
    setObjectName("TRuleForm");
    ApplyUIFontTo(this);
    setWindowTitle(Lang(kSection, "1100", "Rule"));
    auto* layout = new QVBoxLayout(this);

    auto* nameRow = new QHBoxLayout;
    auto* nameLabel = new QLabel(Lang(kSection, "1101", "&Name:"), this);
    nameEdit_ = new QLineEdit(Q(rule.Name), this);
    nameEdit_->setObjectName("nameEdit");
    nameLabel->setBuddy(nameEdit_);
    enabledCheck_ = new QCheckBox(Lang(kSection, "1102", "&Enabled"), this);
    enabledCheck_->setObjectName("enabledCheck");
    enabledCheck_->setChecked(rule.Enabled);
    nameRow->addWidget(nameLabel);
    nameRow->addWidget(nameEdit_, 1);
    nameRow->addWidget(enabledCheck_);
    layout->addLayout(nameRow);

    auto* columns = new QHBoxLayout;
    layout->addLayout(columns, 1);

    // Where it applies.
    auto* scopeBox = new QGroupBox(Lang(kSection, "1103", "Applies to"), this);
    auto* scopeLayout = new QVBoxLayout(scopeBox);
    allRadio_ = new QRadioButton(Lang(kSection, "1104", "&All channels"), scopeBox);
    allRadio_->setObjectName("allChannelsRadio");
    chosenRadio_ = new QRadioButton(Lang(kSection, "1105", "C&hosen folders and channels:"), scopeBox);
    chosenRadio_->setObjectName("chosenRadio");
    scopeTree_ = new QTreeWidget(scopeBox);
    scopeTree_->setObjectName("scopeTree");
    scopeTree_->setHeaderHidden(true);
    scopeLayout->addWidget(allRadio_);
    scopeLayout->addWidget(chosenRadio_);
    scopeLayout->addWidget(scopeTree_, 1);
    (rule.AllChannels ? allRadio_ : chosenRadio_)->setChecked(true);
    scopeTree_->setEnabled(!rule.AllChannels);
    connect(chosenRadio_, &QRadioButton::toggled, scopeTree_, &QWidget::setEnabled);
    // The scope tree must exist before it is filled.
    FillScopeTree(tree, rule);
    columns->addWidget(scopeBox, 2);

    auto* right = new QVBoxLayout;
    columns->addLayout(right, 5);

    // Conditions.
    auto* conditionBox = new QGroupBox(Lang(kSection, "1106", "Conditions"), this);
    auto* conditionLayout = new QVBoxLayout(conditionBox);
    auto* matchRow = new QHBoxLayout;
    matchCombo_ = new QComboBox(conditionBox);
    matchCombo_->setObjectName("matchCombo");
    matchCombo_->addItem(Lang(kSection, "1107", "Match all conditions"));
    matchCombo_->addItem(Lang(kSection, "1108", "Match any condition"));
    // Index 0 is match all and index 1 is match any; Rule() reads the same index back.
    matchCombo_->setCurrentIndex(rule.MatchAny ? 1 : 0);
    caseCheck_ = new QCheckBox(Lang(kSection, "1109", "Match &case"), conditionBox);
    caseCheck_->setObjectName("matchCaseCheck");
    caseCheck_->setChecked(rule.MatchCase);
    matchRow->addWidget(matchCombo_);
    matchRow->addWidget(caseCheck_);
    matchRow->addStretch(1);
    conditionLayout->addLayout(matchRow);
    // Each row has three columns: a field combo and an operator combo as cell widgets, and the
    // value as a plain item.
    conditionTable_ = new QTableWidget(0, 3, conditionBox);
    conditionTable_->setObjectName("conditionTable");
    conditionTable_->setHorizontalHeaderLabels({Lang(kSection, "1110", "Field"),
                                                Lang(kSection, "1111", "Operator"),
                                                Lang(kSection, "1112", "Value")});
    conditionTable_->horizontalHeader()->setStretchLastSection(true);
    conditionTable_->verticalHeader()->hide();
    conditionTable_->setSelectionBehavior(QAbstractItemView::SelectRows);
    conditionLayout->addWidget(conditionTable_, 1);
    auto* conditionButtons = new QHBoxLayout;
    auto* addCondition = Button(conditionBox, "addConditionButton", "1113", "Add Con&dition");
    auto* removeCondition =
        Button(conditionBox, "removeConditionButton", "1114", "Remo&ve Condition");
    conditionButtons->addWidget(addCondition);
    conditionButtons->addWidget(removeCondition);
    conditionButtons->addStretch(1);
    conditionLayout->addLayout(conditionButtons);
    connect(addCondition, &QPushButton::clicked, this, [this] { AddCondition({}); });
    // Removes only the current row; with no current row nothing happens.
    connect(removeCondition, &QPushButton::clicked, this, [this] {
        const int row = conditionTable_->currentRow();
        if (row >= 0)
            conditionTable_->removeRow(row);
    });
    right->addWidget(conditionBox, 3);

    // Actions.
    auto* actionBox = new QGroupBox(Lang(kSection, "1115", "Actions, in order"), this);
    auto* actionLayout = new QHBoxLayout(actionBox);
    actionList_ = new QListWidget(actionBox);
    actionList_->setObjectName("actionList");
    actionLayout->addWidget(actionList_, 1);
    auto* actionButtons = new QVBoxLayout;
    actionCombo_ = new QComboBox(actionBox);
    actionCombo_->setObjectName("actionCombo");
    // Each entry carries its action as an int, which the Add button reads back.
    for (const TRuleAction action : AllRuleActions())
        actionCombo_->addItem(RuleActionText(action), static_cast<int>(action));
    auto* addAction = Button(actionBox, "addActionButton", "1116", "Add Ac&tion");
    auto* removeAction = Button(actionBox, "removeActionButton", "1117", "Remove Act&ion");
    auto* upAction = Button(actionBox, "upActionButton", "1118", "&Up");
    auto* downAction = Button(actionBox, "downActionButton", "1119", "Do&wn");
    actionButtons->addWidget(actionCombo_);
    actionButtons->addWidget(addAction);
    actionButtons->addWidget(removeAction);
    actionButtons->addWidget(upAction);
    actionButtons->addWidget(downAction);
    actionButtons->addStretch(1);
    actionLayout->addLayout(actionButtons);
    connect(addAction, &QPushButton::clicked, this, [this] {
        AddAction(static_cast<TRuleAction>(actionCombo_->currentData().toInt()));
    });
    connect(removeAction, &QPushButton::clicked, this, [this] {
        delete actionList_->takeItem(actionList_->currentRow());
    });
    // Moves the current action by one place within the list's bounds. For example, with three
    // actions and row 1 current, Down takes it and inserts it at row 2, keeping it selected. Up on
    // row 0 does nothing.
    const auto move = [this](int step) {
        const int row = actionList_->currentRow();
        if (row < 0 || row + step < 0 || row + step >= actionList_->count())
            return;
        QListWidgetItem* item = actionList_->takeItem(row);
        actionList_->insertItem(row + step, item);
        actionList_->setCurrentRow(row + step);
    };
    connect(upAction, &QPushButton::clicked, this, [move] { move(-1); });
    connect(downAction, &QPushButton::clicked, this, [move] { move(1); });
    right->addWidget(actionBox, 2);

    // Test.
    auto* testRow = new QHBoxLayout;
    testButton_ = Button(this, "testButton", "1120", "Te&st");
    testLabel_ = new QLabel(this);
    testLabel_->setObjectName("testLabel");
    testLabel_->setWordWrap(true);
    testRow->addWidget(testButton_);
    testRow->addWidget(testLabel_, 1);
    layout->addLayout(testRow);
    testList_ = new QListWidget(this);
    testList_->setObjectName("testList");
    layout->addWidget(testList_, 1);
    connect(testButton_, &QPushButton::clicked, this, [this] { RunTest(); });

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName("buttons");
    connect(buttons, &QDialogButtonBox::accepted, this, &TRuleForm::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TRuleForm::reject);
    layout->addWidget(buttons);

    // A new rule gets one blank condition row, so the table never opens empty.
    for (const TRuleCondition& condition : rule.Conditions)
        AddCondition(condition);
    if (rule.Conditions.empty())
        AddCondition({});
    for (const TRuleAction action : rule.Actions)
        AddAction(action);
    resize(900, 640);
}

// Walks the tree's nodes in order and only looks up items already made. Each parent must therefore
// come before its children. Groups, outline groups and accounts become 'G' entries, and channels
// become 'C'. Other kinds, and everything below them, are left out. A node without a parent misses
// the map and becomes a top-level item.
void TRuleForm::FillScopeTree(const TChannelTree& tree, const TRule& rule) {
    std::map<const TTreeNode*, QTreeWidgetItem*> items;
    // Matches kind and id together, so a folder and a channel with the same id are told apart.
    const auto chosen = [&](char kind, std::int64_t id) {
        for (const TRuleScopeEntry& entry : rule.Scope)
            if (entry.Kind == kind && entry.ID == id)
                return true;
        return false;
    };
    for (TTreeNode* node : tree.Items()) {
        const TNodeInfo* info = node->Data();
        if (!info)
            continue;
        const TNodeKind kind = info->NodeKind;
        const bool folder = kind == TNodeKind::Group || kind == TNodeKind::OutlineGroup ||
                            kind == TNodeKind::Account;
        if (!folder && kind != TNodeKind::Channel)
            continue;
        const auto parent = items.find(node->Parent());
        if (node->Parent() && parent == items.end())
            continue; // below a node that is not offered (the Watches folder)
        auto* item = parent == items.end() ? new QTreeWidgetItem(scopeTree_)
                                           : new QTreeWidgetItem(parent->second);
        const char scopeKind = folder ? 'G' : 'C';
        item->setText(0, Q(info->Title));
        item->setData(0, kKindRole, QChar(scopeKind));
        item->setData(0, kIdRole, QVariant::fromValue<qlonglong>(info->ID));
        // Only entries listed in the rule's scope start checked. A checked folder does not check
        // its children.
        item->setCheckState(0, chosen(scopeKind, info->ID) ? Qt::Checked : Qt::Unchecked);
        items[node] = item;
    }
    scopeTree_->expandAll();
}

// Appends a row showing `condition`. If the condition's field or operator is missing from its
// combo, findData gives -1 and the combo shows nothing.
void TRuleForm::AddCondition(const TRuleCondition& condition) {
    const int row = conditionTable_->rowCount();
    conditionTable_->insertRow(row);
    auto* field = new QComboBox(conditionTable_);
    for (const TRuleField value : AllRuleFields())
        field->addItem(RuleFieldText(value), static_cast<int>(value));
    field->setCurrentIndex(field->findData(static_cast<int>(condition.Field)));
    auto* op = new QComboBox(conditionTable_);
    for (const TRuleOp value : AllRuleOps())
        op->addItem(RuleOpText(value), static_cast<int>(value));
    op->setCurrentIndex(op->findData(static_cast<int>(condition.Op)));
    // The date goes with "older than" only, and the other way round.
    connect(field, &QComboBox::currentIndexChanged, op, [field, op] {
        const bool age = field->currentData().toInt() == static_cast<int>(TRuleField::Age);
        const bool older = op->currentData().toInt() == static_cast<int>(TRuleOp::OlderThan);
        if (age != older)
            op->setCurrentIndex(op->findData(static_cast<int>(age ? TRuleOp::OlderThan
                                                                   : TRuleOp::Contains)));
    });
    conditionTable_->setCellWidget(row, 0, field);
    conditionTable_->setCellWidget(row, 1, op);
    conditionTable_->setItem(row, 2, new QTableWidgetItem(Q(condition.Value)));
    // Sizing the columns to their contents undoes the stretch, so the last column is set to
    // stretch again.
    conditionTable_->resizeColumnsToContents();
    conditionTable_->horizontalHeader()->setStretchLastSection(true);
}

// Appends at the end; the same action may appear more than once. The item data holds the enum as
// an int for Rule().
void TRuleForm::AddAction(TRuleAction action) {
    auto* item = new QListWidgetItem(RuleActionText(action), actionList_);
    item->setData(Qt::UserRole, static_cast<int>(action));
}

// Reads every widget back into a rule with the kept ID. The name is trimmed.
TRule TRuleForm::Rule() const {
    TRule rule;
    rule.ID = ruleId_;
    rule.Name = S(nameEdit_->text().trimmed());
    rule.Enabled = enabledCheck_->isChecked();
    rule.MatchAny = matchCombo_->currentIndex() == 1;
    rule.MatchCase = caseCheck_->isChecked();
    rule.AllChannels = allRadio_->isChecked();
    // The walk uses an explicit stack, with children pushed in reverse so they pop in tree order.
    // A checked item is recorded and its subtree is not visited. Example: folder 5 checked with
    // channel 9 checked below gives only G5. If folder 5 is unchecked, C9 is kept.
    if (!rule.AllChannels) {
        // A checked folder covers what is below it, so its checked descendants are not kept
        // again.
        std::vector<QTreeWidgetItem*> pending;
        for (int i = scopeTree_->topLevelItemCount() - 1; i >= 0; --i)
            pending.push_back(scopeTree_->topLevelItem(i));
        while (!pending.empty()) {
            QTreeWidgetItem* item = pending.back();
            pending.pop_back();
            if (item->checkState(0) == Qt::Checked) {
                // The kind was stored as a QChar; toLatin1 gives back the 'G' or 'C' byte.
                rule.Scope.push_back({item->data(0, kKindRole).toChar().toLatin1(),
                                      item->data(0, kIdRole).toLongLong()});
                continue;
            }
            for (int i = item->childCount() - 1; i >= 0; --i)
                pending.push_back(item->child(i));
        }
    }
    for (int row = 0; row < conditionTable_->rowCount(); ++row) {
        const auto* field = qobject_cast<QComboBox*>(conditionTable_->cellWidget(row, 0));
        const auto* op = qobject_cast<QComboBox*>(conditionTable_->cellWidget(row, 1));
        const QTableWidgetItem* value = conditionTable_->item(row, 2);
        // A row without its combos is skipped. A row without a value item gives an empty value.
        if (!field || !op)
            continue;
        rule.Conditions.push_back({static_cast<TRuleField>(field->currentData().toInt()),
                                   static_cast<TRuleOp>(op->currentData().toInt()),
                                   value ? S(value->text()) : std::string()});
    }
    for (int row = 0; row < actionList_->count(); ++row)
        rule.Actions.push_back(
            static_cast<TRuleAction>(actionList_->item(row)->data(Qt::UserRole).toInt()));
    return rule;
}

// Clears the list and checks the rule. On a problem, it shows the problem in the label and returns
// false. Otherwise it runs the conditions against the stored news and returns true.
bool TRuleForm::RunTest() {
    testList_->clear();
    TRule rule = Rule();
    // Test looks at the conditions only: a rule without a name or actions can be tried.
    if (rule.Name.empty())
        rule.Name = "-";
    if (rule.Actions.empty())
        rule.Actions = {TRuleAction::Stop};
    if (const auto problem = CheckRule(rule)) {
        // problem->condition counts from 0 and is shown from 1: condition 0 reads as "Condition 1:
        // …". A negative index means the problem concerns the rule as a whole.
        testLabel_->setText(problem->condition >= 0
                                ? Q(ReplaceAll(ReplaceAll(LangText(kSection, "T1009",
                                                                   "Condition %1: %2"),
                                                          "%1", std::to_string(problem->condition + 1)),
                                               "%2", problem->message))
                                : Q(problem->message));
        return false;
    }
    std::vector<TRuleMatchItem> items;
    try {
        items = TestRule(dm_.DB(), rule);
    } catch (const std::exception& error) {
        testLabel_->setText(Q(error.what()));
        return false;
    }
    // The count is the full number of matches even when the list is capped. For example, 1200
    // matches show 1200 in the label and 500 rows.
    testLabel_->setText(
        Lang(kSection, "1121", "%1 stored item(s) match now.").arg(items.size()));
    for (std::size_t i = 0; i < items.size() && i < kTestListLimit; ++i) {
        const TRuleMatchItem& item = items[i];
        auto* entry = new QListWidgetItem(
            QString("%1  —  %2").arg(Q(item.title), Q(item.channelTitle)), testList_);
        // Each entry carries its news id.
        entry->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(item.newsId));
    }
    return true;
}

// Runs the same check as Test. On a problem it selects the offending condition's value cell and
// reports through refusedHook when one is set, else a warning box. The dialog then stays open.
// Only a rule that passes closes it as accepted.
void TRuleForm::accept() {
    const TRule rule = Rule();
    if (const auto problem = CheckRule(rule)) {
        QString text = Q(problem->message);
        if (problem->condition >= 0) {
            text = Q(ReplaceAll(ReplaceAll(LangText(kSection, "T1009", "Condition %1: %2"), "%1",
                                           std::to_string(problem->condition + 1)),
                                "%2", problem->message));
            conditionTable_->setCurrentCell(problem->condition, 2);
        }
        if (refusedHook)
            refusedHook(text);
        else
            QMessageBox::warning(this, windowTitle(), text);
        return;
    }
    QDialog::accept();
}

} // namespace tw
