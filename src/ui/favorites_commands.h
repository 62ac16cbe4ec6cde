// The favorites side of the window: the reader's own favorites branch in the channel tree
// (its menu with new folder, rename and delete, the add dialog from the news list, the tab
// menu and the item page) and the desktop's favorites folder (the Favorites menu that
// mirrors it, Add to Favorites, Organize Favorites), the import of that folder or of a
// browser's bookmark file into the reader's favorites, and the `Favorites` setting that
// decides which of the two is offered (ApplyFavoritesSetting, callable whenever the setting
// changed). The store work is in sharing/favorites_store.h and favorites_files.h.
#pragma once

#include "translated_texts.h"

#include <QObject>
#include <QString>
#include <functional>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QPoint;
class QWidget;

namespace tw {

class TBrowserPane;
class TChannelTree;
class TDataModule;
class TAddFavoriteForm;
class TGlobal;
class TInputBoxForm;
class TMainActions;
class TNewsListPane;
class TTreeNode;
class IStatusLine;
class ITreeHost;
struct TFavoritesSourceFolder;

class TFavoritesCommands : public QObject {
    Q_OBJECT
public:
    TFavoritesCommands(QWidget& window, TDataModule& dm, TGlobal& global, TMainActions& actions,
                       IStatusLine& status, ITreeHost& host, TNewsListPane& news,
                       TBrowserPane& browser);

    // The desktop's favorites folder ("Favorites/" in the home folder, made when missing);
    // empty when there is no home.
    const std::string& FavoritesFolder() const { return favoritesFolder_; }
    // Points the Favorites menu and Add to Favorites at another folder (tests).
    void SetFavoritesFolder(std::string folder);

    // After the tree is built at start and after the import wizard: the default labels and
    // the favorites root, when the tree holds a node.
    void EnsureSpecialNodes();
    // Shows and hides each side by the `Favorites` setting (0 desktop only, 1 own only,
    // 2 both): the menus and commands, the favorites branch (taken out of the tree, store
    // untouched, or brought back). `force` makes the root even in an empty tree (the options
    // dialog after the value changed).
    void ApplyFavoritesSetting(bool force);
    // Refills the Favorites menu from the folder (not while only the own favorites are shown).
    void BuildFavoritesMenu();

    // The three ways into the own favorites end here: the dialog for one link.
    void ShowAddFavoriteDialog(const std::string& title, const std::string& link);
    // The add dialog for the desktop's folder: name and folder, then the shortcut.
    void ShowAddShortcutDialog(const std::string& title, const std::string& address);
    // Writes a shortcut into the desktop's folder; false when nothing was written (a refused
    // address is told to the user).
    bool AddToSystemFavorites(const std::string& title, const std::string& address);
    // Copies a shortcut folder or a bookmark file (by its content) into the favorites root,
    // asking about folders that exist.
    void ImportFrom(const std::string& path);

    // The favorites branch's own menu for `node` (root or folder).
    void PopupTreeMenu(const QPoint& globalPos);

    QMenu* TreeMenu() const { return ppNewsBin_; }
    QAction* NewFolderAction() const { return mmBinNewDir_; }
    QAction* DeleteFolderAction() const { return mmBinDel_; }
    QAction* RenameFolderAction() const { return mmBinReName_; }
    QAction* ListAddSystemAction() const { return mpAddFavorite_; }
    QAction* ListAddOwnAction() const { return mpAddOwnFavorite_; }
    QAction* TabAddSystemAction() const { return mmAddEdtURLFavorite_; }
    QAction* TabAddOwnAction() const { return mpIEAddOwnFavorite_; }

    // Sets the context node of the tree's commands (installed by the window).
    std::function<void(TTreeNode*)> SetContextNode;
    // Tests answer the dialogs through these instead of showing them modally: the hook
    // fills the dialog and accepts or rejects it.
    std::function<void(TAddFavoriteForm&)> AddDialogHook;
    std::function<void(TInputBoxForm&)> InputBoxHook;

    void Translate();
    static std::vector<TTranslatedTexts::TKey> TranslationKeys();

    // The commands, as their menu items run them.
    void NewFolder();
    void RenameFolder();
    void DeleteFolder();
    void AddPageToSystemFavorites();
    void AddItemToSystemFavorites();
    void AddItemToOwnFavorites();
    void AddPageToOwnFavorites();
    void OrganizeSystemFavorites();
    void ImportFavorites();

private:
    void CreateCommands();
    void FillMenu(QMenu* menu, const TFavoritesSourceFolder& folder);
    void OpenFavorite(const QString& address);
    void DeleteFavoritesNodeAsking(TTreeNode* node);
    bool RunInputBox(TInputBoxForm& box);
    // The page's address and title as the tab menu sees them.
    std::string PageAddress() const;
    std::string PageTitle() const;

    QWidget& window_;
    TDataModule& dm_;
    TGlobal& global_;
    TMainActions& actions_;
    IStatusLine& status_;
    ITreeHost& host_;
    TChannelTree& tree_;
    TNewsListPane& news_;
    TBrowserPane& browser_;
    std::string favoritesFolder_;
    QMenu* ppNewsBin_ = nullptr;
    QAction* mmBinNewDir_ = nullptr;
    QAction* mmBinDel_ = nullptr;
    QAction* mmBinReName_ = nullptr;
    QAction* mpAddFavorite_ = nullptr;
    QAction* mpAddOwnFavorite_ = nullptr;
    QAction* mmAddEdtURLFavorite_ = nullptr;
    QAction* mpIEAddOwnFavorite_ = nullptr;
    QAction* menuSeparator_ = nullptr;
    // Submenus the Favorites menu's last fill made directly in it.
    std::vector<QMenu*> folderMenus_;
};

} // namespace tw
