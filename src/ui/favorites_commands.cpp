// Favorites commands of the window: the branch's menu, the add dialog's entry points, the
// Favorites menu over the desktop's shortcut folder, the import and the setting.
#include "favorites_commands.h"

#include "add_favorite_form.h"
#include "app/global.h"
#include "app/html_tree.h"
#include "app/lang_text.h"
#include "app/message_box.h"
#include "app/text_helpers.h"
#include "browse/channel_tree_store.h"
#include "browse/news_commands.h"
#include "browse/news_list.h"
#include "browser_pane.h"
#include "desktop_launcher.h"
#include "input_box.h"
#include "main_actions.h"
#include "news_list_pane.h"
#include "pane_hosts.h"
#include "platform/debug_log.h"
#include "platform/paths.h"
#include "progress_form.h"
#include "qt_text.h"
#include "sharing/favorites_files.h"
#include "sharing/favorites_store.h"
#include "store/data_module.h"
#include "tab_panel.h"
#include "tree_images.h"

#include <QAction>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace tw {

namespace {

// Menu captions longer than this many characters are cut and end in "...".
constexpr int kMenuCaptionLength = 30;

// Cuts and escapes a name for a menu entry. Size counts UTF-16 units: a 35-unit name becomes its
// first 30 units plus "...", 33 in all. When unit 30 is the first half of a surrogate pair, only
// 29 units are kept. Each "&" is doubled so that Qt shows it instead of taking it as the mnemonic
// mark.
QString MenuCaption(const std::string& name) {
    QString caption = Q(name);
    if (caption.size() > kMenuCaptionLength) {
        int cut = kMenuCaptionLength;
        // Never between the two halves of a character outside the basic plane.
        if (caption.at(cut - 1).isHighSurrogate())
            --cut;
        caption = caption.left(cut) + QStringLiteral("...");
    }
    caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return caption;
}

// Accepts null and nodes without data. It is true only for the favorites root and favorites
// folders, so the branch's commands do nothing on channels or other nodes.
bool IsFavoritesKind(const TTreeNode* node) {
    return node && node->Data() &&
           (node->Data()->NodeKind == TNodeKind::FavoriteRoot ||
            node->Data()->NodeKind == TNodeKind::FavoriteFolder);
}

// Scans every item of the tree in order and returns the first favorites node whose ID equals the
// key, or nullptr when none matches. The cost grows with the size of the whole tree, not just the
// branch.
TTreeNode* FavoritesNodeByKey(TChannelTree& tree, std::int64_t key) {
    for (TTreeNode* node : tree.Items())
        if (IsFavoritesKind(node) && node->Data()->ID == key)
            return node;
    return nullptr;
}

// The translated caption given to the favorites root wherever the root may be made: the special
// nodes, the setting, the add dialog and the import.
std::string RootTitle() {
    return LangText("NewsFavorite", "1000", "Favorites");
}

// Tells the user an address was refused, with the address formatted by RefusedLinkText. The add
// paths, the menu and AddToSystemFavorites share it.
void RefuseAddress(const std::string& address) {
    ShowInfo(FormatText(
        LangText("NewsBin", "T1016", "Only web and ftp addresses can be kept in favorites: %s")
            .c_str(),
        RefusedLinkText(address).c_str()));
}

} // namespace

// The window is the QObject parent, so these commands are deleted with the window. The tree
// reference is taken from the host once, here.
TFavoritesCommands::TFavoritesCommands(QWidget& window, TDataModule& dm, TGlobal& global,
                                       TMainActions& actions, IStatusLine& status, ITreeHost& host,
                                       TNewsListPane& news, TBrowserPane& browser)
    : QObject(&window), window_(window), dm_(dm), global_(global), actions_(actions),
      status_(status), host_(host), tree_(host.Tree()), news_(news), browser_(browser) {
    // The folder name comes from the home folder and may be empty; every later use checks for
    // empty first.
    favoritesFolder_ = DefaultFavoritesFolder(global_.HomeFolder);
    // The folder is made at once, so that Organize always has something to open; when it
    // cannot be made the menu simply stays empty.
    if (!favoritesFolder_.empty() && !ForceDirectories(favoritesFolder_))
        LogDroppedError("favorites", "the favorites folder could not be made");
    // CreateCommands must run before Translate, because Translate sets the text of the actions it
    // creates.
    CreateCommands();
    Translate();
}

