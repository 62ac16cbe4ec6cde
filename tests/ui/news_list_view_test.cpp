// Drives the news list of the reader window offscreen: a channel's news in the list with
// their drawing, the filter bar and its counts, sorting by header clicks, keys, the click
// delay, the list menu's labels and Delete, stars by key, click and menu with the Starred
// node's list, Mark All and Clear News from the menus, the
// filter boxes across a language switch, and the desktop kept across closing and reopening.
#include "app/global.h"
#include "app/text_helpers.h"
#include "browse/channel_tree_store.h"
#include "browse/news_list.h"
#include "channel_tree_commands.h"
#include "channel_tree_view.h"
#include "feeds/update_engine.h"
#include "main_form.h"
#include "main_status_bar.h"
#include "news_list_pane.h"
#include "news_list_view.h"
#include "platform/paths.h"
#include "platform/profile_file.h"
#include "store/data_module.h"
#include "ui_test_support.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFocusEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <memory>
#include <tuple>

using namespace tw;

// Qt test object whose private slots QTest runs in order. cleanup() tears down the form, data
// module, global and home folder after each slot, so every test that needs the reader window
// starts again with StartGlobal, usually BuildFixture, then OpenForm.
class NewsListViewTest : public QObject {
    Q_OBJECT

private:
    // Fresh home folder of the current test; cleanup removes it.
    std::string home_;
    // Data module over the home folder; OpenForm replaces it, so DB() after OpenForm reaches the
    // module the form was built on.
    std::unique_ptr<TDataModule> dm_;
    std::int64_t lastNewsId_ = 0; // news rows of the fixture take 1, 2, ...
    // Always reset before dm_ is replaced or released, since the form is constructed over *dm_.
    std::unique_ptr<TMainForm> form_;
    // Installed as the message box handler for the whole run; tests queue answers, and shown
    // collects the texts of the boxes raised.
    test::ScriptedMessageBoxes boxes_;

    // Must run first in each test. It creates the global for a new home, opens a data module there
    // and turns ShowNewsList on in the settings, so the form opens with the news list visible.
    void StartGlobal() {
        home_ = test::NewHomeFolder();
        TGlobal& global = CreateGlobal(home_);
        dm_ = std::make_unique<TDataModule>(global.HomeFolder);
        ProfileFile(global.SettingsFileName()).WriteBool("Main Menu", "ShowNewsList", true);
    }
    // Drops any old form before making a new data module on the same home folder. A reopened form
    // therefore reads what a closed one wrote, as desktopComesBackAfterClosing needs. The size
    // leaves room for rows and header sections that the tests click through visualRect.
    TMainForm& OpenForm() {
        form_.reset();
        dm_ = std::make_unique<TDataModule>(Global().HomeFolder);
        form_ = std::make_unique<TMainForm>(*dm_, Global(), false);
        form_->resize(1000, 700);
        return *form_;
    }
    TliteDB& DB() { return dm_->DB(); }
    // Inserts one news row with mark 'N', author 'Ann' and category 'Cat', and a link built from
    // its id. pubTime orders the date sort: a larger value is newer.
    void News(int channel, char read, const std::string& title, double pubTime) {
        const std::int64_t id = ++lastNewsId_;
        DB().SQLExec("insert into News(New_id,Channel_id,ifread,mark,title,link,author,"
                     "category,pubtime) values(?,?,?,'N',?,?,'Ann','Cat',?)",
                     {id, channel, SQLChar(read), title,
                      "http://127.0.0.1/item/" + std::to_string(id), pubTime});
    }
    // Folder "News" with channel "Alpha" (3 unread, 2 read) and channel "Beta" (1 unread).
    void BuildFixture() {
        // Root folder 101 (Parent_id 0) that holds both channels.
        DB().SQLExec("insert into ChannelGroup(Group_ID,Parent_id,title,link,kind,line_No) "
                     "values(101,0,'News','',0,0)");
        // Both channels sit in folder 101; Alpha's line_No 0 puts it before Beta's 1.
        DB().SQLExec("insert into Channel(Channel_id,Group_ID,title,link,kind,line_No,autoupdate,"
                     "interval,maxnews) values(1,101,'Alpha','http://127.0.0.1:9/a',14,0,1,60,"
                     "200),(2,101,'Beta','http://127.0.0.1:9/b',14,1,1,60,200)");
        // Alpha: apple pie, banana split and date cake unread; cherry tart and elder wine read. So
        // its caption reads Alpha(3/5), and elder wine (46004.5) is the newest.
        News(1, 'N', "apple pie", 46000.5);
        News(1, 'N', "banana split", 46001.5);
        News(1, 'Y', "cherry tart", 46002.5);
        News(1, 'N', "date cake", 46003.5);
        News(1, 'Y', "elder wine", 46004.5);
        News(2, 'N', "beta news", 46000.5);
    }
    // The third argument is true for the channel ids used here. Folder and label nodes are looked
    // up with false elsewhere in this file.
    TTreeNode* Node(std::int64_t id) { return FindNodeByID(form_->Tree(), id, true); }
    TNewsListPane& Pane() { return form_->NewsPane(); }
    TNewsListModel& Model() { return Pane().Model(); }
    TNewsListView* View() { return Pane().View(); }
    // Selecting in the tree alone is not enough; SyncTreeSelection loads the list, and the checks
    // right after rely on it being filled.
    void Choose(TTreeNode* node) {
        form_->Tree().Select(node);
        form_->SyncTreeSelection();
    }
    // Reads the core model's order, which the sort and filter checks compare against.
    QStringList Titles() {
        QStringList titles;
        for (int i = 0; i < Model().Count(); ++i)
            titles << QString::fromStdString(Model().Item(i)->Title());
        return titles;
    }
    // Database writes land asynchronously while captions change at once, so tests wait on this
    // through QTRY_VERIFY before they query the database.
    bool StoreIdle() {
        return !form_->Engine().SqlWorkerRunning() && form_->Engine().PendingCount() == 0;
    }
    // Channel captions read "Name(unread/total)"; the folder shows only "News(unread)".
    std::string Caption(std::int64_t id) { return Node(id)->Text(); }

private slots:
    void initTestCase() { SetMessageBoxHandler(&boxes_); }
    void cleanupTestCase() { SetMessageBoxHandler(nullptr); }
    // Order matters: the form goes before the data module it was built on, and both go before the
    // global and the folder they use.
    void cleanup() {
        form_.reset();
        dm_.reset();
        DestroyGlobal();
        boxes_.answers.clear();
        boxes_.shown.clear();
        test::RemoveFolder(home_);
    }

