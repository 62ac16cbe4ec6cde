// The subscribe and import wizard against a local feed server and local outline files:
// subscribing with and without "Verify channel", importing a file and the pre-installed list
// into a chosen group, duplicate drops, the Bloglines import, a link handed over by a second
// process, the property dialogs and the export command. With TW_WIZARD_SCREENSHOTS set to a
// folder, every wizard page is saved there as a picture.
#include "app/global.h"
#include "app/handoff.h"
#include "app/lang_text.h"
#include "browse/channel_tree_store.h"
#include "browse/node_info.h"
#include "channel_tree_commands.h"
#include "channel_tree_view.h"
#include "exchange/bloglines.h"
#include "exchange/exchange_folders.h"
#include "exchange/import_target.h"
#include "export_form.h"
#include "feeds/update_engine.h"
#include "main_form.h"
#include "main_status_bar.h"
#include "platform/local_message.h"
#include "platform/paths.h"
#include "platform/profile_file.h"
#include "property_dialogs.h"
#include "store/data_module.h"
#include "subscribe_wizard.h"
#include "test_http_server.h"
#include "ui_test_support.h"
#include "wizard_commands.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <cstdlib>
#include <fstream>
#include <memory>

using namespace tw;

namespace {

// A one-item RSS feed whose title carries an escaped ampersand; the wizard's title field has to
// show "Local & Feed".
const char* const kFeed =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><rss version=\"2.0\"><channel>"
    "<title>Local &amp; Feed</title><link>http://127.0.0.1/</link><description>d</description>"
    "<item><title>One</title><link>http://127.0.0.1/1</link></item></channel></rss>";

// Alpha, a twin whose address differs only in the letter case of scheme and host, and Beta inside
// folder Tech: four nodes in the left tree (Alpha, Alpha again, Tech, Beta). Alpha's TTL of 60
// shows up later as its stored interval.
const char* const kTwins =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<opml version=\"1.1\"><head><title>twins</title></head><body>\n"
    "<outline text=\"Alpha\" type=\"rss\" xmlUrl=\"http://alpha.example/rss\" TTL=\"60\" "
    "maxnews=\"300\"/>\n"
    "<outline text=\"Alpha again\" type=\"rss\" xmlUrl=\"HTTP://ALPHA.example/rss\"/>\n"
    "<outline text=\"Tech\"><outline text=\"Beta\" type=\"rss\" "
    "xmlUrl=\"http://beta.example/rss\"/></outline>\n"
    "</body></opml>";

// An export whose one feed sits inside a "Subscriptions" folder.
const char* const kBloglinesExport =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<opml version=\"1.0\"><head><title>Bloglines Subscriptions</title></head><body>\n"
    "<outline title=\"Subscriptions\" text=\"Subscriptions\">\n"
    "<outline text=\"Feed A\" title=\"Feed A\" type=\"rss\" xmlUrl=\"http://a.example/rss\"/>\n"
    "</outline></body></opml>";

} // namespace

// Each slot opens a fresh home folder and window; cleanup clears the scripted answers and shown
// texts as well, so every case starts with none queued.
class SubscribeWizardTest : public QObject {
    Q_OBJECT

private:
    std::string home_;
    std::unique_ptr<TDataModule> dm_;
    std::unique_ptr<TMainForm> form_;
    // Built on the window, so cleanup drops it before form_.
    std::unique_ptr<TSubscribeWizard> wizard_;
    test::ScriptedMessageBoxes boxes_;
    // Taken from TW_WIZARD_SCREENSHOTS; when it is empty, Shot does nothing.
    QString screenshots_;

