// How the reading pane looks and reads in the running window: the light and dark look (the
// desktop portal's colour scheme, served by a fake portal on a private session bus the test
// starts, and the user's choice that overrides it), pages that never scroll sideways, and an
// item without a link that shows its text on Enter. With TW_SCREENSHOT_DIR set, it saves
// pictures of an item page in both looks.
#include "app/global.h"
#include "browse/channel_tree_store.h"
#include "browse/news_list.h"
#include "browser_pane.h"
#include "color_scheme.h"
#include "main_actions.h"
#include "main_form.h"
#include "news_list_pane.h"
#include "options_form.h"
#include "platform/profile_file.h"
#include "store/data_module.h"
#include "store/lite_db.h"
#include "ui_test_support.h"

#include <QApplication>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>
#include <algorithm>
#include <memory>
#include <optional>
#include <unistd.h>

using namespace tw;

namespace {

std::optional<test::TPrivateBus> testBus;

} // namespace

// The settings interface of the desktop portal, as much of it as the reader asks: ReadOne
// (missing on an old portal, which answers UnknownMethod) and Read, and SettingChanged.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    explicit FakePortal(QDBusConnection bus) : bus_(std::move(bus)) {}
    uint scheme = 0;
    bool hasReadOne = true;
    int reads = 0;

    void Change(const QString& nameSpace, const QString& key, uint value) {
        emit SettingChanged(nameSpace, key, QDBusVariant(QVariant::fromValue(value)));
    }

public slots:
    QDBusVariant ReadOne(const QString& nameSpace, const QString& key, const QDBusMessage& call) {
        if (!hasReadOne) {
            call.setDelayedReply(true);
            bus_.send(call.createErrorReply(QDBusError::UnknownMethod, "No such method"));
            return {};
        }
        ++reads;
        return QDBusVariant(QVariant::fromValue(Value(nameSpace, key)));
    }
    // Read wraps the value in one more variant.
    QDBusVariant Read(const QString& nameSpace, const QString& key) {
        ++reads;
        return QDBusVariant(
            QVariant::fromValue(QDBusVariant(QVariant::fromValue(Value(nameSpace, key)))));
    }

signals:
    void SettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

private:
    uint Value(const QString& nameSpace, const QString& key) const {
        return nameSpace == "org.freedesktop.appearance" && key == "color-scheme" ? scheme : 0;
    }
    QDBusConnection bus_;
};

class ReadingLookTest : public QObject {
    Q_OBJECT

private:
    std::string home_;
    std::unique_ptr<TDataModule> dm_;
    std::unique_ptr<TMainForm> form_;
    std::unique_ptr<FakePortal> portal_;
    test::ScriptedMessageBoxes boxes_;
    std::int64_t lastNewsId_ = 0;

    static QDBusConnection PortalBus() {
        return QDBusConnection::connectToBus(testBus->address, QStringLiteral("fake-portal"));
    }
    // Serves the portal on the test's bus (the reader's session bus).
    void ServePortal(uint scheme, bool hasReadOne = true) {
        QDBusConnection bus = PortalBus();
        QVERIFY(bus.isConnected());
        portal_ = std::make_unique<FakePortal>(bus);
        portal_->scheme = scheme;
        portal_->hasReadOne = hasReadOne;
        QVERIFY(bus.registerObject(TDesktopColorScheme::kPath, portal_.get(),
                                   QDBusConnection::ExportAllSlots |
                                       QDBusConnection::ExportAllSignals));
        QVERIFY(bus.registerService(TDesktopColorScheme::kService));
    }
    void StopPortal() {
        if (!portal_)
            return;
        QDBusConnection bus = PortalBus();
        bus.unregisterObject(TDesktopColorScheme::kPath);
        bus.unregisterService(TDesktopColorScheme::kService);
        portal_.reset();
    }

