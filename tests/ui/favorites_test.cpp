// Drives the favorites of the reader window offscreen: the branch at the end of the tree with
// the Labels folder beside it, a new folder, the add dialog (its toggle, the same-name
// question answered No and then Yes, a refused address), deleting a folder after its
// question, the Favorites menu over a shortcut folder, and the Favorites setting switched
// while the window runs. With TW_SHOT_DIR set it also saves pictures of the window and the
// add dialog there.
#include "add_favorite_form.h"
#include "app/global.h"
#include "browse/node_info.h"
#include "channel_tree_commands.h"
#include "desktop_launcher.h"
#include "favorites_commands.h"
#include "feeds/update_engine.h"
#include "input_box.h"
#include "main_actions.h"
#include "main_form.h"
#include "news_list_pane.h"
#include "platform/paths.h"
#include "reader_application.h"
#include "sharing/favorites_store.h"
#include "store/data_module.h"
#include "ui_test_support.h"
#include "wizard_commands.h"

#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <memory>

using namespace tw;

// Each test calls Start with a Favorites setting. The tests below show 0 as the menu only, 1 as
// the own branch only, and 2 as both.
class FavoritesTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TDataModule> dm_;
    std::unique_ptr<TMainForm> form_;
    test::ScriptedMessageBoxes boxes_;

    // Resets the form before dm_ is replaced, because the form references the old module.
    // Favorites is set before the data module and form are built so both start with it. The single
    // channel points at port 9, where nothing answers.
    TGlobal& Start(int favorites) {
        form_.reset();
        TGlobal& global = CreateGlobal(test::NewHomeFolder());
        global.Favorites = static_cast<uint8_t>(favorites);
        dm_ = std::make_unique<TDataModule>(global.HomeFolder);
        dm_->DB().SQLExec("insert into Channel(Channel_id,Group_ID,title,link,kind,line_No,"
                          "autoupdate,interval,maxnews,content,downtime) "
                          "values(1,0,'Feed','http://127.0.0.1:9/none.xml',14,0,1,60,200,0,0)");
        // Recreated so that the module the form uses loads the inserted channel.
        dm_ = std::make_unique<TDataModule>(global.HomeFolder);
        form_ = std::make_unique<TMainForm>(*dm_, global, false);
        return global;
    }
    TChannelTree& Tree() { return form_->Tree(); }
    // Returns nullptr when the setting leaves out the own favorites branch.
    TTreeNode* Root() { return FindFavoritesRoot(Tree()); }
    // Scans only the direct children of the parent and returns nullptr for a null parent or a
    // missing title.
    TTreeNode* Child(TTreeNode* parent, const std::string& title) {
        for (int i = 0; parent && i < parent->Count(); ++i)
            if (parent->Item(i)->Data()->Title == title)
                return parent->Item(i);
        return nullptr;
    }
    // The caller's condition is appended verbatim to the WHERE clause.
    int Count(const std::string& where) {
        return static_cast<int>(
            dm_->DB().SQLValueInt("select count(*) from NewsBin where " + where, {}, -1));
    }
    // True once no SQL work is running or queued. The tests wait for this before relying on stored
    // rows or switching the setting.
    bool StoreIdle() {
        return !form_->Engine().SqlWorkerRunning() && form_->Engine().PendingCount() == 0;
    }
    // Saves a picture only when TW_SHOT_DIR is set, so normal runs write no files.
    void Shot(QWidget& widget, const char* name) {
        const QByteArray folder = qgetenv("TW_SHOT_DIR");
        if (!folder.isEmpty())
            widget.grab().save(QString::fromUtf8(folder) + "/" + name);
    }

