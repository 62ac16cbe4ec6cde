// Sharing in the running window: the item page's Email link hands the composed "mailto:"
// message to the desktop (caught by the launcher seam, no mail program runs), its Blog link
// opens the default tool in a new tab, the menus show and enable their sharing commands by
// the settings and the selection, the blog submenu follows the Blog table, and the tools
// dialog keeps its rules. With TW_SCREENSHOT_DIR set, it also saves pictures of the dialog
// and of the item page's link bar.
#include "app/global.h"
#include "blog_config_form.h"
#include "browse/channel_tree_store.h"
#include "browser_pane.h"
#include "channel_tree_commands.h"
#include "main_actions.h"
#include "main_form.h"
#include "news_list_pane.h"
#include "platform/profile_file.h"
#include "share_commands.h"
#include "sharing/blog_tools.h"
#include "sharing/share_address.h"
#include "store/data_module.h"
#include "store/lite_db.h"
#include "tab_panel.h"
#include "ui_test_support.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTreeWidget>
#include <QWebEngineView>
#include <memory>
#include <unistd.h>

using namespace tw;

namespace {

// One launch that was handed to the desktop: the program name and its arguments, as the launcher
// received them.
struct TLaunch {
    QString program;
    QStringList arguments;
};

} // namespace

// Drives sharing in a shown main window. The desktop launcher and the message box handler are
// replaced for the whole run; each test builds its own home folder, and cleanup resets the
// recorded launches, the boxes and the failure switches.
class ShareCommandsTest : public QObject {
    Q_OBJECT

private:
    std::string home_;
    std::unique_ptr<TDataModule> dm_;
    std::unique_ptr<TMainForm> form_;
    // Scripted boxes: shown collects each text put up, and answers holds the replies given in
    // turn.
    test::ScriptedMessageBoxes boxes_;
    // Every launch in order, the ones that report failure included.
    std::vector<TLaunch> launches_;
    // Set when the test's desktop has no xdg-email, so that xdg-open must take over; and
    // when it has no mail program at all (both fail).
    bool noXdgEmail_ = false;
    bool noMailProgram_ = false;