    void StartGlobal(int colorScheme) {
        home_ = test::NewHomeFolder();
        TGlobal& global = CreateGlobal(home_);
        ProfileFile settings(global.SettingsFileName());
        settings.WriteBool("Main Menu", "ShowNewsList", true);
        settings.WriteInteger("System", "ColorScheme", colorScheme);
        global.LoadSettings();
        dm_ = std::make_unique<TDataModule>(global.HomeFolder);
    }
    TMainForm& OpenForm() {
        form_ = std::make_unique<TMainForm>(*dm_, Global(), false);
        form_->resize(900, 700);
        form_->show();
        [&] { QVERIFY(QTest::qWaitForWindowExposed(form_.get())); }();
        return *form_;
    }
    TliteDB& DB() { return dm_->DB(); }
    void Channel(std::int64_t id, std::int64_t group, int kind, const std::string& title,
                 const std::string& link) {
        DB().SQLExec("insert into Channel(Channel_id,Group_ID,title,link,kind,line_No,autoupdate,"
                     "interval,maxnews) values(?,?,?,?,?,?,1,60,200)",
                     {id, group, title, link, kind, static_cast<int>(id)});
    }
    std::int64_t News(std::int64_t channel, const std::string& title, const std::string& link,
                      const std::string& description, const std::string& watches = "") {
        const std::int64_t id = ++lastNewsId_;
        DB().SQLExec(
            "insert into News(New_id,Channel_id,ifread,mark,title,link,author,category,"
            "description,pubtime,watches) values(?,?,'N','N',?,?,'Ann','Cat',?,?,?)",
            {id, channel, title, link, description, 46000.0 - static_cast<double>(id), watches});
        return id;
    }
    TBrowserPane& Browser() { return form_->Browser(); }
    void Choose(std::int64_t id) {
        form_->Tree().Select(FindNodeByID(form_->Tree(), id, true));
        form_->SyncTreeSelection();
    }
    // The value of a script expression in the current page (polled, bounded).
    QVariant Evaluate(const QString& script) {
        TBrowserView* view = Browser().CurrentBrowser();
        if (!view)
            return {};
        auto result = std::make_shared<std::optional<QVariant>>();
        view->page()->runJavaScript(script, [result](const QVariant& value) { *result = value; });
        for (int i = 0; i < 100 && !*result; ++i)
            QTest::qWait(50);
        return result->value_or(QVariant());
    }
    bool ShowsLastPage() {
        if (test::WaitForPage(Browser(), Browser().Renderer().LastPageFile()))
            return true;
        TBrowserView* view = Browser().CurrentBrowser();
        qWarning() << "expected" << QString::fromStdString(Browser().Renderer().LastPageFile())
                   << "shown" << (view ? view->url().toString() : QString("no view"))
                   << "busy" << (view && view->Busy);
        return false;
    }
    static bool DarkWidgets() {
        return QApplication::palette().color(QPalette::Window).lightness() < 100;
    }
    void SaveScreenshot(const char* name) {
        const QByteArray folder = qgetenv("TW_SCREENSHOT_DIR");
        if (folder.isEmpty())
            return;
        QTest::qWait(300);
        form_->grab().save(QString::fromUtf8(folder) + "/" + name);
    }

private slots:
    void initTestCase() { SetMessageBoxHandler(&boxes_); }
    void cleanupTestCase() { SetMessageBoxHandler(nullptr); }
    void cleanup() {
        form_.reset();
        StopPortal();
        dm_.reset();
        DestroyGlobal();
        test::RemoveFolder(home_);
        ApplyWidgetLook(*qApp, false);
    }

