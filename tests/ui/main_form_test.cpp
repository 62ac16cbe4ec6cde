// Drives the reader window offscreen: start on an empty home, groups created, renamed and
// deleted (also cancelled half-way, and refused by a store another program holds), errors no
// command catches, Channel Group following a clicked watch or label, moves by keys and by
// dropping, the Channel Bar's New Channel button, Feed automatically closed, the list
// splitter, exporting the listed news, Update All against a local feed server with Stop All,
// the language switch, the view switches, minimising and closing with and without a tray, a
// second start mending the feed-link entry, and the language files against the window's keys.
#include "app/global.h"
#include "app/handoff.h"
#include "app/lang_text.h"
#include "browse/channel_tree_store.h"
#include "browse/node_info.h"
#include "channel_tree_commands.h"
#include "channel_tree_view.h"
#include "export_form.h"
#include "feeds/update_engine.h"
#include "input_box.h"
#include "main_form.h"
#include "main_status_bar.h"
#include "news_list_pane.h"
#include "platform/paths.h"
#include "platform/profile_file.h"
#include "platform/single_instance.h"
#include "platform/xdg_entries.h"
#include "progress_form.h"
#include "property_dialogs.h"
#include "qt_message_box.h"
#include "reader_application.h"
#include "store/data_module.h"
#include "subscribe_wizard.h"
#include "test_http_server.h"
#include "tray_icon.h"
#include "ui_test_support.h"
#include "update_commands.h"
#include "window_placement.h"
#include "wizard_commands.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSplitter>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <atomic>
#include <memory>
#include <set>
#include <thread>

using namespace tw;

namespace {

const char* const kFeedTemplate =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><rss version=\"2.0\"><channel><title>%1</title>"
    "<link>http://127.0.0.1/</link><description>d</description>%2</channel></rss>";

QString FeedText(const QString& title, int items) {
    QString body;
    for (int i = 0; i < items; ++i)
        body += QString("<item><title>%1 %2</title><link>http://127.0.0.1/%1/%2</link>"
                        "<description>text %2</description>"
                        "<pubDate>Sat, 12 Dec 2026 10:%3:00 GMT</pubDate></item>")
                    .arg(title)
                    .arg(i)
                    .arg(i % 60, 2, 10, QChar('0'));
    return QString(kFeedTemplate).arg(title, body);
}

} // namespace

class MainFormTest : public QObject {
    Q_OBJECT

private:
    std::string home_;
    std::unique_ptr<TDataModule> dm_;
    std::int64_t lastNewsId_ = 0; // news rows of the fixture take 1, 2, ...
    std::unique_ptr<TMainForm> form_;
    test::ScriptedMessageBoxes boxes_;
    // The address box of every wizard the window opened.
    std::vector<std::string> wizards_;

    TGlobal& StartGlobal() {
        home_ = test::NewHomeFolder();
        TGlobal& global = CreateGlobal(home_);
        dm_ = std::make_unique<TDataModule>(global.HomeFolder);
        return global;
    }
    // Reopens the store first, so its identifier sequences start above the fixture's rows.
    TMainForm& OpenForm(bool listen = false) {
        form_.reset();
        dm_ = std::make_unique<TDataModule>(Global().HomeFolder);
        form_ = std::make_unique<TMainForm>(*dm_, Global(), listen);
        return *form_;
    }
    TliteDB& DB() { return dm_->DB(); }
    void Group(int id, int parent, const char* title, TNodeKind kind, int lineNo) {
        DB().SQLExec("insert into ChannelGroup(Group_ID,Parent_id,title,link,kind,line_No) "
                     "values(?,?,?,'',?,?)",
                     {id, parent, title, StoredNumber(kind), lineNo});
    }
    void Channel(int id, int group, const std::string& title, int lineNo,
                 const std::string& link = "http://127.0.0.1:9/none.xml",
                 TNodeKind kind = TNodeKind::Channel) {
        DB().SQLExec("insert into Channel(Channel_id,Group_ID,title,link,kind,line_No,"
                     "autoupdate,interval,maxnews,content,downtime) "
                     "values(?,?,?,?,?,?,1,60,200,0,0)",
                     {id, group, title, link, StoredNumber(kind), lineNo});
    }
    void News(int channel, int unread, int read) {
        for (int i = 0; i < unread + read; ++i)
            DB().SQLExec("insert into News(New_id,Channel_id,ifread,mark,title,link) "
                         "values(?,?,?,'N','t','l')",
                         {++lastNewsId_, channel, SQLChar(i < unread ? 'N' : 'Y')});
    }
    std::int64_t Count(const char* sql) { return DB().SQLValueInt(sql, {}, -1); }
    TTreeNode* NodeTitled(const std::string& title) {
        TTreeNode* found = nullptr;
        form_->Tree().ForEach([&](TTreeNode& node) {
            if (node.Data() && node.Data()->Title == title)
                found = &node;
        });
        return found;
    }
    std::vector<std::string> TopTitles() {
        std::vector<std::string> titles;
        for (int i = 0; i < form_->Tree().Count(); ++i)
            titles.push_back(form_->Tree().TopItem(i)->Data()->Title);
        return titles;
    }
    bool StoreIdle() {
        return !form_->Engine().SqlWorkerRunning() && form_->Engine().PendingCount() == 0;
    }
    // Two folders and a channel at the top; the first folder holds three channels with news.
    void BuildFixture() {
        Group(101, 0, "News", TNodeKind::Group, 0);
        Group(102, 0, "Sport", TNodeKind::Group, 1);
        Channel(1, 101, "Alpha", 0);
        Channel(2, 101, "Beta", 1);
        Channel(3, 101, "Gamma", 2);
        Channel(4, 102, "Delta", 0);
        Channel(5, 0, "Loose", 2);
        News(1, 2, 1);
        News(2, 3, 0);
        News(3, 1, 4);
        News(4, 5, 5);
    }
    // Answers the next input box with `text` (OK) or cancels it.
    void AnswerInputBox(const QString& text, bool ok = true, bool root = false) {
        form_->TreeCommands().SetInputBoxHook([text, ok, root](TInputBoxForm& box) {
            box.edit()->setText(text);
            if (box.rootCheck()->isVisibleTo(&box))
                box.rootCheck()->setChecked(root);
            ok ? box.accept() : box.reject();
        });
    }

private slots:
    void initTestCase() {
        SetMessageBoxHandler(&boxes_);
        // Wizards the window opens (the import of an empty tree at start, a handed-over link)
        // are recorded and closed at once; their own tests drive them.
        SetWizardRunner([this](TSubscribeWizard& wizard) {
            wizards_.push_back(wizard.addressEdit()->text().toStdString());
            return 0;
        });
    }
    void cleanupTestCase() {
        SetWizardRunner({});
        SetMessageBoxHandler(nullptr);
    }
    void cleanup() {
        form_.reset();
        dm_.reset();
        DestroyGlobal();
        boxes_.answers.clear();
        boxes_.shown.clear();
        wizards_.clear();
        test::RemoveFolder(home_);
    }

