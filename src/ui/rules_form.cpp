// The Rules window.
#include "rules_form.h"

#include "app/text_helpers.h"
#include "browse/channel_tree.h"
#include "browse/channel_tree_store.h"
#include "browse/node_info.h"
#include "platform/debug_log.h"
#include "progress_form.h"
#include "qt_text.h"
#include "rule_form.h"
#include "rules/rule_run.h"
#include "rules/rule_store.h"
#include "store/data_module.h"
#include "ui_fonts.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace tw {

namespace {

// Every text of the window is looked up under this language section by its key, with the English
// wording passed alongside.
constexpr const char* kSection = "Rules";

// autoDefault is off so that pressing Enter in the dialog does not press whichever command button
// last had the focus.
QPushButton* Button(QWidget* parent, const char* name, const char* key, const char* text) {
    auto* button = new QPushButton(Lang(kSection, key, text), parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    return button;
}

} // namespace

// Reload runs last because it enables runButton_ and runAllButton_, so both must exist by then.
TRulesForm::TRulesForm(QWidget* owner, TDataModule& dm, const TChannelTree& tree)
    : QDialog(owner), dm_(dm), tree_(tree) {
    setObjectName("TRulesForm");
    ApplyUIFontTo(this);
    setWindowTitle(Lang(kSection, "1000", "Rules"));
    auto* layout = new QHBoxLayout(this);
    list_ = new QTreeWidget(this);
    list_->setObjectName("ruleList");
    list_->setRootIsDecorated(false);
    list_->setColumnCount(2);
    list_->setHeaderLabels({Lang(kSection, "1009", "Name"), Lang(kSection, "1010", "Applies to")});
    list_->header()->setStretchLastSection(true);
    layout->addWidget(list_, 1);
    // EditRule works on the current row through CurrentId, not on the item the signal passes.
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { EditRule(); });
    // The box before the name enables or disables the rule at once.
    connect(list_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        // Reload sets each row's check state, which fires itemChanged. Without filling_, every
        // reload would write each rule back to the store and call Reload again from inside itself.
        // Only column 0 carries the box.
        if (filling_ || column != 0)
            return;
        const std::int64_t id = item->data(0, Qt::UserRole).toLongLong();
        try {
            SetRuleEnabled(dm_.DB(), id, item->checkState(0) == Qt::Checked);
        } catch (const std::exception& error) {
            QMessageBox::warning(this, windowTitle(), Q(error.what()));
        }
        // Reload runs even after a failed write, so the box shows the stored state again rather
        // than the click.
        Reload(id);
        if (changed)
            changed();
    });

    auto* buttons = new QVBoxLayout;
    auto* newButton = Button(this, "newButton", "1001", "&New...");
    auto* editButton = Button(this, "editButton", "1002", "&Edit...");
    auto* deleteButton = Button(this, "deleteButton", "1003", "&Delete");
    auto* upButton = Button(this, "upButton", "1004", "Move &Up");
    auto* downButton = Button(this, "downButton", "1005", "Move Do&wn");
    // The two run buttons are kept as members because Reload enables them by state.
    runButton_ = Button(this, "runButton", "1006", "&Run on Existing News");
    runAllButton_ = Button(this, "runAllButton", "1007", "Run &All on Existing News");
    auto* closeButton = Button(this, "closeButton", "1008", "&Close");
    for (QPushButton* button : {newButton, editButton, deleteButton, upButton, downButton})
        buttons->addWidget(button);
    buttons->addSpacing(12);
    buttons->addWidget(runButton_);
    buttons->addWidget(runAllButton_);
    buttons->addStretch(1);
    buttons->addWidget(closeButton);
    layout->addLayout(buttons);
    connect(newButton, &QPushButton::clicked, this, &TRulesForm::NewRule);
    connect(editButton, &QPushButton::clicked, this, &TRulesForm::EditRule);
    connect(deleteButton, &QPushButton::clicked, this, &TRulesForm::DeleteRule);
    connect(upButton, &QPushButton::clicked, this, [this] { MoveRule(true); });
    connect(downButton, &QPushButton::clicked, this, [this] { MoveRule(false); });
    connect(runButton_, &QPushButton::clicked, this, [this] { RunOnExisting(false); });
    connect(runAllButton_, &QPushButton::clicked, this, [this] { RunOnExisting(true); });
    // Close only accepts, because every change is already stored by the time it is made.
    connect(closeButton, &QPushButton::clicked, this, &QDialog::accept);
    Reload();
    resize(720, 420);
}