    // The settings file is written before any form exists, so the window opened next reads
    // ShowNewsList as true.
    void StartGlobal() {
        home_ = test::NewHomeFolder();
        TGlobal& global = CreateGlobal(home_);
        dm_ = std::make_unique<TDataModule>(global.HomeFolder);
        ProfileFile(global.SettingsFileName()).WriteBool("Main Menu", "ShowNewsList", true);
    }
    // The old form is released before the data module it was built on is replaced; the new module
    // opens the same home folder, so rows inserted earlier are seen.
    TMainForm& OpenForm() {
        form_.reset();
        dm_ = std::make_unique<TDataModule>(Global().HomeFolder);
        form_ = std::make_unique<TMainForm>(*dm_, Global(), false);
        form_->resize(1100, 800);
        form_->show();
        return *form_;
    }
    TliteDB& DB() { return dm_->DB(); }
    // A root channel (Group_ID 0) whose line number is its id; the feed link carries an '&' so
    // that sharing must encode it, as treeFileAndHelpEmails checks.
    void Channel(int id, const std::string& title) {
        DB().SQLExec("insert into Channel(Channel_id,Group_ID,title,link,kind,line_No,autoupdate,"
                     "interval,maxnews) values(?,0,?,?,14,?,1,60,200)",
                     {id, title, "http://127.0.0.1:9/feed?id=" + std::to_string(id) + "&x=1", id});
    }
    // Author and category are fixed; pubtime grows with the id, so later items are newer.
    void News(int id, int channel, const std::string& title, const std::string& link,
              const std::string& description) {
        DB().SQLExec("insert into News(New_id,Channel_id,ifread,mark,title,link,author,"
                     "category,description,pubtime) values(?,?,'N','N',?,?,'Ann Lee','Cat',?,?)",
                     {id, channel, title, link, description, 46000.5 + id});
    }
    TBrowserPane& Browser() { return form_->Browser(); }
    QAction* Act(TAct id) { return form_->Actions().Get(id); }
    // Selecting the node alone is not enough; syncing makes the news list and the browser follow
    // the tree.
    void Choose(int channel) {
        form_->Tree().Select(FindNodeByID(form_->Tree(), channel, true));
        form_->SyncTreeSelection();
    }
    // Clicks the first anchor whose href equals the given text, and does nothing when there is
    // none. runJavaScript returns at once, so callers wait for the result with QTRY.
    void ClickLink(const QString& href) {
        TBrowserView* view = Browser().CurrentBrowser();
        QVERIFY(view);
        view->page()->runJavaScript(
            QStringLiteral("(function(){var a=document.querySelector('a[href=\"%1\"]');"
                           "if(a){a.click();}})();")
                .arg(href));
    }
    // The item page of the first item of channel 1, in the single-item style.
    void ShowItemPage() {
        // The Default style renders the single-item page that carries the share links; the wait
        // lasts until the renderer's last page file is loaded.
        Browser().Renderer().SetStyleName("Default");
        Choose(1);
        QVERIFY(test::WaitForPage(Browser(), Browser().Renderer().LastPageFile()));
    }
    // The address the last launch handed over.
    QString LastMailAddress() const {
        // Empty unless the last launch had exactly one argument, which is the mailto address.
        return launches_.empty() || launches_.back().arguments.size() != 1
                   ? QString()
                   : launches_.back().arguments.first();
    }

private slots:
    // Installed once for every test. The launcher records each call and then reports success,
    // except when noMailProgram_ is set, or when noXdgEmail_ is set and the program is xdg-email.
    void initTestCase() {
        SetMessageBoxHandler(&boxes_);
        SetDesktopLauncher(
            [this](const QString& program, const QStringList& arguments, TLaunchEnded ended) {
                launches_.push_back({program, arguments});
                ended(!noMailProgram_ && !(noXdgEmail_ && program == QLatin1String("xdg-email")));
            });
    }
    // Puts back the real launcher and message boxes.
    void cleanupTestCase() {
        SetDesktopLauncher(nullptr);
        SetMessageBoxHandler(nullptr);
    }
    // Each test starts with no launches, no boxes, no scripted answers and both failure switches
    // cleared.
    void cleanup() {
        form_.reset();
        dm_.reset();
        DestroyGlobal();
        test::RemoveFolder(home_);
        launches_.clear();
        boxes_.shown.clear();
        boxes_.answers.clear();
        noXdgEmail_ = false;
        noMailProgram_ = false;
    }

    void itemPageEmailLinkHandsTheMessageToTheDesktop() {
        StartGlobal();
        Channel(1, "Harbour");
        // The title holds '&', '#', '%', '?' and non-ASCII bytes, each of which could break a
        // mailto address that was not encoded.
        const std::string title = "Q&A #1: 50% off? \xE4\xB8\xAD\xE6\x96\x87";
        // The query and the fragment test the encoding of the link in the same way.
        const std::string link = "http://127.0.0.1:9/a?x=1&y=2#top";
        const std::string description = "<p>Fog &amp; rain<Br>then sun</p>";
        News(1, 1, title, link, description);
        TMainForm& form = OpenForm();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        ShowItemPage();

        ClickLink(QStringLiteral("#rss_tag_Email_1"));
        // The click runs in the page asynchronously, so the launch is waited for.
        QTRY_COMPARE(launches_.size(), std::size_t{1});
        QCOMPARE(launches_[0].program, QStringLiteral("xdg-email"));
        const std::string expected = EmailNewsAddress(LoadShareTexts(), title, link, description);
        QCOMPARE(launches_[0].arguments, QStringList{QString::fromStdString(expected)});
        // One subject and one body: nothing of the title escaped its field.
        QVERIFY(LastMailAddress().startsWith("mailto:?subject="));
        // Exactly one '&', the one between subject and body, and no '#': every '&' and '#' of the
        // title and the link arrived encoded.
        QCOMPARE(LastMailAddress().count('&'), 1);
        QCOMPARE(LastMailAddress().count('#'), 0);

        // Without xdg-email the desktop's opener takes the same address.
        noXdgEmail_ = true;
        ClickLink(QStringLiteral("#rss_tag_Email_1"));
        // xdg-email is tried first and fails, then xdg-open takes the same address: two more
        // launches, three in all.
        QTRY_COMPARE(launches_.size(), std::size_t{3});
        QCOMPARE(launches_[2].program, QStringLiteral("xdg-open"));
        QCOMPARE(launches_[2].arguments, QStringList{QString::fromStdString(expected)});
        // xdg-open succeeded, so no message is shown.
        QVERIFY(boxes_.shown.empty());

        // No mail program at all: both were tried and the user is told.
        noMailProgram_ = true;
        ClickLink(QStringLiteral("#rss_tag_Email_1"));
        // Both programs fail, making five launches; only after the second failure is the user
        // told.
        QTRY_COMPARE(launches_.size(), std::size_t{5});
        QCOMPARE(launches_[4].program, QStringLiteral("xdg-open"));
        QCOMPARE(boxes_.shown, std::vector<std::string>{NoMailProgramText()});
    }

