// Drives the Rules window and the rule dialog offscreen over a small store: a rule made in
// the dialog (a bad regular expression refused with its position, the scope chosen in the
// tree), Test listing the matching stored items without changing them, Run on existing news
// setting the marks, and the enabled box, Up, Down and Delete of the list.
#include "browse/channel_tree_store.h"
#include "qt_text.h"
#include "rule_form.h"
#include "rules/rule_run.h"
#include "rules/rule_store.h"
#include "rules_form.h"
#include "store/data_module.h"
#include "store/lite_db.h"
#include "ui_test_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

using namespace tw;

// Fixture for the rule tests: init and cleanup give each test slot a fresh home folder, a data
// module over it and a channel tree loaded from its tables, so no rule or mark carries over
// between slots.
class RulesWindowTest : public QObject {
    Q_OBJECT

private:
    // Folder made in init and removed in cleanup, after the tree and the data module are gone.
    std::string home_;
    std::unique_ptr<TDataModule> dm_;
    // Loaded with counts in init; the windows under test take it by reference, and cleanup clears
    // it before the data module is released.
    TChannelTree tree_;
    TTreeSettings settings_;

    TliteDB& DB() { return dm_->DB(); }
    // Joins the item's ifread and mark columns, so "NN" is unread and unmarked; the default "gone"
    // is returned when no item has that title.
    std::string Mark(const char* title) {
        return DB().SQLValue("select ifread||mark from News where title=?", {title}, "gone");
    }
    // Searches the whole scope tree for the first item whose text equals the title exactly;
    // returns nullptr when there is none.
    QTreeWidgetItem* ScopeItem(TRuleForm& form, const QString& title) {
        const auto found = form.scopeTree()->findItems(title, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.first();
    }

private slots:
    // Runs before each test slot. Group 5 "Work" holds channel 1, channel 2 sits at the root
    // (Group_ID 0), and each channel has a sponsored item, so only the scope can tell the two ads
    // apart; "Work report" is there so the title pattern has an item to skip.
    void init() {
        home_ = test::NewHomeFolder();
        dm_ = std::make_unique<TDataModule>(home_);
        DB().SQLExec("insert into channelGroup(Group_id,parent_id,title,kind,link,line_no) "
                     "values(5,0,'Work',0,'',1)");
        DB().SQLExec("insert into Channel(Channel_id,Group_ID,title,link,kind,line_No) values"
                     "(1,5,'Work Feed','http://127.0.0.1:9/w.xml',14,1),"
                     "(2,0,'Home Feed','http://127.0.0.1:9/h.xml',14,2)");
        // Link, pubtime and downtime are the same for every item; only the channel, the title and
        // the description are bound.
        const char* news = "insert into News(Channel_id,title,link,description,pubtime,downtime)"
                           " values(?,?,'http://127.0.0.1:9/',?,45000,45000)";
        DB().SQLExec(news, {1, "Sponsored: work offer", "<b>ad</b>"});
        DB().SQLExec(news, {1, "Work report", "plain"});
        DB().SQLExec(news, {2, "Sponsored: home offer", "ad"});
        settings_.HomeFolder = home_;
        // With the counts cache off, the counts are read from the tables just filled.
        settings_.UseCountsCache = false;
        LoadChannelTree(tree_, *dm_, settings_, {.withCounts = true});
    }
    // Tear down in reverse: clear the tree, release the database, then remove the folder.
    void cleanup() {
        ClearChannelTree(tree_);
        dm_.reset();
        test::RemoveFolder(home_);
    }

    // The hook stands in for the user while NewRule shows the dialog, and its return value says
    // whether the dialog was accepted; a false return makes the checks after NewRule fail.
    void NewRuleThroughTheDialog() {
        TRulesForm window(nullptr, *dm_, tree_);
        int changes = 0;
        window.changed = [&] { ++changes; };
        QStringList refusals;
        bool tested = false;
        QStringList testedTitles;
        window.ruleFormHook = [&](TRuleForm& form) {
            // Refusals are collected here instead of being shown in a message box.
            form.refusedHook = [&](const QString& text) { refusals << text; };
            form.nameEdit()->setText("Work ads");
            // Row 0 of the condition table carries the field combo in column 0 and the operator
            // combo in column 1, both found by the enum value stored as item data; column 2 is a
            // plain text item.
            auto* field = qobject_cast<QComboBox*>(form.conditionTable()->cellWidget(0, 0));
            auto* op = qobject_cast<QComboBox*>(form.conditionTable()->cellWidget(0, 1));
            field->setCurrentIndex(field->findData(static_cast<int>(TRuleField::Title)));
            op->setCurrentIndex(op->findData(static_cast<int>(TRuleOp::Regex)));
            // An unclosed group. The pattern is 11 characters long, and the refusal is expected to
            // name position 11.
            form.conditionTable()->item(0, 2)->setText("^sponsored(");
            form.accept();
            // The first accept must leave the dialog open and record exactly one refusal;
            // otherwise the hook gives up.
            if (form.result() == QDialog::Accepted || refusals.size() != 1)
                return false;
            form.conditionTable()->item(0, 2)->setText("^sponsored:");
            // Only the Work folder, chosen in the tree.
            form.chosenRadio()->setChecked(true);
            ScopeItem(form, "Work")->setCheckState(0, Qt::Checked);
            // Only LabelBlue is added here, yet the saved rule lists Read before it, so the action
            // list already held Read.
            form.actionCombo()->setCurrentIndex(
                form.actionCombo()->findData(static_cast<int>(TRuleAction::LabelBlue)));
            QTest::mouseClick(form.findChild<QPushButton*>("addActionButton"), Qt::LeftButton);
            // Test lists the one stored match and changes nothing.
            tested = form.RunTest();
            for (int row = 0; row < form.testList()->count(); ++row)
                testedTitles << form.testList()->item(row)->text();
            form.accept();
            return form.result() == QDialog::Accepted;
        };
        window.NewRule();
        QCOMPARE(refusals.size(), 1);
        QVERIFY2(refusals[0].contains("position 11"), qPrintable(refusals[0]));
        // Only the accepted save reports a change; the refused accept does not.
        QCOMPARE(changes, 1);
        QVERIFY(tested);
        QCOMPARE(testedTitles.size(), 1);
        // The list entry begins with the title and may carry more text after it.
        QVERIFY(testedTitles[0].startsWith("Sponsored: work offer"));
        // Test left the matching item unread and unmarked.
        QCOMPARE(Mark("Sponsored: work offer"), std::string("NN"));

        const std::vector<TRule> rules = LoadRules(DB());
        QCOMPARE(rules.size(), std::size_t(1));
        QCOMPARE(rules[0].Name, std::string("Work ads"));
        QVERIFY(!rules[0].AllChannels);
        QCOMPARE(rules[0].Scope.size(), std::size_t(1));
        // The single scope entry is the group ticked in the tree.
        QCOMPARE(rules[0].Scope[0].Kind, 'G');
        QCOMPARE(rules[0].Actions,
                 (std::vector<TRuleAction>{TRuleAction::Read, TRuleAction::LabelBlue}));
        // Column 1 of the rule list names the scope.
        QCOMPARE(window.ruleList()->topLevelItem(0)->text(1), QString("Work"));

        // Run on existing news: only the Work folder's ad.
        window.askHook = [](const QString&) { return true; };
        int runs = 0;
        window.ran = [&](const TRuleRunResult& result) {
            ++runs;
            // One change: the home ad is outside the scope, and "Work report" does not match the
            // pattern.
            QCOMPARE(result.changed, std::int64_t(1));
        };
        window.RunOnExisting(false);
        QCOMPARE(runs, 1);
        QCOMPARE(Mark("Sponsored: work offer"), std::string("YB"));
        QCOMPARE(Mark("Sponsored: home offer"), std::string("NN"));
    }

    // Two rules are stored directly, in the order One, Two, before the window loads the list.
    void ListKeepsOrderEnabledAndDeletes() {
        for (const char* name : {"One", "Two"}) {
            TRule rule;
            rule.Name = name;
            rule.Conditions = {{TRuleField::Title, TRuleOp::Contains, "x"}};
            rule.Actions = {TRuleAction::Read};
            AddRule(DB(), rule);
        }
        TRulesForm window(nullptr, *dm_, tree_);
        QTreeWidget* list = window.ruleList();
        QCOMPARE(list->topLevelItem(1)->text(0), QString("Two"));
        list->setCurrentItem(list->topLevelItem(1));
        // Moving Two up reorders the store at once and keeps Two as the current item.
        window.MoveRule(true);
        QCOMPARE(LoadRules(DB())[0].Name, std::string("Two"));
        QCOMPARE(list->currentItem()->text(0), QString("Two"));
        // Unticking the box writes Enabled to the store straight away.
        list->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
        QVERIFY(!LoadRules(DB())[0].Enabled);
        // Yes only when the question names "Two", which is the current item at the top after the
        // move.
        window.askHook = [](const QString& question) { return question.contains("Two"); };
        list->setCurrentItem(list->topLevelItem(0));
        window.DeleteRule();
        QCOMPARE(LoadRules(DB()).size(), std::size_t(1));
        QCOMPARE(list->topLevelItemCount(), 1);
    }
};

// The test environment is prepared before QApplication is created.
int main(int argc, char** argv) {
    test::PrepareTestEnvironment();
    QApplication app(argc, argv);
    RulesWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "rules_window_test.moc"