    // ApplyAllChannel starts off so that the channel dialog edits each channel's own interval.
    // With channels, the store gets group News (101), group Search (102) with a search link, and
    // channel Old in News with interval 1440 and at most 200 items; listen is passed on to the
    // window.
    TMainForm& OpenForm(bool listen = false, bool withChannels = true) {
        home_ = test::NewHomeFolder();
        TGlobal& global = CreateGlobal(home_);
        global.ApplyAllChannel = false;
        dm_ = std::make_unique<TDataModule>(global.HomeFolder);
        if (!withChannels) {
            form_ = std::make_unique<TMainForm>(*dm_, global, listen);
            return *form_;
        }
        DB().SQLExec("insert into ChannelGroup(Group_ID,Parent_id,title,link,kind,line_No) "
                     "values(101,0,'News','',0,0)");
        DB().SQLExec("insert into ChannelGroup(Group_ID,Parent_id,title,link,kind,line_No) "
                     "values(102,0,'Search','http://search.example/?q=',2,1)");
        DB().SQLExec("insert into Channel(Channel_id,Group_ID,title,link,kind,line_No,autoupdate,"
                     "interval,maxnews,content,downtime) values(1,101,'Old','http://old.example/"
                     "rss',14,0,1,1440,200,0,0)");
        // Rebuilt after the inserts, so the window built on it loads the new groups and channel.
        dm_ = std::make_unique<TDataModule>(global.HomeFolder);
        form_ = std::make_unique<TMainForm>(*dm_, global, listen);
        return *form_;
    }
    TliteDB& DB() { return dm_->DB(); }
    // Passes -1 as the fallback value for a query that gives no number.
    std::int64_t Count(const std::string& sql) { return DB().SQLValueInt(sql, {}, -1); }
    // Walks the whole tree but keeps only the first node in walking order with that title; null
    // when there is none.
    TTreeNode* Named(TChannelTree& tree, const std::string& title) {
        TTreeNode* found = nullptr;
        tree.ForEach([&](TTreeNode& node) {
            if (!found && node.Data() && node.Data()->Title == title)
                found = &node;
        });
        return found;
    }
    // Replaces any earlier wizard; it starts from the window's context node, so calling
    // SetContextNode beforehand decides which group is offered first.
    TSubscribeWizard& Wizard(int mode) {
        wizard_ = std::make_unique<TSubscribeWizard>(form_.get(), *form_, *dm_, Global(), mode);
        wizard_->SetStartNode(form_->ContextNode());
        wizard_->show();
        return *wizard_;
    }
    // processEvents lets pending layout and painting finish before the grab, so the picture shows
    // the current page.
    void Shot(const QString& name, QWidget* window = nullptr) {
        if (!window)
            window = wizard_.get();
        if (screenshots_.isEmpty() || !window)
            return;
        QApplication::processEvents();
        window->grab().save(screenshots_ + "/" + name + ".png");
    }
    // Store writes run on a worker, so the database is read only once no worker runs and nothing
    // is queued.
    bool StoreIdle() {
        return !form_->Engine().SqlWorkerRunning() && form_->Engine().PendingCount() == 0;
    }
    std::string WriteFile(const std::string& name, const std::string& text) {
        const std::string path = home_ + name;
        // The temporary stream is flushed and closed at the end of the statement, so the file is
        // complete when the path is returned.
        std::ofstream(path) << text;
        return path;
    }

private slots:
    // The scripted boxes are installed for the whole run, so no case blocks on a real dialog.
    void initTestCase() {
        SetMessageBoxHandler(&boxes_);
        screenshots_ = qEnvironmentVariable("TW_WIZARD_SCREENSHOTS");
    }
    void cleanupTestCase() { SetMessageBoxHandler(nullptr); }
    void cleanup() {
        wizard_.reset();
        form_.reset();
        dm_.reset();
        DestroyGlobal();
        boxes_.answers.clear();
        boxes_.shown.clear();
        test::RemoveFolder(home_);
    }

    void subscribesWithVerifyIntoTheStartNodesGroup() {
        test::TestHttpServer server;
        server.ServeText("/feed.xml", kFeed);
        server.ServeText("/page.html", "<html>no feed here</html>", "text/html");
        OpenForm();
        // Opened on a channel, the wizard offers the channel's own group.
        form_->TreeCommands().SetContextNode(Named(form_->Tree(), "Old"));
        TSubscribeWizard& wizard = Wizard(kWizardSubscribe);
        QCOMPARE(wizard.CurrentPage(), wizard.subscribePage());
        QVERIFY(wizard.verifyCheck()->isChecked());
        // Before any check the kind reads "Rss"; after a feed has been verified it reads "rss", as
        // checked further down.
        QCOMPARE(wizard.Kind(), std::string("Rss"));
        Shot("1-subscribe-address");

        // Not a feed, then nothing there: the two failure messages, still on the first page.
        wizard.addressEdit()->setText(QString::fromStdString(server.Url("/page.html")));
        wizard.SubscribeNextClick();
        // The check runs asynchronously: right after the click either the check is still running
        // or its progress bar is visible.
        QVERIFY(wizard.ValidationRunning() || wizard.ProgressBar(kWizardSubscribe)->isVisible());
        Shot("2-subscribe-verifying");
        // QTRY waits for the message, since it only comes once the page has been fetched.
        QTRY_VERIFY(!boxes_.shown.empty());
        // A web page that announces no feed says so.
        QCOMPARE(boxes_.shown.back(), "The web page " + server.Url("/page.html") +
                                          " announces no feeds. Enter the address of the feed "
                                          "itself.");
        QCOMPARE(wizard.CurrentPage(), wizard.subscribePage());
        QVERIFY(wizard.subscribeNextButton()->isEnabled());
        const std::string missing = server.Url("/missing.xml");
        wizard.addressEdit()->setText(QString::fromStdString(missing));
        wizard.SubscribeNextClick();
        // Waiting for a second message leaves no doubt that this one belongs to the missing
        // address.
        QTRY_COMPARE(boxes_.shown.size(), size_t(2));
        QCOMPARE(boxes_.shown.back(), "Failed to connect to " + missing);

        wizard.addressEdit()->setText(QString::fromStdString(server.Url("/feed.xml")));
        wizard.SubscribeNextClick();
        QTRY_COMPARE(wizard.CurrentPage(), wizard.titlePage());
        QCOMPARE(wizard.titleEdit()->text(), QString("Local & Feed"));
        QCOMPARE(wizard.Kind(), std::string("rss"));
        // The group tree starts on the group of the start node, News.
        TTreeNode* group = wizard.SelectedNode(wizard.groupView());
        QVERIFY(group);
        QCOMPARE(group->Data()->Title, std::string("News"));
        Shot("3-subscribe-title");
        wizard.SubscribeFinishClick();
        QVERIFY(wizard.Completed());
        TTreeNode* added = Named(form_->Tree(), "Local & Feed");
        QVERIFY(added);
        QCOMPARE(added->Parent(), Named(form_->Tree(), "News"));
        // Exactly one row in group 101 with the served address.
        QCOMPARE(Count("select count(*) from Channel where Group_ID=101 and link='" +
                       server.Url("/feed.xml") + "'"),
                 std::int64_t(1));
        // The new channel is fetched at once, without Update All, and the status line is
        // empty again once the update ended.
        QTRY_VERIFY_WITH_TIMEOUT(added->Data()->Total > 0, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!form_->Engine().Busy(), 20000);
        QCOMPARE(form_->Status().StatusText(), QString());
    }