    // The item page's Blog link with no tool set up offers the tools dialog instead of
    // doing nothing.
    void blogLinkWithoutAToolAsksToSetOneUp() {
        StartGlobal();
        Channel(1, "Harbour");
        News(1, 1, "Tide", "http://127.0.0.1:9/t", "text");
        TMainForm& form = OpenForm();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        ShowItemPage();
        // The tab count before the click; answering No below must leave it unchanged.
        const int tabs = Browser().TabPanel()->Count();
        boxes_.answers = {mbNo};
        ClickLink(QStringLiteral("#rss_tag_Blog_1"));
        QTRY_COMPARE(boxes_.shown.size(), std::size_t{1});
        QCOMPARE(boxes_.shown[0],
                 std::string("No blog publishing tool is set up. Set one up now?"));
        QCOMPARE(Browser().TabPanel()->Count(), tabs);
    }

    void itemPageBlogAndBookmarkLinksOpenNewTabs() {
        StartGlobal();
        // Base of the bookmark link; the expected address below is this base followed by
        // post?url=...&title=....
        Global().BookmarkAddress = "http://127.0.0.1:9/bm/";
        Channel(1, "Harbour");
        News(1, 1, "Tide & time", "http://127.0.0.1:9/t", "text");
        // Commands are stored with the #1$;TITLE#1$; placeholder form; the dialog shows it as
        // %TITLE%, as blogConfigFormRules confirms.
        DB().SQLExec("insert into Blog(id,name,idefault,command) values"
                     "(1,'Local',1,'http://127.0.0.1:9/share?text=#1$;TITLE#1$;')");
        TMainForm& form = OpenForm();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The default tool's name becomes the caption of the default command.
        QCOMPARE(Act(TAct::BlogDefault)->text(), QStringLiteral("Local"));
        ShowItemPage();
        const int tabs = Browser().TabPanel()->Count();
        ClickLink(QStringLiteral("#rss_tag_Blog_1"));
        QTRY_COMPARE(Browser().TabPanel()->Count(), tabs + 1);
        // The title fills the placeholder form-encoded: "Tide & time" becomes Tide+%26+time.
        QTRY_COMPARE(Browser().AddressBox()->currentText(),
                     QStringLiteral("http://127.0.0.1:9/share?text=Tide+%26+time"));
        // The page's tab stays open; the bookmark link opens another one.
        QVERIFY(Browser().TabPanel()->ActiveTab());
        // Back to the page's tab, which has to finish loading again before its next link can be
        // clicked.
        Browser().TabPanel()->ClickTab(Browser().TabPanel()->Tab(0));
        QVERIFY(test::WaitForPage(Browser(), Browser().Renderer().LastPageFile()));
        // The delsite link is the bookmark link.
        ClickLink(QStringLiteral("#rss_tag_delsite_1"));
        QTRY_COMPARE(Browser().TabPanel()->Count(), tabs + 2);
        // The browser writes the percent-encodings it shows in capitals.
        QTRY_COMPARE(Browser().AddressBox()->currentText().toLower(),
                     QStringLiteral("http://127.0.0.1:9/bm/post?url=http%3a%2f%2f127.0.0.1%3a9%2ft"
                                    "&title=tide+%26+time"));
        // Web sharing opens tabs and never launches a desktop program.
        QVERIFY(launches_.empty());
    }

