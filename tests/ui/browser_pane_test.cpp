// The reading pane in the running window with real Qt WebEngine views: the tab strip on its
// own (captions, scrolling, closing), paging links that page through a channel and mark the
// items read, the label link of an item page that opens the label menu, and web pages that
// carry the same link texts without any effect. With TW_SCREENSHOT_DIR set, it also saves
// pictures of the item, channel (two styles), headlines and group pages.
#include "app/global.h"
#include "app/lang_text.h"
#include "browse/channel_tree_store.h"
#include "browser_pane.h"
#include "channel_tree_commands.h"
#include "main_form.h"
#include "main_status_bar.h"
#include "news_list_pane.h"
#include "platform/profile_file.h"
#include "store/data_module.h"
#include "store/lite_db.h"
#include "tab_panel.h"
#include "ui_test_support.h"

#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>
#include <filesystem>
#include <memory>
#include <unistd.h>

using namespace tw;

class BrowserPaneTest : public QObject {
    Q_OBJECT

private:
    std::string home_;
    std::unique_ptr<TDM> dm_;
    std::int64_t lastNewsId_ = 0; // news rows of the fixture take 1, 2, ...
    std::unique_ptr<TMainForm> form_;
    test::ScriptedMessageBoxes boxes_;

    void StartGlobal() {
        home_ = test::NewHomeFolder();
        TGlobal& global = CreateGlobal(home_);
        dm_ = std::make_unique<TDM>(global.HomeFolder);
        ProfileFile(global.SettingsFileName()).WriteBool("Main Menu", "ShowNewsList", true);
    }
    TMainForm& OpenForm() {
        form_.reset();
        dm_ = std::make_unique<TDM>(Global().HomeFolder);
        form_ = std::make_unique<TMainForm>(*dm_, Global(), false);
        form_->resize(1100, 800);
        form_->show();
        return *form_;
    }
    TliteDB& DB() { return dm_->DB(); }
    std::int64_t News(int channel, char read, const std::string& title, double pubTime,
                      const std::string& description) {
        const std::int64_t id = ++lastNewsId_;
        DB().SQLExec("insert into News(New_id,Channel_id,ifread,mark,title,link,author,"
                     "category,description,pubtime) values(?,?,?,'N',?,?,'Ann Lee','Cat',?,?)",
                     {id, channel, SQLChar(read), title,
                      "http://127.0.0.1:9/item/" + std::to_string(id), description, pubTime});
        return id;
    }
    void Channel(int id, int group, const std::string& title, int line) {
        DB().SQLExec("insert into Channel(Channel_id,Group_ID,title,link,kind,line_No,autoupdate,"
                     "interval,maxnews) values(?,?,?,?,14,?,1,60,200)",
                     {id, group, title, "http://127.0.0.1:9/feed" + std::to_string(id), line});
    }
    TTreeNode* Node(std::int64_t id, bool channel = true) {
        return FindNodeByID(form_->Tree(), id, channel);
    }
    TBrowserPane& Browser() { return form_->Browser(); }
    void Choose(TTreeNode* node) {
        form_->Tree().Select(node);
        form_->SyncTreeSelection();
    }
    // Waits until the current browser shows a page of the given file and has loaded it.
    bool WaitForPage(const std::string& file) {
        const QUrl url = QUrl::fromLocalFile(QString::fromStdString(file));
        for (int i = 0; i < 200; ++i) {
            TBrowserView* view = Browser().CurrentBrowser();
            if (view && view->url().adjusted(QUrl::RemoveFragment) == url && !view->Busy)
                return true;
            QTest::qWait(50);
        }
        return false;
    }
    // Clicks the first link whose href is `href` in the current page, as the user would.
    void ClickLink(const QString& href) {
        TBrowserView* view = Browser().CurrentBrowser();
        QVERIFY(view);
        view->page()->runJavaScript(
            QStringLiteral("(function(){var a=document.querySelector('a[href=\"%1\"]');"
                           "if(a){a.click();}})();")
                .arg(href));
    }

private slots:
    void initTestCase() { SetMessageBoxHandler(&boxes_); }
    void cleanupTestCase() { SetMessageBoxHandler(nullptr); }
    void cleanup() {
        form_.reset();
        dm_.reset();
        DestroyGlobal();
        test::RemoveFolder(home_);
    }