    void importedChannelsAreFetchedAtOnce() {
        test::TestHttpServer server;
        server.ServeText("/one.xml", kFeed);
        OpenForm();
        const std::string opml =
            "<?xml version=\"1.0\"?><opml version=\"1.0\"><body><outline text=\"Served\" "
            "type=\"rss\" xmlUrl=\"" +
            server.Url("/one.xml") + "\"/></body></opml>";
        TSubscribeWizard& wizard = Wizard(kWizardImport);
        wizard.importFileRadio()->setChecked(true);
        wizard.sourceEdit()->setText(QString::fromStdString(WriteFile("served.opml", opml)));
        wizard.ImportNextClick();
        QTRY_COMPARE(wizard.CurrentPage(), wizard.treesPage());
        // Choosing News as the target makes the moved channel a child of that group.
        wizard.SelectNode(wizard.targetView(), Named(wizard.RightTreeNodes(), "News"));
        wizard.MoveAllClick();
        wizard.FinishClick();
        QVERIFY(wizard.Completed());
        TTreeNode* served = Named(form_->Tree(), "Served");
        QVERIFY(served);
        QTRY_VERIFY_WITH_TIMEOUT(served->Data()->Total > 0, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!form_->Engine().Busy(), 20000);
        // The server saw a request for the feed, so the fetch reached it and did not come from
        // some other source.
        QVERIFY(!server.RequestsFor("/one.xml").empty());
        // Nothing says "Start update..." for good.
        QCOMPARE(form_->Status().StatusText(), QString());
    }

    void subscribesWithoutVerifyAndAsksAboutDuplicates() {
        OpenForm();
        TSubscribeWizard& wizard = Wizard(kWizardSubscribe);
        // An empty address stops at the first page with a message.
        wizard.SubscribeNextClick();
        QCOMPARE(boxes_.shown.back(), std::string("Please enter the channel's address."));

        // An address that is already a channel: No stays on the first page.
        wizard.addressEdit()->setText("HTTP://old.example/rss");
        wizard.verifyCheck()->setChecked(false);
        boxes_.answers = {mbNo};
        wizard.SubscribeNextClick();
        QVERIFY(QString::fromStdString(boxes_.shown.back()).endsWith("(News\\Old)"));
        QCOMPARE(wizard.CurrentPage(), wizard.subscribePage());

        // With the check off no connection is made, so the title page comes up with an empty
        // title.
        wizard.addressEdit()->setText("http://127.0.0.1:9/unchecked.xml");
        wizard.SubscribeNextClick();
        QCOMPARE(wizard.CurrentPage(), wizard.titlePage());
        QCOMPARE(wizard.titleEdit()->text(), QString());
        wizard.SubscribeFinishClick();
        QCOMPARE(boxes_.shown.back(), std::string("Please enter the channel's name."));
        QVERIFY(!wizard.Completed());
        // The padded title is accepted; the node found as "Unchecked" shows it is stored trimmed.
        wizard.titleEdit()->setText("  Unchecked ");
        // Nothing chosen in the group tree: the top level.
        wizard.SelectNode(wizard.groupView(), nullptr);
        wizard.SubscribeFinishClick();
        QVERIFY(wizard.Completed());
        TTreeNode* added = Named(form_->Tree(), "Unchecked");
        QVERIFY(added && !added->Parent());
        QCOMPARE(Count("select count(*) from Channel where Group_ID=0 and "
                       "link='http://127.0.0.1:9/unchecked.xml'"),
                 std::int64_t(1));
    }

    // An outline file given as the address skips the title page and goes to the import trees with
    // kind "OPML"; Back leads back to the subscribe page.
    void subscribeCheckTurnsALocalOutlineIntoTheImportPage() {
        OpenForm();
        TSubscribeWizard& wizard = Wizard(kWizardSubscribe);
        wizard.addressEdit()->setText(QString::fromStdString(WriteFile("twins.opml", kTwins)));
        wizard.SubscribeNextClick();
        QTRY_COMPARE(wizard.CurrentPage(), wizard.treesPage());
        QCOMPARE(wizard.Kind(), std::string("OPML"));
        QCOMPARE(wizard.LeftTreeNodes().NodeCount(), 4);
        QVERIFY(wizard.moveAllButton()->isEnabled());
        wizard.BackClick();
        QCOMPARE(wizard.CurrentPage(), wizard.subscribePage());
    }