    void menusFollowSettingsAndSelection() {
        StartGlobal();
        Channel(1, "Harbour");
        News(1, 1, "First", "http://127.0.0.1:9/1", "one");
        DB().SQLExec("insert into Blog(id,name,idefault,command) values"
                     "(1,'Zed',0,'https://z.example/?t=#1$;TITLE#1$;'),"
                     "(2,'Main',1,'https://m.example/?t=#1$;TITLE#1$;'),"
                     "(3,'Alpha',0,'https://a.example/')");
        TMainForm& form = OpenForm();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        TShareCommands& share = form.Sharing();

        // The blog submenu: the default tool first (checked, with its template as hint), the
        // other tools by name, the dialog entry last.
        QStringList captions;
        // A separator is written as "-". Main is first because it is the default (idefault=1);
        // Alpha and Zed follow by name.
        for (QAction* entry : form.Actions().Menu(TMenuId::BlogSub)->actions())
            captions << (entry->isSeparator() ? QStringLiteral("-") : entry->text());
        QCOMPARE(captions,
                 (QStringList{"Main", "Alpha", "Zed", "-", Act(TAct::BlogConfigure)->text()}));
        QVERIFY(Act(TAct::BlogDefault)->isChecked());
        // The hint shows the template with the stored placeholder turned back into %TITLE%.
        QCOMPARE(Act(TAct::BlogDefault)->toolTip(), QStringLiteral("https://m.example/?t=%TITLE%"));
        QCOMPARE(Act(TAct::BlogDefault)->shortcut(), QKeySequence("Ctrl+Shift+B"));

        // Each case sets the three sharing settings and says whether a news item is selected;
        // Select(-1) leaves none selected.
        struct Case {
            bool delIcio, furl, blogger, selected;
        } cases[] = {
            {true, false, true, false},
            {true, false, true, true},
            {false, true, false, true},
        };
        for (const Case& c : cases) {
            Global().DelIcio = c.delIcio;
            Global().FurlSite = c.furl;
            Global().Blogger = c.blogger;
            if (c.selected) {
                Choose(1);
                form.NewsPane().Model().Select(0);
                QVERIFY(form.NewsPane().Model().Selected());
            } else {
                form.NewsPane().Model().Select(-1);
            }
            // Both menus are prepared as they would be before showing, so the states checked below
            // are the ones a user would see.
            share.PrepareListMenu();
            share.PrepareBlogMenu();
            QCOMPARE(Act(TAct::NewsBookmark)->isVisible(), c.delIcio);
            QCOMPARE(Act(TAct::NewsFurl)->isVisible(), c.furl);
            QCOMPARE(form.Actions().Menu(TMenuId::BlogSub)->menuAction()->isVisible(), c.blogger);
            // A hidden command is never enabled.
            QCOMPARE(Act(TAct::NewsEmail)->isEnabled(), c.selected);
            QCOMPARE(Act(TAct::BlogDefault)->isEnabled(), c.selected);
            // Bookmarking and furl need both a selection and their setting.
            QCOMPARE(Act(TAct::NewsBookmark)->isEnabled(), c.selected && c.delIcio);
            QCOMPARE(Act(TAct::NewsFurl)->isEnabled(), c.selected && c.furl);
            for (QAction* entry : form.Actions().Menu(TMenuId::BlogSub)->actions())
                if (entry->text() == QLatin1String("Alpha"))
                    QCOMPARE(entry->isEnabled(), c.selected);
            // The tools dialog can be opened in every case.
            QVERIFY(Act(TAct::BlogConfigure)->isEnabled());
        }
        // The sharing group sits in the news list menu.
        QVERIFY(form.NewsPane().ListMenu()->actions().contains(Act(TAct::NewsEmail)));

        // A default tool that is not a web address is not offered.
        DB().SQLExec("update Blog set command='javascript:alert(1)' where id=2");
        share.BuildBlogMenu();
        share.PrepareBlogMenu();
        QVERIFY(!Act(TAct::BlogDefault)->isEnabled());
        // With no tools left, the caption falls back to the generic text and the command stays
        // disabled.
        DB().SQLExec("delete from Blog");
        share.BuildBlogMenu();
        QCOMPARE(Act(TAct::BlogDefault)->text(), QStringLiteral("Default Blog Publishing Tool"));
        QVERIFY(!Act(TAct::BlogDefault)->isEnabled());

        // The tab menu: only for a web page, bookmarking and furl by the settings.
        Global().DelIcio = false;
        Global().FurlSite = true;
        // about:blank is not a web page: the page email command is in the tab menu but disabled.
        Browser().AddressBox()->setEditText(QStringLiteral("about:blank"));
        share.PrepareTabMenu();
        QVERIFY(Browser().TabMenu()->actions().contains(Act(TAct::PageEmail)));
        QVERIFY(!Act(TAct::PageBookmark)->isVisible());
        QVERIFY(Act(TAct::PageFurl)->isVisible());
        QVERIFY(!Act(TAct::PageEmail)->isEnabled());
        // An address with surrounding spaces and a query still counts as a web page.
        Browser().AddressBox()->setEditText(QStringLiteral(" https://example.com/page?a=1&b=2 "));
        share.PrepareTabMenu();
        QVERIFY(Act(TAct::PageEmail)->isEnabled());
        QVERIFY(Act(TAct::PageFurl)->isEnabled());
        Act(TAct::PageEmail)->trigger();
        // The page address travels percent-encoded with lower-case hex digits, so its '&' and '?'
        // stay inside the body.
        QVERIFY(LastMailAddress().contains("https%3a%2f%2fexample.com%2fpage%3fa%3d1%26b%3d2"));
    }

