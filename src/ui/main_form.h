// TMainForm: the reader's only top-level window. It lays out the channel tree, the news list
// and the reading pane, and wires the parts together: the actions, menus and bars
// (TMainActions), the status bar (TMainStatusBar), the channel tree's commands
// (TChannelTreeCommands), what a selected node shows (TSelectionController), the news list
// pane, the browser pane, the tray icon, the timers and the update engine. Command objects
// get the parts they use and see the window only through pane_hosts.h. The window carries
// out the view switches and modes (panes, full screen, as browser, styles, fonts, language)
// and the deferred work of the SyncActive codes, run as queued calls. What a command decides
// or writes lives in the core or in the command's own part; the window only connects them.
#pragma once

#include "browse/channel_tree.h"
#include "channel_tree_view.h"
#include "main_actions.h"
#include "pane_hosts.h"
#include "translated_texts.h"

#include <QByteArray>
#include <QMainWindow>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QActionGroup;
class QLabel;
class QLineEdit;
class QSplitter;
class QSystemTrayIcon;
class QTabBar;
class QTimer;
class QToolButton;

namespace tw {

class QtDispatcher;
class TAccountCommands;
class TBackgroundJobs;
class TDownloadCommands;
class TFullTextCommands;
class TBrowserPane;
class TDownloadNewsCommand;
class TSiteIconsView;
class TChannelTreeCommands;
class TDataModule;
class TDesktopColorScheme;
class TEnclosurePlayCommand;
class TEnclosurePlayer;
class TFavoritesCommands;
class TGlobal;
class THandOffReceiver;
class TLanguageMenu;
class TMainStatusBar;
class TNewsListPane;
class TNewsListView;
class TSelectionController;
class TShareCommands;
class TReadingKeysController;
class TTrayUnreadCount;
class TTrayIcon;
class TUpdateCommands;
class TFailingChannelsBar;
class TVersionCheckCommand;
class TUpdateEngine;
struct TSettingsChanges;
class TLocalSearchPanel;
class TWatchCommands;
class TFeedDiscovery;
class TWebSearchCommands;

// The window's deferred work (its SyncActive codes), run as queued calls once the current
// event has been handled; none runs once the window closes for good.
enum class TSyncCode : int {
    StartUp = 1,
    FirstChannels = 2,
    ArrangeColumns = 3,
    StopAll = 100,
    TreeSelection = 400,
    WebSearchFirst = 600,
    StartIconFetch = 700,
    DropSiteIcons = 800,
};

class TMainForm : public QMainWindow, public ISubscribeHost, public ISettingsHost {
    Q_OBJECT
public:
    // `listen` starts the hand-off receiver and publishes it; tests that run several windows
    // one after another may leave it off.
    TMainForm(TDataModule& dm, TGlobal& global, bool listen = true);
    ~TMainForm() override;

    // --- the parts ---
    TMainActions& Actions() const { return *actions_; }
    TMainStatusBar& Status() const { return *status_; }
    TChannelTreeCommands& TreeCommands() const { return *treeCommands_; }
    TSelectionController& Selection() const { return *selection_; }
    TNewsListPane& NewsPane() const { return *newsPane_; }
    TBrowserPane& Browser() const { return *browser_; }
    TUpdateCommands& Updates() const { return *updates_; }
    TShareCommands& Sharing() const { return *share_; }
    TFavoritesCommands& Favorites() const { return *favorites_; }
    TSiteIconsView& SiteIcons() const { return *siteIcons_; }
    TDownloadNewsCommand& DownloadNews() const { return *downloadNews_; }
    TBackgroundJobs& BackgroundJobs() const { return *backgroundJobs_; }
    TUpdateEngine& Engine() const override;
    TWatchCommands& Watches() const { return *watchCommands_; }
    TFeedDiscovery& FeedDiscovery() const { return *feedDiscovery_; }
    TWebSearchCommands& WebSearch() const { return *webSearch_; }
    TLocalSearchPanel& LocalSearch() const { return *localSearch_; }
    TReadingKeysController& ReadingKeys() const { return *readingKeys_; }
    TEnclosurePlayer& EnclosurePlayer() const { return *enclosurePlayer_; }
    TEnclosurePlayCommand& EnclosurePlay() const { return *enclosurePlay_; }
    TChannelTreeView* TreeView() const { return treeView_; }
    TFailingChannelsBar* FailingBar() const { return failingBar_; }
    TChannelTreeModel* TreeModel() const { return treeModel_; }
    QWidget* TreePanel() const { return treePanel_; }
    QWidget* NewsList() const;
    QSystemTrayIcon* Tray() const;
    TTrayIcon& TrayIcon() const { return *tray_; }
    QTimer* StartTimer() const;
    QTimer* AutoUpdateTimer() const;

