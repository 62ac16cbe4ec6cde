// Feed discovery and web search in the running window: a page announcing two feeds shows the
// feed picture in the status bar, its menu lists them, a press on the picture opens it and a
// chosen feed opens the subscribe wizard with address and title; the engine menu's radio
// group across submenus in both interface languages; the search toolbar, its history and the
// address box searching with the checked engine; a feed search making its channel once.
#include "app/global.h"
#include "browse/channel_tree_store.h"
#include "browse/node_info.h"
#include "browser_pane.h"
#include "feed_discovery_view.h"
#include "main_actions.h"
#include "main_form.h"
#include "main_status_bar.h"
#include "platform/profile_file.h"
#include "store/data_module.h"
#include "store/lite_db.h"
#include "subscribe_wizard.h"
#include "test_http_server.h"
#include "ui_test_support.h"
#include "web_search_commands.h"
#include "wizard_commands.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <utility>
#include <fstream>
#include <memory>
#include <unistd.h>

using namespace tw;

namespace {

const char kPage[] =
    "<!DOCTYPE html><html><head><title>Announcing</title>"
    "<LINK REL='alternate' TYPE='application/rss+xml' TITLE='River &amp;amp; Sea' HREF='feed.xml'>"
    "<link href=\"/atom.xml\" type=\"application/atom+xml\" rel=\"alternate\">"
    "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"feed.xml\">"
    "</head><body><p>A page with two feeds.</p></body></html>";

const char kFeed[] = "<rss version=\"2.0\"><channel><title>Results</title>"
                     "<item><title>One</title><link>http://r.example/1</link></item>"
                     "</channel></rss>";

} // namespace

class WebSearchViewTest : public QObject {
    Q_OBJECT

private:
    std::string home_;
    std::unique_ptr<TDataModule> dm_;
    std::unique_ptr<TMainForm> form_;
    test::ScriptedMessageBoxes boxes_;
    std::unique_ptr<test::TestHttpServer> server_;

    void StartGlobal(const char* language = "eng.ini") {
        home_ = test::NewHomeFolder();
        TGlobal& global = CreateGlobal(home_);
        global.Language = language;
        global.ShowRssConfirm = false;
        dm_ = std::make_unique<TDataModule>(global.HomeFolder);
        server_ = std::make_unique<test::TestHttpServer>();
        // An empty store offers the import wizard at start; it is declined.
        SetWizardRunner([](TSubscribeWizard&) { return 0; });
    }
    TMainForm& OpenForm() {
        form_.reset();
        dm_ = std::make_unique<TDataModule>(Global().HomeFolder);
        form_ = std::make_unique<TMainForm>(*dm_, Global(), false);
        form_->resize(1100, 760);
        form_->show();
        return *form_;
    }
    template <typename Done> bool WaitFor(Done done) {
        for (int i = 0; i < 300 && !done(); ++i)
            QTest::qWait(50);
        return done();
    }
    void WriteLocalEngine() {
        std::ofstream(home_ + "SearchEngines.ini")
            << "[Local]\nSearch=" << server_->Url("/find?q=brantleword")
            << "\nFeed=" << server_->Url("/rss?q=brantleword") << "\n";
    }

private slots:
    void initTestCase() { SetMessageBoxHandler(&boxes_); }
    void cleanupTestCase() { SetMessageBoxHandler(nullptr); }
    void cleanup() {
        SetWizardRunner({});
        form_.reset();
        dm_.reset();
        server_.reset();
        DestroyGlobal();
        test::RemoveFolder(home_);
    }