    // With no saved desktop, the list starts sorted by date, newest first.
    void choosingAChannelFillsAndDrawsTheList() {
        StartGlobal();
        BuildFixture();
        TMainForm& form = OpenForm();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        Choose(Node(1));
        QCOMPARE(Model().Count(), 5);
        TNewsListItemModel* items = Pane().ItemModel();
        QCOMPARE(items->rowCount(), 5);
        QCOMPARE(items->columnCount(), kListColumnCount);
        // Sorted by date, newest first, as a first start has it.
        QCOMPARE(Titles().first(), QString("elder wine"));
        // The date column's header carries the sort image, because it is the sort column.
        QCOMPARE(items->headerData(kDateColumn, Qt::Horizontal, Qt::DecorationRole).isNull(),
                 false);
        QCOMPARE(items->headerData(kTitleColumn, Qt::Horizontal, Qt::DisplayRole).toString(),
                 QString("Title"));
        const int unreadRow = static_cast<int>(Titles().indexOf("date cake"));
        const int readRow = static_cast<int>(Titles().indexOf("elder wine"));
        // Column 1 is the title column. Unread rows are bold; read rows are drawn in grey
        // 128,128,128.
        QVERIFY(items->data(items->index(unreadRow, 1), Qt::FontRole).value<QFont>().bold());
        QVERIFY(items->data(items->index(readRow, 1), Qt::ForegroundRole).value<QColor>() ==
                QColor(128, 128, 128));
        QCOMPARE(items->data(items->index(readRow, kAuthorColumn), Qt::DisplayRole).toString(),
                 QString("Ann"));
        // The image column draws an icon for every row; row 0 is checked.
        QVERIFY(!items->data(items->index(0, kImageColumn), Qt::DecorationRole).isNull());
        // The first item is selected, in the core and in the view.
        QCOMPARE(Model().SelectedIndex(), 0);
        QCOMPARE(View()->currentIndex().row(), 0);
        // On the first row there is no prior news, but a next one exists.
        QVERIFY(!form.Actions().Get(TAct::PriorNews)->isEnabled());
        QVERIFY(form.Actions().Get(TAct::NextNews)->isEnabled());
        // A folder lists the news of its channels, newest first.
        Choose(FindNodeByID(form.Tree(), 101, false));
        QCOMPARE(items->rowCount(), 6);
        QCOMPARE(Titles().first(), QString("elder wine"));
        QVERIFY(Titles().contains("beta news"));
    }