    // --- ITreeHost ---
    TChannelTree& Tree() override { return tree_; }
    TTreeNode* ContextNode() const override;
    void SelectAndShowNode(TTreeNode* node) override;
    void ShowSelectedNodeLater() override;
    // --- ISubscribeHost ---
    QWidget& Window() override { return *this; }
    void ChannelsAdded(bool treeWasEmpty) override;
    void UpdateNewChannels(const std::vector<TTreeNode*>& channels) override;
    bool SubscribeIntoAccount(const std::string& url, const std::string& title,
                              std::int64_t folderId) override;
    TAccountCommands& Accounts() const { return *accounts_; }

    // --- frame ---
    void ApplyTraySettings();
    // Shows and hides the desktop's and the reader's own favorites by the `Favorites`
    // setting; `force` makes the favorites root also in an empty tree. Run after the setting
    // changed while the program runs.
    void ApplyFavoritesSetting(bool force);
    // Shows or drops the channels' site icons as UseFavicons says; the options dialog calls
    // it after storing the setting.
    void ApplySiteIconsSetting();
    void ApplyAsBrowser(bool toggle);
    void UpdatePaneButton();
    void UpdateAddressBarEdges();
    void PostSyncActive(TSyncCode code);
    void SyncActive(TSyncCode code);
    // Handles one hand-off text (a link from a second start or the link hook).
    void OpenExternalLink(const std::string& text);
    // The program's own command-line words (without its options); the start-up continuation
    // hands them over as a link. Set before the window is first shown.
    void SetCommandLine(std::vector<std::string> words) { commandLine_ = std::move(words); }
    // Shows the selected node's news and page at once (TSelectionController::ShowSelection).
    void SyncTreeSelection();
    void UpdateNodeNow(TTreeNode* node);
    bool StandardStyle() const { return standardStyle_; }
    bool ExitRequested() const { return exitRequested_; }
    bool TrayAnimating() const;

    // The working state between runs: read once while the window is created, written once
    // when it closes for good.
    void RestoreDesktop();
    void StoreDesktop();

    // --- language and fonts ---
    void BuildLanguageMenu();
    void SwitchLanguage(const std::string& fileName);
    void TranslateMainWindow();
    void ApplyMainWindowFonts();
    void SetFontStep(int step);
    // --- settings ---
    // The one entry point that carries the settings to the parts after the options dialog
    // stored them: channel defaults to the update engine, tray, tree style and expansion,
    // news list drawing, fonts, the start-up and proxy values (read where they are used),
    // the shown page; then every applier added below.
    void ApplySettings(const TSettingsChanges& changes) override;
    // Parts kept elsewhere (the favorites menu, site icons) make themselves re-applicable
    // here; each is called with what changed after the window's own parts.
    void AddSettingsApplier(std::function<void(const TSettingsChanges&)> applier);

    // Every (section, key) the main window translates, for checking the language files.
    std::vector<TTranslatedTexts::TKey> TranslationKeys() const;

signals:
    // The window closed for good (not to the tray): the program ends.
    void closedForGood();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Built sizes of the tree's width and the list's height.
    static constexpr int kTreeWidth = 250;
    static constexpr int kListHeight = 270;

    // Creation steps.
    void CreatePanes();
    // The light or dark look: the user's choice, else the desktop's, followed while running.
    void CreateLook();
    void ApplyLook();
    void ConnectActions();
    // Feed discovery in browsed pages and the web search.
    void CreateWebCommands();
    void ConnectTree();
    void CreateBackgroundServices();
    void FormShow();