    void pageFeedsShowTheIndicatorAndOpenTheWizard() {
        StartGlobal();
        server_->ServeText("/blog/index.html", kPage, "text/html; charset=utf-8");
        TMainForm& form = OpenForm();
        TFeedDiscovery& discovery = form.FeedDiscovery();
        QVERIFY(!form.Status().PageHasFeeds());
        QCOMPARE(form.Status().PanelWidth(2), 0);

        form.Browser().OpenURL(QString::fromStdString(server_->Url("/blog/index.html")), false,
                               true);
        QVERIFY(WaitFor([&] { return discovery.FeedsFound() && !discovery.Rebuilding(); }));
        QCOMPARE(discovery.Feeds().size(), std::size_t(2));
        QVERIFY(form.Status().PageHasFeeds());
        QCOMPARE(form.Status().PanelWidth(2), 40);
        const QList<QAction*> entries = discovery.Menu()->actions();
        QCOMPARE(entries.size(), 4);
        QCOMPARE(entries[0]->text(),
                 QString::fromStdString("River && Sea(" + server_->Url("/blog/feed.xml") + ")"));
        QCOMPARE(entries[1]->text(), QString::fromStdString("(" + server_->Url("/atom.xml") + ")"));
        QVERIFY(entries[2]->isSeparator());
        QCOMPARE(entries[3]->text(), QStringLiteral("Clear Auto-Discovered Channel"));

        // A press on the picture at the bar's right end opens the menu there.
        const char* shots = std::getenv("TW_SCREENSHOT_DIR");
        if (shots) {
            // The window takes the screen's height, so that the menu opens above the bar.
            form.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
            QTest::qWait(300);
            form.statusBar()->grab().save(QString::fromUtf8(shots) + "/feed_indicator_bar.png");
        }
        QStatusBar* bar = form.statusBar();
        QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(bar->width() - 10, bar->height() / 2));
        QVERIFY(WaitFor([&] { return discovery.Menu()->isVisible(); }));
        if (shots) {
            QTest::qWait(400);
            if (QScreen* screen = QGuiApplication::primaryScreen())
                screen->grabWindow(0).save(QString::fromUtf8(shots) + "/feed_indicator_menu.png");
        }
        discovery.Menu()->hide();

        // Choosing a feed: the wizard comes with the address and the page's title.
        QString address, title;
        bool verify = false;
        SetWizardRunner([&](TSubscribeWizard& wizard) {
            address = wizard.addressEdit()->text();
            title = wizard.titleEdit()->text();
            verify = wizard.verifyCheck()->isChecked();
            return 0;
        });
        entries[0]->trigger();
        QCOMPARE(address, QString::fromStdString(server_->Url("/blog/feed.xml")));
        QCOMPARE(title, QStringLiteral("River & Sea"));
        QVERIFY(verify);

        // Clear empties the menu and hides the picture until the next page.
        entries[3]->trigger();
        QVERIFY(!discovery.FeedsFound());
        QVERIFY(!form.Status().PageHasFeeds());
        QCOMPARE(form.Status().PanelWidth(2), 0);
        QVERIFY(discovery.Menu()->actions().isEmpty());

