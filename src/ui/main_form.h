// TMainForm: the reader's only top-level window. It lays out the channel tree, the news list,
// the browser strip and the tab row (the last three are filled by their own views), holds the
// main menu, the three toolbars, the status bar, the tray icon and the timers, and carries out
// the channel tree's commands (new group, rename, delete, moves, next/previous channel,
// expand/collapse) over the core tree model. Deferred work runs through SyncActive codes as
// queued calls. What the commands write goes to the store through the core; no business rule
// lives here beyond the widget behaviour.
#pragma once

#include "app/lang_text.h"
#include "browse/channel_tree.h"
#include "channel_tree_view.h"
#include "store/sql_param.h"

#include <QAction>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QActionGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QSplitter;
class QSystemTrayIcon;
class QTabBar;
class QTimer;
class QToolBar;
class QToolButton;
class QTreeWidget;

namespace tw {

class LocalMessageServer;
class QtDispatcher;
class TFetchStateStore;
class TTreeUpdateHost;
class TUpdateEngine;
class TDM;
class TGlobal;
struct LocalMessage;

// SyncActive codes.
inline constexpr int kSyncStartUp = 1;
inline constexpr int kSyncFirstChannels = 2;
inline constexpr int kSyncArrangeColumns = 3;
inline constexpr int kSyncStopAll = 100;
inline constexpr int kSyncHideBalloon = 200;
inline constexpr int kSyncTreeSelection = 400;
inline constexpr int kSyncWebSearchFirst = 600;
inline constexpr int kSyncStartIconFetch = 700;
inline constexpr int kSyncDropSiteIcons = 800;

// Interface styles (the Tags of the three style items).
inline constexpr int kStyleStandard = 1;
inline constexpr int kStyleFlat = 2;
inline constexpr int kStyleOffice11 = 3;

class TNewsListPane;
class TNewsListView;
class TBrowserPane;

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    // `listen` starts the hand-off receiver and publishes it; tests that run several windows
    // one after another may leave it off.
    TMainForm(TDM& dm, TGlobal& global, bool listen = true);
    ~TMainForm() override;

    // --- frame ---
    void SetStatusText(const QString& text);
    QString StatusText() const;
    void FitStatusPanels();
    void ApplyTraySettings();
    void ApplyAsBrowser(bool toggle);
    void UpdatePaneButton();
    void UpdateAddressBarEdges();
    void PostSyncActive(int code);
    void SyncActive(int code);
    void SetPageHasFeeds(bool hasFeeds);
    // Handles one hand-off text (a link from a second start or the link hook).
    void OpenExternalLink(const std::string& text);
    // The program's own command-line words (without its options); the start-up continuation
    // hands them over as a link. Set before the window is first shown.
    void SetCommandLine(std::vector<std::string> words) { commandLine_ = std::move(words); }

    // --- channel tree ---
    TChannelTree& Tree() { return tree_; }
    TChannelTreeView* TreeView() const { return mTreeView; }
    TChannelTreeModel* TreeModel() const { return treeModel_; }
    TTreeNode* ContextNode() const { return contextNode_; }
    void SetContextNode(TTreeNode* node) { contextNode_ = node; }
    void SyncTreeSelection();
    // Enables the tree commands for `node` as the tree menu (true) or the Channel menu shows them.
    void EnableTreeCommands(bool treeMenu);
    void NewGroup();
    void RenameNode();
    void DeleteChannel();
    void DeleteNodeTree(TTreeNode* node);
    void MoveUp();
    void MoveDown();
    // Moves the selected node onto `target` (null: empty space) as a drop does.
    void DropSelectedOn(TTreeNode* target);
    void StartNodeMove(TTreeNode* node);
    void UpdateNodeNow(TTreeNode* node);
    TUpdateEngine& Engine() const { return *engine_; }
    void NextFeed();
    void PriorFeed();
    void ExpandAll(bool expand);

    // --- news list ---
    TNewsListPane& NewsPane() const { return *newsPane_; }
    // --- reading pane: browser tabs and news pages ---
    TBrowserPane& Browser() const { return *browser_; }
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
    // Every (section, key) the main window translates, for checking the language files.
    struct TranslationKey {
        std::string section;
        std::string key;
        std::string builtIn;
    };
    std::vector<TranslationKey> TranslationKeys() const;

    // --- access for the program's parts and tests ---
    QAction* Action(const std::string& name) const;
    QMenu* Menu(const std::string& name) const;
    QToolBar* Bar(const std::string& name) const;
    QWidget* TreePanel() const { return treePanel_; }
    QWidget* NewsList() const;
    QSystemTrayIcon* Tray() const { return trayIcon_; }
    QTimer* StartTimer() const { return startTimer_; }
    QTimer* AutoUpdateTimer() const { return autoUpdateTimer_; }
    QTimer* TimerListView() const { return timerListView_; }
    int StatusPanelWidth(int panel) const;
    bool StandardStyle() const { return standardStyle_; }
    bool ExitRequested() const { return exitRequested_; }
    bool TrayAnimating() const;
    void SetInputBoxHook(std::function<void(class TInputBoxForm&)> hook) {
        inputBoxHook_ = std::move(hook);
    }

signals:
    // A move's statements reached the store.
    void moveStored();
    // The window closed for good (not to the tray): the program ends.
    void closedForGood();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The browser pane takes over the reading pane's widgets.
    friend class TBrowserPane;
    // Creation steps.
    void CreatePanes();
    void CreateActions();
    void CreateMenus();
    void CreateBars();
    void CreateStatusBar();
    void CreateTray();
    void ConnectTree();
    void FormShow();