    void tabStripCaptionsScrollingAndClosing() {
        QCOMPARE(TabCaption("A nineteen char ttl"), QString("A nineteen char ..")); // 16 + ".."
        QCOMPARE(TabCaption("ten chars!"), QString("ten chars!      "));
        // Wide characters count two columns and are never split.
        QCOMPARE(TabCaption(QString::fromUtf8("一二三四五六七八九")),
                 QString::fromUtf8("一二三四五六七八.."));
        QCOMPARE(TabCaption(QString::fromUtf8("a一二三四五六七八九")),
                 QString::fromUtf8("a一二三四五六七八.."));

        QWidget host;
        host.resize(400, 30);
        TfrTabPanel panel(&host);
        panel.resize(400, 24);
        QSignalSpy clicks(&panel, &TfrTabPanel::tabClick);
        for (int i = 0; i < 6; ++i)
            panel.AddTab(panel.NextID, i == 0);
        QCOMPARE(panel.Count(), 6);
        QCOMPARE(panel.NextID, 6);
        QCOMPARE(panel.ActiveIndex, 0);
        // Tabs beyond the strip are cut off, not moved.
        QCOMPARE(panel.TabLeft(panel.Tab(5)), 5 * 132);
        panel.ShowTab(5);
        QCOMPARE(panel.ActiveIndex, 5);
        QVERIFY(panel.TabLeft(panel.Tab(5)) + 132 <= 400);
        QVERIFY(panel.Tab(0)->Collapsed);
        QCOMPARE(clicks.count(), 1);
        // Closing the last tab brings the nearest collapsed tab back and activates the new last.
        int collapsed = 0;
        for (int i = 0; i < panel.Count(); ++i)
            collapsed += panel.Tab(i)->Collapsed ? 1 : 0;
        panel.CloseTab(5);
        int collapsedAfter = 0;
        for (int i = 0; i < panel.Count(); ++i)
            collapsedAfter += panel.Tab(i)->Collapsed ? 1 : 0;
        QCOMPARE(collapsedAfter, collapsed - 1);
        QCOMPARE(panel.ActiveIndex, 4);
        QCOMPARE(panel.ActiveID, 4);
        // Closing a collapsed tab moves nothing.
        panel.Tab(0)->Collapsed = true;
        panel.ShowTab(4);
        const int leftBefore = panel.TabLeft(panel.Tab(4));
        if (panel.Tab(0)->Collapsed) {
            panel.CloseTab(0);
            QCOMPARE(panel.TabLeft(panel.Tab(3)), leftBefore);
        }
        panel.PreviousTab();
        QCOMPARE(panel.ActiveIndex, 2);
        panel.CloseOtherTabs();
        QCOMPARE(panel.Count(), 1);
        panel.SetTabTitle(panel.ActiveID, "Harbour &amp; Tide News today");
        QCOMPARE(panel.ActiveTab()->Text, QString("Harbour &amp; Tide News today"));
        QCOMPARE(panel.ActiveTab()->text(), QString("Harbour &amp; Ti.."));
        // Without frShow the strip shows only with two tabs or more.
        panel.setFrShow(false);
        QVERIFY(panel.isHidden());
        panel.AddTab(panel.NextID, false);
        QVERIFY(!panel.isHidden());
    }

    void pagingLinksPageThroughAChannelAndMarkRead() {
        StartGlobal();
        DB().SQLExec("insert into ChannelGroup(Group_ID,Parent_id,title,link,kind,line_No) "
                     "values(101,0,'News','',0,0)");
        Channel(1, 101, "Many", 0);
        for (int i = 0; i < 17; ++i)
            News(1, 'N', "item " + std::to_string(i), 46000.5 + i, "text " + std::to_string(i));
        TMainForm& form = OpenForm();
        Global().CssNextChannel = false;
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        TPageRenderer& pages = Browser().Renderer();
        pages.SetStyleName("Default.css");
        // Showing an item puts this notice up.
        form.Status().SetStatusText(QString::fromStdString(LangText("Message", "T2100", "")));
        Choose(Node(1));
        QVERIFY(WaitForPage(pages.LastPageFile()));
        QTRY_VERIFY(form.Status().StatusText().isEmpty()); // it goes once the page is shown
        QCOMPARE(pages.PageNo, 1);
        QCOMPARE(Node(1)->Text(), std::string("Many(17/17)"));
        QCOMPARE(Browser().TabPanel()->ActiveTab()->Kind, TfrButton::kChannelPage);

        ClickLink("#rss_tag_gotopage_next");
        QTRY_COMPARE(pages.PageNo, 2);
        QVERIFY(WaitForPage(pages.LastPageFile()));
        // Leaving page 1 by its link read its eight items.
        QCOMPARE(Node(1)->Text(), std::string("Many(9/17)"));
        ClickLink("#rss_tag_gotopage_last");
        QTRY_COMPARE(pages.PageNo, 3);
        QVERIFY(WaitForPage(pages.LastPageFile()));
        // The last page with the jump off is read as it is shown.
        QCOMPARE(Node(1)->Text(), std::string("Many(0/17)"));
        ClickLink("#rss_tag_gotopage_first");
        QTRY_COMPARE(pages.PageNo, 1);
        QVERIFY(WaitForPage(pages.LastPageFile()));
        // All pages went to the one channel-page tab.
        QCOMPARE(Browser().TabPanel()->Count(), 1);
    }