    void startsOnAnEmptyHome() {
        StartGlobal();
        TMainForm& form = OpenForm();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(form.Tree().Empty());
        QCOMPARE(form.windowTitle(), QString("Tidewire Reader"));
        QVERIFY(!form.Actions().Get(TAct::StopAll)->isEnabled());
        // The start-up continuation leaves the start timer off for an empty tree.
        QTest::qWait(50);
        QVERIFY(!form.StartTimer()->isActive());
        QVERIFY(form.AutoUpdateTimer()->isActive());
        QCOMPARE(form.AutoUpdateTimer()->interval(), 1800000);
        // The shipped languages are offered.
        QVERIFY(form.Actions().Menu(TMenuId::Language)->menuAction()->isVisible());
        QCOMPARE(form.Actions().Menu(TMenuId::Language)->actions().size(), 3);
        // Status panels: 0 as wide as the tree, 1 the rest.
        QCOMPARE(form.Status().PanelWidth(2), 0);
        QCOMPARE(form.Status().PanelWidth(0) + form.Status().PanelWidth(1),
                 form.statusBar()->width());
        form.Status().SetPageHasFeeds(true);
        QCOMPARE(form.Status().PanelWidth(2), 40);
        QCOMPARE(form.Status().PanelWidth(0) + form.Status().PanelWidth(1) + 40,
                 form.statusBar()->width());
    }

    void loadsTheTreeWithCountsAndBoldRules() {
        StartGlobal();
        BuildFixture();
        TMainForm& form = OpenForm();
        // A store with nodes always shows the Labels folder, in its line order (900).
        QCOMPARE(TopTitles(),
                 (std::vector<std::string>{"News", "Sport", "Loose", "Starred", "Label"}));
        TTreeNode* news = NodeTitled("News");
        QCOMPARE(QString::fromStdString(news->Text()), QString("News(6)"));
        QCOMPARE(QString::fromStdString(NodeTitled("Gamma")->Text()), QString("Gamma(1/5)"));
        TChannelTreeModel* model = form.TreeModel();
        QVERIFY(model->NodeBold(news));
        QVERIFY(model->NodeBold(NodeTitled("Gamma")));
        QVERIFY(!model->NodeBold(NodeTitled("Loose"))); // no news at all
        QCOMPARE(model->data(model->IndexOf(news), Qt::DisplayRole).toString(), QString("News(6)"));
        // Only channels bold: folders lose the bold face.
        model->SetDrawing(true, true);
        QVERIFY(!model->NodeBold(news));
        QVERIFY(model->NodeBold(NodeTitled("Gamma")));
        model->SetDrawing(false, false);
        QVERIFY(!model->NodeBold(NodeTitled("Gamma")));
    }

    void theFirstNodeListsItsNewsWithoutAStoredSelection() {
        // A store filled by the command-line tool: the window has never stored a node.
        StartGlobal();
        Channel(1, 0, "Alpha", 0);
        Channel(2, 0, "Beta", 1);
        News(1, 2, 1);
        TMainForm& form = OpenForm();
        QCOMPARE(form.Tree().Selected(), NodeTitled("Alpha"));
        QTRY_COMPARE(form.NewsPane().Model().Count(), 3);
    }

    void createsRenamesAndRefusesEmptyNames() {
        StartGlobal();
        BuildFixture();
        TMainForm& form = OpenForm();
        // The command is offered on folders only, and its enabling follows the context node
        // at once (its shortcut too), not only when a menu opens.
        form.TreeCommands().SetContextNode(NodeTitled("Beta"));
        QVERIFY(!form.Actions().Get(TAct::NewGroup)->isEnabled());
        form.TreeCommands().SetContextNode(NodeTitled("News"));
        QVERIFY(form.Actions().Get(TAct::NewGroup)->isEnabled());
        // Run on a channel all the same, the folder goes beside it when "Root" is not ticked.
        form.TreeCommands().SetContextNode(NodeTitled("Beta"));
        AnswerInputBox("  Tech  ");
        form.TreeCommands().NewGroup();
        TTreeNode* tech = NodeTitled("Tech");
        QVERIFY(tech);
        QCOMPARE(tech->Parent(), NodeTitled("News"));
        // At the top with "Root" ticked.
        form.TreeCommands().SetContextNode(NodeTitled("News"));
        AnswerInputBox("Top", true, true);
        form.Actions().Get(TAct::NewGroup)->trigger();
        QVERIFY(NodeTitled("Top") && !NodeTitled("Top")->Parent());
        // Empty names and Cancel change nothing.
        const int nodes = form.Tree().NodeCount();
        AnswerInputBox("   ");
        form.Actions().Get(TAct::NewGroup)->trigger();
        AnswerInputBox("Other", false);
        form.Actions().Get(TAct::NewGroup)->trigger();
        QCOMPARE(form.Tree().NodeCount(), nodes);
        QTRY_VERIFY(StoreIdle());
        QCOMPARE(Count("select count(*) from ChannelGroup where title='Tech' and Parent_id=101"),
                 1);
        QCOMPARE(Count("select count(*) from ChannelGroup where title='Top' and Parent_id=0"), 1);

        // Rename a channel and a folder; a "%" goes to the store in its own form.
        form.TreeCommands().SetContextNode(NodeTitled("Alpha"));
        AnswerInputBox("Alpha 100%");
        form.Actions().Get(TAct::Rename)->trigger();
        QCOMPARE(QString::fromStdString(NodeTitled("Alpha 100%")->Text()),
                 QString("Alpha 100%(2/3)"));
        QCOMPARE(Count("select count(*) from Channel where title='Alpha 100#1$;'"), 1);
        form.TreeCommands().SetContextNode(NodeTitled("Sport"));
        AnswerInputBox("Games");
        form.Actions().Get(TAct::Rename)->trigger();
        QCOMPARE(Count("select count(*) from ChannelGroup where Group_ID=102 and title='Games'"),
                 1);
        // Renaming to the same title writes nothing.
        DB().SQLExec("update ChannelGroup set title='Changed behind' where Group_ID=102");
        AnswerInputBox("Games");
        form.Actions().Get(TAct::Rename)->trigger();
        QCOMPARE(Count("select count(*) from ChannelGroup where title='Changed behind'"), 1);
    }