private slots:
    void initTestCase() {
        SetMessageBoxHandler(&boxes_);
        SetWizardRunner([](TSubscribeWizard&) { return 0; });
    }
    // Clears the scripted answers and the log of shown boxes, so one test never sees the messages
    // of another.
    void cleanup() {
        form_.reset();
        dm_.reset();
        boxes_.answers.clear();
        boxes_.shown.clear();
    }

    void addDialogAndFolders() {
        // Setting 2 gives both the own branch and the Favorites menu.
        Start(2);
        // The Labels folder and the favorites root come with the first start; the root is last.
        QVERIFY(Tree().TopItem(Tree().Count() - 2)->Data()->NodeKind == TNodeKind::LabelGroup);
        QVERIFY(Root());
        QCOMPARE(Root()->Index(), Tree().Count() - 1);
        // The root's own row, with bin_id 1 and kind 6, is made on first start. It is the only row
        // left after the folder is deleted at the end.
        QCOMPARE(Count("bin_id=1 and kind=6"), 1);
        TFavoritesCommands& favorites = form_->Favorites();

        // A new folder below the root.
        form_->TreeCommands().SetContextNode(Root());
        // Fills the input box and accepts it without a modal loop.
        favorites.InputBoxHook = [](TInputBoxForm& box) {
            box.edit()->setText("Work");
            box.accept();
        };
        // Creates the folder under the context node; its text is the name followed by its entry
        // count.
        favorites.NewFolder();
        TTreeNode* work = Child(Root(), "Work");
        QVERIFY(work);
        QCOMPARE(QString::fromStdString(work->Text()), QString("Work(0)"));
        // The folder row must be written before the dialog offers it as a target.
        QTRY_VERIFY(StoreIdle());

        // The dialog: the folder tree can be hidden and shown; OK stores into the chosen folder.
        const std::string name = "It's 100% new";
        favorites.AddDialogHook = [&](TAddFavoriteForm& dialog) {
            // The whole name starts selected, so typing replaces it.
            QCOMPARE(dialog.NameEdit()->text(), QString::fromStdString(name));
            QCOMPARE(dialog.NameEdit()->selectedText(), dialog.NameEdit()->text());
            QVERIFY(dialog.FolderTreeShown());
            // Two clicks hide the folder tree and then show it again.
            QTest::mouseClick(dialog.ToggleButton(), Qt::LeftButton);
            QVERIFY(!dialog.FolderTreeShown());
            QTest::mouseClick(dialog.ToggleButton(), Qt::LeftButton);
            QTreeWidgetItem* root = dialog.FolderTree()->topLevelItem(0);
            QCOMPARE(root->text(0), QString("Favorites"));
            QCOMPARE(root->child(0)->text(0), QString("Work"));
            dialog.FolderTree()->setCurrentItem(root->child(0));
            // Shown only so that the grab has something painted.
            dialog.show();
            Shot(dialog, "add_dialog.png");
            QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
        };
        // The hook runs in place of the modal dialog. Afterwards Work counts 1 and the root's
        // total counts the nested entry, while the row itself is stored later, hence QTRY.
        favorites.ShowAddFavoriteDialog(name, "https://a.example/page");
        QCOMPARE(QString::fromStdString(work->Text()), QString("Work(1)"));
        QCOMPARE(Root()->Data()->Total, 1);
        QTRY_COMPARE(Count("kind=8"), 1);
        // Kept to show that a replacement creates a new row.
        const std::int64_t firstId =
            dm_->DB().SQLValueInt("select bin_id from NewsBin where kind=8", {}, -1);

        // The same name again: No keeps the dialog open and writes nothing; Yes replaces.
        bool stayedOpen = false;
        // The first answer, No, leaves the dialog open and not accepted; the second, Yes, replaces
        // the entry. Both questions are logged.
        favorites.AddDialogHook = [&](TAddFavoriteForm& dialog) {
            dialog.FolderTree()->setCurrentItem(dialog.FolderTree()->topLevelItem(0)->child(0));
            dialog.show();
            boxes_.answers = {mbNo};
            dialog.OkClicked();
            stayedOpen = dialog.isVisible() && dialog.result() != QDialog::Accepted;
            boxes_.answers = {mbYes};
            dialog.OkClicked();
        };
        favorites.ShowAddFavoriteDialog(name, "https://b.example/page");
        QVERIFY(stayedOpen);
        QCOMPARE(boxes_.shown.size(), size_t(2));
        QTRY_COMPARE(Count("kind=8 and link='https://b.example/page'"), 1);
        QCOMPARE(Count("kind=8"), 1);
        // One row remains under a new bin_id and Work still counts 1, so the old entry was removed
        // and a new one added.
        QVERIFY(dm_->DB().SQLValueInt("select bin_id from NewsBin where kind=8", {}, -1) !=
                firstId);
        QCOMPARE(QString::fromStdString(work->Text()), QString("Work(1)"));

        // A script link is refused before any dialog opens.
        bool opened = false;
        // Would record the dialog opening. The javascript: link is refused with a single message
        // before the hook can run.
        favorites.AddDialogHook = [&](TAddFavoriteForm& dialog) {
            opened = true;
            dialog.reject();
        };
        boxes_.shown.clear();
        favorites.ShowAddFavoriteDialog("x", "javascript:alert(1)");
        QVERIFY(!opened);
        QCOMPARE(boxes_.shown.size(), size_t(1));
        QVERIFY(QString::fromStdString(boxes_.shown[0]).contains("Only web and ftp"));

        form_->show();
        // The news list pane has to be shown for the folder's entries to be listed.
        if (!form_->Actions().Get(TAct::ShowNewsList)->isChecked())
            form_->Actions().Get(TAct::ShowNewsList)->trigger();
        Tree().Select(work);
        form_->TreeView()->expandAll();
        // Selecting a folder lists its entries.
        form_->SyncTreeSelection();
        QCOMPARE(form_->NewsPane().Model().Count(), 1);
        QCOMPARE(QString::fromStdString(form_->NewsPane().Model().Item(0)->Title()),
                 QString::fromStdString(name));
        // Lets the window paint before the picture is taken.
        QTest::qWait(50);
        Shot(*form_, "tree_with_favorites.png");

        // Deleting the folder asks first and removes its rows.
        form_->TreeCommands().SetContextNode(work);
        // Answers the confirmation, whose exact text is checked below.
        boxes_.answers = {mbYes};
        boxes_.shown.clear();
        favorites.DeleteFolder();
        QCOMPARE(boxes_.shown.size(), size_t(1));
        QCOMPARE(QString::fromStdString(boxes_.shown[0]),
                 QString("Are you sure you want to delete the favorites folder [Work]?"));
        QVERIFY(!Child(Root(), "Work"));
        // Every row except the root's has gone along with the folder.
        QCOMPARE(Count("kind<>6"), 0);
    }

    // "Add to Favorites..." asks for the name and the folder of the shortcut; Organize
    // Favorites without a file manager says so instead of doing nothing.
    void addToDesktopFavoritesAndOrganize() {
        // Setting 0 uses shortcut files in a folder instead of stored rows.
        Start(0);
        TFavoritesCommands& favorites = form_->Favorites();
        // Work is the only subfolder, so it is the only folder the dialog offers.
        const std::string folder = test::NewHomeFolder() + "Fav/";
        ForceDirectories(folder + "Work");
        favorites.SetFavoritesFolder(folder);
        QString dialogTitle;
        QStringList offered;
        // Collects the offered folders, renames the entry and picks Work. OkClicked then writes
        // "Kept page.url" into Work.
        favorites.AddDialogHook = [&](TAddFavoriteForm& dialog) {
            dialogTitle = dialog.windowTitle();
            QTreeWidgetItem* top = dialog.FolderTree()->topLevelItem(0);
            for (int i = 0; i < top->childCount(); ++i)
                offered << top->child(i)->text(0);
            QCOMPARE(dialog.NameEdit()->text(), QString("Page title"));
            dialog.NameEdit()->setText("Kept page");
            dialog.FolderTree()->setCurrentItem(top->child(0));
            dialog.OkClicked();
        };
        favorites.ShowAddShortcutDialog("Page title", "https://kept.example/");
        QCOMPARE(dialogTitle, QString("Add to Favorites"));
        QCOMPARE(offered, QStringList{"Work"});
        QVERIFY(FileExists(folder + "Work/Kept page.url"));
        // A successful save shows no message.
        QVERIFY(boxes_.shown.empty());

        std::vector<QStringList> launched;
        // Records the command and reports failure through ended(false), so the no-file-manager
        // message appears. The stub calls back at once, so that message is already shown when
        // trigger returns.
        SetDesktopLauncher(
            [&launched](const QString& program, const QStringList& arguments, TLaunchEnded ended) {
                launched.push_back(QStringList{program} + arguments);
                ended(false);
            });
        form_->Actions().Get(TAct::OrganizeFavorites)->trigger();
        SetDesktopLauncher(nullptr);
        // The folder is handed to xdg-open as one argument.
        QCOMPARE(launched,
                 (std::vector<QStringList>{{"xdg-open", QString::fromStdString(folder)}}));
        QCOMPARE(boxes_.shown, std::vector<std::string>{NoFileManagerText(folder)});
    }

    // Setting 0 gives the menu without the branch.
    void favoritesMenuAndSetting() {
        TGlobal& global = Start(0);
        QVERIFY(!Root());
        TFavoritesCommands& favorites = form_->Favorites();
        const std::string folder = test::NewHomeFolder() + "Fav/";
        // The folder "Sub.old" is listed as "Sub", and the 35-letter name is cut to 30 letters
        // followed by "...".
        ForceDirectories(folder + "Sub.old");
        WriteFileAtomically(folder + "Sub.old/In.url",
                            "[InternetShortcut]\nURL=http://in.example/\n");
        WriteFileAtomically(folder + std::string(35, 'L') + ".url",
                            "[InternetShortcut]\nURL=http://long.example/\n");
        // A shortcut without a URL line still gets a menu entry.
        WriteFileAtomically(folder + "nourl.url", "[InternetShortcut]\n");
        favorites.SetFavoritesFolder(folder);
        // A hostile title stays inside the folder.
        QVERIFY(favorites.AddToSystemFavorites("../../Up & away", "https://up.example/"));
        // A file: address is refused, so nothing is written.
        QVERIFY(!favorites.AddToSystemFavorites("x", "file:///etc/passwd"));
        QVERIFY(FileExists(folder + "_.._Up & away.url"));
        favorites.BuildFavoritesMenu();

        QMenu* menu = form_->Actions().Menu(TMenuId::Favorites);
        QVERIFY(menu->menuAction()->isVisible());
        QStringList captions;
        for (QAction* action : menu->actions())
            captions << (action->isSeparator() ? QString("-") : action->text());
        // Two fixed items and a separator come first, then the folder and the shortcuts. The & in
        // the file name is doubled so that Qt shows it instead of taking it as a mnemonic.
        QCOMPARE(captions,
                 (QStringList{"&Add to Favorites...", "&Organize Favorites...", "-", "Sub",
                              QString(30, 'L') + "...", "_.._Up && away", "nourl"}));
        if (!qgetenv("TW_SHOT_DIR").isEmpty()) {
            form_->show();
            menu->popup(form_->mapToGlobal(QPoint(150, 20)));
            QTest::qWait(100);
            Shot(*menu, "favorites_menu.png");
            menu->hide();
        }
        // Index 3 is Sub; its submenu holds In, whose tooltip is its URL.
        QMenu* sub = menu->actions()[3]->menu();
        QVERIFY(sub);
        QCOMPARE(sub->actions().size(), 1);
        QCOMPARE(sub->actions()[0]->toolTip(), QString("http://in.example/"));
        // A shortcut without an address does nothing.
        menu->actions()[6]->trigger();

        // Own favorites only: the menu goes, the branch comes.
        QVERIFY(!favorites.ListAddOwnAction()->isVisible());
        // Import belongs to the own branch, so it is hidden under setting 0.
        QVERIFY(!form_->Actions().Get(TAct::ImportFavorites)->isVisible());
        // Setting 1 hides the menu and the system-add action, and shows the branch, the own-add
        // action and import.
        global.Favorites = 1;
        form_->ApplyFavoritesSetting(true);
        QVERIFY(!menu->menuAction()->isVisible());
        QVERIFY(!favorites.ListAddSystemAction()->isVisible());
        QVERIFY(favorites.ListAddOwnAction()->isVisible());
        QVERIFY(form_->Actions().Get(TAct::ImportFavorites)->isVisible());
        QVERIFY(Root());
        // Import copies the folder into the branch. Sub holds In, and the total of 4 is In plus
        // the three top-level files, nourl included.
        favorites.ImportFrom(folder);
        QCOMPARE(QString::fromStdString(Child(Root(), "Sub")->Text()), QString("Sub(1)"));
        QCOMPARE(Root()->Data()->Total, 4);

        // Off and on again: the same folders and entries.
        QTRY_VERIFY(StoreIdle());
        // Turning the branch off and then back on with setting 2 brings back the same total of 4,
        // so the stored rows survive the switch and the menu returns as well.
        global.Favorites = 0;
        form_->ApplyFavoritesSetting(true);
        QVERIFY(!Root());
        global.Favorites = 2;
        form_->ApplyFavoritesSetting(true);
        QVERIFY(Root());
        QCOMPARE(Root()->Data()->Total, 4);
        QVERIFY(menu->menuAction()->isVisible());
    }
};

int main(int argc, char** argv) {
    test::PrepareTestEnvironment();
    TReaderApplication app(argc, argv);
    FavoritesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "favorites_test.moc"
