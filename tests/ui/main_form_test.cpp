// Drives the reader window offscreen: start on an empty home, groups created, renamed and
// deleted (also cancelled half-way), moves by keys and by dropping, Update All against a
// local feed server with Stop All, the language switch, the view switches and closing with
// and without CloseToTray, and the language files against the keys the window uses.
#include "app/global.h"
#include "app/handoff.h"
#include "app/lang_text.h"
#include "browse/channel_tree_store.h"
#include "browse/node_info.h"
#include "channel_tree_view.h"
#include "feeds/update_engine.h"
#include "subscribe_wizard.h"
#include "input_box.h"
#include "channel_tree_commands.h"
#include "main_form.h"
#include "main_status_bar.h"
#include "platform/paths.h"
#include "platform/profile_file.h"
#include "progress_form.h"
#include "qt_message_box.h"
#include "store/data_module.h"
#include "test_http_server.h"
#include "ui_test_support.h"
#include "wizard_commands.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <memory>
#include <set>
#include <atomic>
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
    std::unique_ptr<TDM> dm_;
    std::int64_t lastNewsId_ = 0; // news rows of the fixture take 1, 2, ...
    std::unique_ptr<TMainForm> form_;
    test::ScriptedMessageBoxes boxes_;
    // The address box of every wizard the window opened.
    std::vector<std::string> wizards_;

    TGlobal& StartGlobal() {
        home_ = test::NewHomeFolder();
        TGlobal& global = CreateGlobal(home_);
        dm_ = std::make_unique<TDM>(global.HomeFolder);
        return global;
    }
    // Reopens the store first, so its identifier sequences start above the fixture's rows.
    TMainForm& OpenForm(bool listen = false) {
        form_.reset();
        dm_ = std::make_unique<TDM>(Global().HomeFolder);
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
        SetWizardRunner([this](TImportChannelForm& wizard) {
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
        QCOMPARE(form.Status().PanelWidth(0) + form.Status().PanelWidth(1), form.statusBar()->width());
        form.Status().SetPageHasFeeds(true);
        QCOMPARE(form.Status().PanelWidth(2), 40);
        QCOMPARE(form.Status().PanelWidth(0) + form.Status().PanelWidth(1) + 40,
                 form.statusBar()->width());
    }

    void loadsTheTreeWithCountsAndBoldRules() {
        StartGlobal();
        BuildFixture();
        TMainForm& form = OpenForm();
        QCOMPARE(TopTitles(), (std::vector<std::string>{"News", "Sport", "Loose"}));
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
        QCOMPARE(boxes_.shown.back(), std::string("Are you sure delete group [News]？"));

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
        // Cancel as soon as the first channel is gone.
        struct CancelAfterFirst : TTreeObserver {
            void NodeRemoved(TTreeNode*, int) override {
                if (TProgressForm* window = ProgressWindow(); window && !clicked) {
                    clicked = true;
                    window->cancelButton()->click();
                }
            }
            bool clicked = false;
        } canceller;
        form.Tree().AddObserver(&canceller);
        form.TreeCommands().SetContextNode(NodeTitled("News"));
        form.Actions().Get(TAct::DeleteNode)->trigger();
        form.Tree().RemoveObserver(&canceller);
        QVERIFY(canceller.clicked);
        // The last child went first; the rest and the folder stay, in the store too.
        QVERIFY(!NodeTitled("Gamma"));
        QVERIFY(NodeTitled("News") && NodeTitled("Alpha") && NodeTitled("Beta"));
        QCOMPARE(Count("select count(*) from Channel where Channel_id=3"), 0);
        QCOMPARE(Count("select count(*) from News where Channel_id=3"), 0);
        QCOMPARE(Count("select count(*) from Channel where Channel_id in (1,2)"), 2);
        QCOMPARE(QString::fromStdString(NodeTitled("News")->Text()), QString("News(5)"));
        QVERIFY(!DB().InTransaction());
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
        QCOMPARE(TopTitles(), (std::vector<std::string>{"Sport", "News", "Loose"}));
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

    void closingHidesToTrayOrEnds() {
        TGlobal& global = StartGlobal();
        global.CloseToTray = false;
        global.MinToTray = false;
        TMainForm& form = OpenForm();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(!form.Tray()->isVisible());
        QSignalSpy ended(&form, &TMainForm::closedForGood);
        global.CloseToTray = true;
        form.ApplyTraySettings();
        QVERIFY(form.close() == false);
        QVERIFY(!form.isVisible());
        QCOMPARE(ended.count(), 0);
        form.Actions().Get(TAct::RestoreFromTray)->trigger();
        QVERIFY(form.isVisible());
        form.Actions().Get(TAct::Exit)->trigger();
        QCOMPARE(ended.count(), 1);
        QVERIFY(FileExists(global.HomeFolder + "Tidewire.ini"));
        QVERIFY(FileExists(TreeCountsFileName(global.HomeFolder)));

        // CloseToTray off: the first close ends.
        form_.reset();
        TMainForm& second = OpenForm();
        Global().CloseToTray = false;
        second.show();
        QSignalSpy secondEnded(&second, &TMainForm::closedForGood);
        QVERIFY(second.close());
        QCOMPARE(secondEnded.count(), 1);
    }

    void handsALinkToTheRunningWindow() {
        StartGlobal();
        OpenForm(true);
        form_->show();
        QTRY_COMPARE(wizards_.size(), size_t(1)); // the import wizard of the empty tree
        std::thread sender([] { ForwardCommandLine({"http://127.0.0.1/feed.xml[BBB]A title"}); });
        QTRY_COMPARE(wizards_.size(), size_t(2));
        QCOMPARE(wizards_.back(), std::string("http://127.0.0.1/feed.xml"));
        sender.join();
        // An empty text does nothing visible.
        std::thread empty([] { ForwardCommandLine({}); });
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
        std::thread sender([&] {
            ForwardCommandLine({"http://127.0.0.1/late.xml"});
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
    QApplication app(argc, argv);
    MainFormTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "main_form_test.moc"