    void importsAFileIntoAChosenGroupDroppingDuplicates() {
        OpenForm();
        TSubscribeWizard& wizard = Wizard(kWizardImport);
        QCOMPARE(wizard.CurrentPage(), wizard.importPage());
        // The pre-installed list is the default source; the open-file button is enabled only while
        // the file source is chosen.
        QVERIFY(wizard.preInstalledRadio()->isChecked());
        QVERIFY(!wizard.openFileButton()->isEnabled());
        wizard.importFileRadio()->setChecked(true);
        QVERIFY(wizard.openFileButton()->isEnabled());
        Shot("4-import-choice");
        wizard.ImportNextClick();
        QCOMPARE(boxes_.shown.back(), std::string("Please input OPML file name!"));

        const std::string file = WriteFile("twins.opml", kTwins);
        wizard.sourceEdit()->setText(QString::fromStdString(file));
        wizard.ImportNextClick();
        QTRY_COMPARE(wizard.CurrentPage(), wizard.treesPage());
        // Reading the file records its folder, here the home folder, as the import folder.
        QCOMPARE(ImportFolder(Global()), home_);
        QCOMPARE(wizard.LeftTreeNodes().NodeCount(), 4);
        QVERIFY(wizard.finishButton()->isEnabled());
        Shot("5-import-file-read");
        TTreeNode* news = Named(wizard.RightTreeNodes(), "News");
        QVERIFY(news);
        // The existing group cannot be taken out again.
        wizard.SelectNode(wizard.targetView(), news);
        wizard.CancelImportClick();
        QVERIFY(Named(wizard.RightTreeNodes(), "News"));

        // Alpha into News (which has no children in the target tree): kept.
        wizard.SelectNode(wizard.sourceView(), Named(wizard.LeftTreeNodes(), "Alpha"));
        wizard.MoveClick();
        QVERIFY(Named(wizard.RightTreeNodes(), "Alpha"));
        // Its twin into the same group: dropped.
        wizard.SelectNode(wizard.targetView(), news);
        wizard.SelectNode(wizard.sourceView(), Named(wizard.LeftTreeNodes(), "Alpha again"));
        wizard.MoveClick();
        QVERIFY(!Named(wizard.RightTreeNodes(), "Alpha again"));
        QVERIFY(!Named(wizard.LeftTreeNodes(), "Alpha again"));
        // The rest into News too; Cancel Import takes a moved node out again.
        wizard.SelectNode(wizard.targetView(), news);
        wizard.MoveAllClick();
        QVERIFY(wizard.LeftTreeNodes().Empty());
        QVERIFY(!wizard.moveButton()->isEnabled());
        Shot("6-import-moved");
        wizard.SelectNode(wizard.targetView(), Named(wizard.RightTreeNodes(), "Beta"));
        wizard.CancelImportClick();
        QVERIFY(!Named(wizard.RightTreeNodes(), "Beta"));

        // Of three channels only Alpha is added (+1): the twin was dropped and Beta taken out, yet
        // Tech is still created as a group under News (101).
        const std::int64_t channels = Count("select count(*) from Channel");
        wizard.FinishClick();
        QVERIFY(wizard.Completed());
        QCOMPARE(Count("select count(*) from Channel"), channels + 1);
        QCOMPARE(Count("select count(*) from ChannelGroup where title='Tech' and Parent_id=101"),
                 std::int64_t(1));
        QCOMPARE(Count("select interval from Channel where link='http://alpha.example/rss'"),
                 std::int64_t(60));
        TTreeNode* alpha = Named(form_->Tree(), "Alpha");
        QVERIFY(alpha);
        QCOMPARE(alpha->Parent(), Named(form_->Tree(), "News"));
        QVERIFY(Named(form_->Tree(), "Tech"));
    }

