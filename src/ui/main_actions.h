// Every command of the main window as one QAction, the main menu, the tree and tray menus and
// the toolbars (with the widgets that sit on them), looked up by typed ids. The rules that
// enable and show commands live here as well, so that they can be recomputed whenever the
// context changes (selection, list contents, browser mode), not only when a menu opens.
//
// Not for what the commands do: the window, the panes and the command objects connect to the
// actions' signals. A command whose work is not part of the program yet stays visible and
// disabled until a part marks it built.
#pragma once

#include "browse/tree_commands.h"
#include "translated_texts.h"

#include <QObject>
#include <array>
#include <initializer_list>

class QAction;
class QActionGroup;
class QComboBox;
class QLabel;
class QMainWindow;
class QMenu;
class QToolBar;
class QToolButton;

namespace tw {

// The commands. The action's objectName (the form's own name, kept because saved bar layouts
// and tests refer to it) is in the definition table of main_actions.cpp.
enum class TAct {
    // File
    NewBlankTab,
    NewCurrentPageTab,
    NewHomePageTab,
    NewClipboardTab,
    NewEmail,
    SaveAs,
    CloseTab,
    CloseAllTabs,
    CloseOtherTabs,
    FindText,
    PageSetup,
    Print,
    PrintPreview,
    CopyLink,
    PageProperties,
    MinimizeToTray,
    Exit,
    // Channel
    UpdateChannel,
    UpdateAll,
    StopUpdate,
    StopAll,
    NewChannel,
    ImportBloglines,
    NewGroup,
    NewWatch,
    DeleteNode,
    Rename,
    ClearNews,
    MarkAllUnread,
    MarkAllRead,
    ImportChannels,
    ExportChannels,
    ExpandAll,
    CollapseAll,
    DownloadNews,
    ChannelProperties,
    EmailChannel,
    ViewSource,
    MoveUp,
    MoveDown,
    // View
    StatusBar,
    ChannelBar,
    FilterBar,
    SearchBar,
    StyleStandard,
    StyleFlat,
    StyleOffice11,
    ColumnDate,
    ColumnAuthor,
    ColumnCategory,
    ShowChannelTree,
    ShowNewsList,
    LocalSearch,
    FontLarger,
    FontNormal,
    FontSmaller,
    WebFontLargest,
    WebFontLarger,
    WebFontMedium,
    WebFontSmaller,
    WebFontSmallest,
    PriorFeed,
    NextFeed,
    PriorNews,
    NextNews,
    AsBrowser,
    FullScreen,
    // Favorites
    AddFavorite,
    OrganizeFavorites,
    // Tools
    AutoUpdate,
    StopAutoUpdate,
    CreateDefaultLabels,
    Cleanup,
    Rules,
    Downloads,
    ExportNews,
    ImportFavorites,
    InternetOptions,
    Options,
    // Help
    CheckUpdates,
    HomePage,
    Support,
    EmailUs,
    About,
    // Tray
    RestoreFromTray,
    // Browser toolbar
    WebBack,
    WebForward,
    WebRefresh,
    WebStop,
    WebHome,
    WebStyle,
    // Sharing: the news list menu, the blog submenu and the browser tab menu
    NewsEmail,
    NewsBookmark,
    NewsFurl,
    BlogDefault,
    BlogConfigure,
    PageEmail,
    PageBookmark,
    PageFurl,
    // Watch menu (the tree's menu for the Watches folder and watches)
    WatchNew,
    WatchDelete,
    WatchRun,
    WatchProperties,
    // Sync accounts: File > New Account and the account node's menu
    NewAccount,
    AccountSyncNow,
    AccountProperties,
    AccountRemove,
    Count
};

enum class TMenuId {
    File,
    FileNew,
    Channel,
    ChannelAdd,
    ChannelTree,
    View,
    ToolBars,
    Style,
    Columns,
    FontSize,
    WebFontSize,
    Language,
    Favorites,
    Tools,
    Help,
    TreePopup,
    TrayPopup,
    BlogSub,
    WatchPopup,
    AccountPopup,
    Count
};

enum class TBarId { Channel, Filter, Search, Browser, Count };

// Interface styles (the data of the three style items).
inline constexpr int kStyleStandard = 1;
inline constexpr int kStyleFlat = 2;
inline constexpr int kStyleOffice11 = 3;

class TMainActions {
public:
    // Builds every action (owned by `window`, so their shortcuts work anywhere in it), the
    // menu bar, the popup menus and the toolbars; registers their texts with `texts`.
    TMainActions(QMainWindow& window, TTranslatedTexts& texts);
    TMainActions(const TMainActions&) = delete;
    TMainActions& operator=(const TMainActions&) = delete;