    void treeFileAndHelpEmails() {
        StartGlobal();
        // The entity in the title is kept as written; the expected address is built from the same
        // raw text.
        Channel(1, "News &amp; Views");
        TMainForm& form = OpenForm();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        Choose(1);
        // A right click in the tree makes the channel the context node and opens the menu.
        form.TreeCommands().SetContextNode(FindNodeByID(form.Tree(), 1, true));
        form.TreeCommands().RefreshCommandState(true);
        QVERIFY(Act(TAct::EmailChannel)->isEnabled());
        Act(TAct::EmailChannel)->trigger();
        // The feed link, with its '&', is built into the address by EmailFeedAddress from the
        // loaded share texts.
        QCOMPARE(LastMailAddress().toStdString(),
                 EmailFeedAddress(LoadShareTexts(), "News &amp; Views",
                                  "http://127.0.0.1:9/feed?id=1&x=1"));
        Act(TAct::NewEmail)->trigger();
        // A new message has only the fixed subject.
        QCOMPARE(LastMailAddress(), QStringLiteral("mailto:?subject=subject"));
        QCOMPARE(Act(TAct::NewEmail)->shortcut(), QKeySequence("Ctrl+E"));
        Act(TAct::EmailUs)->trigger();
        QCOMPARE(LastMailAddress(), QStringLiteral("mailto:support@tidewire.org?subject=suggest"));
        // The launcher reported success each time, so xdg-open was never needed.
        for (const TLaunch& launch : launches_)
            QCOMPARE(launch.program, QStringLiteral("xdg-email"));
    }