    QAction* MakeAction(const std::string& name, const char* key, const char* text,
                        const QKeySequence& shortcut = {});
    QMenu* MakeMenu(const std::string& name, const char* key, const char* text, QWidget* parent);
    void AddText(QObject* object, const char* section, const char* key, const char* text,
                 bool hint = false);

    void ShowTreePane(bool show);
    void ShowListPane(bool show);
    void SetFullScreen(bool on);
    void FullScreenExecute();
    void ApplyInterfaceStyle(int tag);
    void ShowFromTray();
    void ExitExecute();
    void ChannelMenuAboutToShow();
    void ViewMenuAboutToShow();
    void ToolsMenuAboutToShow();
    void TreePressed(TTreeNode* node, Qt::MouseButton button, const QPoint& globalPos);
    void TreeDoubleClicked(TTreeNode* node);
    void TreeCurrentChanged(TTreeNode* node);
    void SetAutoUpdate(bool on);
    void SetTrayAnimation(bool on);
    void CreateUpdateEngine();
    void UpdateAllExecute();
    void UpdateExecute();
    void StopExecute();
    void StartTimerFired();
    void AutoUpdateTimerFired();
    std::string LayoutFile(bool browserLayout) const;
    void SaveBarLayout(const std::string& file);
    bool LoadBarLayout(const std::string& file);

    int64_t HandleLocalMessage(const LocalMessage& message);
    std::vector<std::string> LanguageFolders() const;
    std::vector<std::string> commandLine_;
    // The desktop brought back a selected node; the start page shows its news again.
    bool restoredSelection_ = false;

    TDM& dm_;
    TGlobal& global_;
    TChannelTree tree_;
    std::unique_ptr<QtDispatcher> dispatcher_;
    std::unique_ptr<LocalMessageServer> server_;
    std::unique_ptr<TFetchStateStore> fetchState_;
    std::unique_ptr<TTreeUpdateHost> updateHost_;
    std::unique_ptr<TUpdateEngine> engine_;

    bool creating_ = true;
    bool firstShowPending_ = false;
    bool exitRequested_ = false;
    bool closing_ = false;
    // Set before the hand-off receiver is stopped; its waiting handlers then give up.
    std::atomic<bool> serverStopping_{false};
    bool standardStyle_ = true;
    bool pageHasFeeds_ = false;
    QString pageStatusText_;
    TTreeNode* contextNode_ = nullptr;
    std::string tempFolder_;
    int tempCounter_ = 1000;
    std::function<void(TInputBoxForm&)> inputBoxHook_;

    // Panes.
    QSplitter* splitterLeft_ = nullptr;
    QSplitter* splitterTop_ = nullptr;
    QWidget* treePanel_ = nullptr;
    QLabel* panelChannel_ = nullptr;
    QToolButton* spBtnCloseTree_ = nullptr;
    TChannelTreeView* mTreeView = nullptr;
    TChannelTreeModel* treeModel_ = nullptr;
    QWidget* panelLocalSearch_ = nullptr;
    QLabel* localSearchBar_ = nullptr;
    TNewsListView* mListView = nullptr;
    // Parent-owned by the window; deleted first when the window goes.
    TNewsListPane* newsPane_ = nullptr;
    TBrowserPane* browser_ = nullptr;
    QWidget* readingPane_ = nullptr;
    QToolBar* ieToolBar_ = nullptr;
    QLabel* addressLabel_ = nullptr;
    QLineEdit* edtURL_ = nullptr;
    QTabBar* tabPanel_ = nullptr;
    QWidget* ieBar_ = nullptr;
    QWidget* iePanel_ = nullptr;
    QToolButton* btnLT_ = nullptr;
    QLabel* filterLabel_ = nullptr;
    QLabel* filterTitleLabel_ = nullptr;
    QComboBox* filterTime_ = nullptr;
    QComboBox* filterRead_ = nullptr;
    QLabel* searchLabel_ = nullptr;
    QComboBox* cmBwwwSearch_ = nullptr;

    // Status bar panels.
    QLabel* statusPanel0_ = nullptr;
    QLabel* statusPanel1_ = nullptr;
    QLabel* statusPanel2_ = nullptr;
    QProgressBar* browserProgress_ = nullptr;

    // Bars, menus, actions.
    std::map<std::string, QAction*> actions_;
    std::map<std::string, QMenu*> menus_;
    std::map<std::string, QToolBar*> bars_;
    struct TranslatedText {
        QPointer<QObject> object;
        std::string section;
        std::string key;
        std::string builtIn;
        bool hint = false;
    };
    std::vector<TranslatedText> texts_;
    QActionGroup* languageGroup_ = nullptr;
    QActionGroup* fontGroup_ = nullptr;
    QActionGroup* styleGroup_ = nullptr;
    QActionGroup* autoUpdateGroup_ = nullptr;
    QMenu* ppMTree_ = nullptr;
    QMenu* ppTray_ = nullptr;

    QSystemTrayIcon* trayIcon_ = nullptr;
    QTimer* trayAnimationTimer_ = nullptr;
    int trayFrame_ = 0;
    QTimer* startTimer_ = nullptr;
    QTimer* autoUpdateTimer_ = nullptr;
    QTimer* timerListView_ = nullptr;
};

} // namespace tw
