// The notice of new items on the desktop's notification service, against a stand-in service
// on a private session bus the test starts: none while the window is active, one grouped
// notice after an update that brought items, nothing for a channel switched off in its
// properties, a click bringing the window up with the channel, a click forged by another
// bus client ignored; and the tray icon's unread count.
#include "app/global.h"
#include "browse/channel_tree_store.h"
#include "browse/news_commands.h"
#include "browse/node_info.h"
#include "desktop_notification.h"
#include "feeds/update_engine.h"
#include "main_form.h"
#include "news_list_pane.h"
#include "platform/profile_file.h"
#include "property_dialogs.h"
#include "reader_application.h"
#include "store/data_module.h"
#include "test_http_server.h"
#include "tray_icon.h"
#include "tree_images.h"
#include "ui_test_support.h"
#include "update_commands.h"

#include <QApplication>
#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QImage>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

using namespace tw;

namespace {

// The session bus the test started.
std::optional<test::TPrivateBus> testBus;
std::string busAddress;

const char* const kFeedTemplate =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><rss version=\"2.0\"><channel><title>%1</title>"
    "<link>http://127.0.0.1/</link><description>d</description>%2</channel></rss>";

std::string FeedText(const QString& title, int items) {
    QString body;
    for (int i = 0; i < items; ++i)
        body += QString("<item><title>%1 %2</title><link>http://127.0.0.1/%1/%2</link>"
                        "<description>text %2</description></item>")
                    .arg(title)
                    .arg(i);
    return QString(kFeedTemplate).arg(title, body).toStdString();
}

} // namespace

// The notification service as a desktop runs it: records every Notify call.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        QString summary;
        QString body;
        QStringList actions;
        uint id = 0;
    };
    QList<Call> calls;

public slots:
    uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap&, int) {
        calls.append({summary, body, actions, ++lastId_});
        return lastId_;
    }
    QStringList GetCapabilities() { return {"actions", "body"}; }
    void CloseNotification(uint) {}

private:
    uint lastId_ = 40;
};

class DesktopNotificationTest : public QObject {
    Q_OBJECT

private:
    std::string home_;
    std::unique_ptr<TDataModule> dm_;
    std::unique_ptr<TMainForm> form_;
    test::ScriptedMessageBoxes boxes_;
    FakeNotifications service_;