    // Filtering changes only the rows shown, never the captions. The Unfilter button restores
    // every box at once.
    void filterBarFiltersCountsAndResets() {
        StartGlobal();
        BuildFixture();
        TMainForm& form = OpenForm();
        Choose(Node(1));
        QCOMPARE(Caption(1), std::string("Alpha(3/5)"));
        QComboBox* state = Pane().FilterState();
        QComboBox* time = Pane().FilterTime();
        QComboBox* title = Pane().FilterTitle();
        QVERIFY(state && time && title);
        // The defaults are the last entry of each box, 4 of 5 and 3 of 4. They mean no filtering,
        // so after the reset the count is back at 5.
        QCOMPARE(time->currentIndex(), 4);
        QCOMPARE(state->currentIndex(), 3);
        QCOMPARE(time->count(), 5);
        QCOMPARE(state->count(), 4);
        // Only cherry tart and elder wine are read, so 2 rows remain.
        state->setCurrentIndex(1); // read
        QCOMPARE(Model().Count(), 2);
        // The captions keep the channel's own counts.
        QCOMPARE(Caption(1), std::string("Alpha(3/5)"));
        // The folder counts unread news only: 3 in Alpha plus 1 in Beta makes 4.
        QCOMPARE(FindNodeByID(form.Tree(), 101, false)->Text(), std::string("News(4)"));
        // Every fixture row has mark 'N', so the labelled filter leaves none.
        state->setCurrentIndex(2); // labelled
        QCOMPARE(Model().Count(), 0);
        QCOMPARE(Caption(1), std::string("Alpha(3/5)"));
        state->setCurrentIndex(3);
        // Of Alpha's titles only "banana split" contains "an".
        title->setEditText("an");
        QCOMPARE(Titles(), QStringList({"banana split"}));
        // Leaving the box keeps the text in its history.
        QFocusEvent out(QEvent::FocusOut);
        QApplication::sendEvent(title->lineEdit(), &out);
        QCOMPARE(Pane().List().Filter().TitleHistory, std::vector<std::string>{"an"});
        QCOMPARE(title->count(), 1);
        QCOMPARE(title->currentText(), QString("an"));
        // No filter: boxes back to their defaults, one load.
        time->setCurrentIndex(0);
        QAction* unfilter = form.Actions().Bar(TBarId::Filter)->findChild<QAction*>("btnUnFilter");
        QVERIFY(unfilter);
        unfilter->trigger();
        QCOMPARE(time->currentIndex(), 4);
        QCOMPARE(title->currentText(), QString());
        QCOMPARE(Model().Count(), 5);
        QCOMPARE(Caption(1), std::string("Alpha(3/5)"));
    }

    // A repeated click on a sort column flips the direction, and clicking another column takes the
    // sort image away from the old one (HeaderImage -1).
    void headerClicksSortAndKeysStep() {
        StartGlobal();
        BuildFixture();
        TMainForm& form = OpenForm();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        Choose(Node(1));
        // Title, ascending: apple pie first. A second click sorts descending: elder wine first.
        emit View()->header()->sectionClicked(kTitleColumn);
        QCOMPARE(Titles().first(), QString("apple pie"));
        emit View()->header()->sectionClicked(kTitleColumn);
        QCOMPARE(Titles().first(), QString("elder wine"));
        // Date, ascending: oldest first, apple pie at 46000.5. Descending again puts elder wine
        // first.
        emit View()->header()->sectionClicked(kDateColumn);
        QCOMPARE(Model().HeaderImage(kDateColumn), kSortAscendingImage);
        QCOMPARE(Titles().first(), QString("apple pie"));
        emit View()->header()->sectionClicked(kDateColumn);
        QCOMPARE(Model().HeaderImage(kDateColumn), kSortDescendingImage);
        QCOMPARE(Titles().first(), QString("elder wine"));
        QCOMPARE(Model().HeaderImage(kTitleColumn), -1);

        // Down moves and reads; Down on the last item stays there.
        View()->setFocus();
        // In date order the rows are elder, date, cherry, banana, apple. Down from row 0 lands on
        // date cake, which was unread, so Alpha drops from 3 to 2.
        Model().Select(0);
        QTest::keyClick(View(), Qt::Key_Down);
        QCOMPARE(Model().SelectedIndex(), 1);
        QCOMPARE(View()->currentIndex().row(), 1);
        QCOMPARE(Model().Item(1)->Data()->ReadFlag, 'Y');
        QCOMPARE(Caption(1), std::string("Alpha(2/5)"));
        // Row 4 is the last one, so Down leaves the selection there and NextNews turns off.
        Model().Select(4);
        QTest::keyClick(View(), Qt::Key_Down);
        QCOMPARE(Model().SelectedIndex(), 4);
        QVERIFY(!form.Actions().Get(TAct::NextNews)->isEnabled());
        form.Actions().Get(TAct::PriorNews)->trigger();
        QCOMPARE(Model().SelectedIndex(), 3);
        // Enter opens the item's own page through the browser.
        std::vector<std::string> opened;
        // Replaces the browser call so the test records the URL instead of opening it.
        Pane().OpenURL = [&opened](const std::string& url, bool, bool) { opened.push_back(url); };
        QTest::keyClick(View(), Qt::Key_Return);
        QCOMPARE(opened.size(), std::size_t(1));
        QCOMPARE(opened[0], Model().Item(3)->Data()->ItemLink);
        // A click starts the delay; a double click stops it.
        const QRect row = View()->visualRect(Pane().ItemModel()->index(0, kTitleColumn));
        QTest::mouseClick(View()->viewport(), Qt::LeftButton, {}, row.center());
        QVERIFY(form.NewsPane().ClickTimer()->isActive());
        QTest::mouseDClick(View()->viewport(), Qt::LeftButton, {}, row.center());
        QVERIFY(!form.NewsPane().ClickTimer()->isActive());
        QCOMPARE(opened.size(), std::size_t(2));
        QTRY_VERIFY(StoreIdle());
        // 0/5: apart from date cake, the only unread rows were apple pie and banana split, which
        // were row 4 and row 3 visited above.
        QCOMPARE(Caption(1), std::string("Alpha(0/5)"));
    }