    // A site's address: the feeds its page announces are offered; one is taken at once and
    // named on the title page, several are picked from a list and subscribed together.
    void offersTheFeedsAWebPageAnnounces() {
        test::TestHttpServer server;
        server.ServeText("/feed.xml", kFeed);
        server.ServeText("/comments.xml",
                         "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Comments"
                         "</title><link>http://127.0.0.1/</link><item><title>c</title><link>"
                         "http://127.0.0.1/c</link></item></channel></rss>");
        // A relative href: it only works if it is resolved against the page's own address.
        const std::string feedLink =
            "<link rel=\"alternate\" type=\"application/rss+xml\" title=\"Posts\" "
            "href=\"feed.xml\">";
        server.ServeText("/one.html", "<html><head>" + feedLink + "</head><body>x</body></html>",
                         "text/html");
        // Three feeds: one relative, one from the root, and Old's address, which is a channel
        // already.
        server.ServeText("/two.html",
                         "<html><head>" + feedLink +
                             "<link rel=\"alternate\" type=\"application/rss+xml\" "
                             "title=\"Comments\" href=\"/comments.xml\">"
                             "<link rel=\"alternate\" type=\"application/rss+xml\" "
                             "href=\"http://old.example/rss\"></head></html>",
                         "text/html");
        OpenForm();
        TSubscribeWizard& wizard = Wizard(kWizardSubscribe);
        wizard.addressEdit()->setText(QString::fromStdString(server.Url("/one.html")));
        wizard.SubscribeNextClick();
        QTRY_COMPARE(wizard.CurrentPage(), wizard.titlePage());
        // One announced feed is taken at once: the address field now holds the feed's own address,
        // the note names it, and no message box is shown.
        QCOMPARE(wizard.addressEdit()->text().toStdString(), server.Url("/feed.xml"));
        QCOMPARE(wizard.titleEdit()->text(), QString("Local & Feed"));
        QVERIFY(wizard.foundNote()->isVisibleTo(&wizard));
        QVERIFY(
            wizard.foundNote()->text().contains(QString::fromStdString(server.Url("/feed.xml"))));
        QVERIFY(boxes_.shown.empty());

        wizard.BackClick();
        QVERIFY(!wizard.foundNote()->isVisibleTo(&wizard));
        wizard.addressEdit()->setText(QString::fromStdString(server.Url("/two.html")));
        wizard.SubscribeNextClick();
        QTRY_COMPARE(wizard.CurrentPage(), wizard.feedsPage());
        // All three are listed; only the first is checked.
        QCOMPARE(wizard.feedsList()->count(), 3);
        QCOMPARE(wizard.feedsList()->item(0)->checkState(), Qt::Checked);
        QCOMPARE(wizard.feedsList()->item(1)->checkState(), Qt::Unchecked);
        QVERIFY(wizard.feedsList()->item(1)->text().contains("Comments"));
        // The one subscribed already says so and is not checked.
        QCOMPARE(wizard.feedsList()->item(2)->checkState(), Qt::Unchecked);
        QVERIFY(wizard.feedsList()->item(2)->text().endsWith("(subscribed already)"));
        Shot("9-subscribe-found-feeds");
        // With nothing checked, Next is disabled.
        wizard.feedsList()->item(0)->setCheckState(Qt::Unchecked);
        QVERIFY(!wizard.feedsNextButton()->isEnabled());
        wizard.feedsList()->item(0)->setCheckState(Qt::Checked);
        wizard.feedsList()->item(1)->setCheckState(Qt::Checked);
        wizard.FeedsNextClick();
        QTRY_COMPARE(wizard.CurrentPage(), wizard.titlePage());
        QCOMPARE(wizard.ChosenFeeds().size(), size_t{2});
        // With two feeds chosen the title field is disabled, since each feed keeps its own title.
        QVERIFY(!wizard.titleEdit()->isEnabled());
        wizard.SelectNode(wizard.groupView(), Named(wizard.NowTreeNodes(), "News"));
        wizard.SubscribeFinishClick();
        QVERIFY(wizard.Completed());
        QVERIFY(boxes_.shown.empty());
        QCOMPARE(Count("select count(*) from Channel where Group_ID=101 and link in ('" +
                       server.Url("/feed.xml") + "','" + server.Url("/comments.xml") + "')"),
                 std::int64_t(2));
        QVERIFY(Named(form_->Tree(), "Comments"));
        // Stops the fetches of the new channels before cleanup.
        form_->SyncActive(TSyncCode::StopAll);
    }

    void importsThePreInstalledListIntoAGroup() {
        OpenForm();
        TSubscribeWizard& wizard = Wizard(kWizardImport);
        // The pre-installed list is the default source, and the trees page comes up synchronously.
        wizard.ImportNextClick();
        QCOMPARE(wizard.CurrentPage(), wizard.treesPage());
        const int listed = wizard.LeftTreeNodes().NodeCount();
        Shot("7-import-preinstalled");
        QVERIFY(listed > 30);
        wizard.SelectNode(wizard.targetView(), Named(wizard.RightTreeNodes(), "News"));
        wizard.MoveAllClick();
        const std::int64_t channels = Count("select count(*) from Channel");
        wizard.FinishClick();
        QVERIFY(wizard.Completed());
        // The count of the list includes its four folders, which become the groups under News: 4
        // fewer channels than listed nodes.
        QCOMPARE(Count("select count(*) from Channel"), channels + listed - 4);
        QCOMPARE(Count("select count(*) from ChannelGroup where Parent_id=101"), std::int64_t(4));
        QCOMPARE(Named(form_->Tree(), "Technology")->Parent(), Named(form_->Tree(), "News"));
    }