        // A page without feeds, and a feed document, leave it hidden.
        server_->ServeText("/plain.html", "<html><head><title>x</title></head></html>",
                           "text/html");
        form.Browser().OpenURL(QString::fromStdString(server_->Url("/plain.html")), false, false);
        QVERIFY(WaitFor([&] {
            return form.Browser().CurrentBrowser() &&
                   form.Browser().CurrentBrowser()->url().path() == "/plain.html" &&
                   !form.Browser().CurrentBrowser()->Busy && !discovery.Rebuilding();
        }));
        QVERIFY(!discovery.FeedsFound());
        QVERIFY(!form.Status().PageHasFeeds());
    }

    void engineMenuIsOneRadioGroupInBothLanguages() {
        for (const char* language : {"eng.ini", "chs.ini"}) {
            const bool chinese = std::string(language) == "chs.ini";
            StartGlobal(language);
            TMainForm& form = OpenForm();
            TWebSearchCommands& search = form.WebSearch();
            const QList<QAction*> top = search.EngineMenu()->actions();
            // The news directory that is gone (after MSN) is not offered.
            QCOMPARE(top.size(), chinese ? 4 : 3);
            const int msn = chinese ? 3 : 2;
            QVERIFY(top[msn]->menu());
            QCOMPARE(top[msn]->data().toInt(), msn);
            QCOMPARE(top[msn]->menu()->actions().size(), 2);
            QCOMPARE(top[msn]->menu()->actions()[1]->data().toInt(), msn * 10 + 1);
            if (chinese)
                QCOMPARE(top[1]->text(), QString::fromUtf8("\xE7\x99\xBE\xE5\xBA\xA6"));
            // Nothing saved: Google.
            QCOMPARE(search.CheckedTag(), 0);
            search.EntryByTag(msn * 10 + 1)->setChecked(true);
            QCOMPARE(search.CheckedTag(), msn * 10 + 1);
            QVERIFY(!top[0]->isChecked());
            top[1]->setChecked(true);
            QVERIFY(!search.EntryByTag(msn * 10 + 1)->isChecked());
            QCOMPARE(search.CheckedTag(), 10);
            // A tag the menu does not have checks nothing.
            search.CheckEngineTag(99);
            QCOMPARE(search.CheckedTag(), -1);
            // The search button is wide enough for its icon and its menu arrow.
            form.show();
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            auto* button =
                qobject_cast<QToolButton*>(form.Actions()
                                               .Bar(TBarId::Search)
                                               ->widgetForAction(form.Actions().WebSearchButton()));
            QVERIFY(button);
            QCOMPARE(button->popupMode(), QToolButton::MenuButtonPopup);
            // Under every interface style (the two besides the standard one are style sheets).
            // The dark look has a style sheet of its own for the first of them.
            for (const auto [look, scheme] : {std::pair{TAct::StyleOffice11, 0},
                                              {TAct::StyleFlat, 0},
                                              {TAct::StyleStandard, 0},
                                              {TAct::StyleOffice11, 2}}) {
                Global().ColorScheme = scheme;
                form.Actions().Get(look)->trigger();
                QTRY_VERIFY2(button->sizeHint().width() >=
                                 button->iconSize().width() +
                                     button->style()->pixelMetric(QStyle::PM_MenuButtonIndicator),
                             qPrintable(QString::number(button->sizeHint().width())));
            }
            if (!chinese) // the test's own cleanup ends the last round
                cleanup();
        }
    }

    void searchBarAddressBoxAndFeedSearch() {
        StartGlobal();
        server_->ServeText("/find?q=a%26b+%23c", "<html><body>results</body></html>", "text/html");
        server_->ServeText("/find?q=tide", "<html><body>results</body></html>", "text/html");
        server_->ServeText("/rss?q=river+%e4%b8%ad", kFeed);
        WriteLocalEngine();
        TMainForm& form = OpenForm();
        TWebSearchCommands& search = form.WebSearch();
        QComboBox* box = form.Actions().WebSearchBox();
        QVERIFY(box->isEnabled());
        QVERIFY(form.Actions().Bar(TBarId::Search)->isEnabled());
        QCOMPARE(search.Engines().back().EngineName, std::string("Local"));
        const int local = static_cast<int>(search.Engines().size()) - 1;
        QVERIFY(search.EntryByTag(local * 10));
        search.EntryByTag(local * 10)->setChecked(true);

        // Enter in the box: the result page, the phrase once at the top of the history.
        box->setEditText(QStringLiteral("a&b #c"));
        QTest::keyClick(box->lineEdit(), Qt::Key_Return);
        QVERIFY(WaitFor([&] { return !server_->RequestsFor("/find?q=a%26b+%23c").empty(); }));
        box->setEditText(QStringLiteral("other"));
        search.SearchExecute();
        box->setEditText(QStringLiteral("A&B #c"));
        search.SearchExecute();
        QCOMPARE(box->count(), 2);
        QCOMPARE(box->itemText(0), QStringLiteral("A&B #c"));

        // A word in the address box is a search with the checked engine.
        QLineEdit* addressLine = form.Browser().AddressBox()->lineEdit();
        addressLine->setText(QStringLiteral("tide"));
        QTest::keyClick(addressLine, Qt::Key_Return);
        QVERIFY(WaitFor([&] { return !server_->RequestsFor("/find?q=tide").empty(); }));
        QCOMPARE(box->itemText(0), QStringLiteral("tide"));

        // Feed output: the channel below "Web Search", fetched at once, made only once.
        search.EntryByTag(local * 10 + 1)->setChecked(true);
        const QString phrase = QString::fromUtf8("river \xE4\xB8\xAD");
        box->setEditText(phrase);
        search.SearchExecute();
        QVERIFY(WaitFor([&] { return !server_->RequestsFor("/rss?q=river+%e4%b8%ad").empty(); }));
        box->setEditText(phrase.toUpper());
        search.SearchExecute();
        TTreeNode* group = nullptr;
        for (int i = 0; i < form.Tree().Count(); ++i)
            if (form.Tree().TopItem(i)->Data()->NodeKind == TNodeKind::WebSearch)
                group = form.Tree().TopItem(i);
        QVERIFY(group);
        QCOMPARE(group->Data()->Title, std::string("Web Search"));
        QCOMPARE(group->Count(), 1);
        QCOMPARE(group->Item(0)->Data()->Title, "Local-" + phrase.toStdString());
        QCOMPARE(form.Tree().Selected(), group->Item(0));
        QVERIFY(WaitFor([&] { return group->Item(0)->Data()->Total == 1; }));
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
    WebSearchViewTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "web_search_view_test.moc"