// An empty folder stays empty, which leaves the menu empty and makes the add and organize commands
// report the failure. Any other folder gets a trailing slash so that names can be appended to it.
void TFavoritesCommands::SetFavoritesFolder(std::string folder) {
    favoritesFolder_ = folder.empty() ? std::string() : EnsureTrailingSlash(std::move(folder));
}

void TFavoritesCommands::CreateCommands() {
    // The branch's menu belongs to the window; PopupTreeMenu shows it.
    ppNewsBin_ = new QMenu(&window_);
    ppNewsBin_->setObjectName("ppNewsBin");
    mmBinNewDir_ = ppNewsBin_->addAction(QStringLiteral("&New Group..."));
    mmBinNewDir_->setObjectName("mmBinNewDir");
    mmBinDel_ = ppNewsBin_->addAction(QStringLiteral("&Delete Group"));
    mmBinDel_->setObjectName("mmBinDel");
    mmBinReName_ = ppNewsBin_->addAction(QStringLiteral("&Rename..."));
    mmBinReName_->setObjectName("mmBinReName");
    connect(mmBinNewDir_, &QAction::triggered, this, &TFavoritesCommands::NewFolder);
    connect(mmBinDel_, &QAction::triggered, this, &TFavoritesCommands::DeleteFolder);
    connect(mmBinReName_, &QAction::triggered, this, &TFavoritesCommands::RenameFolder);

    // The news list's menu: both adds after the item commands.
    QMenu* listMenu = news_.ListMenu();
    // The loop does not stop at a match, so the last "mpRefresh" entry wins. With no match both
    // adds go to the end of the menu and get no separator.
    QAction* before = nullptr;
    for (QAction* action : listMenu->actions())
        if (action->objectName() == QLatin1String("mpRefresh"))
            before = action;
    // Both list actions are owned by the list menu, not by this object.
    mpAddFavorite_ = new QAction(QStringLiteral("&Add to Favorites..."), listMenu);
    mpAddFavorite_->setObjectName("mpAddFavorite");
    mpAddOwnFavorite_ = new QAction(QStringLiteral("Add to &Rss Favorites..."), listMenu);
    mpAddOwnFavorite_->setObjectName("mpAddOwnFavorite");
    // Inserting both before the refresh entry and then the separator gives the order: add, add
    // own, separator, refresh.
    if (before) {
        listMenu->insertAction(before, mpAddFavorite_);
        listMenu->insertAction(before, mpAddOwnFavorite_);
        listMenu->insertSeparator(before);
    } else {
        listMenu->addAction(mpAddFavorite_);
        listMenu->addAction(mpAddOwnFavorite_);
    }
    connect(mpAddFavorite_, &QAction::triggered, this,
            &TFavoritesCommands::AddItemToSystemFavorites);
    connect(mpAddOwnFavorite_, &QAction::triggered, this,
            &TFavoritesCommands::AddItemToOwnFavorites);
    // The enabled states are worked out each time the menu opens, from the selection at that
    // moment. The own add also needs the item's source to be kNewsSource.
    connect(listMenu, &QMenu::aboutToShow, this, [this] {
        const TNewsListItem* selected = news_.Model().Selected();
        mpAddFavorite_->setEnabled(selected != nullptr);
        mpAddOwnFavorite_->setEnabled(selected && selected->Data()->Source == kNewsSource);
    });

    // The tab menu: both adds for the page in the address box.
    QMenu* tabMenu = browser_.TabMenu();
    // The tab menu's adds are appended after a separator, with no search for an anchor.
    tabMenu->addSeparator();
    mmAddEdtURLFavorite_ = tabMenu->addAction(QStringLiteral("&Add to Favorites..."));
    mmAddEdtURLFavorite_->setObjectName("mmAddEdtURLFavorite");
    mpIEAddOwnFavorite_ = tabMenu->addAction(QStringLiteral("Add to &Rss Favorites..."));
    mpIEAddOwnFavorite_->setObjectName("mpIEAddOwnFavorite");
    connect(mmAddEdtURLFavorite_, &QAction::triggered, this,
            &TFavoritesCommands::AddPageToSystemFavorites);
    connect(mpIEAddOwnFavorite_, &QAction::triggered, this,
            &TFavoritesCommands::AddPageToOwnFavorites);
    connect(tabMenu, &QMenu::aboutToShow, this, [this] {
        // Both adds are disabled while the address box holds a local address after trimming.
        const bool page = !IsLocalAddress(TrimBlanks(PageAddress()));
        mmAddEdtURLFavorite_->setEnabled(page);
        mpIEAddOwnFavorite_->setEnabled(page);
    });

    // The item page's favorites link.
    browser_.FavoriteItem = [this](const TNewsCommands::TFoundItem& item) {
        // The item page's link goes straight to the own favorites dialog, with the item's title
        // and link.
        ShowAddFavoriteDialog(item.title, item.link);
    };

    // Adopts an action from the shared action table: it is marked as built, enabled, and its
    // trigger is connected to the given slot.
    auto take = [this](TAct id, void (TFavoritesCommands::*slot)()) {
        actions_.MarkBuilt(id);
        actions_.Get(id)->setEnabled(true);
        connect(actions_.Get(id), &QAction::triggered, this, slot);
    };
    // The folder is read again whenever the menu opens, so that shortcuts saved by other
    // programs show without a restart.
    connect(actions_.Menu(TMenuId::Favorites), &QMenu::aboutToShow, this,
            &TFavoritesCommands::BuildFavoritesMenu);
    take(TAct::AddFavorite, &TFavoritesCommands::AddPageToSystemFavorites);
    take(TAct::OrganizeFavorites, &TFavoritesCommands::OrganizeSystemFavorites);
    take(TAct::ImportFavorites, &TFavoritesCommands::ImportFavorites);
}

