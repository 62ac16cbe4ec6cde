// The reading pane in the running window with real Qt WebEngine views: the tab strip on its
// own (captions, scrolling, closing), paging links that page through a channel and mark the
// items read, the label link of an item page that opens the label menu, and web pages that
// carry the same link texts without any effect. With TW_SCREENSHOT_DIR set, it also saves
// pictures of the item, channel (two styles), headlines and group pages.
#include "app/global.h"
#include "app/lang_text.h"
#include "browse/channel_tree_store.h"
#include "browse/news_commands.h"
#include "browser_pane.h"
#include "channel_tree_commands.h"
#include "input_box.h"
#include "main_form.h"
#include "main_status_bar.h"
#include "news_list_pane.h"
#include "page_scheme.h"
#include "platform/profile_file.h"
#include "progress_form.h"
#include "property_dialogs.h"
#include "store/data_module.h"
#include "store/full_text.h"
#include "store/lite_db.h"
#include "tab_panel.h"
#include "test_http_server.h"
#include "ui_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineHistory>
#include <QWebEngineView>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <unistd.h>

using namespace tw;

// Qt Test fixture for the reading pane. Slots that need the program call StartGlobal and then
// OpenForm; cleanup runs after every slot and tears down the form, data module and global state,
// then removes the home folder, so each slot begins from an empty home.
class BrowserPaneTest : public QObject {
    Q_OBJECT

private:
    // Home folder made by StartGlobal; cleanup removes it after each slot.
    std::string home_;
    // Data module over home_; OpenForm replaces it and DB() reaches the database through it, so
    // DB() needs StartGlobal first.
    std::unique_ptr<TDataModule> dm_;
    // QTest runs every slot on this one object and nothing resets the counter, so ids keep rising
    // across slots (after the 17 rows of the paging slot, the next slot's first row is 18); each
    // slot has a new database, so ids stay unique within it.
    std::int64_t lastNewsId_ = 0; // news rows of the fixture take 1, 2, ...
    // The window under test; OpenForm and cleanup reset it before dm_ is replaced or reset.
    std::unique_ptr<TMainForm> form_;
    // Installed as the message box handler for the whole run; its shown list gathers the texts of
    // boxes put up, which missingExternalBrowserIsReported counts.
    test::ScriptedMessageBoxes boxes_;