    // Finish with nothing moved asks whether to import everything the left list offers: No
    // keeps the wizard open with nothing written, Yes imports all. Move All hands the focus
    // to Finish.
    void finishWithNothingMovedOffersToImportAll_data() {
        // Run once with the stored groups and channel, and once on an empty store.
        QTest::addColumn<bool>("withChannels");
        QTest::newRow("stored folders") << true;
        QTest::newRow("empty target") << false;
    }
    void finishWithNothingMovedOffersToImportAll() {
        QFETCH(bool, withChannels);
        OpenForm(false, withChannels);
        TSubscribeWizard& wizard = Wizard(kWizardImport);
        wizard.ImportNextClick();
        QCOMPARE(wizard.CurrentPage(), wizard.treesPage());
        const int listed = wizard.LeftTreeNodes().NodeCount();
        const std::int64_t channels = Count("select count(*) from Channel");
        const std::int64_t groups = Count("select count(*) from ChannelGroup");
        const std::string question =
            "No channels were moved to the list to import. Import all channels?";
        // Cleared so that the list of shown texts can be compared exactly.
        boxes_.shown.clear();
        boxes_.answers = {mbNo};
        wizard.FinishClick();
        // Exactly one question; No keeps the page, the left tree and the store as they were.
        QCOMPARE(boxes_.shown, std::vector<std::string>{question});
        QVERIFY(!wizard.Completed());
        QCOMPARE(wizard.CurrentPage(), wizard.treesPage());
        QCOMPARE(wizard.LeftTreeNodes().NodeCount(), listed);
        QCOMPARE(Count("select count(*) from Channel"), channels);
        QCOMPARE(Count("select count(*) from ChannelGroup"), groups);

        boxes_.answers = {mbYes};
        wizard.FinishClick();
        // Yes adds no message after the question.
        QCOMPARE(boxes_.shown.size(), size_t{2});
        QVERIFY(wizard.Completed());
        QVERIFY(Count("select count(*) from Channel") > channels + 30);
    }

    // With nothing left to move, an empty target still asks whether to stop.
    void finishWithAnEmptyTargetAndNothingLeftAsksToStop() {
        OpenForm(false, false);
        TSubscribeWizard& wizard = Wizard(kWizardImport);
        wizard.ImportNextClick();
        wizard.MoveAllClick();
        // Move All hands the focus to Finish.
        QCOMPARE(wizard.focusWidget(), static_cast<QWidget*>(wizard.finishButton()));
        // Cancel the import of everything moved, one top entry at a time.
        for (int round = 0; round < 1000; ++round) {
            TTreeNode* moved = nullptr;
            wizard.RightTreeNodes().ForEach([&moved](TTreeNode& node) {
                if (!moved && CanCancelImport(&node))
                    moved = &node;
            });
            if (!moved)
                break;
            wizard.SelectNode(wizard.targetView(), moved);
            wizard.CancelImportClick();
        }
        boxes_.shown.clear();
        boxes_.answers = {mbNo};
        wizard.FinishClick();
        QCOMPARE(boxes_.shown, std::vector<std::string>{
                                   "You have not imported any new channels. Do you want to stop?"});
        QVERIFY(!wizard.Completed());
    }

    void importIntoAnEmptyTreeStartsAnUpdateOfAll() {
        OpenForm(false, false);
        QVERIFY(form_->Tree().Empty());
        TSubscribeWizard& wizard = Wizard(kWizardImport);
        wizard.importFileRadio()->setChecked(true);
        wizard.sourceEdit()->setText(QString::fromStdString(
            WriteFile("local.opml", "<opml><body><outline text=\"Here\" type=\"rss\" "
                                    "xmlUrl=\"http://127.0.0.1:9/feed.xml\"/></body></opml>")));
        wizard.ImportNextClick();
        QTRY_COMPARE(wizard.CurrentPage(), wizard.treesPage());
        wizard.MoveAllClick();
        wizard.FinishClick();
        QVERIFY(wizard.Completed());
        QVERIFY(Named(form_->Tree(), "Here"));
        // The imported channels are fetched at once; the update of all channels follows.
        QTRY_VERIFY(form_->TrayAnimating() || form_->Actions().Get(TAct::StopAll)->isEnabled());
        form_->SyncActive(TSyncCode::StopAll);
    }