// Both system adds share one text and both own adds share another, so the list menu and the tab
// menu read alike.
void TFavoritesCommands::Translate() {
    mmBinNewDir_->setText(Lang("NewsBin", "1101", "&New Group..."));
    mmBinDel_->setText(Lang("NewsBin", "1103", "&Delete Group"));
    mmBinReName_->setText(Lang("NewsBin", "1105", "&Rename..."));
    for (QAction* action : {mpAddFavorite_, mmAddEdtURLFavorite_})
        action->setText(Lang("MainMenu", "M3010", "&Add to Favorites..."));
    for (QAction* action : {mpAddOwnFavorite_, mpIEAddOwnFavorite_})
        action->setText(Lang("MainMenu", "M8023", "Add to &RSS Favorites..."));
}

// Each key is a group, an id and the default text. The list covers the texts used by this object
// and its dialogs.
std::vector<TTranslatedTexts::TKey> TFavoritesCommands::TranslationKeys() {
    return {
        {"NewsBin", "1101", "&New Group..."},
        {"NewsBin", "1103", "&Delete Group"},
        {"NewsBin", "1105", "&Rename..."},
        {"NewsBin", "T1000", "New Favorate Dir..."},
        {"NewsBin", "T1001", "Please input Dir name:"},
        {"NewsBin", "T1005", "Are you sure delete favorite group [%s]?"},
        {"NewsBin", "T1006", "Are you sure delete all favorites?"},
        {"NewsBin", "T1008", "deleting favorites..."},
        {"NewsBin", "T1009", "Has same Favorites group[%s], if override?"},
        {"NewsBin", "T1010",
         "Import favorites from the favorites folder or from a browser's "
         "bookmark file?"},
        {"NewsBin", "T1011", "&Favorites Folder"},
        {"NewsBin", "T1012", "&Bookmark File..."},
        {"NewsBin", "T1013", "Import Bookmark File"},
        {"NewsBin", "T1014", "Bookmark files (*.html *.htm)"},
        {"NewsBin", "T1015",
         "%d favorites were left out: only web and ftp addresses can be "
         "kept."},
        {"NewsBin", "T1016", "Only web and ftp addresses can be kept in favorites: %s"},
        {"NewsBin", "T1017", "%s is neither a favorites folder nor a bookmark file."},
        {"NewsBin", "T2100", "The url address has already exists in Favorites, if override?"},
        {"NewsFavorite", "1000", "Favorites"},
        {"NewsFavorite", "T2000", "Add to RSS favorites..."},
        {"NewsFavorite", "T2001", "Tidewire  will add the page to \"RSS favorates\""},
        {"NewsFavorite", "T2002", "&Name:"},
        {"NewsFavorite", "T2003", "Create &to:"},
        {"NewsFavorite", "T2004", "&Create to >>"},
        {"NewsFavorite", "T2005", "&Create to <<"},
        {"MainMenu", "M8023", "Add to &RSS Favorites..."},
    };
}