    void blogConfigFormRules() {
        StartGlobal();
        TBlogConfigForm form(nullptr, *dm_);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // With no tools only Add is enabled; Save, Remove and the editors wait for a tool.
        QCOMPARE(form.toolList()->topLevelItemCount(), 0);
        QVERIFY(form.addButton()->isEnabled());
        QVERIFY(!form.saveButton()->isEnabled());
        QVERIFY(!form.removeButton()->isEnabled());
        QVERIFY(!form.nameEdit()->isEnabled());

        // The first new tool is named "New" and marked default; Add stays disabled until it is
        // saved.
        QTest::mouseClick(form.addButton(), Qt::LeftButton);
        QCOMPARE(form.nameEdit()->text(), QStringLiteral("New"));
        QVERIFY(form.defaultCheck()->isChecked());
        QVERIFY(!form.addButton()->isEnabled());
        QVERIFY(form.saveButton()->isEnabled());
        // A sample with the placeholder names the tool and is refused until it is replaced.
        const int mastodon = form.sampleBox()->findText(QStringLiteral("Mastodon"));
        // Must be found and not be the first entry of the box.
        QVERIFY(mastodon > 0);
        form.sampleBox()->setCurrentIndex(mastodon);
        // setCurrentIndex does not emit activated, so the signal is sent by hand, as a user's
        // choice would send it.
        emit form.sampleBox()->activated(mastodon);
        QCOMPARE(form.nameEdit()->text(), QStringLiteral("Mastodon"));
        QVERIFY(form.commandEdit()->text().contains("<your-site>"));
        // The sample still holds the placeholder, so Save is refused with a message naming it and
        // nothing is stored.
        QTest::mouseClick(form.saveButton(), Qt::LeftButton);
        QCOMPARE(boxes_.shown.size(), std::size_t{1});
        QVERIFY(QString::fromStdString(boxes_.shown[0]).contains("<your-site>"));
        QCOMPARE(DB().SQLValueInt("select count(*) from Blog", {}, -1), 0);

        // %TITLE% typed in the dialog is stored as #1$;TITLE#1$;.
        form.commandEdit()->setText(QStringLiteral("https://social.example/share?text=%TITLE%"));
        QTest::mouseClick(form.saveButton(), Qt::LeftButton);
        QCOMPARE(DB().SQLValue("select command from Blog", {}, ""),
                 std::string("https://social.example/share?text=#1$;TITLE#1$;"));
        // The icon marks the default tool, and Save is disabled again until something changes.
        QVERIFY(!form.toolList()->topLevelItem(0)->icon(0).isNull());
        QVERIFY(!form.saveButton()->isEnabled());

        // A second tool as default takes the mark over.
        QTest::mouseClick(form.addButton(), Qt::LeftButton);
        // A tool added while a default exists is not the default.
        QVERIFY(!form.defaultCheck()->isChecked());
        form.nameEdit()->setText(QStringLiteral("new"));
        form.commandEdit()->setText(QStringLiteral("https://b.example/"));
        QTest::mouseClick(form.saveButton(), Qt::LeftButton);
        QCOMPARE(boxes_.shown.size(), std::size_t{2}); // "new" is no name
        // Control characters in the name or the command line are refused with a message.
        form.nameEdit()->setText(QString::fromUtf8("Back\x1b[2Jup"));
        QTest::mouseClick(form.saveButton(), Qt::LeftButton);
        QCOMPARE(boxes_.shown.size(), std::size_t{3});
        QVERIFY(QString::fromStdString(boxes_.shown[2]).contains("name holds a control character"));
        form.nameEdit()->setText(QStringLiteral("Backup"));
        // A carriage return and line feed in the command line are refused the same way.
        form.commandEdit()->setText(QString::fromUtf8("https://b.example/\r\nX: y"));
        QTest::mouseClick(form.saveButton(), Qt::LeftButton);
        QCOMPARE(boxes_.shown.size(), std::size_t{4});
        QVERIFY(QString::fromStdString(boxes_.shown[3]).contains("command line holds a control"));
        // None of the three refused saves stored anything.
        QCOMPARE(DB().SQLValueInt("select count(*) from Blog", {}, -1), 1);
        form.commandEdit()->setText(QStringLiteral("https://b.example/"));
        form.nameEdit()->setText(QStringLiteral("Backup"));
        // Ticking default on the second tool moves the mark: one row keeps idefault=1, and the
        // icon moves from the first item to the second.
        form.defaultCheck()->setChecked(true);
        QTest::mouseClick(form.saveButton(), Qt::LeftButton);
        QCOMPARE(DB().SQLValue("select name from Blog where idefault=1", {}, ""),
                 std::string("Backup"));
        QCOMPARE(DB().SQLValueInt("select count(*) from Blog where idefault=1", {}, -1), 1);
        QVERIFY(form.toolList()->topLevelItem(0)->icon(0).isNull());
        QVERIFY(!form.toolList()->topLevelItem(1)->icon(0).isNull());

        // Remove asks; No keeps the tool, Yes removes it and selects the neighbour.
        form.toolList()->setCurrentItem(form.toolList()->topLevelItem(0));
        boxes_.answers = {mbNo};
        QTest::mouseClick(form.removeButton(), Qt::LeftButton);
        QCOMPARE(form.toolList()->topLevelItemCount(), 2);
        boxes_.answers = {mbYes};
        QTest::mouseClick(form.removeButton(), Qt::LeftButton);
        QCOMPARE(form.toolList()->topLevelItemCount(), 1);
        QCOMPARE(form.nameEdit()->text(), QStringLiteral("Backup"));
        QCOMPARE(DB().SQLValueInt("select count(*) from Blog", {}, -1), 1);

        // Closing renumbers the tools.
        QTest::mouseClick(form.closeButton(), Qt::LeftButton);
        QCOMPARE(form.result(), int(QDialog::Rejected));
        QCOMPARE(DB().SQLValueInt("select id from Blog", {}, -1), 1);
    }

