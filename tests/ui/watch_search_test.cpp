// Drives the news watch dialog and the search panel in the reader window offscreen: a new
// watch made through the dialog (its checks keep it open), run from the watch menu on a
// worker thread with its progress bar gone afterwards and its items in the list, its
// properties edited; then the search panel: an empty text, a search filling the list with the
// completion message and the history, the options dialog, and Create Watch.
#include "app/global.h"
#include "browse/channel_tree_store.h"
#include "browse/local_search.h"
#include "channel_tree_commands.h"
#include "feeds/update_engine.h"
#include "local_search_form.h"
#include "local_search_panel.h"
#include "main_actions.h"
#include "main_form.h"
#include "main_status_bar.h"
#include "news_list_pane.h"
#include "reader_application.h"
#include "store/data_module.h"
#include "ui_test_support.h"
#include "watch_commands.h"
#include "watch_form.h"
#include "wizard_commands.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace tw;

class WatchSearchTest : public QObject {
    Q_OBJECT

private:
    std::string home_;
    std::unique_ptr<TDataModule> dm_;
    std::unique_ptr<TMainForm> form_;
    test::ScriptedMessageBoxes boxes_;

    TliteDB& DB() { return dm_->DB(); }
    // With `interruptedIndex` the store holds a text index whose making stopped at its start.
    TMainForm& OpenForm(bool interruptedIndex = false) {
        home_ = test::NewHomeFolder();
        TGlobal& global = CreateGlobal(home_);
        dm_ = std::make_unique<TDataModule>(global.HomeFolder);
        DB().SQLExec("insert into Channel(Channel_id,Group_ID,title,link,kind,line_No,downtime) "
                     "values(1,0,'Feed','http://127.0.0.1:9/none.xml',14,0,0)");
        const char* news = "insert into News(Channel_id,ifread,mark,title,link,description,"
                           "pubtime,downtime) values(1,?,?,?,'http://127.0.0.1:9/',?,?,?)";
        const double fetched = Now() - 1;
        DB().SQLExec(news, {"N", "N", "Linux kernel 6.1", "about the kernel", 45000.0, fetched});
        DB().SQLExec(news, {"Y", "N", "Rust news", "linux support in rust", 45001.0, fetched});
        DB().SQLExec(news, {"N", "H", "Hidden linux note", "", 45002.0, fetched});
        DB().SQLExec(news, {"N", "N", "Gardening", "tomatoes", 45003.0, fetched});
        if (interruptedIndex)
            StartNewsTextIndex(DB());
        dm_ = std::make_unique<TDataModule>(global.HomeFolder);
        form_ = std::make_unique<TMainForm>(*dm_, global, false);
        form_->show();
        return *form_;
    }
    TTreeNode* NodeTitled(const std::string& title) {
        TTreeNode* found = nullptr;
        form_->Tree().ForEach([&](TTreeNode& node) {
            if (node.Data() && node.Data()->Title == title)
                found = &node;
        });
        return found;
    }
    bool StoreIdle() {
        return !form_->Engine().SqlWorkerRunning() && form_->Engine().PendingCount() == 0;
    }

private slots:
    void initTestCase() {
        SetMessageBoxHandler(&boxes_);
        SetWizardRunner([](TSubscribeWizard&) { return 0; });
    }
    void cleanupTestCase() {
        SetWizardRunner({});
        SetMessageBoxHandler(nullptr);
    }
    void cleanup() {
        form_.reset();
        dm_.reset();
        DestroyGlobal();
        boxes_.shown.clear();
        test::RemoveFolder(home_);
    }

