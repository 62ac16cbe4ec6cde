// The reading keys of the window: each command from the tree, the list and the reading pane,
// none while a text box or an editable element of a web page has the focus, Space paging the
// page and going on to the next unread item at its end, and the Keyboard page of the options
// dialog changing the keys (clashes refused, defaults restored).
#include "app/global.h"
#include "app/reading_keys.h"
#include "browse/channel_tree_store.h"
#include "browse/news_list.h"
#include "browser_pane.h"
#include "channel_tree_view.h"
#include "feeds/update_engine.h"
#include "keyboard_page.h"
#include "main_form.h"
#include "news_list_pane.h"
#include "news_list_view.h"
#include "options_form.h"
#include "platform/profile_file.h"
#include "reading_keys_controller.h"
#include "store/data_module.h"
#include "test_http_server.h"
#include "ui_test_support.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

using namespace tw;

class ReadingKeysTest : public QObject {
    Q_OBJECT

private:
    std::string home_;
    std::unique_ptr<TDataModule> dm_;
    std::int64_t lastNewsId_ = 0;
    std::unique_ptr<TMainForm> form_;
    test::ScriptedMessageBoxes boxes_;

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
        form_->resize(1000, 700);
        form_->show();
        form_->activateWindow();
        return *form_;
    }
    TliteDB& DB() { return dm_->DB(); }
    void News(int channel, char read, const std::string& title, double pubTime) {
        const std::int64_t id = ++lastNewsId_;
        DB().SQLExec("insert into News(New_id,Channel_id,ifread,mark,title,link,pubtime) "
                     "values(?,?,?,'N',?,?,?)",
                     {id, channel, SQLChar(read), title,
                      "http://127.0.0.1/item/" + std::to_string(id), pubTime});
    }
    // "Alpha" lists, newest first: elder wine (read), date cake, cherry tart (read), banana
    // split, apple pie; "Beta" one unread item.
    void BuildFixture() {
        DB().SQLExec("insert into Channel(Channel_id,Group_ID,title,link,kind,line_No,autoupdate,"
                     "interval,maxnews) values(1,0,'Alpha','http://127.0.0.1:9/a',14,0,1,60,"
                     "200),(2,0,'Beta','http://127.0.0.1:9/b',14,1,1,60,200)");
        News(1, 'N', "apple pie", 46000.5);
        News(1, 'N', "banana split", 46001.5);
        News(1, 'Y', "cherry tart", 46002.5);
        News(1, 'N', "date cake", 46003.5);
        News(1, 'Y', "elder wine", 46004.5);
        News(2, 'N', "beta news", 46000.5);
    }
    TTreeNode* Node(std::int64_t id) { return FindNodeByID(form_->Tree(), id, true); }
    TNewsListModel& Model() { return form_->NewsPane().Model(); }
    void Choose(TTreeNode* node) {
        form_->Tree().Select(node);
        form_->SyncTreeSelection();
    }
    QString Selected() {
        const TNewsListItem* item = Model().Selected();
        return item ? QString::fromStdString(item->Title()) : QString();
    }
    QVariant Evaluate(QWebEngineView* view, const QString& script) {
        QVariant result;
        bool done = false;
        view->page()->runJavaScript(script, [&](const QVariant& value) {
            result = value;
            done = true;
        });
        for (int i = 0; i < 200 && !done; ++i)
            QTest::qWait(25);
        return result;
    }