    void screenshots() {
        // Skipped unless the variable names a folder; four PNG files are written into it.
        const QByteArray folder = qgetenv("TW_SCREENSHOT_DIR");
        if (folder.isEmpty())
            QSKIP("TW_SCREENSHOT_DIR not set");
        StartGlobal();
        Global().FurlSite = true;
        Channel(1, "Harbour & Tide News");
        News(1, 1, "Three new ships in the harbour", "http://127.0.0.1:9/ships",
             "<p>The morning tide brought <b>three new ships</b> into the harbour. Pilots "
             "report calm water and a light westerly wind.</p>");
        // Three tools with site ids and two placeholders each, so the menus and the dialog show
        // full lists.
        DB().SQLExec("insert into Blog(id,name,idefault,siteid,command) values"
                     "(1,'Mastodon',1,1,'https://social.example/share?text=#1$;TITLE#1$;+"
                     "#1$;LINK#1$;'),"
                     "(2,'Hacker News',0,5,'https://news.ycombinator.com/submitlink?u=#1$;LINK#1$;"
                     "&t=#1$;TITLE#1$;'),"
                     "(3,'Reddit',0,4,'https://www.reddit.com/submit?url=#1$;LINK#1$;&title="
                     "#1$;TITLE#1$;')");
        TMainForm& form = OpenForm();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        ShowItemPage();
        // Gives the page time to paint before the window is grabbed.
        QTest::qWait(700);
        QVERIFY(form.screen()
                    ->grabWindow(form.winId())
                    .save(QString::fromUtf8(folder) + "/item_page_links.png"));

        // The news list menu with its sharing group, and the blog submenu.
        form.NewsPane().Model().Select(0);
        // The list menu is enabled and an item selected so that its sharing group shows enabled in
        // the picture.
        form.NewsPane().EnableListMenu();
        QMenu* listMenu = form.NewsPane().ListMenu();
        listMenu->popup(form.mapToGlobal(QPoint(400, 120)));
        QTest::qWait(300);
        QVERIFY(listMenu->grab().save(QString::fromUtf8(folder) + "/list_menu.png"));
        listMenu->close();
        QMenu* blogMenu = form.Actions().Menu(TMenuId::BlogSub);
        blogMenu->popup(form.mapToGlobal(QPoint(400, 120)));
        QTest::qWait(300);
        QVERIFY(blogMenu->grab().save(QString::fromUtf8(folder) + "/blog_menu.png"));
        blogMenu->close();

        TBlogConfigForm dialog(&form, *dm_);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTest::qWait(300);
        QVERIFY(dialog.grab().save(QString::fromUtf8(folder) + "/blog_config_form.png"));
        // The dialog is only for its picture and is closed without changes.
        dialog.reject();
    }
};

int main(int argc, char** argv) {
    // GPU use is turned off unless the caller set Chromium flags.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    // Running as root, the web engine's sandbox is switched off.
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    test::PrepareTestEnvironment();
    // Qt WebEngine needs shared OpenGL contexts, and the attribute must be set before QApplication
    // is created.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    ShareCommandsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "share_commands_test.moc"