    void importsABloglinesAccount() {
        test::TestHttpServer server;
        // Only /login is answered: the exact form body, with the @ and / percent-encoded, gets the
        // export; any other body gets the error text.
        server.SetHandler(
            [](const test::TestHttpRequest& request) -> std::optional<test::TestHttpResource> {
                if (request.path != "/login")
                    return std::nullopt;
                test::TestHttpResource answer;
                answer.body = request.body == "email=me%40example.org&password=secret&r=%2Fexport"
                                  ? kBloglinesExport
                                  : "You have entered an incorrect email address or password";
                return answer;
            });
        OpenForm();
        // Points the account import at the local server.
        ProfileFile(Global().SettingsFileName()).WriteString("Bloglines", "Host", server.Url(""));
        // A stored account with the wrong password, so the first login fails.
        SaveBloglinesAccount(Global().HomeFolder, {"me@example.org", "old"}, true);
        TSubscribeWizard& wizard = Wizard(kWizardBloglines);
        QCOMPARE(wizard.CurrentPage(), wizard.bloglinesPage());
        // The kept account is offered.
        QVERIFY(wizard.saveAccountCheck()->isChecked());
        QCOMPARE(wizard.bloglinesAccountEdit()->text(), QString("me@example.org"));
        QCOMPARE(wizard.bloglinesPasswordEdit()->text(), QString("old"));
        QCOMPARE(wizard.bloglinesPasswordEdit()->echoMode(), QLineEdit::Password);
        Shot("8-bloglines-login");
        wizard.BloglinesNextClick();
        QTRY_VERIFY(!boxes_.shown.empty());
        // The server's error text comes back with "!" appended, and the page stays on the login.
        QCOMPARE(boxes_.shown.back(),
                 std::string("You have entered an incorrect email address or password!"));
        QCOMPARE(wizard.CurrentPage(), wizard.bloglinesPage());
        QVERIFY(wizard.bloglinesNextButton()->isEnabled());

        wizard.bloglinesPasswordEdit()->setText("secret");
        // Unchecking the keep box before a successful login clears the stored account afterwards.
        wizard.saveAccountCheck()->setChecked(false);
        wizard.BloglinesNextClick();
        QTRY_COMPARE(wizard.CurrentPage(), wizard.treesPage());
        QVERIFY(Named(wizard.LeftTreeNodes(), "Feed A"));
        // Not to be kept: the stored account is gone.
        QCOMPARE(LoadBloglinesAccount(Global().HomeFolder).Account, std::string());
    }