// ---------------------------------------------------------------------------------------
// The setting

void TFavoritesCommands::EnsureSpecialNodes() {
    // Forwards to the store function with the tree settings and the translated root title.
    tw::EnsureSpecialNodes(news_.List(), tree_, dm_, TreeSettingsOf(global_), RootTitle());
}

// The setting works as follows: 0 shows only the desktop side, 1 only the own side, 2 both. Any
// value other than 1 counts as the desktop side and any value other than 0 as the own side.
void TFavoritesCommands::ApplyFavoritesSetting(bool force) {
    const int setting = global_.Favorites;
    const bool system = setting != 1;
    actions_.Menu(TMenuId::Favorites)->menuAction()->setVisible(system);
    mpAddFavorite_->setVisible(system);
    mmAddEdtURLFavorite_->setVisible(system);
    // The menu is refilled whenever it becomes visible, so it matches the folder from the start.
    if (system)
        BuildFavoritesMenu();
    const bool own = setting != 0;
    mpAddOwnFavorite_->setVisible(own);
    mpIEAddOwnFavorite_->setVisible(own);
    // Browser mode hides the import as well.
    actions_.Get(TAct::ImportFavorites)->setVisible(own && !global_.AsIE);
    // Turning the own side off removes the branch from the tree and makes no root.
    if (!own) {
        RemoveFavoritesTree(tree_);
        return;
    }
    // Without force, an empty tree gets no root. At start-up the tree must already hold nodes
    // before the root is added.
    if (force || !tree_.Empty())
        EnsureFavoritesRoot(tree_, dm_, TreeSettingsOf(global_), RootTitle());
}

// ---------------------------------------------------------------------------------------
// The Favorites menu over the desktop's folder

void TFavoritesCommands::BuildFavoritesMenu() {
    // In own-only mode the menu is hidden, so it is neither cleared nor filled.
    if (global_.Favorites == 1)
        return;
    QMenu* menu = actions_.Menu(TMenuId::Favorites);
    const QList<QAction*> items = menu->actions();
    // The first two entries stay and everything after them is removed. Only the separator and
    // actions owned by the menu are deleted here; FillMenu makes its link entries owned by their
    // menu. Submenus go in the next loop, together with their own actions.
    for (int i = 2; i < items.size(); ++i) {
        menu->removeAction(items[i]);
        if (items[i] == menuSeparator_ || items[i]->parent() == menu)
            delete items[i];
    }
    menuSeparator_ = nullptr;
    for (QMenu* sub : folderMenus_)
        delete sub;
    folderMenus_.clear();
    // With no folder, or a folder without content, the menu keeps only its first two entries and
    // gets no separator.
    if (favoritesFolder_.empty())
        return;
    const TFavoritesSourceFolder folder = ReadShortcutFolder(favoritesFolder_);
    if (folder.folders.empty() && folder.entries.empty())
        return;
    menuSeparator_ = menu->addSeparator();
    FillMenu(menu, folder);
}