    void listMenuLabelsAndDeletes() {
        StartGlobal();
        BuildFixture();
        // The Labels folder with its three labels.
        DB().SQLExec("insert into ChannelGroup(Group_ID,Parent_id,title,link,kind,line_No) "
                     "values(1,0,'Label','',4,900),(4,1,'Red','',5,10),(2,1,'Green','',5,20),"
                     "(3,1,'Blue','',5,30)");
        // Label keys come from the kRed/kGreen/kBlue constants, not from the Group_IDs inserted
        // above.
        TMainForm& form = OpenForm();
        Choose(Node(1));
        QMenu* menu = Pane().ListMenu();
        // EnableListMenu sets the menu's enabled and checked states from the current selection. It
        // is called again whenever the selection or the mark changes.
        Model().Select(static_cast<int>(Titles().indexOf("date cake")));
        Pane().EnableListMenu();
        QAction* red = menu->findChild<QAction*>("mmLabelRed");
        QAction* green = menu->findChild<QAction*>("mmLabelGreen");
        QAction* blue = menu->findChild<QAction*>("mmLabelBlue");
        QAction* cancel = menu->findChild<QAction*>("mpCancelLabel");
        QAction* remove = menu->findChild<QAction*>("acDeleteNew");
        QVERIFY(red && green && blue && cancel && remove);
        // date cake has no label yet, so Cancel Label is disabled.
        QVERIFY(!cancel->isEnabled());
        QVERIFY(remove->isEnabled());

        // Each label shows its own colour, in the menu and in the tree, and the menu's icon
        // is the one its tree node shows.
        auto labelNode = [&](std::int64_t key) { return FindNodeByID(form.Tree(), key, false); };
        const struct {
            QAction* action;
            std::int64_t key;
            int channel; // 0 red, 1 green, 2 blue: the strongest channel of the icon's middle
        } labels[] = {{red, kRedLabelKey, 0}, {green, kGreenLabelKey, 1}, {blue, kBlueLabelKey, 2}};
        for (const auto& label : labels) {
            // Samples the pixel at (9,8) of the 16x16 icon. The label's own colour channel must
            // beat each of the other two by more than 60.
            const QColor middle = label.action->icon().pixmap(16, 16).toImage().pixelColor(9, 8);
            const int parts[] = {middle.red(), middle.green(), middle.blue()};
            for (int i = 0; i < 3; ++i)
                if (i != label.channel)
                    QVERIFY2(parts[label.channel] > parts[i] + 60,
                             qPrintable(label.action->objectName() + " " + middle.name()));
            // The tree and the menu must share the same icon, not merely a similar one, hence the
            // cacheKey comparison.
            QCOMPARE(form.TreeModel()
                         ->data(form.TreeModel()->IndexOf(labelNode(label.key)), Qt::DecorationRole)
                         .value<QIcon>()
                         .cacheKey(),
                     label.action->icon().cacheKey());
        }

        // Labelling counts on the label node at once, before it is ever chosen.
        QCOMPARE(labelNode(kRedLabelKey)->Text(), std::string("Red(0)"));
        // The label node and its parent folder count at once; the mark 'R' reaches the database
        // later.
        red->trigger();
        QCOMPARE(labelNode(kRedLabelKey)->Text(), std::string("Red(1)"));
        QCOMPARE(labelNode(kRedLabelKey)->Parent()->Data()->Total, 1);
        QTRY_VERIFY(StoreIdle());
        QCOMPARE(DB().SQLValue("select mark from News where title='date cake'", {}, ""),
                 std::string("R"));
        // Once the row is red, its menu shows Red checked and Cancel Label enabled.
        Pane().EnableListMenu();
        QVERIFY(red->isChecked());
        QVERIFY(cancel->isEnabled());
        // Delete hides an unread item: the channel and its folder lose one.
        Model().Select(static_cast<int>(Titles().indexOf("apple pie")));
        remove->trigger();
        QCOMPARE(Model().Count(), 4);
        QCOMPARE(Caption(1), std::string("Alpha(2/4)"));
        QCOMPARE(FindNodeByID(form.Tree(), 101, false)->Text(), std::string("News(3)"));
        QTRY_VERIFY(StoreIdle());
        QCOMPARE(DB().SQLValue("select mark from News where title='apple pie'", {}, ""),
                 std::string("H"));
    }