    void lookFollowsTheChoiceThenTheDesktop() {
        const struct {
            TLookChoice choice;
            TDesktopScheme desktop;
            bool dark;
        } cases[] = {
            {TLookChoice::System, TDesktopScheme::NoPreference, false},
            {TLookChoice::System, TDesktopScheme::PreferDark, true},
            {TLookChoice::System, TDesktopScheme::PreferLight, false},
            {TLookChoice::Light, TDesktopScheme::PreferDark, false},
            {TLookChoice::Dark, TDesktopScheme::PreferLight, true},
            {TLookChoice::Dark, TDesktopScheme::NoPreference, true},
        };
        for (const auto& c : cases)
            QCOMPARE(IsDarkLook(c.choice, c.desktop), c.dark);
        QCOMPARE(LookChoiceOf(2), TLookChoice::Dark);
        QCOMPARE(LookChoiceOf(7), TLookChoice::System);

        // The portal's value, bare (ReadOne, the signal) or wrapped again (Read).
        const auto wrapped = [](const QVariant& value) {
            return QVariant::fromValue(QDBusVariant(value));
        };
        QCOMPARE(DesktopSchemeOfReply(QVariant::fromValue(1u)), TDesktopScheme::PreferDark);
        QCOMPARE(DesktopSchemeOfReply(wrapped(QVariant::fromValue(2u))),
                 TDesktopScheme::PreferLight);
        QCOMPARE(DesktopSchemeOfReply(wrapped(wrapped(QVariant::fromValue(0u)))),
                 TDesktopScheme::NoPreference);
        QVERIFY(!DesktopSchemeOfReply(QVariant::fromValue(5u)));
        QVERIFY(!DesktopSchemeOfReply(QVariant(QStringLiteral("dark"))));
        QVERIFY(!DesktopSchemeOfReply(QVariant()));
    }

    void portalIsReadAndFollowed() {
        if (!testBus)
            QSKIP("dbus-daemon could not be started");
        QDBusConnection readerBus = QDBusConnection::sessionBus();
        QVERIFY(readerBus.isConnected());

        // No portal on the bus: no preference, and nothing breaks.
        {
            TDesktopColorScheme scheme(readerBus);
            scheme.Start();
            QTest::qWait(300);
            QCOMPARE(scheme.Scheme(), TDesktopScheme::NoPreference);
        }

        ServePortal(1);
        TDesktopColorScheme scheme(readerBus);
        QSignalSpy changes(&scheme, &TDesktopColorScheme::schemeChanged);
        scheme.Start();
        QTRY_COMPARE_WITH_TIMEOUT(scheme.Scheme(), TDesktopScheme::PreferDark, 5000);
        QCOMPARE(changes.count(), 1);
        // Other settings are not the scheme; a change of the scheme is followed.
        portal_->Change("org.freedesktop.appearance", "accent-color", 2);
        portal_->Change("org.gnome.desktop.interface", "color-scheme", 2);
        QTest::qWait(200);
        QCOMPARE(scheme.Scheme(), TDesktopScheme::PreferDark);
        portal_->Change("org.freedesktop.appearance", "color-scheme", 2);
        QTRY_COMPARE_WITH_TIMEOUT(scheme.Scheme(), TDesktopScheme::PreferLight, 5000);
        QCOMPARE(changes.count(), 2);
        StopPortal();

        // A portal without ReadOne is asked with Read.
        ServePortal(1, false);
        TDesktopColorScheme older(readerBus);
        older.Start();
        QTRY_COMPARE_WITH_TIMEOUT(older.Scheme(), TDesktopScheme::PreferDark, 5000);
        QCOMPARE(portal_->reads, 1);
    }