    void aLinkFromASecondProcessOpensTheWizard() {
        // listen makes the window take links from other processes; the wait ends once its socket
        // is reachable.
        OpenForm(true);
        form_->show();
        QTRY_VERIFY(IsWindow(ReaderSocketPath(Global().HomeFolder)));
        QApplication::processEvents();
        const QString hook = QStringLiteral(TW_BINARY_DIR "/bin/tidewire-hook");
        if (!QFileInfo::exists(hook))
            QSKIP("tidewire-hook is not built");
        // The hook hands links to the reader of TIDEWIRE_HOME.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TIDEWIRE_HOME"),
                           QString::fromStdString(Global().HomeFolder));
        // The wizard runs modally inside the hand-off, so it is checked and closed from a
        // timer that runs in its loop.
        QProcess first;
        QProcess second;
        first.setProcessEnvironment(environment);
        second.setProcessEnvironment(environment);
        // 0: waiting for the wizard; 1: the second hook has started; 2: done and the wizard
        // closed.
        int state = 0;
        TSubscribeWizard* seen = nullptr;
        QString firstLink;
        bool verify = false;
        bool outside = false;
        int secondExit = -1;
        bool stillTheSame = false;
        QTimer driver;
        driver.setInterval(50);
        // The timer's slot also runs inside the wizard's modal loop, so it can look at the wizard
        // and close it.
        connect(&driver, &QTimer::timeout, this, [&] {
            if (state == 0 && TSubscribeWizard::OpenWizard()) {
                seen = TSubscribeWizard::OpenWizard();
                firstLink = seen->addressEdit()->text();
                verify = seen->verifyCheck()->isChecked() && seen->Mode() == kWizardSubscribe;
                outside = seen->OpenedFromOutside();
                Shot("0-handed-over-link", seen);
                // While it is open a further link only brings the window forward.
                second.start(hook, {"http://127.0.0.1:9/other.xml"});
                state = 1;
            } else if (state == 1 && second.state() == QProcess::NotRunning) {
                secondExit = second.exitCode();
                // Same wizard, same address and the first hook still running: the second link did
                // not replace the first.
                stillTheSame = TSubscribeWizard::OpenWizard() == seen &&
                               seen->addressEdit()->text() == firstLink &&
                               first.state() == QProcess::Running;
                // Closing the wizard ends the hand-off, so the first hook can exit.
                seen->reject();
                state = 2;
            }
        });
        driver.start();
        first.start(hook, {"http://127.0.0.1:9/feed.xml", "A title"});
        QTRY_VERIFY_WITH_TIMEOUT(state == 2, 20000);
        driver.stop();
        QCOMPARE(firstLink, QString("http://127.0.0.1:9/feed.xml"));
        QVERIFY(verify);
        QVERIFY(outside);
        QCOMPARE(secondExit, 0);
        // The first sender waited until the wizard was closed.
        QVERIFY(stillTheSame);
        QTRY_VERIFY(TSubscribeWizard::OpenWizard() == nullptr);
        QVERIFY(first.waitForFinished(10000));
        QCOMPARE(first.exitCode(), 0);
    }

    void channelAndGroupPropertiesAreEditedAndStored() {
        OpenForm();
        TTreeNode* old = Named(form_->Tree(), "Old");
        {
            // Interval 1440 appears as "1 day"; the last-modified label is empty, while the
            // next-update label is filled.
            TChannelInfoForm dialog(form_.get(), *dm_, Global());
            dialog.BindNode(old);
            QCOMPARE(dialog.windowTitle(), QString("Channel Properties..."));
            QCOMPARE(dialog.intervalCombo()->currentText(), QString("1 day"));
            QCOMPARE(dialog.maxNewsEdit()->text(), QString("200"));
            QCOMPARE(dialog.lastModifiedLabel()->text(), QString());
            QVERIFY(!dialog.nextModifiedLabel()->text().isEmpty());
            dialog.titleEdit()->setText("Renamed");
            // Index 1 stores interval 30; an empty max-items box stores 500.
            dialog.intervalCombo()->setCurrentIndex(1);
            dialog.maxNewsEdit()->setText("");
            dialog.UpdateClick();
        }
        QTRY_VERIFY(StoreIdle());
        QCOMPARE(old->Data()->Interval, 30);
        QCOMPARE(old->Data()->MaxNews, 500);
        // The node text begins with the new title.
        QVERIFY(old->Text().rfind("Renamed", 0) == 0);
        QCOMPARE(Count("select count(*) from Channel where title='Renamed' and interval=30 and "
                       "maxnews=500"),
                 std::int64_t(1));

        // With one interval for all channels the boxes are locked and the node keeps its own.
        Global().ApplyAllChannel = true;
        {
            TChannelInfoForm dialog(form_.get(), *dm_, Global());
            dialog.BindNode(old);
            QVERIFY(!dialog.intervalCombo()->isEnabled());
            QCOMPARE(dialog.intervalCombo()->currentText(), QString("2 hours"));
            dialog.UpdateClick();
        }
        QCOMPARE(old->Data()->Interval, 30);

        // A web search group becomes a plain group.
        TTreeNode* search = Named(form_->Tree(), "Search");
        QVERIFY(search);
        TChannelInfoForm dialog(form_.get(), *dm_, Global());
        // A group node opens the group page, which shows its search link.
        dialog.BindNode(search);
        QCOMPARE(dialog.Pages()->currentWidget(), dialog.groupPage());
        QCOMPARE(dialog.groupLinkEdit()->text(), QString("http://search.example/?q="));
        dialog.groupTitleEdit()->setText("Plain");
        dialog.UpdateClick();
        QTRY_VERIFY(StoreIdle());
        QCOMPARE(search->Data()->NodeKind, TNodeKind::Group);
        // After the update the group's kind in the store is 0 and its node is a plain group.
        QCOMPARE(Count("select kind from ChannelGroup where title='Plain'"), std::int64_t(0));
    }

    void smallDialogsShowTheirTexts() {
        OpenForm();
        // The sixth string is shown as the date, and the link box is read-only.
        TNewsPropertyForm news(form_.get(), {"T", "B", "http://x/", "A", "C", "D"});
        QVERIFY(news.linkEdit()->isReadOnly());
        QCOMPARE(news.dateEdit()->text(), QString("D"));
        Global().ShowRssConfirm = true;
        {
            TRssConfirmForm note(form_.get(), Global());
            QVERIFY(!note.dontShowAgainCheck()->isChecked());
            // Accepting with the box checked clears ShowRssConfirm.
            note.dontShowAgainCheck()->setChecked(true);
            note.accept();
        }
        QVERIFY(!Global().ShowRssConfirm);
        TAboutForm about(form_.get(), Global());
        QCOMPARE(about.versionLabel()->text(), QString("Version 1.62 (build 1928)"));
        QCOMPARE(TAboutForm::ContactAddress(),
                 QString("mailto:support@tidewire.org?subject=suggest"));
    }

    void exportsTheChosenGroupOrEverything() {
        OpenForm();
        form_->TreeCommands().SetContextNode(Named(form_->Tree(), "News"));
        QString proposed;
        QString startFolder;
        const QString target = QString::fromStdString(home_ + "out/");
        ForceDirectories(home_ + "out/");
        // Keeps the dialog's own choice, the context node.
        SetExportChoiceAsker([](TExportForm& form) {
            return form.ItemIndex(); // the default: the chosen node
        });
        // Records the offered folder and name and saves into target without a dialog.
        SetSaveFileAsker([&](QWidget*, const QString& folder, const QString& name, const QString&) {
            startFolder = folder;
            proposed = name;
            return target + name;
        });
        ExportChannelsExecute(*form_, form_.get(), Global());
        // The file takes the context node's name; the first export starts in bin/, after which the
        // export folder is target.
        QCOMPARE(proposed, QString("News.opml"));
        QCOMPARE(startFolder, QString::fromStdString(home_ + "bin/"));
        QVERIFY(QFileInfo::exists(target + "News.opml"));
        QCOMPARE(ExportFolder(Global()), target.toStdString());
        // Choice 1 proposes Channel.opml and starts in the folder remembered from the first
        // export.
        SetExportChoiceAsker([](TExportForm&) { return 1; });
        ExportChannelsExecute(*form_, form_.get(), Global());
        QCOMPARE(proposed, QString("Channel.opml"));
        QCOMPARE(startFolder, target);
        // Empty askers again, so later cases are not left with these hooks.
        SetExportChoiceAsker({});
        SetSaveFileAsker({});
    }
};

int main(int argc, char** argv) {
    test::PrepareTestEnvironment();
    QApplication app(argc, argv);
    SubscribeWizardTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "subscribe_wizard_test.moc"