    void labelledUnreadItemsLookUnread() {
        StartGlobal();
        BuildFixture();
        // Set before OpenForm so the list is drawn with bold unread rows.
        Global().NewsBold = true;
        DB().SQLExec("update News set mark='R' where title in ('date cake','elder wine')");
        OpenForm();
        Choose(Node(1));
        TNewsListItemModel* items = Pane().ItemModel();
        const int unread = static_cast<int>(Titles().indexOf("date cake"));
        const int read = static_cast<int>(Titles().indexOf("elder wine"));
        // Unread and red: bold, not grey, the flag with the unread dot.
        QVERIFY(items->data(items->index(unread, 1), Qt::FontRole).value<QFont>().bold());
        // An unread red row gets no foreground colour at all, unlike the grey of read rows.
        QVERIFY(!items->data(items->index(unread, 1), Qt::ForegroundRole).isValid());
        // The read red row uses the plain index 5; the unread one adds kUnreadLabelImageOffset to
        // it.
        QCOMPARE(NewsImageIndex(*Model().Item(unread)), kUnreadLabelImageOffset + 5);
        QCOMPARE(items->data(items->index(unread, kImageColumn), Qt::DecorationRole)
                     .value<QIcon>()
                     .cacheKey(),
                 NewsImage(kUnreadLabelImageOffset + 5).cacheKey());
        // Read and red: grey with the plain flag.
        QVERIFY(items->data(items->index(read, 1), Qt::ForegroundRole).value<QColor>() ==
                QColor(128, 128, 128));
        QCOMPARE(NewsImageIndex(*Model().Item(read)), 5);
    }

    void listMenuAndKeysMarkReadUnreadAndWalkTheUnread() {
        StartGlobal();
        BuildFixture();
        TMainForm& form = OpenForm();
        form.show();
        form.activateWindow();
        // Key clicks need an active window, so the test waits for activation, not just exposure.
        QVERIFY(QTest::qWaitForWindowActive(&form));
        Choose(Node(1));
        QMenu* menu = Pane().ListMenu();
        QAction* markRead = menu->findChild<QAction*>("mpMarkRead");
        QAction* markUnread = menu->findChild<QAction*>("mpMarkUnread");
        QAction* nextUnread = menu->findChild<QAction*>("mpNextUnread");
        QVERIFY(markRead && markUnread && nextUnread);
        Model().Select(static_cast<int>(Titles().indexOf("elder wine")));
        // elder wine was read, so Alpha's unread count rises from 3 to 4.
        markUnread->trigger();
        QCOMPARE(Caption(1), std::string("Alpha(4/5)"));
        QTRY_VERIFY(StoreIdle());
        QCOMPARE(DB().SQLValue("select ifread from News where title='elder wine'", {}, ""),
                 std::string("N"));
        // The keys of the list: R reads, U unreads again.
        View()->setFocus();
        // R and U act on the selected elder wine: 4 goes to 3, then back to 4.
        QTest::keyClick(View(), Qt::Key_R);
        QCOMPARE(Caption(1), std::string("Alpha(3/5)"));
        QTest::keyClick(View(), Qt::Key_U);
        QCOMPARE(Caption(1), std::string("Alpha(4/5)"));
        // N walks the unread items, newest first in this list, then into Beta.
        Model().Select(-1);
        QStringList walked;
        for (int i = 0; i < 10 && (Caption(1) != "Alpha(0/5)" || Caption(2) != "Beta(0/1)"); ++i) {
            QTest::keyClick(View(), Qt::Key_N);
            walked << QString::fromStdString(Model().Selected()->Title());
        }
        QCOMPARE(walked, QStringList({"elder wine", "date cake", "banana split", "apple pie",
                                      "beta news"}));
        QCOMPARE(form.Tree().Selected(), Node(2));
        QCOMPARE(FindNodeByID(form.Tree(), 101, false)->Text(), std::string("News(0)"));
    }