// Recurses depth-first. Subfolders come first as submenus, each filled before the next, and the
// links follow, so folders sit above links at every level.
void TFavoritesCommands::FillMenu(QMenu* menu, const TFavoritesSourceFolder& folder) {
    for (const TFavoritesSourceFolder& sub : folder.folders) {
        auto* subMenu = new QMenu(MenuCaption(sub.name), menu);
        subMenu->setIcon(TreeImage(1));
        subMenu->setFont(menu->font());
        // Only the top level's submenus are kept: each owns the submenus below it.
        if (menu == actions_.Menu(TMenuId::Favorites))
            folderMenus_.push_back(subMenu);
        menu->addMenu(subMenu);
        FillMenu(subMenu, sub);
    }
    for (const TFavoritesSourceEntry& entry : folder.entries) {
        QAction* item = menu->addAction(MenuCaption(entry.name));
        // The parent is set to the menu so that BuildFavoritesMenu's check recognises the entry
        // and deletes it on the next fill.
        item->setParent(menu);
        const QString address = Q(entry.url);
        item->setToolTip(address);
        item->setStatusTip(address);
        item->setData(address);
        // The address is captured by value, so the entry still works after the folder data it came
        // from is gone.
        connect(item, &QAction::triggered, this, [this, address] { OpenFavorite(address); });
    }
    menu->setToolTipsVisible(true);
}

// Blank addresses are ignored. Addresses that IsFavoriteAddress refuses are reported and not
// opened. Others open in the browser, using the tabbed-browsing setting.
void TFavoritesCommands::OpenFavorite(const QString& address) {
    const std::string text =
        S(address).empty() ? std::string() : std::string(TrimBlanks(S(address)));
    if (text.empty())
        return;
    if (!IsFavoriteAddress(text)) {
        RefuseAddress(text);
        return;
    }
    browser_.OpenURL(Q(text), global_.TabbedBrowsing, false);
}

std::string TFavoritesCommands::PageAddress() const {
    return std::string(TrimBlanks(S(browser_.AddressBox()->currentText())));
}

// Uses the active tab's caption when it is not blank. With no tab panel, no active tab or a blank
// caption, the page address stands in as the title.
std::string TFavoritesCommands::PageTitle() const {
    const TfrTabPanel* tabs = browser_.TabPanel();
    const TfrButton* tab = tabs ? tabs->ActiveTab() : nullptr;
    if (tab && !tab->Text.trimmed().isEmpty())
        return S(tab->Text);
    return PageAddress();
}

// A blank address returns true without writing anything. A FavoritesError is reported as a refused
// address; any other std::exception is only logged. Both return false.
bool TFavoritesCommands::AddToSystemFavorites(const std::string& title,
                                              const std::string& address) {
    if (TrimBlanks(address).empty())
        return true;
    try {
        WriteShortcutFile(favoritesFolder_, title, address);
        return true;
    } catch (const FavoritesError&) {
        RefuseAddress(address);
    } catch (const std::exception&) {
        LogDroppedError("favorites", "writing a shortcut failed");
    }
    return false;
}

void TFavoritesCommands::AddPageToSystemFavorites() {
    ShowAddShortcutDialog(PageTitle(), PageAddress());
}