    void windowAndPagesTakeTheLook() {
        if (!testBus)
            QSKIP("dbus-daemon could not be started");
        ServePortal(1); // the desktop prefers dark
        StartGlobal(0); // and the program follows it
        Channel(1, 0, 14, "Harbour", "http://127.0.0.1:9/feed");
        News(1, "Tide tables", "http://127.0.0.1:9/tide", "<p>High water at noon.</p>");
        TMainForm& form = OpenForm();
        QTRY_VERIFY_WITH_TIMEOUT(DarkWidgets(), 5000);
        QVERIFY(Browser().DarkLook());
        // Toolbar pictures stay visible: the full-screen frame is drawn light, and the search
        // button's magnifier has a picture for each look.
        const auto picture = [](QAction* action) {
            return action->icon().pixmap(16, 16).toImage();
        };
        {
            const QImage frame = picture(form.Actions().Get(TAct::FullScreen));
            int lightest = 0;
            for (int y = 0; y < frame.height(); ++y)
                for (int x = 0; x < frame.width(); ++x)
                    if (qAlpha(frame.pixel(x, y)) > 128)
                        lightest = std::max(lightest, QColor(frame.pixel(x, y)).lightness());
            QVERIFY2(lightest > 150, qPrintable(QString::number(lightest)));
        }
        const QImage darkSearch = picture(form.Actions().WebSearchButton());
        QCOMPARE(Browser().CurrentBrowser()->page()->backgroundColor().lightness() < 60, true);
        Choose(1);
        form.NewsPane().List().OpenItemAt(0);
        QVERIFY(ShowsLastPage());
        QCOMPARE(Evaluate("document.documentElement.className").toString(), QString("dark"));
        QCOMPARE(Evaluate("getComputedStyle(document.body).backgroundColor").toString(),
                 QString("rgb(23, 25, 29)"));
        SaveScreenshot("content-dark-item.png");

        // The user's Light wins over the desktop: widgets and the shown page turn light.
        Global().ColorScheme = 1;
        form.ApplySettings({.lookChanged = true});
        QVERIFY(!DarkWidgets());
        QVERIFY(picture(form.Actions().WebSearchButton()) != darkSearch);
        // The page is written again (more than once: the settings also show the selection
        // anew), so the test waits for what the pane shows rather than for one file.
        QTRY_COMPARE_WITH_TIMEOUT(
            Evaluate("document.documentElement.className + ' ' + "
                     "getComputedStyle(document.body).backgroundColor")
                .toString(),
            QString(" rgb(246, 247, 249)"), 10000);
        QVERIFY(ShowsLastPage());
        QCOMPARE(Browser().CurrentBrowser()->page()->backgroundColor(), QColor(Qt::white));
        SaveScreenshot("content-light-item.png");

        // Back to the desktop's choice, which now changes while the program runs.
        Global().ColorScheme = 0;
        form.ApplySettings({.lookChanged = true});
        QVERIFY(DarkWidgets());
        portal_->Change("org.freedesktop.appearance", "color-scheme", 2);
        QTRY_VERIFY_WITH_TIMEOUT(!DarkWidgets(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!Browser().Renderer().LastPage().starts_with("<html class"), 5000);
    }

    void theLookIsChosenInTheOptions() {
        StartGlobal(0);
        std::optional<TSettingsChanges> applied;
        TOptionsForm dialog(nullptr, Global(), dm_->Statements(), nullptr,
                            [&](const TSettingsChanges& changes) { applied = changes; });
        QCOMPARE(dialog.lookCombo()->currentIndex(), 0);
        QCOMPARE(dialog.lookCombo()->count(), 3);
        QVERIFY(dialog.Apply());
        QVERIFY(applied && !applied->lookChanged);
        dialog.lookCombo()->setCurrentIndex(2);
        QVERIFY(dialog.Apply());
        QVERIFY(applied->lookChanged);
        QCOMPARE(Global().ColorScheme, uint8_t(2));
        QCOMPARE(ProfileFile(Global().SettingsFileName()).ReadInteger("System", "ColorScheme", -1),
                 2);
    }

    // Items of many feeds meet on a watch's page: a wide picture, a wide table, a long line
    // of code and a long address must not make the page scroll sideways, in the item page or
    // in the channel page style.
    void watchPagesNeverScrollSideways() {
        StartGlobal(1);
        Channel(1, 0, 14, "Feed", "http://127.0.0.1:9/feed");
        DB().SQLExec("insert into ChannelGroup(Group_ID,Parent_id,title,link,kind,line_No) "
                     "values(10,0,'Watches','',3,800)");
        Channel(50, 10, 15, "Tide watch", "");
        const std::string wide =
            "<p>Wide things</p><img src=\"http://127.0.0.1:9/a.png\" width=\"2400\" "
            "height=\"300\"><table width=\"2400\"><tr><td>cell</td></tr></table><pre>" +
            std::string(400, 'x') + "</pre><p>http://example.com/" + std::string(300, 'y') + "</p>";
        News(1, "Wide item", "http://127.0.0.1:9/wide", wide, ";50;");
        News(1, "Second", "http://127.0.0.1:9/second", "short", ";50;");
        TMainForm& form = OpenForm();
        // A watch is no channel: its node is found among the others.
        TTreeNode* watch = FindNodeByID(form.Tree(), 50, false);
        QVERIFY(watch);
        QCOMPARE(watch->Data()->NodeKind, TNodeKind::Watch);
        form.Tree().Select(watch);
        form.SyncTreeSelection();
        QCOMPARE(form.NewsPane().List().Model().Count(), 2);
        const auto fits = [&] {
            const bool fit = Evaluate("document.scrollingElement.scrollWidth <= "
                                      "document.scrollingElement.clientWidth")
                                 .toBool();
            if (!fit)
                qWarning() << Evaluate(
                    "(function(){var w=document.scrollingElement.clientWidth,r=[];"
                    "document.querySelectorAll('*').forEach(function(e){var b=e.getBoundingClientRect();"
                    "if(b.right>w+1||e.scrollWidth>w+1)r.push(e.tagName+'#'+e.id+' '+Math.round(b.right)+'/'+e.scrollWidth);});"
                    "r.push(getComputedStyle(document.body).backgroundColor);"
                    "return w+' '+document.scrollingElement.scrollWidth+' '+r.slice(0,8).join(', ');})()");
            return fit;
        };
        form.NewsPane().List().OpenItemAt(0);
        QVERIFY(ShowsLastPage());
        QVERIFY(Browser().Renderer().LastPage().find("Wide things") != std::string::npos);
        QVERIFY(fits());
        Browser().Renderer().ChooseStyle("Default.css");
        QVERIFY(ShowsLastPage());
        QVERIFY(Browser().Renderer().LastPage().find("Wide things") != std::string::npos);
        QVERIFY(fits());
    }

    // Enter on an item without a link shows its text, not the page that was there before.
    void enterOnALinklessItemShowsItsText() {
        StartGlobal(1);
        Channel(1, 0, 14, "Feed", "http://127.0.0.1:9/feed");
        News(1, "Linked", "http://127.0.0.1:9/1", "text of the linked item");
        News(1, "No link", "", "text of the item without a link");
        TMainForm& form = OpenForm();
        Choose(1);
        TNewsList& list = form.NewsPane().List();
        list.OpenItemAt(0);
        QVERIFY(ShowsLastPage());
        list.Model().Select(1);
        QWidget* view = form.NewsList();
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(
            Browser().Renderer().LastPage().find("item without a link") != std::string::npos, 5000);
        QVERIFY(ShowsLastPage());
        QCOMPARE(list.Model().Item(1)->Data()->ReadFlag, kRead);
    }
};

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    test::PrepareTestEnvironment();
    // The reader's session bus is the test's own, where the fake portal runs.
    testBus = test::StartPrivateBus();
    if (testBus)
        qputenv("DBUS_SESSION_BUS_ADDRESS", testBus->address.toUtf8());
    else
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    int result = 0;
    {
        QApplication app(argc, argv);
        ReadingLookTest test;
        result = QTest::qExec(&test, argc, argv);
    }
    if (testBus)
        test::StopPrivateBus(*testBus);
    return result;
}

#include "reading_look_test.moc"