    void watchDialogMakesRunsAndEditsAWatch() {
        TMainForm& form = OpenForm();
        TWatchCommands& watches = form.Watches();
        QVERIFY(form.Actions().Get(TAct::NewWatch)->isEnabled());

        // First OK with no keyword place ticked: the message, and the dialog stays open.
        bool stayedOpen = false;
        watches.watchFormHook = [&](TNewWatchForm& dialog) {
            QCOMPARE(dialog.windowTitle(), QString("New watch"));
            QTest::keyClicks(dialog.TitleEdit(), "Linux");
            // Leaving the title offers it as the first keyword.
            QFocusEvent leave(QEvent::FocusOut);
            QCoreApplication::sendEvent(dialog.TitleEdit(), &leave);
            QCOMPARE(dialog.KeywordEdit()->text(), QString("Linux"));
            QVERIFY(dialog.AddButton()->isEnabled());
            QTest::mouseClick(dialog.AddButton(), Qt::LeftButton);
            QTest::keyClicks(dialog.KeywordEdit(), "LINUX");
            QVERIFY(!dialog.AddButton()->isEnabled()); // already listed, case ignored
            dialog.KeywordEdit()->clear();
            QTest::keyClicks(dialog.KeywordEdit(), "-rust");
            QTest::mouseClick(dialog.AddButton(), Qt::LeftButton);
            QCOMPARE(dialog.KeywordList()->count(), 2);
            QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
            stayedOpen = dialog.result() != QDialog::Accepted && !boxes_.shown.empty();
            QCOMPARE(QString::fromStdString(boxes_.shown.back()),
                     QString("Please choose where to look for the keywords."));
            dialog.TitleCheck()->setChecked(true);
            dialog.DescriptionCheck()->setChecked(true);
            QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
        };
        form.Actions().Get(TAct::NewWatch)->trigger();
        QVERIFY(stayedOpen);
        TTreeNode* watch = NodeTitled("Linux");
        QVERIFY(watch);
        QCOMPARE(watch->Parent()->Data()->NodeKind, TNodeKind::WatchGroup);
        QCOMPARE(form.Tree().Selected(), watch);
        QTRY_VERIFY(StoreIdle());

        // The watch menu for the watch: Run Watch runs it, and its progress bar goes away.
        form.TreeCommands().SetContextNode(watch);
        watches.RefreshMenu();
        QVERIFY(form.Actions().Get(TAct::WatchRun)->isEnabled());
        QVERIFY(!form.Actions().Get(TAct::MarkAllRead)->isEnabled());
        QSignalSpy finished(&watches, &TWatchCommands::watchRunFinished);
        form.Actions().Get(TAct::WatchRun)->trigger();
        QVERIFY(form.Status().WatchRunning());
        QVERIFY(finished.wait(10000));
        QVERIFY(!form.Status().WatchRunning());
        // "Linux kernel 6.1" and the hidden note match, "Rust news" is excluded; the selected
        // watch's list is reloaded (without the hidden item).
        QCOMPARE(ReadWatch(DB(), watch->Data()->ID)->mustRefresh, false);
        QCOMPARE(DB().SQLValueInt("select count(*) from News where watches<>''", {}, -1), 2);
        QCOMPARE(form.NewsPane().Model().Count(), 1);
        QCOMPARE(watch->Data()->Total, 1);

        // Properties: the dialog comes back filled; dropping the exclusion is saved.
        watches.watchFormHook = [&](TNewWatchForm& dialog) {
            QCOMPARE(dialog.TitleEdit()->text(), QString("Linux"));
            QCOMPARE(dialog.KeywordList()->count(), 2);
            QVERIFY(dialog.TitleCheck()->isChecked() && dialog.DescriptionCheck()->isChecked());
            dialog.KeywordList()->setCurrentRow(1);
            QTest::mouseClick(dialog.RemoveButton(), Qt::LeftButton);
            QCOMPARE(dialog.KeywordList()->count(), 1);
            QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
        };
        form.Actions().Get(TAct::WatchProperties)->trigger();
        QTRY_VERIFY(StoreIdle());
        QVERIFY(ReadWatch(DB(), watch->Data()->ID)->mustRefresh);
        form.Actions().Get(TAct::WatchRun)->trigger();
        QVERIFY(finished.wait(10000));
        QCOMPARE(form.NewsPane().Model().Count(), 2);
        QCOMPARE(watch->Data()->Total, 2);

        // Delete Watch asks nothing.
        const std::int64_t key = watch->Data()->ID;
        form.Actions().Get(TAct::WatchDelete)->trigger();
        QVERIFY(!NodeTitled("Linux"));
        QTRY_VERIFY(StoreIdle());
        QVERIFY(!ReadWatch(DB(), key));
    }