// Does nothing when the news list has no selection.
void TFavoritesCommands::AddItemToSystemFavorites() {
    const TNewsListItem* selected = news_.Model().Selected();
    if (!selected)
        return;
    ShowAddShortcutDialog(selected->Title(), selected->Data()->ItemLink);
}

// The address is trimmed first. A blank address returns silently, and a refused one is reported
// before any folder work. The folder is made again here, because it may have been removed since
// start-up.
void TFavoritesCommands::ShowAddShortcutDialog(const std::string& title,
                                               const std::string& address) {
    const std::string link(TrimBlanks(address));
    if (link.empty())
        return;
    if (!IsFavoriteAddress(link)) {
        RefuseAddress(link);
        return;
    }
    if (favoritesFolder_.empty() || !ForceDirectories(favoritesFolder_)) {
        ShowInfo(LangText("NewsFavorite", "T2310", "The favorites folder could not be made."));
        return;
    }
    TAddFavoriteForm form(&window_, favoritesFolder_);
    form.SetFavorite(title, link);
    // A test hook replaces the modal exec. Either way the result is read from the form afterwards.
    if (AddDialogHook)
        AddDialogHook(form);
    else
        form.exec();
    // The menu is refilled only when the dialog was accepted, so the new shortcut appears in it.
    if (form.result() == QDialog::Accepted)
        BuildFavoritesMenu();
}

// The folder is copied into the callback so that it reports the path the open was asked for. The
// menu is refilled whether or not the folder could be shown.
void TFavoritesCommands::OrganizeSystemFavorites() {
    if (!favoritesFolder_.empty() && ForceDirectories(favoritesFolder_)) {
        const std::string folder = favoritesFolder_;
        OpenFolderOnDesktop(folder, [folder](bool shown) {
            if (!shown)
                ShowInfo(NoFileManagerText(folder));
        });
    } else {
        ShowInfo(LangText("NewsFavorite", "T2310", "The favorites folder could not be made."));
    }
    BuildFavoritesMenu();
}

// ---------------------------------------------------------------------------------------
// The own favorites

void TFavoritesCommands::AddItemToOwnFavorites() {
    const TNewsListItem* selected = news_.Model().Selected();
    if (!selected)
        return;
    ShowAddFavoriteDialog(selected->Title(), selected->Data()->ItemLink);
}

void TFavoritesCommands::AddPageToOwnFavorites() {
    ShowAddFavoriteDialog(PageTitle(), PageAddress());
}

// The refusal check runs before the setting check, so even with the own side off a bad link is
// reported. The dialog itself receives the link trimmed.
void TFavoritesCommands::ShowAddFavoriteDialog(const std::string& title, const std::string& link) {
    if (!IsFavoriteAddress(link)) {
        RefuseAddress(link);
        return;
    }
    // The own favorites are switched off: their commands are hidden and item pages show no
    // favorites link.
    if (global_.Favorites == 0)
        return;
    // The dialog needs a folder: a store whose root was deleted gets a new one.
    EnsureFavoritesRoot(tree_, dm_, TreeSettingsOf(global_), RootTitle());
    // This form is built on the data module, unlike the shortcut dialog, which is built on the
    // folder.
    TAddFavoriteForm form(&window_, dm_);
    form.SetFavorite(title, std::string(TrimBlanks(link)));
    if (AddDialogHook)
        AddDialogHook(form);
    else
        form.exec();
    if (form.result() != QDialog::Accepted)
        return;
    // The branch shows the new entry at once: its folder's count and, when the list shows
    // that folder, the list.
    if (TTreeNode* folder = FavoritesNodeByKey(tree_, form.ChosenFolder())) {
        // A new entry adds 1 to the folder's totals; an entry that replaced an existing one adds 1
        // - 1 = 0. When no node has the chosen key, neither the totals nor the list change.
        AddToFavoriteTotals(tree_, folder, 1 - form.Replaced());
        if (news_.List().ListNode() == folder)
            news_.List().ShowNodeNews(folder, true, false);
    }
}