    void deletesAGroupWithItsChannelsAndNews() {
        StartGlobal();
        BuildFixture();
        TMainForm& form = OpenForm();
        form.TreeCommands().SetContextNode(NodeTitled("News"));
        boxes_.answers = {mbNo};
        form.Actions().Get(TAct::DeleteNode)->trigger();
        QVERIFY(NodeTitled("News"));
        // The shipped English file words the question correctly.
        QCOMPARE(boxes_.shown.back(),
                 std::string("Are you sure you want to delete the group [News]?"));

        form.TreeCommands().SetContextNode(NodeTitled("News"));
        boxes_.answers = {mbYes};
        form.Actions().Get(TAct::DeleteNode)->trigger();
        QVERIFY(!NodeTitled("News") && !NodeTitled("Alpha") && !NodeTitled("Gamma"));
        QCOMPARE(Count("select count(*) from News where Channel_id in (1,2,3)"), 0);
        QCOMPARE(Count("select count(*) from Channel where Channel_id in (1,2,3)"), 0);
        QCOMPARE(Count("select count(*) from ChannelGroup where Group_ID=101"), 0);
        QCOMPARE(Count("select count(*) from News where Channel_id=4"), 10);
        QCOMPARE(QString::fromStdString(NodeTitled("Sport")->Text()), QString("Sport(5)"));
        QVERIFY(form.Actions().Get(TAct::DeleteNode)->isEnabled());
        QVERIFY(!ProgressWindow());
    }

    void cancellingADeleteKeepsWhatIsLeft() {
        StartGlobal();
        BuildFixture();
        TMainForm& form = OpenForm();
        // Cancel as soon as the first channel's rows are gone (10 steps come before them).
        bool clicked = false;
        QMetaObject::Connection watch;
        QTimer poll;
        poll.setInterval(0);
        connect(&poll, &QTimer::timeout, [&] {
            TProgressForm* window = ProgressWindow();
            if (!window || watch)
                return;
            watch = connect(window->bar(), &QProgressBar::valueChanged, [&, window](int value) {
                if (value >= 11 && !clicked) {
                    clicked = true;
                    window->cancelButton()->click();
                }
            });
        });
        poll.start();
        form.TreeCommands().SetContextNode(NodeTitled("News"));
        form.Actions().Get(TAct::DeleteNode)->trigger();
        poll.stop();
        QVERIFY(clicked);
        // The last child went first; the rest and the folder stay, in the store too.
        QVERIFY(!NodeTitled("Gamma"));
        QVERIFY(NodeTitled("News") && NodeTitled("Alpha") && NodeTitled("Beta"));
        QCOMPARE(Count("select count(*) from Channel where Channel_id=3"), 0);
        QCOMPARE(Count("select count(*) from News where Channel_id=3"), 0);
        QCOMPARE(Count("select count(*) from Channel where Channel_id in (1,2)"), 2);
        QCOMPARE(QString::fromStdString(NodeTitled("News")->Text()), QString("News(5)"));
        QVERIFY(!DB().InTransaction());
    }

    // Another program holds the store's write lock: rename and delete tell the user the
    // store's error, change nothing, and the window goes on working.
    void renameAndDeleteReportALockedStore() {
        StartGlobal();
        BuildFixture();
        TMainForm& form = OpenForm();
        TliteDB other;
        other.SetDefaultDir(DB().DefaultDir());
        other.SetDatabase(DB().Database());
        other.SetDefaultExt(DB().DefaultExt());
        other.Connect();
        other.SQLExec("begin exclusive");
        DB().SetBusyTimeout(50);

        form.TreeCommands().SetContextNode(NodeTitled("Alpha"));
        AnswerInputBox("Renamed");
        form.Actions().Get(TAct::Rename)->trigger();
        QVERIFY(NodeTitled("Alpha") && !NodeTitled("Renamed"));
        QCOMPARE(boxes_.shown.size(), size_t(1));
        QVERIFY(QString::fromStdString(boxes_.shown.back()).contains("locked"));

        form.TreeCommands().SetContextNode(NodeTitled("News"));
        boxes_.answers = {mbYes};
        form.Actions().Get(TAct::DeleteNode)->trigger();
        QCOMPARE(boxes_.shown.size(), size_t(3)); // the question, then the error
        QVERIFY(QString::fromStdString(boxes_.shown.back()).contains("locked"));
        QVERIFY(NodeTitled("News") && NodeTitled("Alpha") && NodeTitled("Gamma"));
        QCOMPARE(QString::fromStdString(NodeTitled("News")->Text()), QString("News(6)"));
        QVERIFY(form.Actions().Get(TAct::DeleteNode)->isEnabled());
        QVERIFY(!ProgressWindow());
        QVERIFY(!DB().InTransaction());

        // Once the other program lets go, both work.
        other.SQLExec("rollback");
        other.Disconnect();
        form.TreeCommands().SetContextNode(NodeTitled("Alpha"));
        AnswerInputBox("Renamed");
        form.Actions().Get(TAct::Rename)->trigger();
        QVERIFY(NodeTitled("Renamed"));
        form.TreeCommands().SetContextNode(NodeTitled("News"));
        form.Actions().Get(TAct::DeleteNode)->trigger();
        QVERIFY(!NodeTitled("News"));
        QCOMPARE(Count("select count(*) from Channel where Channel_id in (1,2,3)"), 0);
    }

    // An error that no command catches is shown and the program goes on.
    void errorsNeverCrossTheEventLoop() {
        QTimer::singleShot(0, [] { throw Error("escaped error"); });
        QTimer::singleShot(0, [] { throw SilentAbort(); });
        QTRY_VERIFY(!boxes_.shown.empty());
        QCOMPARE(boxes_.shown, std::vector<std::string>{"escaped error"});
        bool ranAfter = false;
        QTimer::singleShot(0, [&] { ranAfter = true; });
        QTRY_VERIFY(ranAfter);
    }

