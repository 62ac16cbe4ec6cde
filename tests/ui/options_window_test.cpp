// The options and cleanup commands in the reader window: where they are offered, the
// options dialog opened from the Tools menu re-applying the tray setting through the window's
// one entry point, and the cleanup wizard leaving the tree recounted and the list reloaded.
#include "app/global.h"
#include "app/message_box.h"
#include "cleanup_form.h"
#include "main_actions.h"
#include "main_form.h"
#include "news_list_pane.h"
#include "options_form.h"
#include "reader_application.h"
#include "store/data_module.h"
#include "store/lite_db.h"
#include "tray_icon.h"
#include "ui_test_support.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <functional>
#include <memory>

using namespace tw;

namespace {

// Runs `answer` on the first visible dialog of type T once the modal run has started.
template <class T> void WhenShown(const std::function<void(T&)>& answer) {
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<T*>(widget); dialog && dialog->isVisible()) {
                timer->stop();
                timer->deleteLater();
                answer(*dialog);
                return;
            }
        }
    });
    timer->start();
}

} // namespace

class OptionsWindowTest : public QObject {
    Q_OBJECT
private slots:
    void optionsAndCleanupRunFromTheWindow() {
        TTrayIcon::OverrideTrayAvailable(true);
        test::ScriptedMessageBoxes boxes;
        SetMessageBoxHandler(&boxes);
        const std::string home = test::NewHomeFolder();
        TGlobal& global = CreateGlobal(home);
        global.StartRunUpdate = false;
        global.StartCheckVersion = false;
        auto dm = std::make_unique<TDataModule>(global.HomeFolder);
        dm->DB().SQLExec("insert into Channel(Channel_id,Group_ID,title,link,kind,line_No,"
                         "autoupdate,interval,maxnews,content,downtime) "
                         "values(1,0,'Feed','http://127.0.0.1:9/none.xml',14,1,1,60,200,0,0)");
        for (int i = 0; i < 6; ++i)
            dm->DB().SQLExec("insert into News(Channel_id,ifread,mark,title,link,downtime) "
                             "values(1,?,'N','t','l',1)",
                             {i < 2 ? "N" : "Y"});
        dm = std::make_unique<TDataModule>(global.HomeFolder);
        auto form = std::make_unique<TMainForm>(*dm, global, false);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));

        TMainActions& actions = form->Actions();
        QAction* options = actions.Get(TAct::Options);
        QAction* cleanup = actions.Get(TAct::Cleanup);
        QVERIFY(options->isEnabled());
        QVERIFY(cleanup->isEnabled());
        QVERIFY(actions.Menu(TMenuId::Tools)->actions().contains(options));
        QVERIFY(actions.Menu(TMenuId::Tools)->actions().contains(cleanup));
        QVERIFY(actions.Menu(TMenuId::TrayPopup)->actions().contains(options));
        QVERIFY(actions.Bar(TBarId::Channel)->actions().contains(options));

        // Options: minimise to tray switched on and applied with OK shows the tray icon.
        QVERIFY(!form->Tray()->isVisible());
        WhenShown<TOptionsForm>([](TOptionsForm& dialog) {
            dialog.findChild<QCheckBox*>("minToTrayCheck")->setChecked(true);
            dialog.okButton()->click();
        });
        options->trigger();
        QVERIFY(global.MinToTray);
        QVERIFY(form->Tray()->isVisible());

        // Cleanup keeps unread news unless asked: a run with the wizard as it opens takes
        // the read news only.
        TTreeNode* feed = form->Tree().TopItem(0);
        QCOMPARE(QString::fromStdString(feed->Text()), QString("Feed(2/6)"));
        form->Tree().Select(feed);
        form->SyncTreeSelection();
        QCOMPARE(form->NewsPane().Model().Count(), 6);
        bool unreadOffered = true;
        WhenShown<TCleanupForm>([&unreadOffered](TCleanupForm& wizard) {
            unreadOffered = wizard.unreadCheck()->isChecked();
            wizard.ageCombo()->setCurrentIndex(0); // All
            QObject::connect(&wizard, &TCleanupForm::counted, &wizard, [&wizard] {
                wizard.finishButton()->click(); // deletes
                wizard.finishButton()->click(); // closes
            });
            wizard.nextButton()->click();
        });
        cleanup->trigger();
        QVERIFY(!unreadOffered);
        QCOMPARE(QString::fromStdString(feed->Text()), QString("Feed(2/2)"));
        QCOMPARE(dm->DB().SQLValueInt("select Count(*) from News where ifread='N'", {}, -1), 2);

        // With unread news included everything goes; the caption counts again and the list
        // is empty.
        WhenShown<TCleanupForm>([](TCleanupForm& wizard) {
            wizard.ageCombo()->setCurrentIndex(0); // All
            wizard.unreadCheck()->setChecked(true);
            QObject::connect(&wizard, &TCleanupForm::counted, &wizard, [&wizard] {
                wizard.finishButton()->click(); // deletes
                wizard.finishButton()->click(); // closes
            });
            wizard.nextButton()->click();
        });
        cleanup->trigger();
        QCOMPARE(QString::fromStdString(feed->Text()), QString("Feed(0/0)"));
        QCOMPARE(form->NewsPane().Model().Count(), 0);
        QCOMPARE(dm->DB().SQLValueInt("select Count(*) from News", {}, -1), 0);

        form.reset();
        dm.reset();
        DestroyGlobal();
        SetMessageBoxHandler(nullptr);
        TTrayIcon::OverrideTrayAvailable(std::nullopt);
    }
};

int main(int argc, char** argv) {
    test::PrepareTestEnvironment();
    TReaderApplication app(argc, argv);
    OptionsWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "options_window_test.moc"