void TFavoritesCommands::PopupTreeMenu(const QPoint& globalPos) {
    ppNewsBin_->popup(globalPos);
}

// Runs the test hook when set, otherwise the modal dialog. The answer is read from the box's
// result in both cases.
bool TFavoritesCommands::RunInputBox(TInputBoxForm& box) {
    if (InputBoxHook)
        InputBoxHook(box);
    else
        box.exec();
    return box.result() == QDialog::Accepted;
}

// Works only on a favorites root or folder chosen as the context node. A cancelled box or an empty
// name makes no folder.
void TFavoritesCommands::NewFolder() {
    TTreeNode* parent = host_.ContextNode();
    if (!IsFavoritesKind(parent))
        return;
    TInputBoxForm box(&window_, {}, Lang("NewsBin", "T1001", "Please input Dir name:"),
                      Lang("NewsBin", "T1000", "New Favorate Dir..."));
    box.ShowRootCheck(false);
    if (!RunInputBox(box) || box.InputBoxText().isEmpty())
        return;
    // AddTreeNode gives null when no node was made. Only then are the caption refresh, placement
    // and statement worker skipped.
    if (TTreeNode* made = AddTreeNode(dm_, TreeSettingsOf(global_), tree_,
                                      {.kind = TNodeKind::FavoriteFolder,
                                       .parent = parent,
                                       .title = S(box.InputBoxText())})) {
        tree_.RefreshCaption(made);
        PlaceFavoritesFolder(tree_, made);
        dm_.Statements().StartSqlWorker();
    }
}

void TFavoritesCommands::RenameFolder() {
    TTreeNode* node = host_.ContextNode();
    if (!IsFavoritesKind(node))
        return;
    // The box starts with the current title. Unlike NewFolder, an empty answer is passed on to the
    // rename.
    TInputBoxForm box(&window_, Q(node->Data()->Title),
                      Lang("Message", "T2051", "Please enter the new name:"),
                      Lang("Message", "T2050", "Rename..."));
    if (!RunInputBox(box))
        return;
    RenameFavoritesNode(tree_, dm_, node, S(box.InputBoxText()));
}

// Without a context node the tree's selection is used and published as the context. After the
// deletion the context follows whatever the tree selects then, since the old node may be gone.
void TFavoritesCommands::DeleteFolder() {
    TTreeNode* node = host_.ContextNode();
    if (!node) {
        node = tree_.Selected();
        if (SetContextNode)
            SetContextNode(node);
    }
    if (!node)
        return;
    DeleteFavoritesNodeAsking(node);
    if (SetContextNode)
        SetContextNode(tree_.Selected());
}

// Non-favorites nodes are ignored. The root asks about deleting all favorites; a folder asks about
// its group by title.
void TFavoritesCommands::DeleteFavoritesNodeAsking(TTreeNode* node) {
    if (!IsFavoritesKind(node))
        return;
    const std::string question =
        node->Data()->NodeKind == TNodeKind::FavoriteRoot
            ? LangText("NewsBin", "T1006", "Are you sure delete all favorites?")
            : FormatText(
                  LangText("NewsBin", "T1005", "Are you sure delete favorite group [%s]?").c_str(),
                  node->Data()->Title.c_str());
    if (!AskYesNo(question))
        return;
    // The delete command stays disabled while the deletion runs, so it cannot start again from the
    // menu meanwhile.
    mmBinDel_->setEnabled(false);
    // The 4 in the range covers the two steps of 2 made before and after the deletion. The rest is
    // one step each time the store calls back.
    ProgressOpen(&window_, CountSubNodes(node) + 4, 2, false,
                 Lang("NewsBin", "T1008", "deleting favorites..."));
    ProgressStep(2);
    DeleteFavoritesNode(tree_, dm_, node, {.beforeRemove = {}, .step = [] { ProgressStep(1); }});
    ProgressStep(2);
    ProgressClose();
    mmBinDel_->setEnabled(true);
}