    void starColumnKeyAndMenuStarItemsAndTheStarredNodeListsThem() {
        StartGlobal();
        BuildFixture();
        TMainForm& form = OpenForm();
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        // The start made the Starred node of the local items.
        TTreeNode* starred = FindStarredNode(form.Tree(), 0);
        QVERIFY(starred);
        QCOMPARE(starred->Text(), std::string("Starred(0/0)"));
        Choose(Node(1));
        // The star column stands beside the image column.
        QCOMPARE(View()->header()->visualIndex(kStarColumn), 1);
        TNewsListItemModel* items = Pane().ItemModel();
        const auto starIcon = [&](int row) {
            return items->data(items->index(row, kStarColumn), Qt::DecorationRole)
                .value<QIcon>()
                .cacheKey();
        };
        // Unstarred rows show kNotStarredImage in the star column.
        QCOMPARE(starIcon(0), NewsImage(kNotStarredImage).cacheKey());

        // S on the selected item.
        const int date = static_cast<int>(Titles().indexOf("date cake"));
        Model().Select(date);
        View()->setFocus();
        // S stars date cake. The Starred node counts 1/1, and the menu then offers Unstar.
        QTest::keyClick(View(), Qt::Key_S);
        QVERIFY(Model().Item(date)->Data()->Starred);
        QCOMPARE(starIcon(date), NewsImage(kStarredImage).cacheKey());
        QCOMPARE(starred->Text(), std::string("Starred(1/1)"));
        QAction* star = Pane().ListMenu()->findChild<QAction*>("mpStar");
        QVERIFY(star);
        Pane().EnableListMenu();
        QCOMPARE(star->text(), QString("Un&star"));

        // A click on another row's star stars it and leaves the selection alone.
        const int apple = static_cast<int>(Titles().indexOf("apple pie"));
        const QRect cell = View()->visualRect(items->index(apple, kStarColumn));
        QTest::mouseClick(View()->viewport(), Qt::LeftButton, {}, cell.center());
        QVERIFY(Model().Item(apple)->Data()->Starred);
        QCOMPARE(Model().SelectedIndex(), date);
        QVERIFY(!form.NewsPane().ClickTimer()->isActive());
        QCOMPARE(starred->Text(), std::string("Starred(2/2)"));
        QTRY_VERIFY(StoreIdle());
        // Both stars reach the starred table once the store is idle.
        QCOMPARE(DB().SQLValueInt("select count(*) from starred", {}, -1), std::int64_t(2));

        // The Starred node lists them, newest first; Unstar there takes the item out.
        Choose(starred);
        QCOMPARE(Titles(), QStringList({"date cake", "apple pie"}));
        Model().Select(0);
        Pane().EnableListMenu();
        // Unstar on the selected row 0 takes date cake out of the Starred list at once.
        star->trigger();
        QCOMPARE(Titles(), QStringList({"apple pie"}));
        QCOMPARE(starred->Text(), std::string("Starred(1/1)"));
        QTRY_VERIFY(StoreIdle());
        QCOMPARE(DB().SQLValue("select group_concat(title) from News join starred using (New_id)",
                               {}, ""),
                 std::string("apple pie"));
    }

    void listMenuOpensCopiesAndDescribesTheItem() {
        StartGlobal();
        BuildFixture();
        TMainForm& form = OpenForm();
        Choose(Node(1));
        QMenu* menu = Pane().ListMenu();
        QAction* openNew = menu->findChild<QAction*>("mpOpenNew");
        QAction* copyUrl = menu->findChild<QAction*>("mpCopyURL");
        QAction* brief = menu->findChild<QAction*>("mpNewsBrief");
        QVERIFY(openNew && copyUrl && brief && menu->findChild<QAction*>("mpOpenInIE"));
        // With no selection, Open in New Tab is disabled.
        Model().Select(-1);
        Pane().EnableListMenu();
        QVERIFY(!openNew->isEnabled());

        Model().Select(static_cast<int>(Titles().indexOf("date cake")));
        Pane().EnableListMenu();
        QVERIFY(openNew->isEnabled() && copyUrl->isEnabled() && brief->isEnabled());
        const std::string link = Model().Selected()->Data()->ItemLink;
        // Copy URL puts the selected item's ItemLink on the clipboard.
        copyUrl->trigger();
        QCOMPARE(QApplication::clipboard()->text().toStdString(), link);
        // "Show in New Tab" opens the link in a new tab and reads the item.
        std::vector<std::tuple<std::string, bool, bool>> opened;
        // Kept so the real browser call can be put back once the test is done.
        const auto savedOpen = Pane().OpenURL;
        Pane().OpenURL = [&](const std::string& address, bool reuse, bool newTab) {
            opened.emplace_back(address, reuse, newTab);
        };
        openNew->trigger();
        QCOMPARE(opened.size(), std::size_t(1));
        QCOMPARE(std::get<0>(opened[0]), link);
        // Open in New Tab passes both flags as true.
        QVERIFY(std::get<1>(opened[0]) && std::get<2>(opened[0]));
        // A link with another scheme opens neither in a tab nor outside: the status line
        // says why.
        const std::string script = "javascript:alert(document.cookie)";
        // The item's link is swapped in memory only, then restored further down.
        Model().Selected()->Data()->ItemLink = script;
        for (const char* name : {"mpOpenNew", "mpOpenInIE"}) {
            // Cleared first, so each check sees the text of this trigger alone. Neither action
            // reaches OpenURL, so the record stays at one entry.
            form.Status().SetStatusText(QString());
            menu->findChild<QAction*>(name)->trigger();
            QCOMPARE(opened.size(), std::size_t(1));
            QCOMPARE(form.Status().StatusText().toStdString(), RefusedLinkText(script));
        }
        Model().Selected()->Data()->ItemLink = link;
        Pane().OpenURL = savedOpen;
        QTRY_VERIFY(StoreIdle());
        // Opening the item in a new tab marked it read in the database.
        QCOMPARE(DB().SQLValue("select ifread from News where title='date cake'", {}, ""),
                 std::string("Y"));
    }