    // Own pages are told by their folder in canonical form: a temporary folder given with
    // "/./" in it once turned every command link of the pages into a dead one.
    void commandLinksWorkWhenTheTempFolderIsNotInCanonicalForm() {
        StartGlobal();
        std::filesystem::create_directories(home_ + "tmp");
        struct TempFolderGuard {
            QByteArray saved = qgetenv("TMPDIR");
            bool had = qEnvironmentVariableIsSet("TMPDIR");
            ~TempFolderGuard() {
                if (had)
                    qputenv("TMPDIR", saved);
                else
                    qunsetenv("TMPDIR");
            }
        } guard;
        qputenv("TMPDIR", QByteArray::fromStdString(home_ + "./tmp/./"));
        Channel(1, 0, "Many", 0);
        for (int i = 0; i < 10; ++i)
            News(1, 'N', "item " + std::to_string(i), 46000.5 + i, "text " + std::to_string(i));
        TMainForm& form = OpenForm();
        Global().CssNextChannel = false;
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        TPageRenderer& pages = Browser().Renderer();
        pages.SetStyleName("Default.css");
        Choose(Node(1));
        QVERIFY(WaitForPage(pages.LastPageFile()));
        QVERIFY(Browser().IsOwnPage(Browser().CurrentBrowser()->url()));
        ClickLink("#rss_tag_gotopage_next");
        QTRY_COMPARE(pages.PageNo, 2);
        QVERIFY(WaitForPage(pages.LastPageFile()));
    }

    void startShowsTheRestoredChannelPageAgain() {
        StartGlobal();
        DB().SQLExec("insert into ChannelGroup(Group_ID,Parent_id,title,link,kind,line_No) "
                     "values(101,0,'News','',0,0)");
        Channel(1, 101, "Kept", 0);
        News(1, 'N', "kept item", 46000.5, "text");
        ProfileFile settings(Global().SettingsFileName());
        settings.WriteInteger("Main Style", "mTreeView.itemID", 1);
        settings.WriteBool("Main Style", "mTreeView.itemIDisChannel", true);
        TMainForm& form = OpenForm(); // BrowserState 2: "Show last page"
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTRY_VERIFY(!Browser().Renderer().LastPageFile().empty());
        QVERIFY(WaitForPage(Browser().Renderer().LastPageFile()));
        QCOMPARE(Browser().TabPanel()->ActiveTab()->Kind, TfrButton::kChannelPage);
    }

    void labelLinkOpensTheLabelMenuOnlyOnOwnPages() {
        StartGlobal();
        Channel(1, 0, "Alpha", 0);
        const std::int64_t id = News(1, 'N', "labelled", 46000.5, "<p>some text</p>");
        TMainForm& form = OpenForm();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        TPageRenderer& pages = Browser().Renderer();
        pages.SetStyleName("Default");
        QSignalSpy shown(&Browser(), &TBrowserPane::labelMenuShown);
        Choose(Node(1));
        QVERIFY(WaitForPage(pages.LastPageFile()));
        const QString label = QStringLiteral("#rss_tag_Label_%1").arg(id);
        ClickLink(label);
        QTRY_COMPARE(shown.count(), 1);
        QTRY_VERIFY(Browser().LabelMenu()->isVisible());
        QCOMPARE(form.NewsPane().List().LabelTargetID(), id);
        Browser().LabelMenu()->close();
        // The same link again works again.
        ClickLink(label);
        QTRY_COMPARE(shown.count(), 2);
        Browser().LabelMenu()->close();

        // A web page (and a local file that is not one of the program's pages) carrying the
        // same links: nothing happens.
        pages.SetStyleName("Default.css");
        const std::string ownPage = pages.LastPageFile();
        const QString html =
            QStringLiteral("<html><body><a href=\"%1\">label</a> <a "
                           "href=\"#rss_tag_gotopage_next\">next</a></body></html>")
                .arg(label);
        TBrowserView* view = Browser().CurrentBrowser();
        view->setHtml(html, QUrl("http://127.0.0.1:9/page.html"));
        QTRY_VERIFY(view->url().toString().startsWith("http://127.0.0.1:9/page.html"));
        QTRY_VERIFY(!view->Busy);
        const int pageNo = pages.PageNo;
        const std::string lastFile = pages.LastPageFile();
        ClickLink(label);
        ClickLink("#rss_tag_gotopage_next");
        QTest::qWait(600);
        QCOMPARE(shown.count(), 2);
        QCOMPARE(pages.PageNo, pageNo);
        QCOMPARE(pages.LastPageFile(), lastFile);
        QVERIFY(!Browser().IsOwnPage(view->url()));
        QVERIFY(Browser().IsOwnPage(QUrl::fromLocalFile(QString::fromStdString(ownPage))));
        QVERIFY(
            !Browser().IsOwnPage(QUrl::fromLocalFile(QString::fromStdString(home_ + "~3E8.htm"))));
    }