    QAction* Act(TAct id) const { return actions_->Get(id); }
    // The context node, else the selected one: what Update and Stop act on.
    TTreeNode* CommandNode() const;
    void ShowTreePane(bool show);
    void ShowListPane(bool show);
    void SetFullScreen(bool on);
    void FullScreenExecute();
    void ApplyInterfaceStyle(int tag);
    void ShowFromTray();
    // The File menu's "Minimize to Tray".
    void MinimizeToTray();
    void ExitExecute();
    void ChannelMenuAboutToShow();
    void ViewMenuAboutToShow();
    // The selection controller, once the panes it drives exist, and the tree view's
    // reports to it.
    void CreateSelectionController();
    std::string LayoutFile(bool browserLayout) const;
    void SaveBarLayout(const std::string& file);
    bool LoadBarLayout(const std::string& file);

    TDataModule& dm_;
    TGlobal& global_;
    TChannelTree tree_;
    std::unique_ptr<QtDispatcher> dispatcher_;
    std::unique_ptr<THandOffReceiver> receiver_;
    TTranslatedTexts texts_;
    std::unique_ptr<TMainActions> actions_;

    std::vector<std::string> commandLine_;
    // The desktop brought back a selected node; the start page shows its news again.
    bool restoredSelection_ = false;
    // The window geometry the desktop held, applied at the end of building the window.
    QByteArray storedGeometry_;
    bool creating_ = true;
    bool firstShowPending_ = false;
    bool exitRequested_ = false;
    bool closing_ = false;
    bool standardStyle_ = true;

    // Panes (parent-owned by the window).
    QSplitter* splitterLeft_ = nullptr;
    QSplitter* splitterTop_ = nullptr;
    QWidget* treePanel_ = nullptr;
    TFailingChannelsBar* failingBar_ = nullptr;
    QLabel* panelChannel_ = nullptr;
    QToolButton* closeTreeButton_ = nullptr;
    TChannelTreeView* treeView_ = nullptr;
    TChannelTreeModel* treeModel_ = nullptr;
    QWidget* panelLocalSearch_ = nullptr;
    QLabel* localSearchBar_ = nullptr;
    TLocalSearchPanel* localSearch_ = nullptr;
    // Deleted before the news list: a watch run it waits for reports to the list.
    TWatchCommands* watchCommands_ = nullptr;
    TNewsListView* listView_ = nullptr;
    // Deleted first when the window goes: the list refers to the tree and the engine.
    TNewsListPane* newsPane_ = nullptr;
    TBrowserPane* browser_ = nullptr;
    TDesktopColorScheme* desktopScheme_ = nullptr;
    TChannelTreeCommands* treeCommands_ = nullptr;
    std::unique_ptr<TSelectionController> selection_;
    TUpdateCommands* updates_ = nullptr;
    TFavoritesCommands* favorites_ = nullptr;
    TVersionCheckCommand* versionCheck_ = nullptr;
    // Offline downloads and the site-icon pass; deleted (and their threads joined) before
    // the tree goes.
    TBackgroundJobs* backgroundJobs_ = nullptr;
    // Sync accounts; their jobs run among the background jobs.
    TAccountCommands* accounts_ = nullptr;
    TSiteIconsView* siteIcons_ = nullptr;
    TDownloadNewsCommand* downloadNews_ = nullptr;
    TMainStatusBar* status_ = nullptr;
    TFeedDiscovery* feedDiscovery_ = nullptr;
    TWebSearchCommands* webSearch_ = nullptr;
    TTrayIcon* tray_ = nullptr;
    QWidget* addressBar_ = nullptr;
    QLabel* addressLabel_ = nullptr;
    QLineEdit* addressLine_ = nullptr;
    QTabBar* tabPlaceholder_ = nullptr;
    QWidget* browserArea_ = nullptr;
    // The enclosure player's bar below the browser area.
    TEnclosurePlayer* enclosurePlayer_ = nullptr;
    std::unique_ptr<TEnclosurePlayCommand> enclosurePlay_;
    TLanguageMenu* languageMenu_ = nullptr;
    TShareCommands* share_ = nullptr;
    TReadingKeysController* readingKeys_ = nullptr;
    TFullTextCommands* fullText_ = nullptr;
    // Tools > Downloads and the enclosure downloads.
    TDownloadCommands* downloads_ = nullptr;
    TTrayUnreadCount* trayCount_ = nullptr;
    std::vector<std::function<void(const TSettingsChanges&)>> settingsAppliers_;
};

} // namespace tw