private slots:
    void initTestCase() { SetMessageBoxHandler(&boxes_); }
    void cleanupTestCase() { SetMessageBoxHandler(nullptr); }
    void cleanup() {
        form_.reset();
        dm_.reset();
        DestroyGlobal();
        boxes_.shown.clear();
        test::RemoveFolder(home_);
    }

    void everyCommandWorksFromTreeAndListButNotFromATextBox() {
        StartGlobal();
        BuildFixture();
        // O hands the link to the desktop's opener: a stand-in records it.
        const std::string bin = home_ + "bin";
        std::filesystem::create_directories(bin);
        const std::string opened = home_ + "opened.txt";
        {
            std::ofstream script(bin + "/xdg-open");
            script << "#!/bin/sh\nprintf '%s' \"$1\" > '" << opened << "'\n";
        }
        std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QByteArray::fromStdString(bin) + ":" + path);

        TMainForm& form = OpenForm();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        Choose(Node(1));
        Model().Select(0);
        QWidget* tree = form.TreeView();
        QWidget* list = form.NewsPane().View();
        tree->setFocus();
        QTest::keyClick(tree, Qt::Key_J);
        QCOMPARE(Selected(), QString("date cake"));
        QTest::keyClick(list, Qt::Key_J);
        QCOMPARE(Selected(), QString("cherry tart"));
        QTest::keyClick(tree, Qt::Key_K);
        QCOMPARE(Selected(), QString("date cake"));

        // M toggles the read mark, S the star, both from the tree.
        const bool wasUnread = Model().Selected()->Data()->ReadFlag == kUnread;
        QTest::keyClick(tree, Qt::Key_M);
        QCOMPARE(Model().Selected()->Data()->ReadFlag == kUnread, !wasUnread);
        QTest::keyClick(tree, Qt::Key_M);
        QCOMPARE(Model().Selected()->Data()->ReadFlag == kUnread, wasUnread);
        QTest::keyClick(tree, Qt::Key_S);
        QVERIFY(Model().Selected()->Data()->Starred);

        // A text box takes the same keys as text: nothing moves, nothing is marked.
        QComboBox* address = form.Browser().AddressBox();
        QLineEdit* edit = address ? address->lineEdit() : nullptr;
        QVERIFY(edit);
        edit->clear();
        edit->setFocus();
        const bool readBefore = Model().Selected()->Data()->ReadFlag == kRead;
        for (Qt::Key key : {Qt::Key_J, Qt::Key_M, Qt::Key_S, Qt::Key_N})
            QTest::keyClick(edit, key);
        QCOMPARE(edit->text(), QString("jmsn"));
        QCOMPARE(Selected(), QString("date cake"));
        QCOMPARE(Model().Selected()->Data()->ReadFlag == kRead, readBefore);
        QVERIFY(Model().Selected()->Data()->Starred);
        edit->clear();

        // N and P walk the unread items across the channels.
        Model().Select(0);
        QTest::keyClick(tree, Qt::Key_N);
        QCOMPARE(Selected(), QString("banana split"));
        QTest::keyClick(list, Qt::Key_N);
        QCOMPARE(Selected(), QString("apple pie"));
        QTest::keyClick(list, Qt::Key_N);
        QCOMPARE(Selected(), QString("beta news"));
        QCOMPARE(form.Tree().Selected(), Node(2));
        QTest::keyClick(tree, Qt::Key_M); // unread again, to be found backwards
        // The marks reach the store before the list is read from it again.
        QTRY_VERIFY(!form.Engine().SqlWorkerRunning() && form.Engine().PendingCount() == 0);
        Choose(Node(1));
        Model().Select(0);
        QCOMPARE(Selected(), QString("elder wine"));
        QTest::keyClick(list, Qt::Key_M); // elder wine unread
        Model().Select(Model().Count() - 1);
        QTest::keyClick(list, Qt::Key_P);
        QCOMPARE(Selected(), QString("elder wine"));
        QTest::keyClick(list, Qt::Key_P);
        QCOMPARE(Selected(), QString("beta news"));

        // O: the item's link in the desktop's browser.
        QTest::keyClick(tree, Qt::Key_O);
        const auto openedLink = [&opened] {
            QFile file(QString::fromStdString(opened));
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        };
        QTRY_COMPARE(openedLink(), QString("http://127.0.0.1/item/6"));
        qputenv("PATH", path);
    }

    void anEditableWebElementKeepsItsKeysAndSpacePagesThenGoesOn() {
        test::TestHttpServer server;
        server.ServeText("/long.html",
                         "<html><body style='margin:0'><input id='box'>"
                         "<div style='height:6000px'>long</div></body></html>",
                         "text/html");
        StartGlobal();
        BuildFixture();
        TMainForm& form = OpenForm();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        Choose(Node(1));
        Model().Select(0);
        TBrowserView* view =
            form.Browser().OpenURL(QString::fromStdString(server.Url("/long.html")), true, false);
        QVERIFY(view);
        QTRY_VERIFY_WITH_TIMEOUT(view->url().path() == "/long.html" && !view->Busy, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(Evaluate(view, "document.readyState").toString(),
                                  QString("complete"), 10000);
        QWidget* surface = view->focusProxy() ? view->focusProxy() : view;
        surface->setFocus();
        QTRY_VERIFY(surface->hasFocus());

        // Typing into the page's input: the letters are the input's.
        Evaluate(view, "document.getElementById('box').focus()");
        QTRY_VERIFY_WITH_TIMEOUT(TReadingKeysController::TakesText(surface), 10000);
        QTest::keyClick(surface, Qt::Key_J);
        QTest::keyClick(surface, Qt::Key_M);
        QTRY_COMPARE(Evaluate(view, "document.getElementById('box').value").toString(),
                     QString("jm"));
        QCOMPARE(Selected(), QString("elder wine"));
        QCOMPARE(Model().Selected()->Data()->ReadFlag, kRead);

        // Out of the input, Space pages the page down and J is the reader's again.
        Evaluate(view, "document.activeElement.blur()");
        QTRY_VERIFY_WITH_TIMEOUT(!TReadingKeysController::TakesText(surface), 10000);
        QTest::keyClick(surface, Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(Evaluate(view, "window.scrollY").toDouble() > 100, 10000);
        QCOMPARE(Selected(), QString("elder wine"));
        // At the page's end Space goes on to the next unread item.
        Evaluate(view, "window.scrollTo(0, document.body.scrollHeight)");
        QTRY_VERIFY(Evaluate(view, "window.scrollY").toDouble() > 5000);
        QTest::keyClick(surface, Qt::Key_Space);
        QTRY_COMPARE_WITH_TIMEOUT(Selected(), QString("date cake"), 10000);
    }

    void theKeyboardPageChangesTheKeysAndRefusesClashes() {
        StartGlobal();
        BuildFixture();
        TMainForm& form = OpenForm();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        TOptionsForm options(
            &form, Global(), dm_->Statements(), &form.Tree(),
            [&form](const TSettingsChanges& changes) { form.ApplySettings(changes); });
        TKeyboardPage* page = options.keyboardPage();
        QVERIFY(page);
        QCOMPARE(page->table()->rowCount(), int(kReadingCommandCount));
        QCOMPARE(page->table()->item(0, 0)->text(), QString("Page down, then next unread item"));
        QCOMPARE(page->keyEdit(TReadingCommand::PageDown)->keySequence(),
                 QKeySequence(Qt::Key_Space));
        QCOMPARE(page->keyEdit(TReadingCommand::OpenInBrowser)->keySequence(),
                 QKeySequence(Qt::Key_O));

        // Two commands on one key: shown on the page, refused by Apply.
        QKeySequenceEdit* next = page->keyEdit(TReadingCommand::NextItem);
        next->setKeySequence(QKeySequence(Qt::Key_K));
        QVERIFY(page->noteLabel()->isVisibleTo(page));
        QCOMPARE(page->noteLabel()->text(),
                 QString("The key K is given to both \"Next item\" and \"Previous item\"."));
        QVERIFY(!options.Apply());
        QCOMPARE(Global().KeyNextItem, std::string("J"));
        QCOMPARE(boxes_.shown.size(), size_t(1));
        // A key of another command of the window.
        next->setKeySequence(form.Actions().Get(TAct::UpdateAll)->shortcut());
        QVERIFY(!form.Actions().Get(TAct::UpdateAll)->shortcut().isEmpty());
        QVERIFY2(page->Problem().contains("already used by the command"),
                 qPrintable(page->Problem()));
        QVERIFY(!options.Apply());

        // A free key is stored, written to the settings file and bound at once.
        next->setKeySequence(QKeySequence(Qt::SHIFT | Qt::Key_J));
        QVERIFY(page->Problem().isEmpty());
        QVERIFY(!page->noteLabel()->isVisibleTo(page));
        QVERIFY(options.Apply());
        QCOMPARE(Global().KeyNextItem, std::string("Shift+J"));
        QCOMPARE(ProfileFile(Global().SettingsFileName()).ReadString("Keyboard", "NextItem", ""),
                 std::string("Shift+J"));
        Choose(Node(1));
        Model().Select(0);
        QWidget* tree = form.TreeView();
        tree->setFocus();
        QTest::keyClick(tree, Qt::Key_J);
        QCOMPARE(Selected(), QString("elder wine"));
        QTest::keyClick(tree, Qt::Key_J, Qt::ShiftModifier);
        QCOMPARE(Selected(), QString("date cake"));

        // Reset to defaults fills the page with the built-in keys again.
        page->resetButton()->click();
        QCOMPARE(page->Keys(), DefaultReadingKeys());
        QVERIFY(options.Apply());
        QCOMPARE(form.ReadingKeys().Action(TReadingCommand::NextItem)->shortcut(),
                 QKeySequence(Qt::Key_J));
    }
};

int main(int argc, char** argv) {
    test::PrepareTestEnvironment();
    QApplication app(argc, argv);
    ReadingKeysTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "reading_keys_test.moc"