    void labelsAreNeverDeletedAndDropsAreChecked() {
        StartGlobal();
        BuildFixture();
        Group(kLabelGroupKey, 0, "Label", TNodeKind::LabelGroup, 900);
        Group(kRedLabelKey, kLabelGroupKey, "Red", TNodeKind::Label, 10);
        TMainForm& form = OpenForm();
        form.TreeCommands().SetContextNode(NodeTitled("Red"));
        form.Actions().Get(TAct::DeleteNode)->trigger();
        QVERIFY(NodeTitled("Red"));
        QVERIFY(boxes_.shown.empty());
        QVERIFY(TChannelTreeView::AcceptsDropOn(nullptr));
        QVERIFY(TChannelTreeView::AcceptsDropOn(NodeTitled("News")));
        QVERIFY(TChannelTreeView::AcceptsDropOn(NodeTitled("Alpha")));
        QVERIFY(!TChannelTreeView::AcceptsDropOn(NodeTitled("Label")));
        QVERIFY(!TChannelTreeView::AcceptsDropOn(NodeTitled("Red")));
    }

    void movesByKeysAndByDropping() {
        StartGlobal();
        BuildFixture();
        TMainForm& form = OpenForm();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Ctrl+Down on the first top-level folder swaps it with the next one.
        form.Tree().Select(NodeTitled("News"));
        form.TreeView()->setFocus();
        QTest::keyClick(form.TreeView(), Qt::Key_Down, Qt::ControlModifier);
        QCOMPARE(TopTitles(),
                 (std::vector<std::string>{"Sport", "News", "Loose", "Starred", "Label"}));
        QTRY_VERIFY(StoreIdle());
        // Top-level nodes are numbered by their place in the flat order.
        QCOMPARE(Count("select line_No from ChannelGroup where Group_ID=102"), 0);
        QCOMPARE(Count("select line_No from ChannelGroup where Group_ID=101"), 2);
        // Ctrl+Up on a first child moves it into the preceding branch, before the node of
        // its depth there.
        form.Tree().Select(NodeTitled("Alpha"));
        QTest::keyClick(form.TreeView(), Qt::Key_Up, Qt::ControlModifier);
        QCOMPARE(NodeTitled("Alpha")->Parent(), NodeTitled("Sport"));
        QCOMPARE(NodeTitled("Alpha")->Index(), 0);
        QTRY_VERIFY(StoreIdle());
        QCOMPARE(Count("select Group_ID from Channel where Channel_id=1"), 102);
        // Move Down on a last child does nothing.
        form.Tree().Select(NodeTitled("Gamma"));
        QTest::keyClick(form.TreeView(), Qt::Key_Down, Qt::ControlModifier);
        QCOMPARE(NodeTitled("Gamma")->Index(), 1);
        // Dropping onto a channel puts the node before it; onto a folder at its end; onto
        // empty space at the end of the top level.
        form.Tree().Select(NodeTitled("Loose"));
        form.TreeCommands().DropSelectedOn(NodeTitled("Beta"));
        QCOMPARE(NodeTitled("Loose")->Parent(), NodeTitled("News"));
        QCOMPARE(NodeTitled("Loose")->Index(), 0);
        form.Tree().Select(NodeTitled("Delta"));
        form.TreeCommands().DropSelectedOn(NodeTitled("News"));
        QCOMPARE(NodeTitled("Delta")->Parent(), NodeTitled("News"));
        QCOMPARE(NodeTitled("Delta")->Index(), NodeTitled("News")->Count() - 1);
        form.Tree().Select(NodeTitled("Beta"));
        form.TreeCommands().DropSelectedOn(nullptr);
        QCOMPARE(TopTitles().back(), std::string("Beta"));
        QTRY_VERIFY(StoreIdle());
        QCOMPARE(Count("select Group_ID from Channel where Channel_id=5"), 101);
        QCOMPARE(Count("select Group_ID from Channel where Channel_id=4"), 101);
        QCOMPARE(Count("select Group_ID from Channel where Channel_id=2"), 0);
        QCOMPARE(Count("select line_No from Channel where Channel_id=5"), 0);
        // A folder never moves below itself.
        form.Tree().Select(NodeTitled("News"));
        form.TreeCommands().DropSelectedOn(NodeTitled("Loose"));
        QVERIFY(!NodeTitled("News")->Parent());
    }

    void nextAndPriorFeedSkipEmptyChannels() {
        StartGlobal();
        BuildFixture();
        TMainForm& form = OpenForm();
        form.Tree().Select(NodeTitled("Alpha"));
        form.Actions().Get(TAct::NextFeed)->trigger();
        QCOMPARE(form.Tree().Selected(), NodeTitled("Beta"));
        form.Tree().Select(NodeTitled("Delta"));
        form.Actions().Get(TAct::NextFeed)->trigger(); // "Loose" has no news
        QCOMPARE(form.Tree().Selected(), NodeTitled("Delta"));
        form.Actions().Get(TAct::PriorFeed)->trigger();
        QCOMPARE(form.Tree().Selected(), NodeTitled("Gamma"));
        form.Actions().Get(TAct::ExpandAll)->trigger();
        QVERIFY(NodeTitled("News")->Expanded() && NodeTitled("Sport")->Expanded());
        QVERIFY(form.TreeView()->isExpanded(form.TreeModel()->IndexOf(NodeTitled("News"))));
        form.Actions().Get(TAct::CollapseAll)->trigger();
        QVERIFY(!NodeTitled("News")->Expanded());
    }