// ---------------------------------------------------------------------------------------
// Import

void TFavoritesCommands::ImportFavorites() {
    // With the own side off nothing is imported and no question is asked.
    if (global_.Favorites == 0)
        return;
    QMessageBox ask(QMessageBox::Question, Q(ConfirmationCaption()),
                    Lang("NewsBin", "T1010",
                         "Import favorites from the favorites folder or from a browser's "
                         "bookmark file?"),
                    QMessageBox::NoButton, &window_);
    ask.setObjectName("favoritesImportQuestion");
    QPushButton* folder =
        ask.addButton(Lang("NewsBin", "T1011", "&Favorites Folder"), QMessageBox::AcceptRole);
    QPushButton* file =
        ask.addButton(Lang("NewsBin", "T1012", "&Bookmark File..."), QMessageBox::ActionRole);
    ask.addButton(Lang("System", "2001", "&Cancel"), QMessageBox::RejectRole);
    ask.setDefaultButton(folder);
    ask.exec();
    // Closing the question or choosing Cancel matches neither button, so nothing is imported.
    if (ask.clickedButton() == folder) {
        ImportFrom(favoritesFolder_);
    } else if (ask.clickedButton() == file) {
        const QString chosen = QFileDialog::getOpenFileName(
            &window_, Lang("NewsBin", "T1013", "Import Bookmark File"), QDir::homePath(),
            Lang("NewsBin", "T1014", "Bookmark files (*.html *.htm)") + QStringLiteral(";;*"));
        if (!chosen.isEmpty())
            ImportFrom(S(chosen));
    }
}

// The root is ensured before anything else, so even an empty path leaves a root behind. Without a
// root nothing is imported.
void TFavoritesCommands::ImportFrom(const std::string& path) {
    auto settings = TreeSettingsOf(global_);
    TTreeNode* root = EnsureFavoritesRoot(tree_, dm_, settings, RootTitle());
    if (!root || path.empty())
        return;
    TFavoritesSourceFolder source;
    // A directory is read as a shortcut folder. Anything else must be readable and look like a
    // bookmark file, otherwise it is reported as neither.
    if (DirectoryExists(path)) {
        source = ReadShortcutFolder(path);
    } else {
        const std::optional<std::string> text = ReadWholeFile(path);
        try {
            if (!text || !LooksLikeBookmarkFile(*text))
                throw FavoritesError(path);
            source = ReadBookmarkFile(*text);
        } catch (const HtmlError& error) {
            ShowInfo(path + ": " + error.what());
            return;
        } catch (const FavoritesError&) {
            ShowInfo(FormatText(LangText("NewsBin", "T1017",
                                         "%s is neither a favorites folder nor a bookmark file.")
                                    .c_str(),
                                path.c_str()));
            return;
        }
    }
    const TFavoritesImportResult result =
        tw::ImportFavorites(tree_, dm_, settings, root, source, [](const std::string& name) {
            // Asked once for each imported folder whose name already exists: Yes replaces it, No
            // skips it, and any other answer cancels the rest of the import.
            const int answer = AskYesNoCancel(FormatText(
                LangText("NewsBin", "T1009", "Has same Favorites group[%s], if override?").c_str(),
                name.c_str()));
            return answer == mbYes  ? TOverrideAnswer::Replace
                   : answer == mbNo ? TOverrideAnswer::Skip
                                    : TOverrideAnswer::Cancel;
        });
    // Refused entries are counted and reported only when the import ran to the end; after a cancel
    // nothing is reported.
    if (result.refusedEntries > 0 && !result.cancelled)
        ShowInfo(FormatText(LangText("NewsBin", "T1015",
                                     "%d favorites were left out: only web and ftp addresses "
                                     "can be kept.")
                                .c_str(),
                            result.refusedEntries));
}

} // namespace tw