    QAction* Get(TAct id) const { return actions_[static_cast<int>(id)]; }
    QMenu* Menu(TMenuId id) const { return menus_[static_cast<int>(id)]; }
    QToolBar* Bar(TBarId id) const { return bars_[static_cast<int>(id)]; }
    // Every menu, for applying fonts.
    const std::array<QMenu*, static_cast<int>(TMenuId::Count)>& Menus() const { return menus_; }

    // Widgets on the bars.
    QComboBox* FilterTime() const { return filterTime_; }
    QComboBox* FilterState() const { return filterState_; }
    QComboBox* FilterTitle() const { return filterTitle_; }
    QComboBox* WebSearchBox() const { return webSearchBox_; }
    // The search button; the web search gives it the engine menu.
    QAction* WebSearchButton() const { return webSearchButton_; }
    QToolButton* PaneButton() const { return paneButton_; }
    QLabel* AddressLabel() const { return addressLabel_; }
    QActionGroup* StyleGroup() const { return styleGroup_; }
    // The Channel Bar's "New Channel" button (it runs TAct::NewChannel).
    QAction* NewChannelButton() const { return newChannelButton_; }

    // A part of the program took the command over: from now on the enabling rules decide.
    void MarkBuilt(TAct id);
    bool Built(TAct id) const;
    // Enables the command unless it is not built yet.
    void SetEnabled(TAct id, bool enabled);

    // The channel tree's commands for the context node: as the tree's own menu shows them
    // (`treeMenu`), or as the Channel menu and the shortcuts do.
    void ApplyTreeCommandState(const TTreeCommandState& state, bool treeMenu);
    // In browser mode the Channel menu's tree commands are off.
    void ApplyChannelMenuMode(bool asBrowser);
    // The commands and bars that browser mode hides, shown or hidden.
    void ApplyBrowserModeVisibility(bool asBrowser);
    // The browser toolbar's entries that belong to the reader (not to browser mode).
    void ShowReaderBrowserEntries(bool show);
    // The View menu's switches, enabled as when it opens.
    void EnableViewSwitches(bool treeEmpty);

private:
    void CreateActions();
    void CreateMenus();
    void CreateBars();
    QMenu* MakeMenu(TMenuId id, const char* name, const char* key, const char* text,
                    QWidget* parent);
    void AddToMenu(QMenu* menu, std::initializer_list<TAct> ids);

    QMainWindow& window_;
    TTranslatedTexts& texts_;
    std::array<QAction*, static_cast<int>(TAct::Count)> actions_{};
    std::array<bool, static_cast<int>(TAct::Count)> built_{};
    std::array<QMenu*, static_cast<int>(TMenuId::Count)> menus_{};
    std::array<QToolBar*, static_cast<int>(TBarId::Count)> bars_{};
    QActionGroup* styleGroup_ = nullptr;
    QActionGroup* fontGroup_ = nullptr;
    QActionGroup* autoUpdateGroup_ = nullptr;
    QComboBox* filterTime_ = nullptr;
    QComboBox* filterState_ = nullptr;
    QComboBox* filterTitle_ = nullptr;
    QComboBox* webSearchBox_ = nullptr;
    QAction* webSearchButton_ = nullptr;
    QToolButton* paneButton_ = nullptr;
    QLabel* addressLabel_ = nullptr;
    QAction* newChannelButton_ = nullptr;
};

// The separator in a menu list.
inline constexpr TAct kMenuSeparator = TAct::Count;

} // namespace tw