    // Makes a fresh home folder, creates the global state there, opens a data module on it and
    // turns ShowNewsList on in the settings file, all before any form exists, so a form opened
    // later reads that setting at start.
    void StartGlobal() {
        home_ = test::NewHomeFolder();
        TGlobal& global = CreateGlobal(home_);
        dm_ = std::make_unique<TDataModule>(global.HomeFolder);
        ProfileFile(global.SettingsFileName()).WriteBool("Main Menu", "ShowNewsList", true);
    }
    // Destroys any earlier form first, then opens a new data module on the same home and builds,
    // sizes and shows a new form on it; the fixed 1100 x 800 size also fixes the size of the
    // screenshots.
    TMainForm& OpenForm() {
        form_.reset();
        // A new data module is opened for each form, so rows inserted with DB() before this call
        // are in place when the form is built.
        dm_ = std::make_unique<TDataModule>(Global().HomeFolder);
        form_ = std::make_unique<TMainForm>(*dm_, Global(), false);
        form_->resize(1100, 800);
        form_->show();
        return *form_;
    }
    // Valid only between StartGlobal and cleanup, since dm_ is null outside them.
    TliteDB& DB() { return dm_->DB(); }
    std::int64_t News(int channel, char read, const std::string& title, double pubTime,
                      const std::string& description, const std::string& link = {}) {
        // Pre-increment, so the first row of a run gets id 1.
        const std::int64_t id = ++lastNewsId_;
        DB().SQLExec("insert into News(New_id,Channel_id,ifread,mark,title,link,author,"
                     "category,description,pubtime) values(?,?,?,'N',?,?,'Ann Lee','Cat',?,?)",
                     {id, channel, SQLChar(read), title,
                      link.empty() ? "http://127.0.0.1:9/item/" + std::to_string(id) : link,
                      description, pubTime});
        return id;
    }
    // Inserts a channel row under group (0 places it at the top level, as the callers use it) with
    // a feed link built from the id; line goes to line_No, and the callers give siblings 0, 1, 2
    // in turn.
    void Channel(int id, int group, const std::string& title, int line) {
        DB().SQLExec("insert into Channel(Channel_id,Group_ID,title,link,kind,line_No,autoupdate,"
                     "interval,maxnews) values(?,?,?,?,14,?,1,60,200)",
                     {id, group, title, "http://127.0.0.1:9/feed" + std::to_string(id), line});
    }
    // Looks a node up in the form's tree by id; channel false searches for a group, as for group
    // 101. The deletion check in readingPaneNeverKeepsAStalePage expects null once the node is
    // gone.
    TTreeNode* Node(std::int64_t id, bool channel = true) {
        return FindNodeByID(form_->Tree(), id, channel);
    }
    // The reading pane of the current form; valid only while form_ is set.
    TBrowserPane& Browser() { return form_->Browser(); }
    // Selects the node and then has the form sync to that selection at once; callers then wait on
    // the page the renderer writes.
    void Choose(TTreeNode* node) {
        form_->Tree().Select(node);
        form_->SyncTreeSelection();
    }
    // The value of a script expression in the current page (polled, bounded).
    QVariant Evaluate(const QString& script) {
        TBrowserView* view = Browser().CurrentBrowser();
        if (!view)
            return {};
        // The callback may run after this method has given up and returned, so the slot it writes
        // to lives in a shared pointer the lambda keeps alive rather than on the stack.
        auto result = std::make_shared<std::optional<QVariant>>();
        view->page()->runJavaScript(script, [result](const QVariant& value) { *result = value; });
        // At most 100 waits of 50 ms, about 5 s; on timeout an invalid QVariant comes back, the
        // same as a script whose value is undefined.
        for (int i = 0; i < 100 && !*result; ++i)
            QTest::qWait(50);
        return result->value_or(QVariant());
    }
    // Waits until the script expression gives a non-empty text; returns the last text.
    QString WaitForScriptText(const QString& script) {
        QString text;
        for (int i = 0; i < 60 && text.isEmpty(); ++i) {
            text = Evaluate(script).toString();
            if (text.isEmpty())
                QTest::qWait(100);
        }
        return text;
    }
    // A 12 x 8 picture as PNG bytes; its width of 12 is what the picture test later reads back as
    // naturalWidth.
    static std::string PngPicture() {
        QImage image(12, 8, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes.toStdString();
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
    // Boxes go to boxes_ in every slot; cleanupTestCase removes the handler again.
    void initTestCase() { SetMessageBoxHandler(&boxes_); }
    void cleanupTestCase() { SetMessageBoxHandler(nullptr); }
    // Order matters: the form goes before the data module it was built on, then the global state,
    // then the folder holding the settings and database files.
    void cleanup() {
        form_.reset();
        dm_.reset();
        DestroyGlobal();
        test::RemoveFolder(home_);
    }

    // Needs no global state or form: TabCaption is called directly and a bare TfrTabPanel is built
    // on its own.
    void tabStripCaptionsScrollingAndClosing() {
        // Titles are cut at 30 columns; a shorter one is padded to 30.
        QCOMPARE(TabCaption("Harbour authority extends the ferry timetable"),
                 QString("Harbour authority extends the ..")); // 30 + ".."
        // Ten columns of text, so 20 spaces pad it to 30.
        QCOMPARE(TabCaption("ten chars!"), QString("ten chars!") + QString(20, ' '));
        // Exactly 30 columns: kept whole and no ".." is added.
        QCOMPARE(TabCaption("A title of exactly thirty ch.!"),
                 QString("A title of exactly thirty ch.!"));
        // Wide characters count two columns and are never split.
        QCOMPARE(TabCaption(QString::fromUtf8("一二三四五六七八九十一二三四五六七")),
                 QString::fromUtf8("一二三四五六七八九十一二三四五..")); // 15 x 2 columns
        // The fifteenth wide character starts at column 30 and is kept whole rather than split, so
        // the cut text ends up at 31 columns.
        QCOMPARE(TabCaption(QString::fromUtf8("a一二三四五六七八九十一二三四五六七")),
                 QString::fromUtf8("a一二三四五六七八九十一二三四五..")); // 31 columns
        {
            // A tab is wide enough for a full caption in its own font.
            TfrTabPanel sized;
            // The panel's own font, as the tabs use it.
            const QFontMetrics metrics = sized.fontMetrics();
            // The test requires room for the 29 characters of the cut caption in that font, plus
            // 20 more pixels.
            QVERIFY(sized.frTabWidth >=
                    20 + metrics.horizontalAdvance("Harbour authority extends the"));
        }

        // An 800-wide parent, with the panel itself 800 x 24, sets how many tabs fit before the
        // strip must collapse some.
        QWidget host;
        host.resize(800, 30);
        TfrTabPanel panel(&host);
        panel.resize(800, 24);
        // After six AddTab calls and one ShowTab, exactly one tabClick is expected.
        QSignalSpy clicks(&panel, &TfrTabPanel::tabClick);
        // Ids are taken from NextID, so they run 0 to 5; the second argument is true only for the
        // first tab, and ActiveIndex stays 0.
        for (int i = 0; i < 6; ++i)
            panel.AddTab(panel.NextID, i == 0);
        QCOMPARE(panel.Count(), 6);
        QCOMPARE(panel.NextID, 6);
        QCOMPARE(panel.ActiveIndex, 0);
        // Tabs beyond the strip are cut off, not moved.
        QCOMPARE(panel.TabLeft(panel.Tab(5)), 5 * panel.frTabWidth);
        panel.ShowTab(5);
        QCOMPARE(panel.ActiveIndex, 5);
        QVERIFY(panel.TabLeft(panel.Tab(5)) + panel.frTabWidth <= 800);
        // Making tab 5 fit collapsed tab 0 at the left.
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
        // No tab was removed before this, so indexes still equal ids and index 4 holds id 4.
        QCOMPARE(panel.ActiveIndex, 4);
        QCOMPARE(panel.ActiveID, 4);
        // Closing a collapsed tab moves nothing.
        panel.Tab(0)->Collapsed = true;
        // ShowTab may expand tab 0 again, so the check below runs only if it is still collapsed.
        panel.ShowTab(4);
        const int leftBefore = panel.TabLeft(panel.Tab(4));
        if (panel.Tab(0)->Collapsed) {
            panel.CloseTab(0);
            // With tab 0 gone, the former index 4 sits at index 3 and must keep its left edge.
            QCOMPARE(panel.TabLeft(panel.Tab(3)), leftBefore);
        }
        // PreviousTab steps the active index down by one, to 2 here.
        panel.PreviousTab();
        QCOMPARE(panel.ActiveIndex, 2);
        // Only the active tab is left.
        panel.CloseOtherTabs();
        QCOMPARE(panel.Count(), 1);
        // The title is kept as given, entity and all; it is 29 characters (7 + 1 + 5 + 1 + 4 + 1 +
        // 4 + 1 + 5), so the button text below gets one padding space to reach 30.
        panel.SetTabTitle(panel.ActiveID, "Harbour &amp; Tide News today");
        QCOMPARE(panel.ActiveTab()->Text, QString("Harbour &amp; Tide News today"));
        QCOMPARE(panel.ActiveTab()->text(),
                 QString("Harbour &amp; Tide News today") + QString(1, ' '));
        // The tooltip carries the title without padding.
        QCOMPARE(panel.ActiveTab()->toolTip(), QString("Harbour &amp; Tide News today"));
        // Without frShow the strip shows only with two tabs or more.
        panel.setFrShow(false);
        // frShow off with a single tab hides the strip.
        QVERIFY(panel.isHidden());
        // A second tab makes the strip show again.
        panel.AddTab(panel.NextID, false);
        QVERIFY(!panel.isHidden());
    }

    // Seventeen unread items split as eight, eight and one over three channel pages; the node
    // caption shows unread/total, so each step can be read off it.
    void pagingLinksPageThroughAChannelAndMarkRead() {
        StartGlobal();
        // Group 101 sits at the top level (Parent_id 0) and holds the channel.
        DB().SQLExec("insert into ChannelGroup(Group_ID,Parent_id,title,link,kind,line_No) "
                     "values(101,0,'News','',0,0)");
        Channel(1, 101, "Many", 0);
        // Seventeen unread items, each with a later pubtime than the one before.
        for (int i = 0; i < 17; ++i)
            News(1, 'N', "item " + std::to_string(i), 46000.5 + i, "text " + std::to_string(i));
        TMainForm& form = OpenForm();
        Global().CssNextChannel = false;
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        TPageRenderer& pages = Browser().Renderer();
        // With this style a channel is shown as a paged channel page, as the tab kind checked
        // below shows.
        pages.SetStyleName("Default.css");
        // Showing an item puts this notice up.
        form.Status().SetStatusText(QString::fromStdString(LangText("Message", "T2100", "")));
        Choose(Node(1));
        QVERIFY(test::WaitForPage(Browser(), pages.LastPageFile()));
        QTRY_VERIFY(form.Status().StatusText().isEmpty()); // it goes once the page is shown
        // The first page shown is page 1.
        QCOMPARE(pages.PageNo, 1);
        // All 17 items are unread before any link is followed.
        QCOMPARE(Node(1)->Text(), std::string("Many(17/17)"));
        QCOMPARE(Browser().TabPanel()->ActiveTab()->Kind, TfrButton::kChannelPage);

        // Each link click only starts the script; QTRY then waits for the page number to change.
        ClickLink("#rss_tag_gotopage_next");
        QTRY_COMPARE(pages.PageNo, 2);
        // Waits for the new page file to be shown before the caption is read.
        QVERIFY(test::WaitForPage(Browser(), pages.LastPageFile()));
        // Leaving page 1 by its link read its eight items.
        QCOMPARE(Node(1)->Text(), std::string("Many(9/17)"));
        // Page 3 is the last one: eight items on each of pages 1 and 2 leave one for page 3.
        ClickLink("#rss_tag_gotopage_last");
        QTRY_COMPARE(pages.PageNo, 3);
        QVERIFY(test::WaitForPage(Browser(), pages.LastPageFile()));
        // The last page with the jump off is read as it is shown.
        QCOMPARE(Node(1)->Text(), std::string("Many(0/17)"));
        ClickLink("#rss_tag_gotopage_first");
        QTRY_COMPARE(pages.PageNo, 1);
        QVERIFY(test::WaitForPage(Browser(), pages.LastPageFile()));
        // All pages went to the one channel-page tab.
        QCOMPARE(Browser().TabPanel()->Count(), 1);
    }

    // Own pages are told by their folder in canonical form: a temporary folder given with
    // "/./" in it once turned every command link of the pages into a dead one.
    void commandLinksWorkWhenTheTempFolderIsNotInCanonicalForm() {
        StartGlobal();
        // home_ ends in a slash, so this folder is home_/tmp.
        std::filesystem::create_directories(home_ + "tmp");
        // Restores TMPDIR, or unsets it when it was unset, as the slot ends, even if a check
        // returns early.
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
        // The same folder written as "..././tmp/./", so the temporary folder seen by the program
        // is not in canonical form.
        qputenv("TMPDIR", QByteArray::fromStdString(home_ + "./tmp/./"));
        Channel(1, 0, "Many", 0);
        // Ten items give more than one page, so a next link is there to follow.
        for (int i = 0; i < 10; ++i)
            News(1, 'N', "item " + std::to_string(i), 46000.5 + i, "text " + std::to_string(i));
        TMainForm& form = OpenForm();
        Global().CssNextChannel = false;
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        TPageRenderer& pages = Browser().Renderer();
        pages.SetStyleName("Default.css");
        Choose(Node(1));
        QVERIFY(test::WaitForPage(Browser(), pages.LastPageFile()));
        // The page written into that folder still counts as one of the program's own pages.
        QVERIFY(Browser().IsOwnPage(Browser().CurrentBrowser()->url()));
        ClickLink("#rss_tag_gotopage_next");
        // The next link was obeyed: page 2 follows.
        QTRY_COMPARE(pages.PageNo, 2);
        QVERIFY(test::WaitForPage(Browser(), pages.LastPageFile()));
    }

    void startShowsTheRestoredChannelPageAgain() {
        StartGlobal();
        DB().SQLExec("insert into ChannelGroup(Group_ID,Parent_id,title,link,kind,line_No) "
                     "values(101,0,'News','',0,0)");
        Channel(1, 101, "Kept", 0);
        News(1, 'N', "kept item", 46000.5, "text");
        ProfileFile settings(Global().SettingsFileName());
        // Written before the form opens, so the new form finds channel 1 as the last chosen tree
        // item.
        settings.WriteInteger("Main Style", "mTreeView.itemID", 1);
        settings.WriteBool("Main Style", "mTreeView.itemIDisChannel", true);
        TMainForm& form = OpenForm(); // BrowserState 2: "Show last page"
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // No Choose call is made; the page file has to appear from the restored state alone.
        QTRY_VERIFY(!Browser().Renderer().LastPageFile().empty());
        QVERIFY(test::WaitForPage(Browser(), Browser().Renderer().LastPageFile()));
        QCOMPARE(Browser().TabPanel()->ActiveTab()->Kind, TfrButton::kChannelPage);
    }

    void labelLinkOpensTheLabelMenuOnlyOnOwnPages() {
        StartGlobal();
        Channel(1, 0, "Alpha", 0);
        // The returned id forms the label link's href below.
        const std::int64_t id = News(1, 'N', "labelled", 46000.5, "<p>some text</p>");
        TMainForm& form = OpenForm();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        TPageRenderer& pages = Browser().Renderer();
        pages.SetStyleName("Default");
        // Counts each time the label menu is put up.
        QSignalSpy shown(&Browser(), &TBrowserPane::labelMenuShown);
        Choose(Node(1));
        QVERIFY(test::WaitForPage(Browser(), pages.LastPageFile()));
        // For an item with id 20 this is "#rss_tag_Label_20".
        const QString label = QStringLiteral("#rss_tag_Label_%1").arg(id);
        ClickLink(label);
        QTRY_COMPARE(shown.count(), 1);
        QTRY_VERIFY(Browser().LabelMenu()->isVisible());
        // The label commands now target this item.
        QCOMPARE(form.NewsPane().List().Commands().LabelTargetID(), id);
        // Closed before the second click, so a second showing can be counted.
        Browser().LabelMenu()->close();
        // The same link again works again.
        ClickLink(label);
        QTRY_COMPARE(shown.count(), 2);
        Browser().LabelMenu()->close();

        // A web page (and a local file that is not one of the program's pages) carrying the
        // same links: nothing happens.
        pages.SetStyleName("Default.css");
        // Remembered so that, once the view holds a web page, both addresses of this file can be
        // checked.
        const std::string ownPage = pages.LastPageFile();
        const QString html =
            QStringLiteral("<html><body><a href=\"%1\">label</a> <a "
                           "href=\"#rss_tag_gotopage_next\">next</a></body></html>")
                .arg(label);
        TBrowserView* view = Browser().CurrentBrowser();
        // Clicks go to the web page only once it has replaced the program's page.
        QSignalSpy loaded(view, &QWebEngineView::loadFinished);
        // The base URL makes the loaded HTML a web page at that address.
        view->setHtml(html, QUrl("http://127.0.0.1:9/page.html"));
        QTRY_VERIFY(loaded.count() >= 1);
        QTRY_VERIFY(view->url().toString().startsWith("http://127.0.0.1:9/page.html"));
        QTRY_VERIFY(!view->Busy);
        // The page number and file before the clicks; both must stay the same.
        const int pageNo = pages.PageNo;
        const std::string lastFile = pages.LastPageFile();
        ClickLink(label);
        ClickLink("#rss_tag_gotopage_next");
        // A fixed wait, since nothing should happen and there is no signal to wait on.
        QTest::qWait(600);
        // Still only the two showings from the program's page.
        QCOMPARE(shown.count(), 2);
        QCOMPARE(pages.PageNo, pageNo);
        QCOMPARE(pages.LastPageFile(), lastFile);
        QVERIFY(!Browser().IsOwnPage(view->url()));
        // The same file under the program's page address is still accepted.
        QVERIFY(Browser().IsOwnPage(PageUrl(ownPage)));
        // The page file itself, opened as a local file, is no program page.
        QVERIFY(!Browser().IsOwnPage(QUrl::fromLocalFile(QString::fromStdString(ownPage))));
        // Two program-scheme addresses that are not pages written here, one page-like and one a
        // media file, are refused as well.
        QVERIFY(!Browser().IsOwnPage(QUrl("tidewire://page/~FFFF.htm")));
        QVERIFY(!Browser().IsOwnPage(QUrl("tidewire://page/media/read.gif")));
    }

    // Program pages are served under the program's scheme: the pictures of an item load from
    // the web (and stay away with "Show pictures" off), local files do not, web pages cannot
    // reach program pages, and the address box shows no temporary path.
    void ownPagesLoadWebPicturesButNoLocalFiles() {
        // A local HTTP server made for this slot; it lives until the slot returns.
        test::TestHttpServer server;
        test::TestHttpResource picture;
        picture.body = PngPicture();
        picture.contentType = "image/png";
        // The requests for this path tell whether the item page asked for its picture.
        server.Serve("/pic.png", picture);
        StartGlobal();
        const std::string localPicture = home_ + "local.png";
        // A local picture file that no program page may read.
        std::ofstream(localPicture, std::ios::binary) << PngPicture();
        // The probe page's title becomes 'loaded' or 'blocked' depending on whether its
        // program-scheme picture loads, which the last check waits on.
        server.ServeText("/probe.html",
                         "<html><head><title>probe</title></head><body><img "
                         "src=\"tidewire://page/media/read.gif\" "
                         "onload=\"document.title='loaded'\" "
                         "onerror=\"document.title='blocked'\"></body></html>",
                         "text/html");
        Channel(1, 0, "Pictures", 0);
        // The item's text carries a picture from the test server.
        News(1, 'N', "with a picture", 46000.5,
             "<p>A harbour picture: <img src=\"" + server.Url("/pic.png") + "\"></p>");
        TMainForm& form = OpenForm();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        TPageRenderer& pages = Browser().Renderer();
        pages.SetStyleName("Default");

        // Pictures off before the item is first shown.
        Browser().WebSettings().Images = false;
        Browser().ApplyWebSettings();
        Choose(Node(1));
        QVERIFY(test::WaitForPage(Browser(), pages.LastPageFile()));
        // A fixed wait, since the check is that no request comes at all.
        QTest::qWait(500);
        // The size is unsigned, hence 0u.
        QCOMPARE(server.RequestsFor("/pic.png").size(), 0u);

        Browser().WebSettings().Images = true;
        Browser().ApplyWebSettings();
        // The current page is written again with pictures on.
        pages.RefreshReadingPane();
        QVERIFY(test::WaitForPage(Browser(), pages.LastPageFile()));
        // Up to 10 s for the engine to ask for the picture.
        QTRY_VERIFY_WITH_TIMEOUT(!server.RequestsFor("/pic.png").empty(), 10000);
        // Gives '' until the first picture has loaded with a width, then that width as text; 12
        // matches PngPicture.
        QCOMPARE(WaitForScriptText(QStringLiteral(
                     "(function(){var i=document.images[0];"
                     "return i&&i.complete&&i.naturalWidth>0?String(i.naturalWidth):'';})()")),
                 QString("12"));
        const QString shown = Browser().AddressBox()->currentText();
        QVERIFY2(shown.startsWith("tidewire://page/~"), qPrintable(shown));
        QVERIFY(!shown.contains(QString::fromStdString(Browser().Pages().TempFolder())));
        // Program page addresses are not kept in the address history.
        QVERIFY(Browser().AddressHistory().filter("tidewire:").isEmpty());

        // No program page reads a local file, by picture or by script.
        Evaluate(QStringLiteral("window.probe='';var p=new Image();"
                                "p.onload=function(){window.probe+='picture-loaded ';};"
                                "p.onerror=function(){window.probe+='picture-blocked ';};"
                                "p.src='%1';"
                                "fetch('%1').then(function(){window.probe+='read';},"
                                "function(){window.probe+='refused';});")
                     .arg(QUrl::fromLocalFile(QString::fromStdString(localPicture)).toString()));
        // Polls up to 50 times 100 ms until the fetch has settled either way; the picture must by
        // then have reported blocked and the fetch refused, with nothing loaded or read.
        QString probe;
        for (int i = 0; i < 50 && !probe.contains("read") && !probe.contains("refused"); ++i) {
            QTest::qWait(100);
            probe = Evaluate("window.probe").toString();
        }
        QVERIFY2(probe.contains("picture-blocked") && probe.contains("refused") &&
                     !probe.contains("loaded") && !probe.contains("read"),
                 qPrintable(probe));

        // A web page gets nothing of the program's pages.
        Browser().OpenURL(QString::fromStdString(server.Url("/probe.html")), false, false);
        // The view is fetched after OpenURL, so it is the one that holds the probe page.
        TBrowserView* view = Browser().CurrentBrowser();
        // 'blocked' means the web page could not load the program-scheme picture.
        QTRY_COMPARE_WITH_TIMEOUT(view->title(), QString("blocked"), 10000);
    }

    // Item page -> article -> back -> forward: history runs both ways between program pages
    // and web pages.
    void historyRunsBothWaysBetweenOwnAndWebPages() {
        // Serves the article page that the item links to.
        test::TestHttpServer server;
        server.ServeText("/article.html",
                         "<html><head><title>The article</title></head><body>full story</body>"
                         "</html>",
                         "text/html");
        StartGlobal();
        Channel(1, 0, "Stories", 0);
        const std::string article = server.Url("/article.html");
        // The item's link is the article's address, so the item page's title link leads there.
        News(1, 'N', "story of the day", 46000.5, "<p>the summary</p>", article);
        TMainForm& form = OpenForm();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        TPageRenderer& pages = Browser().Renderer();
        pages.SetStyleName("Default");
        Choose(Node(1));
        QVERIFY(test::WaitForPage(Browser(), pages.LastPageFile()));
        TBrowserView* view = Browser().CurrentBrowser();
        // Kept to check that back returns to this exact page.
        const QUrl itemPage = view->url();
        // A click by the user: the engine skips history entries left without one.
        const QVariantList centre =
            Evaluate(QStringLiteral("(function(){var r=document.querySelector('#title a')"
                                    ".getBoundingClientRect();"
                                    "return [r.left+r.width/2,r.top+r.height/2];})()"))
                .toList();
        // Two numbers, the centre of the title link in page coordinates.
        QCOMPARE(centre.size(), 2);
        // The mouse event goes to the view's focus proxy when it has one, otherwise to the view
        // itself.
        QWidget* surface = view->focusProxy() ? view->focusProxy() : view;
        QTest::mouseClick(surface, Qt::LeftButton, {},
                          QPoint(int(centre[0].toDouble()), int(centre[1].toDouble())));
        // Up to 10 s for the article to load.
        QTRY_COMPARE_WITH_TIMEOUT(view->title(), QString("The article"), 10000);
        QTRY_VERIFY(!view->Busy);
        // Created after the article has loaded, so only the load caused by back is counted.
        QSignalSpy loads(view, &QWebEngineView::loadFinished);
        view->back();
        QTRY_VERIFY_WITH_TIMEOUT(!loads.isEmpty(), 10000);
        // loadFinished's argument is true: the load succeeded.
        QVERIFY(loads.last().at(0).toBool());
        QCOMPARE(view->url(), itemPage);
        QTRY_COMPARE(view->title(), QString("story of the day"));
        // The program page it went back to still runs its command links.
        QVERIFY(Browser().IsOwnPage(view->url()));
        // Cleared so that only the load caused by forward is seen.
        loads.clear();
        view->forward();
        QTRY_VERIFY_WITH_TIMEOUT(!loads.isEmpty(), 10000);
        QVERIFY(loads.last().at(0).toBool());
        QTRY_COMPARE(view->title(), QString("The article"));
    }

    // The reading pane shows the page of the current selection, or a page that says why
    // there is none: an empty channel being fetched, cleared news, a language switch, a
    // deleted channel.
    void readingPaneNeverKeepsAStalePage() {
        StartGlobal();
        Channel(1, 0, "Alpha", 0);
        // Hollow has no news at all.
        Channel(2, 0, "Hollow", 1);
        Channel(3, 0, "Gamma", 2);
        News(1, 'N', "alpha item", 46000.5, "alpha text");
        News(3, 'N', "gamma item", 46000.5, "gamma text");
        TMainForm& form = OpenForm();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        TPageRenderer& pages = Browser().Renderer();
        pages.SetStyleName("Default");
        // Waits until the current page file is shown, then looks for the text in the page the
        // renderer last wrote.
        auto shows = [&](const char* part) {
            return test::WaitForPage(Browser(), pages.LastPageFile()) &&
                   pages.LastPage().find(part) != std::string::npos;
        };
        Choose(Node(1));
        QVERIFY(shows("alpha text"));
        // An empty channel is fetched; meanwhile its own empty page shows, not Alpha's.
        Choose(Node(2));
        QVERIFY(shows("Hollow"));
        QVERIFY(shows("It is being updated now."));
        // The news list follows the selection to the empty channel too.
        QCOMPARE(form.NewsPane().List().ListNode(), Node(2));

        Choose(Node(1));
        QVERIFY(shows("alpha text"));
        // Clearing the shown channel's news must write its page again, without the old item.
        form.NewsPane().List().Commands().ClearNodeNews(Node(1));
        QVERIFY(shows("No news item"));
        QVERIFY(pages.LastPage().find("alpha text") == std::string::npos);

        // A language switch writes the shown program page again in the new language.
        pages.SetStyleName("Default.css");
        Choose(Node(3));
        // One item, so one page.
        QVERIFY(shows("Page 1/1"));
        form.SwitchLanguage("chs.ini");
        // The test pairs this text with "Page 1/1".
        QVERIFY(shows("第 1/1 页"));
        QVERIFY(shows("gamma text"));
        form.SwitchLanguage("eng.ini");
        QVERIFY(shows("Page 1/1"));

        // The shown channel deleted: its page goes.
        form.TreeCommands().SetContextNode(Node(3));
        form.TreeCommands().Delete();
        // Waits until the tree has no node for channel 3.
        QTRY_VERIFY(!Node(3));
        QTRY_VERIFY(pages.LastPage().find("gamma text") == std::string::npos);
        QVERIFY(test::WaitForPage(Browser(), pages.LastPageFile()));
    }

    // Reader View on the toolbar and the item menu shows the item's article as one of the
    // program's pages and goes back to the feed's text when pressed again; an item whose
    // address is not a web page says so on one line above the feed's text.
    void readerViewShowsTheArticleAndGoesBack() {
        StartGlobal();
        Channel(1, 0, "Alpha", 0);
        // An item with a web address; its full text is stored next.
        const std::int64_t kept = News(1, 'N', "kept item", 46000.5, "feed teaser",
                                       "http://127.0.0.1:9/story");
        // An item whose address is a mail link, not a web page.
        News(1, 'N', "mail item", 46000.0, "mail teaser", "mailto:someone@example.org");
        // Stores the kept item's full text; the checks below look for its headline and its body.
        QVERIFY(StoreFullText(DB(), kept, {"Kept headline", "Ann", "Site",
                                                  "<p>WHOLE ARTICLE</p>", "WHOLE ARTICLE"}));
        TMainForm& form = OpenForm();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Found by object name; the next check also finds it in the news list's menu.
        auto* readerView = form.findChild<QAction*>("acReaderView");
        QVERIFY(readerView);
        QVERIFY(form.NewsPane().ListMenu()->actions().contains(readerView));
        Choose(Node(1));
        TNewsListModel& model = form.NewsPane().List().Model();
        QTRY_VERIFY(model.Selected());
        // Opens the row whose title is "kept item".
        for (int row = 0; row < model.Count(); ++row)
            if (model.Item(row)->Title() == "kept item")
                form.NewsPane().List().OpenItemAt(row);
        QTRY_VERIFY(model.Selected() && model.Selected()->Title() == "kept item");
        TPageRenderer& pages = Browser().Renderer();
        // The article page carries the stored body and headline.
        readerView->trigger();
        QTRY_VERIFY(pages.LastPage().find("WHOLE ARTICLE") != std::string::npos);
        QVERIFY(pages.LastPage().find("Kept headline") != std::string::npos);
        QVERIFY(test::WaitForPage(Browser(), pages.LastPageFile()));
        // Pressed again: the feed page is back, headline gone and item title shown.
        readerView->trigger();
        QTRY_VERIFY(pages.LastPage().find("Kept headline") == std::string::npos);
        QVERIFY(pages.LastPage().find("kept item") != std::string::npos);

        for (int row = 0; row < model.Count(); ++row)
            if (model.Item(row)->Title() == "mail item")
                form.NewsPane().List().OpenItemAt(row);
        QTRY_VERIFY(model.Selected() && model.Selected()->Title() == "mail item");
        // The mail item gets the notice line with its feed text under it.
        readerView->trigger();
        QTRY_VERIFY(pages.LastPage().find("No article was found") != std::string::npos);
        QVERIFY(pages.LastPage().find("mail teaser") != std::string::npos);
    }

    // "Show in External Browser" says so when no browser can be started.
    void missingExternalBrowserIsReported() {
        StartGlobal();
        Channel(1, 0, "Alpha", 0);
        News(1, 'N', "alpha item", 46000.5, "alpha text", "http://127.0.0.1:9/story");
        TMainForm& form = OpenForm();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        Choose(Node(1));
        QTRY_VERIFY(form.NewsPane().List().Model().Selected());
        // Found by object name.
        auto* openInBrowser = form.findChild<QAction*>("mpOpenInIE");
        QVERIFY(openInBrowser);
        // Restores PATH as the slot ends.
        struct PathGuard {
            QByteArray saved = qgetenv("PATH");
            ~PathGuard() { qputenv("PATH", saved); }
        } guard;
        // A folder that starts empty, used as the only PATH entry.
        const std::string bin = home_ + "bin/";
        std::filesystem::create_directories(bin);
        // Counts boxes that carry both the notice and the item's address.
        auto reported = [this] {
            return std::count_if(boxes_.shown.begin(), boxes_.shown.end(), [](const auto& text) {
                return text.find("No web browser could be started") != std::string::npos &&
                       text.find("http://127.0.0.1:9/story") != std::string::npos;
            });
        };
        // No opener at all.
        qputenv("PATH", QByteArray::fromStdString(bin));
        openInBrowser->trigger();
        QTRY_COMPARE(reported(), 1);
        // An opener that finds no browser (xdg-open's exit status 3).
        {
            // Written in its own scope, so the file is closed before it is made runnable.
            std::ofstream script(bin + "xdg-open");
            script << "#!/bin/sh\nexit 3\n";
        }
        // Read, write and run rights for the owner.
        std::filesystem::permissions(bin + "xdg-open", std::filesystem::perms::owner_all);
        openInBrowser->trigger();
        // Up to 10 s, since the opener runs as a separate process.
        QTRY_COMPARE_WITH_TIMEOUT(reported(), 2, 10000);
        // An opener that succeeds: nothing is said.
        {
            // The file is rewritten in place and keeps the run right set above.
            std::ofstream script(bin + "xdg-open");
            script << "#!/bin/sh\nexit 0\n";
        }
        openInBrowser->trigger();
        // A fixed wait, since no box should come; the count stays at 2.
        QTest::qWait(800);
        QCOMPARE(reported(), 2);
    }

    // With the Chinese language the small dialogs carry no English text.
    void chineseDialogsCarryNoEnglish() {
        StartGlobal();
        Channel(1, 0, "Alpha", 0);
        TMainForm& form = OpenForm();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.SwitchLanguage("chs.ini");
        // Collects the window title, label texts and button texts and tooltips, and returns those
        // with two or more Latin letters in a row; a single letter, as in "(&Y)", passes, while
        // "Yes" does not.
        auto english = [](QWidget& dialog) {
            QStringList texts = {dialog.windowTitle()};
            for (auto* label : dialog.findChildren<QLabel*>())
                texts << label->text();
            for (auto* button : dialog.findChildren<QAbstractButton*>())
                texts << button->text() << button->toolTip();
            QStringList found;
            // Static, so the expression is built once.
            static const QRegularExpression latin(QStringLiteral("[A-Za-z]{2,}"));
            for (const QString& text : texts)
                if (text.contains(latin))
                    found << text;
            return found;
        };
        TRssConfirmForm note(&form, Global());
        QCOMPARE(english(note), QStringList());
        TInputBoxForm box(&form, "", "名称：", "新建频道组");
        box.ShowRootCheck(true);
        QCOMPARE(english(box), QStringList());
        // Opens the shared progress window, which ProgressWindow then returns; ProgressClose
        // closes it after the check.
        ProgressOpen(&form, 10, kProgressAnimateDeleteFile, true, "正在删除...");
        QCOMPARE(english(*ProgressWindow()), QStringList());
        ProgressClose();
        // The toolkit's standard buttons speak the language too.
        QMessageBox question(QMessageBox::Question, "确认", "删除？",
                             QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, &form);
        QCOMPARE(english(question), QStringList());
        // The language goes back to English before the slot ends.
        form.SwitchLanguage("eng.ini");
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
        // Paths and queries keep their case; only the scheme and host compare without it.
        browser.UpdateAddressBox("HTTP://Example.com/CaseTest.html?Token=AbC");
        browser.UpdateAddressBox("http://example.com/casetest.html?token=abc");
        browser.UpdateAddressBox("http://EXAMPLE.com/CaseTest.html?Token=AbC");
        QCOMPARE(browser.AddressHistory(),
                 QStringList({"http://EXAMPLE.com/CaseTest.html?Token=AbC",
                              "http://example.com/casetest.html?token=abc", "http://example.com/a",
                              "http://example.org/"}));
        // The form's saved history holds the same entries, newest first.
        QCOMPARE(form.NewsPane().Desktop.AddressHistory.front(),
                 std::string("http://EXAMPLE.com/CaseTest.html?Token=AbC"));
        // The box's last item is the clear command.
        QCOMPARE(browser.AddressBox()->itemText(browser.AddressBox()->count() - 1),
                 QString("[Clear this list]"));
        // about:blank leaves the box empty and adds nothing: four entries remain.
        browser.UpdateAddressBox("about:blank");
        QCOMPARE(browser.AddressBox()->currentText(), QString());
        QCOMPARE(form.NewsPane().Desktop.AddressHistory.size(), 4u);
        // Choosing the last item clears the history.
        emit browser.AddressBox()->activated(browser.AddressBox()->count() - 1);
        QCOMPARE(browser.AddressHistory(), QStringList());
    }

    void screenshots() {
        const QByteArray folder = qgetenv("TW_SCREENSHOT_DIR");
        // Skipped unless a folder is given for the pictures.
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
        // Eleven items: the first six unread, each 0.7 of a pubtime unit older than the one
        // before, with the four texts in turn (i % 4).
        for (int i = 0; i < 11; ++i)
            News(1, i < 6 ? 'N' : 'Y', "Harbour report number " + std::to_string(i + 1),
                 46368.3 - i * 0.7, texts[i % 4]);
        News(2, 'N', "Spring tides this week", 46368.2, texts[2]);
        TMainForm& form = OpenForm();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        TPageRenderer& pages = Browser().Renderer();
        // Waits for the page, then 700 ms more for painting, grabs the window and saves it as
        // name.png; a failing QVERIFY returns from the lambda only.
        auto shoot = [&](const char* name) {
            QVERIFY(test::WaitForPage(Browser(), pages.LastPageFile()));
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
        // The group page, found as a group rather than a channel.
        Choose(FindNodeByID(form.Tree(), 101, false));
        shoot("group");

        // An item page with a picture from a local web server, then the Chinese interface.
        test::TestHttpServer server;
        // A 360 x 120 picture with a caption drawn on it, served as PNG below.
        QImage picture(360, 120, QImage::Format_RGB32);
        picture.fill(QColor(40, 110, 160));
        QPainter painter(&picture);
        painter.setPen(Qt::white);
        painter.setFont(QFont(QString(), 20));
        painter.drawText(picture.rect(), Qt::AlignCenter, QStringLiteral("picture from the web"));
        painter.end();
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        test::TestHttpResource harbour;
        harbour.body = bytes.toStdString();
        harbour.contentType = "image/png";
        server.Serve("/harbour.png", harbour);
        // Added after the form was opened; the call to OpenForm below builds a new form with it in
        // the database.
        Channel(3, 101, "Pictures", 2);
        News(3, 'N', "Harbour in the morning light", 46368.25,
             "<p>The harbour at six o'clock:</p><p><img src=\"" + server.Url("/harbour.png") +
                 "\"></p><p>Photo by the harbour office.</p>");
        TMainForm& again = OpenForm();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        TPageRenderer& pages2 = Browser().Renderer();
        pages2.SetStyleName("Default");
        Choose(Node(3));
        // Up to 10 s for the item page to ask for its picture.
        QTRY_VERIFY_WITH_TIMEOUT(!server.RequestsFor("/harbour.png").empty(), 10000);
        // As shoot, but for the second form, with a longer wait of 900 ms.
        auto shootAgain = [&](const char* name) {
            QVERIFY(test::WaitForPage(Browser(), pages2.LastPageFile()));
            QTest::qWait(900);
            QPixmap shot = again.screen()->grabWindow(again.winId());
            QVERIFY(shot.save(QString::fromUtf8(folder) + "/" + name + ".png"));
        };
        shootAgain("item_page_picture");
        // The shown page is written again in Chinese before the shot.
        again.SwitchLanguage("chs.ini");
        shootAgain("chinese_item_page");
        pages2.ChooseStyle("Default.css");
        Choose(Node(1));
        shootAgain("chinese_channel_page");
        again.SwitchLanguage("eng.ini");
        // A channel without news, fetched as it is chosen: its own empty page shows.
        Channel(4, 101, "Quiet Harbour", 3);
        TMainForm& third = OpenForm();
        QVERIFY(QTest::qWaitForWindowExposed(&third));
        Browser().Renderer().SetStyleName("Default.css");
        // Alpha is shown first, so the empty page that follows replaces a page with news.
        Choose(Node(1));
        QVERIFY(test::WaitForPage(Browser(), Browser().Renderer().LastPageFile()));
        Choose(Node(4));
        QVERIFY(test::WaitForPage(Browser(), Browser().Renderer().LastPageFile()));
        QTest::qWait(900);
        QVERIFY(third.screen()
                    ->grabWindow(third.winId())
                    .save(QString::fromUtf8(folder) + "/empty_channel_page.png"));
    }
};

int main(int argc, char** argv) {
    // Set only when not already set, so flags given by the caller are kept.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    // Chromium's sandbox does not run as root, so it is turned off in that case.
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    test::PrepareTestEnvironment();
    // Qt WebEngine needs this attribute set before the application object is created.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // One object serves every slot, so its members persist between them.
    BrowserPaneTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "browser_pane_test.moc"