    void StartGlobal() {
        home_ = test::NewHomeFolder();
        TGlobal& global = CreateGlobal(home_);
        dm_ = std::make_unique<TDataModule>(global.HomeFolder);
        ProfileFile(global.SettingsFileName()).WriteBool("Main Menu", "ShowNewsList", true);
    }
    TMainForm& OpenForm() {
        form_.reset();
        dm_ = std::make_unique<TDataModule>(Global().HomeFolder);
        form_ = std::make_unique<TMainForm>(*dm_, Global(), false);
        form_->resize(900, 600);
        return *form_;
    }
    void Channel(int id, const std::string& title, int lineNo, const std::string& link) {
        dm_->DB().SQLExec("insert into Channel(Channel_id,Group_ID,title,link,kind,line_No,"
                          "autoupdate,interval,maxnews,content,downtime) "
                          "values(?,0,?,?,14,?,1,60,200,0,0)",
                          {id, title, link, lineNo});
    }
    TTreeNode* Node(std::int64_t id) { return FindNodeByID(form_->Tree(), id, true); }
    void UpdateAndWait() {
        form_->Actions().Get(TAct::UpdateAll)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(form_->Engine().Busy(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!form_->Engine().Busy(), 20000);
    }
    static void SendActionInvoked(QDBusConnection bus, uint id) {
        QDBusMessage signal = QDBusMessage::createSignal(
            "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "ActionInvoked");
        signal << id << QString("default");
        QVERIFY(bus.send(signal));
    }

private slots:
    void initTestCase() {
        SetMessageBoxHandler(&boxes_);
        QVERIFY2(!busAddress.empty(), "dbus-daemon could not be started");
        QDBusConnection bus =
            QDBusConnection::connectToBus(QString::fromStdString(busAddress), "notifications");
        QVERIFY(bus.isConnected());
        QVERIFY(bus.registerObject("/org/freedesktop/Notifications", &service_,
                                   QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService("org.freedesktop.Notifications"));
        QTRY_VERIFY(DesktopNotificationsAvailable());
    }
    void cleanupTestCase() { SetMessageBoxHandler(nullptr); }
    void cleanup() {
        form_.reset();
        dm_.reset();
        DestroyGlobal();
        service_.calls.clear();
        test::RemoveFolder(home_);
    }

    void oneNoticePerUpdateOnlyWhenAwayAndAClickShowsTheChannel() {
        test::TestHttpServer server;
        server.ServeText("/good.xml", FeedText("Good", 2));
        server.ServeText("/other.xml", FeedText("Other", 3));
        server.ServeText("/quiet.xml", FeedText("Quiet", 1));
        StartGlobal();
        Channel(1, "Good", 0, server.Url("/good.xml"));
        Channel(2, "Other", 1, server.Url("/other.xml"));
        Channel(3, "Quiet", 2, server.Url("/quiet.xml"));
        Global().ShowTrayTooltip = true;
        TMainForm& form = OpenForm();

        // "Notify about new items" switched off in the channel's properties is stored.
        {
            TChannelInfoForm properties(&form, *dm_, Global());
            properties.BindNode(Node(3));
            QVERIFY(properties.notifyCheck()->isChecked());
            properties.notifyCheck()->setChecked(false);
            properties.UpdateClick();
        }
        QTRY_COMPARE(dm_->DB().SQLValueInt("select count(*) from channel_quiet", {}, -1),
                     std::int64_t(1));
        {
            TChannelInfoForm properties(&form, *dm_, Global());
            properties.BindNode(Node(3));
            QVERIFY(!properties.notifyCheck()->isChecked());
            properties.BindNode(Node(1));
            QVERIFY(properties.notifyCheck()->isChecked());
        }

        // The user reads in the window: the list and the tree tell of the new items.
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        UpdateAndWait();
        QCOMPARE(Node(2)->Data()->Total, 3);
        QTest::qWait(300);
        QCOMPARE(service_.calls.size(), 0);

        // Away from the window: one notice for the channels that brought items, the quiet
        // one left out, with the default action.
        server.ServeText("/good.xml", FeedText("Good", 4));
        server.ServeText("/quiet.xml", FeedText("Quiet", 3));
        form.hide();
        QTRY_VERIFY(!QApplication::activeWindow());
        QSignalSpy shown(&form.Updates().Notifier(), &TDesktopNotifier::shown);
        UpdateAndWait();
        QCOMPARE(Node(1)->Data()->Total, 4);
        QCOMPARE(Node(3)->Data()->Total, 3);
        QTRY_COMPARE(service_.calls.size(), 1);
        const FakeNotifications::Call call = service_.calls.first();
        QCOMPARE(call.summary, QString("New items"));
        QCOMPARE(call.body, QString("2 new items in Good"));
        QVERIFY(call.actions.size() >= 2);
        QCOMPARE(call.actions.first(), QString("default"));

        // A click forged by another client of the bus is not heard.
        QTRY_COMPARE(shown.size(), 1);
        QDBusConnection intruder =
            QDBusConnection::connectToBus(QString::fromStdString(busAddress), "intruder");
        form.Tree().Select(Node(2));
        SendActionInvoked(intruder, call.id);
        QTest::qWait(400);
        QVERIFY(!form.isVisible());
        QCOMPARE(form.Tree().Selected(), Node(2));
        // The service's own signal brings the window up with the channel.
        SendActionInvoked(QDBusConnection(QStringLiteral("notifications")), call.id);
        QTRY_VERIFY(form.isVisible());
        QTRY_COMPARE(form.Tree().Selected(), Node(1));
        QCOMPARE(form.NewsPane().List().ListNode(), Node(1));
        QDBusConnection::disconnectFromBus("intruder");
    }

    void theTrayIconShowsTheUnreadCount() {
        StartGlobal();
        Channel(1, "Alpha", 0, "http://127.0.0.1:9/a.xml");
        Channel(2, "Beta", 1, "http://127.0.0.1:9/b.xml");
        for (int i = 1; i <= 7; ++i)
            dm_->DB().SQLExec("insert into News(New_id,Channel_id,ifread,mark,title,link) "
                              "values(?,?,?,'N','t','l')",
                              {i, i <= 4 ? 1 : 2, SQLChar(i == 4 ? 'Y' : 'N')});
        TMainForm& form = OpenForm();
        TTrayIcon& tray = form.TrayIcon();
        QCOMPARE(tray.UnreadCount(), 6);
        QVERIFY2(tray.Icon()->toolTip().contains("6 unread item(s)"),
                 qPrintable(tray.Icon()->toolTip()));
        const QImage plain = TrayFrame(0).pixmap(32, 32).toImage();
        const QImage counted = tray.CurrentIcon().pixmap(32, 32).toImage();
        QCOMPARE(counted.size(), plain.size());
        QVERIFY(counted != plain);
        // The badge is red in the lower right corner (beside its figure).
        const QColor corner = counted.pixelColor(16, 23);
        QVERIFY2(corner.red() > 150 && corner.green() < 100, qPrintable(corner.name()));

        // Reading moves the count; nothing unread shows the plain icon again.
        form.NewsPane().List().Commands().MarkAllNews(Node(2), true);
        QTRY_COMPARE(tray.UnreadCount(), 3);
        form.NewsPane().List().Commands().MarkAllNews(Node(1), true);
        QTRY_COMPARE(tray.UnreadCount(), 0);
        QCOMPARE(tray.CurrentIcon().pixmap(32, 32).toImage(), plain);
        QVERIFY(!tray.Icon()->toolTip().contains("unread"));
    }
};

int main(int argc, char** argv) {
    test::PrepareTestEnvironment();
    testBus = test::StartPrivateBus();
    if (testBus) {
        busAddress = testBus->address.toStdString();
        ::setenv("DBUS_SESSION_BUS_ADDRESS", busAddress.c_str(), 1);
    }
    int result = 1;
    {
        TReaderApplication app(argc, argv);
        DesktopNotificationTest test;
        result = QTest::qExec(&test, argc, argv);
    }
    if (testBus)
        test::StopPrivateBus(*testBus);
    return result;
}

#include "desktop_notification_test.moc"