    void markAllAndClearFromTheMenus() {
        StartGlobal();
        BuildFixture();
        TMainForm& form = OpenForm();
        Choose(Node(1));
        // With the folder as context node, Mark All Read is enabled.
        form.TreeCommands().SetContextNode(FindNodeByID(form.Tree(), 101, false));
        form.TreeCommands().RefreshCommandState(true);
        QVERIFY(form.Actions().Get(TAct::MarkAllRead)->isEnabled());
        // The list of channel 1 hears one change for all its rows.
        form.TreeCommands().SetContextNode(Node(1));
        form.TreeCommands().RefreshCommandState(true);
        TNewsListItemModel* items = Pane().ItemModel();
        // Marking channel 1 must emit a single dataChanged from row 0 to the last row, not one per
        // row. Afterwards no row is bold.
        QSignalSpy changes(items, &QAbstractItemModel::dataChanged);
        form.Actions().Get(TAct::MarkAllRead)->trigger();
        QCOMPARE(changes.count(), 1);
        QCOMPARE(changes.first().at(0).toModelIndex().row(), 0);
        QCOMPARE(changes.first().at(1).toModelIndex().row(), items->rowCount() - 1);
        for (int row = 0; row < items->rowCount(); ++row)
            QVERIFY(
                !items->data(items->index(row, kTitleColumn), Qt::FontRole).value<QFont>().bold());
        form.TreeCommands().SetContextNode(FindNodeByID(form.Tree(), 101, false));
        form.TreeCommands().RefreshCommandState(true);
        // With the folder as context, both channels are marked: 0/5 and 0/1, and no unread row is
        // left in the database.
        form.Actions().Get(TAct::MarkAllRead)->trigger();
        QCOMPARE(Caption(1), std::string("Alpha(0/5)"));
        QCOMPARE(Caption(2), std::string("Beta(0/1)"));
        QCOMPARE(Model().Item(0)->Data()->ReadFlag, 'Y');
        QTRY_VERIFY(StoreIdle());
        QCOMPARE(DB().SQLValueInt("select Count(*) from News where ifread='N'", {}, -1), 0);
        form.TreeCommands().SetContextNode(Node(1));
        // "No" keeps the news; "Yes" clears them.
        boxes_.answers.push_back(mbNo);
        form.Actions().Get(TAct::ClearNews)->trigger();
        QCOMPARE(Model().Count(), 5);
        QCOMPARE(Caption(1), std::string("Alpha(0/5)"));
        boxes_.shown.clear();
        // The second trigger has no queued answer. The test expects exactly one box, with the
        // confirmation text, and the channel emptied to 0/0.
        form.Actions().Get(TAct::ClearNews)->trigger();
        QCOMPARE(boxes_.shown.size(), size_t(1));
        QCOMPARE(QString::fromStdString(boxes_.shown.back()),
                 QString("Are you sure clear Alpha's all news items?"));
        QCOMPARE(Model().Count(), 0);
        QCOMPARE(Caption(1), std::string("Alpha(0/0)"));
        QTRY_VERIFY(StoreIdle());
        QCOMPARE(DB().SQLValueInt("select Count(*) from News where Channel_id=1", {}, -1), 0);
    }

    // Sorting ranks every text once; the ranks must order as the list's compare does.
    void textRanksOrderAsTheCompare() {
        const std::vector<std::string> texts = {"apple",  "Apple",  "APPLE",  "banana",   "Äpfel",
                                                "äpfel",  "zebra",  "Zürich", "10 items", "9 items",
                                                "",       " space", "_under", "-dash",    "éclair",
                                                "eclair", "中文",   "日本",   "O'Brien",  "obrien"};
        // The views point into texts, which outlives them.
        const std::vector<std::string_view> views(texts.begin(), texts.end());
        const std::vector<int> ranks = RankListTexts(views);
        QCOMPARE(ranks.size(), texts.size());
        for (std::size_t a = 0; a < texts.size(); ++a)
            for (std::size_t b = 0; b < texts.size(); ++b) {
                const int compared = CompareListTexts(texts[a], texts[b]);
                const int ranked = ranks[a] - ranks[b];
                QVERIFY2((compared < 0) == (ranked < 0) && (compared == 0) == (ranked == 0),
                         (texts[a] + " / " + texts[b]).c_str());
            }
    }