    void searchPanelSearchesAndCreatesWatches() {
        TMainForm& form = OpenForm();
        TLocalSearchPanel& panel = form.LocalSearch();
        // A first start shows the panel collapsed to its caption bar; the View command hides
        // it, and showing it again opens it.
        QVERIFY(panel.isVisible());
        QVERIFY(!panel.Expanded());
        form.Actions().Get(TAct::LocalSearch)->trigger();
        QVERIFY(!panel.isVisible());
        form.Actions().Get(TAct::LocalSearch)->trigger();
        QVERIFY(panel.isVisible());
        QVERIFY(panel.Expanded());
        QVERIFY(panel.CollapseButton()->isVisible());

        // An empty text only gets the message.
        QTest::mouseClick(panel.SearchButton(), Qt::LeftButton);
        QCOMPARE(QString::fromStdString(boxes_.shown.back()),
                 QString("Please enter the words to search for."));

        // A search lists hidden items too and reports the count; the history keeps the text.
        panel.SearchBox()->setEditText(" linux ");
        QTest::keyClick(panel.SearchBox(), Qt::Key_Return);
        QCOMPARE(form.NewsPane().Model().Count(), 3);
        QCOMPARE(QString::fromStdString(boxes_.shown.back()),
                 QString("Search is complete. found [3] news items!"));
        QCOMPARE(panel.SearchBox()->itemText(0), QString(" linux "));
        panel.SearchBox()->setEditText(" LINUX ");
        QTest::mouseClick(panel.SearchButton(), Qt::LeftButton);
        QCOMPARE(panel.SearchBox()->count(), 1);

        // The options dialog: scope Unread and title only; OK keeps them.
        form.Watches().searchFormHook = [&](TLocalSearchForm& dialog) {
            dialog.ScopeGroup()->button(2)->setChecked(true);
            dialog.DescriptionCheck()->setChecked(false);
            dialog.AuthorCheck()->setChecked(false);
            QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
        };
        QTest::mouseClick(panel.OptionsLabel(), Qt::LeftButton);
        QCOMPARE(int(Global().SearchScope), 2);
        QVERIFY(!Global().SelectDescription);
        panel.SearchBox()->setEditText("linux");
        QTest::mouseClick(panel.SearchButton(), Qt::LeftButton);
        QCOMPARE(form.NewsPane().Model().Count(), 2);

        // Create Watch, ticked and then cancelled, still takes effect: the search becomes a
        // saved-search watch with no message, selected with its list.
        form.Watches().searchFormHook = [&](TLocalSearchForm& dialog) {
            dialog.CreateWatchCheck()->setChecked(true);
            dialog.reject();
        };
        QTest::mouseClick(panel.OptionsLabel(), Qt::LeftButton);
        QVERIFY(Global().CreateWatch);
        const std::size_t messages = boxes_.shown.size();
        panel.SearchBox()->setEditText("O'Brien's 50%_off");
        QTest::mouseClick(panel.SearchButton(), Qt::LeftButton);
        TTreeNode* saved = NodeTitled("O'Brien's 50%_off");
        QVERIFY(saved);
        QVERIFY(!saved->Data()->Link.empty());
        QCOMPARE(form.Tree().Selected(), saved);
        QCOMPARE(boxes_.shown.size(), messages);
        QCOMPARE(form.NewsPane().Model().Count(), 0);
        form.TreeCommands().SetContextNode(saved);
        form.Watches().RefreshMenu();
        QVERIFY(!form.Actions().Get(TAct::WatchRun)->isEnabled());
        QVERIFY(form.Actions().Get(TAct::WatchDelete)->isEnabled());

        // The caption bar collapses the panel; a double click closes it.
        QTest::mouseClick(panel.CaptionBar(), Qt::LeftButton);
        QVERIFY(!panel.Expanded());
        QVERIFY(panel.ExpandButton()->isVisible());
        QTest::mouseDClick(panel.CaptionBar(), Qt::LeftButton);
        QVERIFY(!panel.isVisible());
        QVERIFY(!form.Actions().Get(TAct::LocalSearch)->isChecked());
        QTRY_VERIFY(StoreIdle());
    }

    void textIndexFollowsItsSettingInTheBackground() {
        TMainForm& form = OpenForm(true);
        QCOMPARE(NewsTextIndexState(DB()), TTextIndexState::Filling);
        form.Watches().KeepTextIndex(true);
        QTRY_VERIFY_WITH_TIMEOUT(HasNewsTextIndex(DB()), 10000);
        // The complete index answers the window's search with the same items.
        form.Watches().RunLocalSearch("linux");
        QCOMPARE(form.NewsPane().Model().Count(), 3);
        // Switched off, the index goes, and the search finds the same by reading every row.
        form.Watches().KeepTextIndex(false);
        QTRY_COMPARE_WITH_TIMEOUT(NewsTextIndexState(DB()), TTextIndexState::Missing, 10000);
        form.Watches().RunLocalSearch("linux");
        QCOMPARE(form.NewsPane().Model().Count(), 3);
        QTRY_VERIFY(StoreIdle());
    }
};

int main(int argc, char** argv) {
    test::PrepareTestEnvironment();
    TReaderApplication app(argc, argv);
    WatchSearchTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "watch_search_test.moc"