// Scope entries whose node is no longer in the tree are skipped. For example, a scope holding a
// deleted channel and the folder "News" reads "News". If none is found, it reads "No channel". A
// Kind of 'C' is passed to the lookup as its flag.
QString TRulesForm::ScopeText(const TRule& rule) const {
    if (rule.AllChannels)
        return Lang(kSection, "1011", "All channels");
    QStringList names;
    for (const TRuleScopeEntry& entry : rule.Scope)
        if (const TTreeNode* node = FindNodeByID(tree_, entry.ID, entry.Kind == 'C'))
            names << Q(node->Data()->Title);
    return names.isEmpty() ? Lang(kSection, "1012", "No channel") : names.join(", ");
}

// The list is rebuilt from the store each time. If no row has the ID select, the first row becomes
// current. If loading fails, the error is logged, the list stays empty and both run buttons are
// disabled.
void TRulesForm::Reload(std::int64_t select) {
    filling_ = true;
    list_->clear();
    try {
        rules_ = LoadRules(dm_.DB());
    } catch (const std::exception& error) {
        rules_.clear();
        LogDroppedError("rules window", error.what());
    }
    for (const TRule& rule : rules_) {
        auto* item = new QTreeWidgetItem(list_, {Q(rule.Name), ScopeText(rule)});
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, rule.Enabled ? Qt::Checked : Qt::Unchecked);
        item->setData(0, Qt::UserRole, QVariant::fromValue<qlonglong>(rule.ID));
        if (rule.ID == select)
            list_->setCurrentItem(item);
    }
    // clear() removed the old current item, so a row is chosen here whenever one exists.
    if (!list_->currentItem() && list_->topLevelItemCount() > 0)
        list_->setCurrentItem(list_->topLevelItem(0));
    list_->resizeColumnToContents(0);
    runButton_->setEnabled(list_->currentItem() != nullptr);
    runAllButton_->setEnabled(!rules_.empty());
    filling_ = false;
}

// A result of 0 means no row is current, and the callers treat it as nothing chosen.
std::int64_t TRulesForm::CurrentId() const {
    const QTreeWidgetItem* item = list_->currentItem();
    return item ? item->data(0, Qt::UserRole).toLongLong() : 0;
}

bool TRulesForm::EditInForm(TRule& rule) {
    TRuleForm form(this, dm_, tree_, rule);
    // ruleFormHook replaces the modal exec. The caller's rule is overwritten only when the dialog
    // is accepted.
    const bool accepted = ruleFormHook ? ruleFormHook(form) : form.exec() == QDialog::Accepted;
    if (!accepted)
        return false;
    rule = form.Rule();
    return true;
}

void TRulesForm::NewRule() {
    TRule rule;
    // A new rule starts with a single Read action.
    rule.Actions = {TRuleAction::Read};
    if (!EditInForm(rule))
        return;
    try {
        AddRule(dm_.DB(), rule);
    } catch (const std::exception& error) {
        QMessageBox::warning(this, windowTitle(), Q(error.what()));
        return;
    }
    // The new row is selected only if AddRule put the new ID into rule; otherwise the first row
    // becomes current.
    Reload(rule.ID);
    if (changed)
        changed();
}