    // Clicking a watch or a label switches "Channel Group" off at once, so its shortcut
    // cannot put a folder below it; a folder clicked switches it on again.
    void newGroupFollowsAClickedWatchOrLabel() {
        StartGlobal();
        BuildFixture();
        Group(kWatchGroupKey, 0, "Watches", TNodeKind::WatchGroup, 800);
        Channel(7, kWatchGroupKey, "My watch", 0, "", TNodeKind::Watch);
        Group(kLabelGroupKey, 0, "Label", TNodeKind::LabelGroup, 900);
        Group(kRedLabelKey, kLabelGroupKey, "Red", TNodeKind::Label, 10);
        TMainForm& form = OpenForm();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.Actions().Get(TAct::ExpandAll)->trigger();
        bool asked = false;
        form.TreeCommands().SetInputBoxHook([&asked](TInputBoxForm& box) {
            asked = true;
            box.edit()->setText("Lost");
            box.accept();
        });
        auto click = [&](const std::string& title) {
            const QRect rect =
                form.TreeView()->visualRect(form.TreeModel()->IndexOf(NodeTitled(title)));
            QTest::mouseClick(form.TreeView()->viewport(), Qt::LeftButton, {}, rect.center());
            QCOMPARE(form.TreeCommands().ContextNode(), NodeTitled(title));
        };
        for (const char* title : {"My watch", "Watches", "Red", "Label"}) {
            click(title);
            QVERIFY2(!form.Actions().Get(TAct::NewGroup)->isEnabled(), title);
            QTest::keyClick(form.TreeView(), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
            QTest::qWait(20); // the deferred selection work runs too
            QVERIFY2(!form.Actions().Get(TAct::NewGroup)->isEnabled(), title);
            QVERIFY2(!asked, title);
        }
        click("News");
        QVERIFY(form.Actions().Get(TAct::NewGroup)->isEnabled());
        QTest::keyClick(form.TreeView(), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(asked);
        QCOMPARE(NodeTitled("Lost")->Parent(), NodeTitled("News"));
    }

    // The Channel Bar's "New Channel" button runs the New Channel command and is enabled with
    // it; "Feed automatically closed" opens the selected branch and closes the others; the
    // news list dragged shut is hidden with "News List" unchecked.
    void channelBarAutoCloseAndTheListSplitter() {
        TGlobal& global = StartGlobal();
        BuildFixture();
        ProfileFile(Global().SettingsFileName()).WriteBool("Main Menu", "ShowNewsList", true);
        TMainForm& form = OpenForm();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTest::qWait(20); // the start-up continuation

        QAction* button = form.Actions().NewChannelButton();
        QCOMPARE(button->objectName(), QString("tbNewChannel"));
        QVERIFY(button->isEnabled());
        const size_t opened = wizards_.size();
        auto* toolButton = qobject_cast<QToolButton*>(
            form.Actions().Bar(TBarId::Channel)->widgetForAction(button));
        QVERIFY(toolButton);
        toolButton->click();
        QCOMPARE(wizards_.size(), opened + 1);
        form.Actions().Get(TAct::NewChannel)->setEnabled(false);
        QVERIFY(!button->isEnabled());
        form.Actions().Get(TAct::NewChannel)->setEnabled(true);
        QVERIFY(button->isEnabled());

        auto select = [&](const std::string& title) {
            form.TreeView()->setCurrentIndex(form.TreeModel()->IndexOf(NodeTitled(title)));
            QCOMPARE(form.Tree().Selected(), NodeTitled(title));
        };
        auto viewExpanded = [&](const std::string& title) {
            return form.TreeView()->isExpanded(form.TreeModel()->IndexOf(NodeTitled(title)));
        };
        global.ChannelAutoClose = true;
        form.Actions().Get(TAct::ExpandAll)->trigger();
        select("Delta");
        QVERIFY(NodeTitled("Sport")->Expanded() && viewExpanded("Sport"));
        QVERIFY(!NodeTitled("News")->Expanded() && !viewExpanded("News"));
        select("News");
        QVERIFY(NodeTitled("News")->Expanded() && viewExpanded("News"));
        QVERIFY(!NodeTitled("Sport")->Expanded());
        global.ChannelAutoClose = false;
        form.Actions().Get(TAct::ExpandAll)->trigger();
        select("Delta");
        QVERIFY(NodeTitled("News")->Expanded() && NodeTitled("Sport")->Expanded());

        // Drag the handle between the list and the reading pane to the very top.
        auto* splitter = form.findChild<QSplitter*>("SplitterTop");
        QVERIFY(form.NewsList()->isVisible());
        QSplitterHandle* handle = splitter->handle(1);
        const QPoint grip = handle->rect().center();
        QTest::mousePress(handle, Qt::LeftButton, {}, grip);
        QTest::mouseMove(handle, grip - QPoint(0, splitter->height()));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, grip - QPoint(0, splitter->height()));
        QVERIFY(!form.Actions().Get(TAct::ShowNewsList)->isChecked());
        QVERIFY(!form.NewsList()->isVisible());
        // "News List" brings it back at a usable height.
        form.Actions().Get(TAct::ShowNewsList)->trigger();
        QVERIFY(form.Actions().Get(TAct::ShowNewsList)->isChecked());
        QVERIFY(form.NewsList()->isVisible());
        QVERIFY(splitter->sizes().value(0) >= 50);
    }

    // "Export News to XML File..." writes what the list shows for the selected node and
    // reports the count; Cancel writes nothing; a file that cannot be written is reported.
    void exportsTheListedNews() {
        StartGlobal();
        BuildFixture();
        TMainForm& form = OpenForm();
        form.show();
        QAction* exportNews = form.Actions().Get(TAct::ExportNews);
        form.Tree().Select(NodeTitled("Gamma"));
        form.SyncTreeSelection();
        QTRY_COMPARE(form.NewsPane().Model().Count(), 5);
        QVERIFY(exportNews->isEnabled());

        QString proposed;
        QString types;
        QString answer;
        SetSaveFileAsker(
            [&](QWidget*, const QString&, const QString& fileName, const QString& filter) {
                proposed = fileName;
                types = filter;
                return answer;
            });
        exportNews->trigger(); // cancelled
        QCOMPARE(proposed, QString("Gamma.xml"));
        // The news are an RSS document: that is the type offered, not an outline.
        QCOMPARE(types, QString("RSS files (*.xml *.rss);;All files (*)"));
        QVERIFY(boxes_.shown.empty());

        answer = QString::fromStdString(home_ + "gamma.xml");
        exportNews->trigger();
        QCOMPARE(boxes_.shown.back(),
                 "5 news items exported to file  " + answer.toStdString() + " !");
        const std::string text = ReadWholeFile(answer.toStdString()).value_or("");
        QCOMPARE(QString::fromStdString(text).count("<item>"), 5);
        QVERIFY(text.find("Gamma") != std::string::npos);

        answer = QString::fromStdString(home_ + "missing/folder/gamma.xml");
        exportNews->trigger();
        QVERIFY(boxes_.shown.back().find("items exported") == std::string::npos);
        QVERIFY(!FileExists(answer.toStdString()));
        SetSaveFileAsker({});
    }

    void enablingFollowsTheContextNode() {
        StartGlobal();
        BuildFixture();
        TMainForm& form = OpenForm();
        form.TreeCommands().SetContextNode(NodeTitled("Alpha"));
        form.TreeCommands().RefreshCommandState(true);
        QVERIFY(form.Actions().Get(TAct::UpdateChannel)->isEnabled());
        QVERIFY(form.Actions().Get(TAct::Rename)->isEnabled());
        QVERIFY(form.Actions().Get(TAct::DeleteNode)->isEnabled());
        QVERIFY(!form.Actions().Get(TAct::NewGroup)->isEnabled()); // a channel takes no subfolder
        form.TreeCommands().SetContextNode(NodeTitled("News"));
        form.TreeCommands().RefreshCommandState(true);
        QVERIFY(form.Actions().Get(TAct::NewGroup)->isEnabled());
    }

    void updateAllFillsCountsAndStopAllEnds() {
        test::TestHttpServer server;
        server.ServeText("/a.xml", FeedText("A", 4).toStdString());
        server.ServeText("/b.xml", FeedText("B", 7).toStdString());
        StartGlobal();
        Group(101, 0, "Feeds", TNodeKind::Group, 0);
        Channel(1, 101, "A", 0, server.Url("/a.xml"));
        Channel(2, 101, "B", 1, server.Url("/b.xml"));
        TMainForm& form = OpenForm();
        form.show();

        form.Actions().Get(TAct::UpdateAll)->trigger();
        QVERIFY(form.TrayAnimating());
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(NodeTitled("B")->Text()),
                                  QString("B(7/7)"), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(NodeTitled("A")->Text()),
                                  QString("A(4/4)"), 20000);
        QCOMPARE(QString::fromStdString(NodeTitled("Feeds")->Text()), QString("Feeds(11)"));
        QTRY_VERIFY_WITH_TIMEOUT(!form.TrayAnimating(), 20000);
        QTRY_VERIFY(!form.Actions().Get(TAct::StopAll)->isEnabled());
        QTRY_VERIFY(StoreIdle());
        QCOMPARE(Count("select count(*) from News"), 11);

        // Stop All while a download hangs: the stop returns and everything is reset.
        server.ServeText("/a.xml", FeedText("A", 9).toStdString());
        test::TestHttpResource hanging;
        hanging.body = FeedText("B", 9).toStdString();
        hanging.hang = true;
        server.Serve("/b.xml", hanging);
        form.Actions().Get(TAct::UpdateAll)->trigger();
        QTRY_VERIFY(form.Actions().Get(TAct::StopAll)->isEnabled());
        form.Actions().Get(TAct::StopAll)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!form.Actions().Get(TAct::StopAll)->isEnabled(), 20000);
        QVERIFY(!form.TrayAnimating());
        QVERIFY(!form.Engine().Busy());
        QCOMPARE(form.Status().StatusText(), QString());
        server.ReleaseHanging();
    }

    void switchesLanguageAndRetranslates() {
        StartGlobal();
        TMainForm& form = OpenForm();
        QMenu* file = form.Actions().Menu(TMenuId::File);
        QCOMPARE(file->title().trimmed(), QString("&File"));
        QCOMPARE(form.Actions().Get(TAct::UpdateAll)->text(), QString("&Update All Channels"));
        form.SwitchLanguage("chs.ini");
        QCOMPARE(Global().Language, std::string("chs.ini"));
        QVERIFY(file->title().contains(QString::fromUtf8("文件")));
        QVERIFY(form.Actions().Get(TAct::UpdateAll)->text() != QString("&Update All Channels"));
        QCOMPARE(InformationCaption(), std::string("信息"));
        // The chosen item is checked, the others not.
        int checked = 0;
        for (QAction* item : form.Actions().Menu(TMenuId::Language)->actions()) {
            if (item->isChecked()) {
                ++checked;
                QCOMPARE(item->data().toString(), QString("chs.ini"));
            }
        }
        QCOMPARE(checked, 1);
        form.SwitchLanguage("eng.ini");
        QCOMPARE(file->title().trimmed(), QString("&File"));
        QCOMPARE(InformationCaption(), std::string("Information"));
        // Font size steps change the window's font.
        const qreal normal = form.font().pointSizeF();
        form.Actions().Get(TAct::FontLarger)->trigger();
        QVERIFY(form.font().pointSizeF() > normal);
        form.Actions().Get(TAct::FontSmaller)->trigger();
        QVERIFY(form.font().pointSizeF() < normal);
    }

    void windowSizeAndPlaceComeBackAfterARestart() {
        StartGlobal();
        {
            TMainForm& form = OpenForm();
            // A first start fills the screen.
            QVERIFY(form.windowState() & Qt::WindowMaximized);
            form.setWindowState(Qt::WindowNoState);
            form.setGeometry(QRect(40, 50, 600, 400));
            form.show();
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            form.setGeometry(QRect(40, 50, 600, 400));
            QTRY_COMPARE(form.geometry(), QRect(40, 50, 600, 400));
            QVERIFY(form.close());
        }
        TMainForm& again = OpenForm();
        QVERIFY(!(again.windowState() & Qt::WindowMaximized));
        QCOMPARE(again.geometry(), QRect(40, 50, 600, 400));
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        QTRY_COMPARE(again.geometry(), QRect(40, 50, 600, 400));
    }

    // A size and place stored on a larger screen (or a lower one) comes back inside the work
    // area: the status bar is never below the screen's edge.
    void aRestoredWindowStaysOnTheScreen() {
        const QRect area(0, 0, 1000, 700);
        const struct {
            QRect frame;
            QRect kept;
        } cases[] = {
            {{40, 50, 600, 400}, {40, 50, 600, 400}},   // inside: unchanged
            {{40, 500, 600, 400}, {40, 300, 600, 400}}, // below the edge: moved up
            {{-80, -20, 600, 400}, {0, 0, 600, 400}},   // beyond the top left: moved in
            {{100, 50, 1400, 900}, {0, 0, 1000, 700}},  // larger than the area: shrunk
            {{900, 650, 300, 200}, {700, 500, 300, 200}},
        };
        for (const auto& c : cases)
            QCOMPARE(KeepInside(c.frame, area), c.kept);
        QCOMPARE(KeepInside(QRect(5, 5, 10, 10), QRect()), QRect(5, 5, 10, 10));

        StartGlobal();
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        {
            TMainForm& form = OpenForm();
            form.setWindowState(Qt::WindowNoState);
            form.show();
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            // As a larger screen left it: taller than this one and reaching below it.
            form.setGeometry(
                QRect(available.left() + 20, available.top() + 200, 500, available.height() + 150));
            QVERIFY(form.close());
        }
        TMainForm& again = OpenForm();
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        QTRY_VERIFY(available.contains(again.frameGeometry()));
        QCOMPARE(again.geometry().width(), 500);
        QVERIFY(again.statusBar()->isVisible());
        const QRect bar(again.statusBar()->mapToGlobal(QPoint(0, 0)), again.statusBar()->size());
        QVERIFY(available.contains(bar));
    }

    void failingFeedsAreShownInTreeTooltipPropertiesAndStatus() {
        test::TestHttpServer server;
        test::TestHttpResource missing;
        missing.status = 404;
        missing.body = "<html><body>gone</body></html>";
        server.Serve("/missing.xml", missing);
        server.ServeText("/good.xml", FeedText("Good", 2).toStdString());
        StartGlobal();
        Channel(1, 0, "Broken", 1, server.Url("/missing.xml"));
        Channel(2, 0, "Good", 2, server.Url("/good.xml"));
        Global().ShowTrayTooltip = true;
        TMainForm& form = OpenForm();
        // New items are announced once the update ends (no tray here: the desktop's
        // notifications).
        QStringList notices;
        form.Updates().onNotify = [&notices](const TNewItemsNotice& notice) {
            notices << QString::fromStdString(notice.title + ": " + notice.text);
        };
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.Actions().Get(TAct::UpdateAll)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(NodeTitled("Good")->Data()->Total == 2, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!form.Engine().Busy(), 20000);
        QTRY_COMPARE(notices, QStringList({"New items: 2 new items in Good"}));
        TTreeNode* broken = NodeTitled("Broken");
        QCOMPARE(broken->Data()->ErrorCount, 1);
        QCOMPARE(Count("select errornum from Channel where Channel_id=1"), std::int64_t(1));
        QCOMPARE(Count("select errornum from Channel where Channel_id=2"), std::int64_t(0));
        TChannelTreeModel* model = form.TreeModel();
        const QModelIndex index = model->IndexOf(broken);
        QCOMPARE(model->data(index, Qt::ForegroundRole).value<QColor>(), QColor(0xB0, 0x1C, 0x1C));
        QVERIFY(!model->data(model->IndexOf(NodeTitled("Good")), Qt::ForegroundRole).isValid());
        const QString tip = model->data(index, Qt::ToolTipRole).toString();
        QVERIFY2(tip.startsWith(QString::fromStdString(server.Url("/missing.xml"))),
                 qPrintable(tip));
        QVERIFY2(tip.contains("The last 1 update(s) of this channel failed."), qPrintable(tip));
        QVERIFY2(tip.contains("Last failure: "), qPrintable(tip));
        QVERIFY2(tip.contains(QString::fromStdString(broken->Data()->LastError)), qPrintable(tip));
        QCOMPARE(form.Status().StatusText(), QString("1 channel(s) failed in the last update"));
        {
            TChannelInfoForm properties(&form, *dm_, Global());
            properties.BindNode(broken);
            QVERIFY(properties.lastErrorLabel()->isVisibleTo(&properties));
            QVERIFY(properties.lastErrorLabel()->text().contains("Last failure: "));
            properties.BindNode(NodeTitled("Good"));
            QVERIFY(!properties.lastErrorLabel()->isVisibleTo(&properties));
        }
        const QString shots = qEnvironmentVariable("TW_SHOT_DIR");
        if (!shots.isEmpty()) {
            form.TreeView()->setCurrentIndex(index);
            QApplication::processEvents();
            form.grab().save(shots + "/failing-feed-window.png");
        }
        // After a restart the mark and its reason are still there.
        QVERIFY(form.close());
        TMainForm& again = OpenForm();
        TTreeNode* reloaded = NodeTitled("Broken");
        QCOMPARE(reloaded->Data()->ErrorCount, 1);
        QVERIFY(!reloaded->Data()->LastError.empty());
        QVERIFY(again.TreeModel()
                    ->data(again.TreeModel()->IndexOf(reloaded), Qt::ToolTipRole)
                    .toString()
                    .contains("Last failure: "));
    }

    void languageFilesHoldTheSameKeysAndEveryWindowKey() {
        StartGlobal();
        TMainForm& form = OpenForm();
        const std::string folder = TW_RESOURCE_DIR "/Language/";
        std::map<std::string, std::set<std::string>> keysOf;
        for (const char* file : {"eng.ini", "chs.ini", "cht.ini"}) {
            ProfileFile profile(folder + file);
            std::set<std::string>& keys = keysOf[file];
            for (const std::string& section : profile.ReadSections())
                for (const std::string& key : profile.ReadSection(section))
                    keys.insert(
                        QString::fromStdString(section + "/" + key).toLower().toStdString());
        }
        QCOMPARE(keysOf["chs.ini"], keysOf["eng.ini"]);
        QCOMPARE(keysOf["cht.ini"], keysOf["eng.ini"]);
        QStringList missing;
        for (const TTranslatedTexts::TKey& key : form.TranslationKeys()) {
            const QString entry = QString::fromStdString(key.section + "/" + key.key).toLower();
            if (!keysOf["eng.ini"].count(entry.toStdString()))
                missing << QString::fromStdString(key.section + "|" + key.key + "|" + key.builtIn);
        }
        missing.removeDuplicates();
        for (const QString& entry : missing)
            qWarning().noquote() << "missing key:" << entry;
        QVERIFY(missing.isEmpty());
    }

    void viewSwitchesAndFullScreen() {
        StartGlobal();
        // A first start hides the news list; this run starts with it shown.
        ProfileFile(Global().SettingsFileName()).WriteBool("Main Menu", "ShowNewsList", true);
        TMainForm& form = OpenForm();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QAction* tree = form.Actions().Get(TAct::ShowChannelTree);
        QAction* list = form.Actions().Get(TAct::ShowNewsList);
        tree->trigger();
        QVERIFY(!form.TreePanel()->isVisible());
        QVERIFY(!form.Actions().Get(TAct::FullScreen)->isChecked());
        list->trigger();
        QVERIFY(form.Actions().Get(TAct::FullScreen)->isChecked());
        QVERIFY(Global().FullScreen);
        tree->trigger();
        QVERIFY(form.TreePanel()->isVisible());
        QVERIFY(!form.Actions().Get(TAct::FullScreen)->isChecked());
        form.Actions().Get(TAct::FullScreen)->trigger();
        QVERIFY(!form.TreePanel()->isVisible() && !form.NewsList()->isVisible());
        form.Actions().Get(TAct::FullScreen)->trigger();
        QVERIFY(form.TreePanel()->isVisible() && form.NewsList()->isVisible());
        // Styles are exclusive.
        form.Actions().Get(TAct::StyleOffice11)->trigger();
        QVERIFY(!form.StandardStyle());
        QVERIFY(!form.Actions().Get(TAct::StyleStandard)->isChecked());
        form.Actions().Get(TAct::StyleStandard)->trigger();
        QVERIFY(form.StandardStyle());
        // As Browser hides the channel side and saves the normal layout; back again.
        form.Actions().Get(TAct::AsBrowser)->trigger();
        QVERIFY(Global().AsIE);
        QVERIFY(!form.TreePanel()->isVisible());
        QVERIFY(!form.AutoUpdateTimer()->isActive());
        QVERIFY(!form.Actions().Menu(TMenuId::Channel)->menuAction()->isVisible());
        QVERIFY(FileExists(Global().HomeFolder + "mainmenu.dsk"));
        form.Actions().Get(TAct::AsBrowser)->trigger();
        QVERIFY(!Global().AsIE);
        QVERIFY(form.TreePanel()->isVisible());
        QVERIFY(form.AutoUpdateTimer()->isActive());
        QVERIFY(FileExists(Global().HomeFolder + "mainmenuie.dsk"));
    }

    // The window hides to the tray only while its icon is shown in a tray; otherwise it
    // minimises and closes as any window does, so it can always come back.
    void trayHidingNeedsAShownIcon_data() {
        QTest::addColumn<bool>("minToTray");
        QTest::addColumn<bool>("closeToTray");
        QTest::addColumn<bool>("trayAvailable");
        QTest::addColumn<bool>("minimiseHides");
        QTest::addColumn<bool>("closeHides");
        QTest::newRow("defaults") << false << false << true << false << false;
        QTest::newRow("close to tray") << false << true << true << false << true;
        QTest::newRow("close to tray, no tray") << false << true << false << false << false;
        QTest::newRow("minimise to tray") << true << false << true << true << false;
        QTest::newRow("minimise to tray, no tray") << true << false << false << false << false;
        QTest::newRow("both, no tray") << true << true << false << false << false;
    }
    void trayHidingNeedsAShownIcon() {
        QFETCH(bool, minToTray);
        QFETCH(bool, closeToTray);
        QFETCH(bool, trayAvailable);
        QFETCH(bool, minimiseHides);
        QFETCH(bool, closeHides);
        TTrayIcon::OverrideTrayAvailable(trayAvailable);
        TGlobal& global = StartGlobal();
        global.MinToTray = minToTray;
        global.CloseToTray = closeToTray;
        TMainForm& form = OpenForm();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.Tray()->isVisible(), minToTray || closeToTray);

        form.showMinimized();
        QTest::qWait(50);
        QCOMPARE(form.isVisible(), !minimiseHides);
        form.Actions().Get(TAct::RestoreFromTray)->trigger();
        QVERIFY(form.isVisible() && !form.isMinimized());

        // The File menu's command hides to a tray when there is one, else minimises.
        form.Actions().Get(TAct::MinimizeToTray)->trigger();
        QCOMPARE(form.isVisible(), !trayAvailable);
        if (trayAvailable)
            QVERIFY(form.Tray()->isVisible());
        else
            QVERIFY(form.isMinimized());
        form.Actions().Get(TAct::RestoreFromTray)->trigger();
        QVERIFY(form.isVisible());

        QSignalSpy ended(&form, &TMainForm::closedForGood);
        QCOMPARE(form.close(), !closeHides);
        QCOMPARE(ended.count(), closeHides ? 0 : 1);
        if (closeHides) {
            QVERIFY(!form.isVisible());
            QVERIFY(form.Tray()->isVisible());
            // Exit ends also with close to tray, and stores what a close stores.
            form.Actions().Get(TAct::Exit)->trigger();
            QCOMPARE(ended.count(), 1);
        }
        QVERIFY(FileExists(global.HomeFolder + "Tidewire.ini"));
        QVERIFY(FileExists(TreeCountsFileName(global.HomeFolder)));
        TTrayIcon::OverrideTrayAvailable(std::nullopt);
    }

    // A second start of the reader, while one runs, points a feed-link entry whose hook has
    // gone (a moved or rebuilt program) at the hook beside it, in the same program folder.
    void aSecondStartMendsAFeedEntryWhoseHookIsGone() {
        const QString reader = QStringLiteral(TW_BINARY_DIR "/bin/tidewire");
        const QString hook =
            QFileInfo(QStringLiteral(TW_BINARY_DIR "/bin/tidewire-hook")).canonicalFilePath();
        QVERIFY(QFileInfo(reader).isExecutable());
        QVERIFY(!hook.isEmpty());
        const std::string entry = ApplicationsFolder() + "tidewire-Stale.desktop";
        ForceDirectories(ApplicationsFolder());
        WriteFileAtomically(entry, "[Desktop Entry]\nName=Stale\n"
                                   "Exec=/old/build/src/hook/tidewire-hook %u\n");
        const std::string home = test::NewHomeFolder();
        SingleInstance instance(SingleInstance::DefaultLockPath(home));
        QVERIFY(instance.TryAcquire() == SingleInstance::State::Acquired);
        QProcess second;
        second.start(reader, {QStringLiteral("--home"), QString::fromStdString(home)});
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(ReadDesktopEntryValue(entry, "Exec"),
                 std::optional(FormatExecValue({hook.toStdString()}, "%u")));
        QCOMPARE(ReadDesktopEntryValue(entry, "Name"), std::optional<std::string>("Stale"));
        test::RemoveFolder(home);
    }

    void handsALinkToTheRunningWindow() {
        StartGlobal();
        OpenForm(true);
        form_->show();
        QTRY_COMPARE(wizards_.size(), size_t(1)); // the import wizard of the empty tree
        const std::string home = Global().HomeFolder;
        std::thread sender(
            [&home] { ForwardCommandLine(home, {"http://127.0.0.1/feed.xml[BBB]A title"}); });
        QTRY_COMPARE(wizards_.size(), size_t(2));
        QCOMPARE(wizards_.back(), std::string("http://127.0.0.1/feed.xml"));
        sender.join();
        // An empty text does nothing visible.
        std::thread empty([&home] { ForwardCommandLine(home, {}); });
        QTest::qWait(200);
        empty.join();
        QCOMPARE(wizards_.size(), size_t(2));
    }

    void closingWhileALinkWaitsEndsBothSides() {
        StartGlobal();
        OpenForm(true);
        form_->show();
        QTRY_COMPARE(wizards_.size(), size_t(1));
        // The link arrives while the window is busy and cannot take it; then the window goes.
        std::atomic<bool> sent{false};
        const std::string home = Global().HomeFolder;
        std::thread sender([&] {
            ForwardCommandLine(home, {"http://127.0.0.1/late.xml"});
            sent = true;
        });
        QTest::qSleep(300); // the receiver now waits for the window, which does not run
        form_.reset();      // stops the receiver: neither side may wait for the other
        for (int i = 0; i < 100 && !sent; ++i)
            QTest::qSleep(50);
        QVERIFY(sent.load());
        sender.join();
    }
};

int main(int argc, char** argv) {
    test::PrepareTestEnvironment();
    TReaderApplication app(argc, argv);
    MainFormTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "main_form_test.moc"