    void addressBoxHistory() {
        StartGlobal();
        Channel(1, 0, "Alpha", 0);
        TMainForm& form = OpenForm();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        TBrowserPane& browser = Browser();
        browser.UpdateAddressBox("Example.COM/a");
        browser.UpdateAddressBox("http://example.org/");
        browser.UpdateAddressBox("example.com/a");
        QCOMPARE(browser.AddressHistory(),
                 QStringList({"http://example.com/a", "http://example.org/"}));
        QCOMPARE(browser.AddressBox()->itemText(browser.AddressBox()->count() - 1),
                 QString("[Clear this list]"));
        browser.UpdateAddressBox("about:blank");
        QCOMPARE(browser.AddressBox()->currentText(), QString());
        QCOMPARE(form.NewsPane().Desktop.AddressHistory.size(), 2u);
        emit browser.AddressBox()->activated(browser.AddressBox()->count() - 1);
        QCOMPARE(browser.AddressHistory(), QStringList());
    }

    void screenshots() {
        const QByteArray folder = qgetenv("TW_SCREENSHOT_DIR");
        if (folder.isEmpty())
            QSKIP("TW_SCREENSHOT_DIR not set");
        StartGlobal();
        DB().SQLExec("insert into ChannelGroup(Group_ID,Parent_id,title,link,kind,line_No) "
                     "values(101,0,'Harbour','',0,0)");
        Channel(1, 101, "Harbour & Tide News", 0);
        Channel(2, 101, "Tide Log", 1);
        const char* texts[] = {
            "<p>The morning tide brought <b>three new ships</b> into the harbour. Pilots report "
            "calm water and a light westerly wind.</p><p>Berths 4 and 5 stay closed for repairs "
            "until Friday.</p>",
            "Fishermen returned early as fog rolled in from the sea; the market opens an hour "
            "later than usual.",
            "<ul><li>High water 06:42</li><li>Low water 12:55</li></ul>",
            "The lighthouse keeper's log notes a bright comet low in the east.",
        };
        for (int i = 0; i < 11; ++i)
            News(1, i < 6 ? 'N' : 'Y', "Harbour report number " + std::to_string(i + 1),
                 46368.3 - i * 0.7, texts[i % 4]);
        News(2, 'N', "Spring tides this week", 46368.2, texts[2]);
        TMainForm& form = OpenForm();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        TPageRenderer& pages = Browser().Renderer();
        auto shoot = [&](const char* name) {
            QVERIFY(WaitForPage(pages.LastPageFile()));
            QTest::qWait(700);
            QPixmap picture = form.screen()->grabWindow(form.winId());
            QVERIFY(picture.save(QString::fromUtf8(folder) + "/" + name + ".png"));
        };
        pages.SetStyleName("Default");
        Choose(Node(1));
        shoot("item_page");
        pages.SetStyleName("Default.css");
        Choose(Node(2));
        Choose(Node(1));
        shoot("channel_default");
        pages.ChooseStyle("Paper.css");
        shoot("channel_paper");
        pages.ChooseStyle("Headlines.css");
        shoot("headlines");
        Choose(FindNodeByID(form.Tree(), 101, false));
        shoot("group");
    }
};

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    test::PrepareTestEnvironment();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    BrowserPaneTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "browser_pane_test.moc"