void TRulesForm::EditRule() {
    const std::int64_t id = CurrentId();
    // The rule is copied from rules_ as of the last Reload. The dialog keeps its ID, so UpdateRule
    // writes the same stored rule.
    auto found = std::find_if(rules_.begin(), rules_.end(),
                              [id](const TRule& rule) { return rule.ID == id; });
    if (found == rules_.end())
        return;
    TRule rule = *found;
    if (!EditInForm(rule))
        return;
    try {
        UpdateRule(dm_.DB(), rule);
    } catch (const std::exception& error) {
        QMessageBox::warning(this, windowTitle(), Q(error.what()));
        return;
    }
    Reload(id);
    if (changed)
        changed();
}

void TRulesForm::DeleteRule() {
    const std::int64_t id = CurrentId();
    const QTreeWidgetItem* item = list_->currentItem();
    if (id == 0 || !item)
        return;
    const QString question =
        Lang(kSection, "T1010", "Delete the rule %1?").arg(item->text(0));
    // askHook answers the question in place of the message box.
    const bool yes = askHook ? askHook(question)
                             : QMessageBox::question(this, windowTitle(), question) ==
                                   QMessageBox::Yes;
    if (!yes)
        return;
    try {
        // The tw:: qualification reaches the store function, which this member of the same name
        // would otherwise hide.
        tw::DeleteRule(dm_.DB(), id);
    } catch (const std::exception& error) {
        QMessageBox::warning(this, windowTitle(), Q(error.what()));
        return;
    }
    Reload();
    if (changed)
        changed();
}

void TRulesForm::MoveRule(bool up) {
    const std::int64_t id = CurrentId();
    try {
        // A false result means nothing moved, so there is no reload and no changed call.
        if (id == 0 || !tw::MoveRule(dm_.DB(), id, up))
            return;
    } catch (const std::exception& error) {
        QMessageBox::warning(this, windowTitle(), Q(error.what()));
        return;
    }
    Reload(id);
    if (changed)
        changed();
}

void TRulesForm::RunOnExisting(bool all) {
    std::vector<TRule> chosen;
    if (all) {
        // Each loaded rule goes in with its stored Enabled flag, unlike the single run below.
        chosen = rules_;
    } else {
        const std::int64_t id = CurrentId();
        for (const TRule& rule : rules_)
            if (rule.ID == id) {
                chosen.push_back(rule);
                // Run by hand, a rule runs also while it is disabled for arriving news.
                chosen.back().Enabled = true;
            }
    }
    if (chosen.empty())
        return;
    TRuleRunResult result;
    // One transaction per channel; Stop ends the run after the channel at hand, and what was
    // done stays.
    ProgressOpen(this, 1, kProgressAnimateCopyFile, true,
                 Lang(kSection, "T1011", "Running the rules on existing news..."));
    // The progress window opens with a maximum of 1. The first callback resets it to total once:
    // with total 5, the bar runs to 5, one step per call.
    bool maximumSet = false;
    try {
        result = RunRules(dm_.DB(), chosen, [&](int done, int total) {
            if (!maximumSet) {
                if (TProgressForm* window = ProgressWindow())
                    window->bar()->setMaximum(total);
                maximumSet = true;
            }
            ProgressStep(1);
            (void)done;
            // Returning false asks RunRules to stop after the current channel.
            return !ProgressCancelled();
        });
    } catch (const std::exception& error) {
        // The progress window is closed before the warning appears. ran is still called, with a
        // default result, because result is assigned only when RunRules returns, and channels
        // already done stay changed.
        ProgressClose();
        QMessageBox::warning(this, windowTitle(), Q(error.what()));
        if (ran)
            ran(result);
        return;
    }
    ProgressClose();
    if (ran)
        ran(result);
    QString text = Lang(kSection, "T1012", "%1 item(s) examined, %2 matched, %3 changed.")
                       .arg(result.examined)
                       .arg(result.matched)
                       .arg(result.changed);
    // Only a stopped run reports how many channels were done.
    if (result.stopped)
        text += "\n" + Lang(kSection, "T1013", "Stopped after %1 channel(s).").arg(result.channels);
    // A set askHook means a test is driving the window, so the summary box is skipped rather than
    // left blocking.
    if (!askHook)
        QMessageBox::information(this, windowTitle(), text);
}

} // namespace tw