    void filterBoxesKeepTheirSelectionAcrossALanguageSwitch() {
        StartGlobal();
        BuildFixture();
        TMainForm& form = OpenForm();
        Choose(Node(1));
        Pane().FilterTime()->setCurrentIndex(2);
        // The language switch retranslates the filter boxes and the column headers but keeps each
        // box's current index, here 2.
        form.SwitchLanguage("chs.ini");
        QCOMPARE(Pane().FilterTime()->currentIndex(), 2);
        QCOMPARE(Pane().FilterTime()->itemText(2), QString::fromUtf8("7天以内"));
        QCOMPARE(Pane().FilterState()->itemText(3), QString::fromUtf8("全部"));
        QCOMPARE(Pane().ItemModel()->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(),
                 QString::fromUtf8("标题"));
        // Switches back to the English file before the test ends.
        form.SwitchLanguage("eng.ini");
    }

    // Closing writes the desktop and settings; a new form built on the same home must read them
    // back.
    void desktopComesBackAfterClosing() {
        StartGlobal();
        BuildFixture();
        {
            TMainForm& form = OpenForm();
            form.show();
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            FindNodeByID(form.Tree(), 101, false)->SetExpanded(true);
            Choose(Node(1));
            // Unread with "a" in the title, then sorted by title ascending, leaves apple pie,
            // banana split and date cake. Row 1 is banana split, whose NewsID is stored.
            Pane().FilterState()->setCurrentIndex(0); // unread
            Pane().FilterTitle()->setEditText("a");
            QFocusEvent out(QEvent::FocusOut);
            QApplication::sendEvent(Pane().FilterTitle()->lineEdit(), &out);
            emit View()->header()->sectionClicked(kTitleColumn);
            form.Actions().Get(TAct::ColumnAuthor)->setChecked(false);
            Model().Select(1);
            const std::int64_t selected = Model().Item(1)->Data()->NewsID;
            form.Actions().Get(TAct::FilterBar)->setChecked(false);
            // close() must succeed and leave desktop.dsk in the home folder.
            QVERIFY(form.close());
            QVERIFY(FileExists(home_ + "desktop.dsk"));
            ProfileFile settings(Global().SettingsFileName());
            QCOMPARE(settings.ReadInteger("Main Style", "mListView.itemID", -1), selected);
            QCOMPARE(settings.ReadInteger("News Listview", "SortColumn", -1), 1);
            // A hidden Author column is saved with width 0.
            QCOMPARE(settings.ReadInteger("News Listview", "Author.width", -1), 0);
        }
        // The old form goes before the new one is built, and the stored id is read from the
        // settings before reopening.
        form_.reset();
        const std::int64_t selected = ProfileFile(Global().SettingsFileName())
                                          .ReadInteger("Main Style", "mListView.itemID", -1);
        TMainForm& again = OpenForm();
        // The tree selection, the expanded folder, the filters, the title history, the sort and
        // the column and bar toggles all come back as they were saved.
        QCOMPARE(again.Tree().Selected(), Node(1));
        QVERIFY(FindNodeByID(again.Tree(), 101, false)->Expanded());
        QCOMPARE(Pane().FilterState()->currentIndex(), 0);
        QCOMPARE(Pane().FilterTitle()->currentText(), QString("a"));
        QCOMPARE(Pane().FilterTitle()->count(), 1);
        QCOMPARE(Model().SortColumn(), 1);
        QVERIFY(!again.Actions().Get(TAct::ColumnAuthor)->isChecked());
        QVERIFY(again.Actions().Get(TAct::ColumnDate)->isChecked());
        QVERIFY(!again.Actions().Get(TAct::FilterBar)->isChecked());
        QVERIFY(again.Actions().Get(TAct::ShowNewsList)->isChecked());
        // The unread items with "a" in the title, the stored one selected.
        QCOMPARE(Titles(), QStringList({"apple pie", "banana split", "date cake"}));
        QVERIFY(Model().Selected());
        QCOMPARE(Model().Selected()->Data()->NewsID, selected);
    }
};

int main(int argc, char** argv) {
    // Runs before QApplication is constructed, then QTest runs every private slot of the test
    // object.
    test::PrepareTestEnvironment();
    QApplication app(argc, argv);
    NewsListViewTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "news_list_view_test.moc"
