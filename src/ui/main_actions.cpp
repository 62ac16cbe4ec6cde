// The main window's actions, menus and bars, built from one definition table, and the rules
// that enable and show them.
#include "main_actions.h"

#include "app/lang_text.h"
#include "qt_text.h"
#include "tree_images.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

namespace tw {

namespace {

// How an action starts out.
enum class TStart {
    // Ready and the two checkable starts set the row's built_ flag in CreateActions, so SetEnabled
    // obeys them at once. Later leaves that flag to MarkBuilt, and SetEnabled keeps such an action
    // off until then.
    Ready,     // enabled
    Later,     // disabled until a part of the program marks it built
    // Both checkable starts also make the action checkable. They differ only in the initial tick,
    // which CreateActions sets from whether start is Checked.
    Checked,   // checkable, ticked
    Unchecked, // checkable, not ticked
};

// One row per command. A row's position in kActionDefs must equal its TAct value: the
// static_assert checks the count and CreateActions asserts the order. The text is both the caption
// shown before translation and the fallback given to texts_.Add.
struct TActionDef {
    TAct id;
    const char* objectName; // the form's name; saved bar layouts refer to it
    const char* key;        // language key in [MainMenu]; nullptr: none there
    const char* text;       // built-in text
    // kNoKey here means no shortcut. Any other combination is installed with window-wide context
    // in CreateActions.
    QKeyCombination shortcut;
    TStart start;
};

// Marker compared against each row's shortcut in CreateActions to skip setting one.
constexpr QKeyCombination kNoKey{};
// Builds a Ctrl combination for the table, e.g. Ctrl(Qt::Key_B) gives the Ctrl+B of the Blank row.
constexpr QKeyCombination Ctrl(Qt::Key key) {
    return QKeyCombination(Qt::CTRL, key);
}

// In menu order. Entries whose commands are built by later parts of the program stay visible
// and disabled until then.
const TActionDef kActionDefs[] = {
    // File
    {TAct::NewBlankTab, "acNewIE", "M0011", "&Blank", Ctrl(Qt::Key_B), TStart::Later},
    {TAct::NewCurrentPageTab, "acNewCurrent", "M0012", "&Current Page", kNoKey, TStart::Later},
    {TAct::NewHomePageTab, "acNewHome", "M0013", "&Homepage", Ctrl(Qt::Key_H), TStart::Later},
    {TAct::NewClipboardTab, "acNewClipboard", "M0014", "Clipboard Link", Ctrl(Qt::Key_L),
     TStart::Later},
    {TAct::NewEmail, "acNewEmail", "M0015", "&Email", Ctrl(Qt::Key_E), TStart::Later},
    {TAct::SaveAs, "acSaveAs", "M0020", "Save &as...", kNoKey, TStart::Later},
    {TAct::CloseTab, "acIEClose", "M0030", "Close", QKeyCombination(Qt::Key_F4), TStart::Later},
    {TAct::CloseAllTabs, "acIECloseAll", "M0031", "C&lose All Tabs", kNoKey, TStart::Later},
    {TAct::CloseOtherTabs, "acIECloseOther", "M0032", "Close Other Tabs", kNoKey, TStart::Later},
    {TAct::FindText, "acFind", "M0040", "&Find Text (on this page)...", Ctrl(Qt::Key_F),
     TStart::Later},
    {TAct::PageSetup, "acPageSetup", "M0050", "Page &Setup...", kNoKey, TStart::Later},
    {TAct::Print, "acPrint", "M0051", "Pr&int", Ctrl(Qt::Key_P), TStart::Later},
    {TAct::PrintPreview, "acPrintPreview", "M0052", "Print Pre&view", kNoKey, TStart::Later},
    {TAct::CopyLink, "acCopyLink", "M0060", "Copy Link to Clipboard", kNoKey, TStart::Later},
    {TAct::PageProperties, "acPageProperties", "M0061", "P&roperties...", kNoKey, TStart::Later},
    {TAct::MinimizeToTray, "mmMintoTray", "M0070", "Minimize to &Tray", kNoKey, TStart::Ready},
    {TAct::Exit, "acExit", "M0080", "E&xit", kNoKey, TStart::Ready},
    // Channel
    {TAct::UpdateChannel, "acUpdate", "M1010", "Update Channel", QKeyCombination(Qt::Key_F5),
     TStart::Ready},
    {TAct::UpdateAll, "acUpdateAll", "M1011", "&Update All Channels", Ctrl(Qt::Key_F5),
     TStart::Ready},
    {TAct::StopUpdate, "acStop", "M1012", "Stop Update", kNoKey, TStart::Ready},
    {TAct::StopAll, "acStopAll", "M1013", "Stop All Updates", Ctrl(Qt::Key_S), TStart::Ready},
    {TAct::NewChannel, "acNewChannel", "M1021", "Channel...", Ctrl(Qt::Key_N), TStart::Later},
    {TAct::ImportBloglines, "acImportBloglines", "M1022", "Import &Bloglines...", kNoKey,
     TStart::Later},
    {TAct::NewGroup, "acNewDir", "M1023", "Channel &Group...",
     QKeyCombination(Qt::CTRL | Qt::SHIFT, Qt::Key_N), TStart::Ready},
    {TAct::NewWatch, "acNewWatch", "M1024", "News &Watch...", Ctrl(Qt::Key_W), TStart::Later},
    {TAct::DeleteNode, "acDeleteChannel", "M1030", "&Delete Channel", Ctrl(Qt::Key_Delete),
     TStart::Ready},
    {TAct::Rename, "acRename", "M1031", "Rename...", QKeyCombination(Qt::Key_F2), TStart::Ready},
    {TAct::ClearNews, "mmClearNews", "M1032", "Clear News Items", kNoKey, TStart::Later},
    {TAct::MarkAllUnread, "acMackUnRead", "M1040", "Mark All as Unread", Ctrl(Qt::Key_U),
     TStart::Later},
    {TAct::MarkAllRead, "acMackRead", "M1041", "Mark All as Read", Ctrl(Qt::Key_R), TStart::Later},
    {TAct::ImportChannels, "acImport", "M1050", "&Import Channels...", kNoKey, TStart::Later},
    {TAct::ExportChannels, "acExport", "M1051", "&Export Channels...", kNoKey, TStart::Later},
    {TAct::ExpandAll, "mmTreeExpendAll", "M1061", "&Expend All", kNoKey, TStart::Ready},
    {TAct::CollapseAll, "mmTreeCollapseAll", "M1062", "&Collapse All", kNoKey, TStart::Ready},
    {TAct::DownloadNews, "acDownloadNews", "M1070", "Download News", kNoKey, TStart::Later},
    {TAct::ChannelProperties, "acChannelPerporty", "M1080", "P&roperties...", kNoKey,
     TStart::Later},
    {TAct::EmailChannel, "mpSendFeedtofriend", "M8021", "&Email this Feed...", kNoKey,
     TStart::Later},
    {TAct::ViewSource, "acSeeXML", "M1091", "View Source...", kNoKey, TStart::Ready},
    // Move Up and Move Down are reached with Ctrl+Up and Ctrl+Down in the tree only.
    {TAct::MoveUp, "mmMenuItemUp", "M1092", "Move Up", kNoKey, TStart::Ready},
    {TAct::MoveDown, "mmMenuItemDown", "M1093", "Move Down", kNoKey, TStart::Ready},
    // View
    {TAct::StatusBar, "mmStatusBar", "M2010", "&Status Bar", kNoKey, TStart::Checked},
    {TAct::ChannelBar, "mmChannelTool", "M2012", "Channel Bar", kNoKey, TStart::Checked},
    {TAct::FilterBar, "mmFilterTool", "M2013", "Filter Bar", kNoKey, TStart::Checked},
    {TAct::SearchBar, "mmSearchTool", "M2014", "Search Bar", kNoKey, TStart::Checked},
    {TAct::StyleStandard, "mmStyleStandard", "M2016", "Standard", kNoKey, TStart::Checked},
    {TAct::StyleFlat, "mmStyleFlat", "M2017", "Flat", kNoKey, TStart::Unchecked},
    {TAct::StyleOffice11, "mmStyleOffice11", "M2018", "Office 11", kNoKey, TStart::Unchecked},
    // The column switches re-arrange the news list's columns.
    {TAct::ColumnDate, "mmColumDate", "M2031", "Date", kNoKey, TStart::Checked},
    {TAct::ColumnAuthor, "mmColumAuthor", "M2032", "Author", kNoKey, TStart::Checked},
    {TAct::ColumnCategory, "mmColumCategory", "M2033", "Category", kNoKey, TStart::Checked},
    {TAct::ShowChannelTree, "mmShowChannelTree", "M2040", "Channel &Tree",
     QKeyCombination(Qt::Key_F6), TStart::Checked},
    {TAct::ShowNewsList, "mmShowNewsList", "M2041", "News &List", QKeyCombination(Qt::Key_F7),
     TStart::Checked},
    {TAct::LocalSearch, "mmLocalSearch", "M2042", "Searc&h News Itme", QKeyCombination(Qt::Key_F3),
     TStart::Unchecked},
    {TAct::FontLarger, "mmFontLarger", "M2023", "&Larger", kNoKey, TStart::Unchecked},
    {TAct::FontNormal, "mmFontNormal", "M2022", "&Normal", kNoKey, TStart::Checked},
    {TAct::FontSmaller, "mmFontSmaller", "M2021", "&Smaller", kNoKey, TStart::Unchecked},
    {TAct::WebFontLargest, "mmIEFontLargest", "M2051", "Largest", kNoKey, TStart::Later},
    {TAct::WebFontLarger, "mmIEFontLarger", "M2052", "Larger", kNoKey, TStart::Later},
    {TAct::WebFontMedium, "mmIEFontMedium", "M2053", "Medium", kNoKey, TStart::Later},
    {TAct::WebFontSmaller, "mmIEFontSmaller", "M2054", "Smaller", kNoKey, TStart::Later},
    {TAct::WebFontSmallest, "mmIEFontSmallest", "M2055", "Smallest", kNoKey, TStart::Later},
    {TAct::PriorFeed, "acPrierFeed", "M2060", "Previous Channel", kNoKey, TStart::Ready},
    {TAct::NextFeed, "acNextFeed", "M2061", "Next Channel", kNoKey, TStart::Ready},
    {TAct::PriorNews, "acPrierNew", "M2062", "&Previous News Item", kNoKey, TStart::Later},
    {TAct::NextNews, "acNextNew", "M2063", "&Next News Item", kNoKey, TStart::Later},
    {TAct::AsBrowser, "mmworkIE", "M2100", "As &Browser", QKeyCombination(Qt::Key_F8),
     TStart::Unchecked},
    {TAct::FullScreen, "acFullScreen", "M2101", "F&ull Screen", QKeyCombination(Qt::Key_F11),
     TStart::Unchecked},
    // Favorites
    {TAct::AddFavorite, "acAddFavorite", "M3010", "&Add to Favorites...", kNoKey, TStart::Later},
    {TAct::OrganizeFavorites, "acOrganizeFavorites", "M3020", "&Organize Favorites...", kNoKey,
     TStart::Later},
    // Tools
    {TAct::AutoUpdate, "mmAutoUpdate", "M4010", "&Auto Update", kNoKey, TStart::Unchecked},
    {TAct::StopAutoUpdate, "mmStopAutoUpdate", "M4011", "&Stop Auto Update", kNoKey,
     TStart::Checked},
    {TAct::CreateDefaultLabels, "mmCreateDefaultLabel", "M4020", "Create &Default Labels", kNoKey,
     TStart::Later},
    {TAct::Cleanup, "acCleanup", "M4030", "&Cleanup...", kNoKey, TStart::Later},
    {TAct::Rules, "acRules", "M4035", "&Rules...", kNoKey, TStart::Later},
    {TAct::Downloads, "acDownloads", "M4036", "&Downloads...", kNoKey, TStart::Later},
    {TAct::ExportNews, "acExportNews", "M4040", "Export News to &XML File...", kNoKey,
     TStart::Later},
    {TAct::ImportFavorites, "acImportIEFavorites", "M4042", "Import &Favorites into RSS Favorites",
     kNoKey, TStart::Later},
    {TAct::InternetOptions, "acInternetOptions", "M4050", "Inter&net Options...", kNoKey,
     TStart::Later},
    {TAct::Options, "acOptions", "M4051", "&Options...", kNoKey, TStart::Later},
    // Help
    {TAct::CheckUpdates, "acCheckUpdates", "M5010", "Check for &Updates", kNoKey, TStart::Later},
    {TAct::HomePage, "acHomePage", "M5011", "Home &Page", kNoKey, TStart::Later},
    {TAct::Support, "acSupport", "M5012", "S&upport", kNoKey, TStart::Later},
    {TAct::EmailUs, "acEmailUs", "M5020", "&Email...", kNoKey, TStart::Later},
    {TAct::About, "acAbout", "M5030", "&About...", kNoKey, TStart::Later},
    // Tray
    {TAct::RestoreFromTray, "mmRestoreFrom", "M6000", "Open Tidewire", kNoKey, TStart::Ready},
    // Browser toolbar (translated from [IEBrowser] below)
    {TAct::WebBack, "acIEBack", nullptr, "Back", kNoKey, TStart::Later},
    {TAct::WebForward, "acIEForward", nullptr, "Forward", kNoKey, TStart::Later},
    {TAct::WebRefresh, "acIERefresh", nullptr, "Refresh", kNoKey, TStart::Later},
    {TAct::WebStop, "acIEStop", nullptr, "Stop", QKeyCombination(Qt::Key_Escape), TStart::Later},
    {TAct::WebHome, "acIEHome", nullptr, "Home", kNoKey, TStart::Later},
    {TAct::WebStyle, "acIECss", nullptr, "Style", kNoKey, TStart::Later},
    // Sharing. The default blog tool's caption is the tool's name, set with the blog submenu.
    {TAct::NewsEmail, "mpSendNewtofriend", "M8016", "&Email this News Item...", kNoKey,
     TStart::Later},
    {TAct::NewsBookmark, "mmSave2delicioua", "M8033", "Post to Bookmarks", kNoKey, TStart::Later},
    {TAct::NewsFurl, "mmNews2furl", "M8035", "Post to furl", kNoKey, TStart::Later},
    {TAct::BlogDefault, "mmBlogDefult", nullptr, "Default Blog Publishing Tool",
     QKeyCombination(Qt::CTRL | Qt::SHIFT, Qt::Key_B), TStart::Later},
    {TAct::BlogConfigure, "mmBlogConfigure", "M8029", "Configure Blog Publishing Tools", kNoKey,
     TStart::Later},
    {TAct::PageEmail, "mmIEEmailURL", "M8025", "&Email Link ...", kNoKey, TStart::Later},
    {TAct::PageBookmark, "mmIE2delicioua", "M8033", "Post to Bookmarks", kNoKey, TStart::Later},
    {TAct::PageFurl, "mmIE2furl", "M8035", "Post to furl", kNoKey, TStart::Later},
    // Watch menu; Add News Watch shares its shortcut (Ctrl+W) with the Add submenu's entry.
    {TAct::WatchNew, "mmNewWatch", "M7000", "Add News Watch", kNoKey, TStart::Later},
    {TAct::WatchDelete, "mmwDelete", "M7010", "Delete Watch", kNoKey, TStart::Later},
    {TAct::WatchRun, "mmwRefresh", "M7020", "Run Watch", kNoKey, TStart::Later},
    {TAct::WatchProperties, "mmwProperty", "M7030", "Properties...", kNoKey, TStart::Later},
    // Sync accounts
    {TAct::NewAccount, "acNewAccount", "M0090", "New &Account...", kNoKey, TStart::Later},
    {TAct::AccountSyncNow, "acAccountSync", "M7100", "&Sync Now", kNoKey, TStart::Later},
    {TAct::AccountProperties, "acAccountProperties", "M7101", "P&roperties...", kNoKey,
     TStart::Later},
    {TAct::AccountRemove, "acAccountRemove", "M7102", "&Remove Account...", kNoKey, TStart::Later},
};
// Adding a TAct value without a row, or a row without a value, fails to compile here. A row out of
// order is caught only by the Q_ASSERT in CreateActions, and only in builds that keep asserts.
static_assert(std::size(kActionDefs) == static_cast<std::size_t>(TAct::Count),
              "every command has one definition");

// The browser toolbar's entries of the reader (hidden in browser mode) carry this property.
constexpr const char* kReaderEntry = "tag100";

} // namespace

// The order matters: CreateMenus and CreateBars fetch actions through Get, so every action must
// exist first. The window passed in parents every action, menu, group and bar made here.
TMainActions::TMainActions(QMainWindow& window, TTranslatedTexts& texts)
    : window_(window), texts_(texts) {
    CreateActions();
    CreateMenus();
    CreateBars();
}

// Walks the table once. Each row becomes a window-owned QAction with its object name, shortcut,
// start state and translation key. The action is then stored at its enum index. Groups, hidden
// entries and the browser texts are set up after the loop, once every action exists.
void TMainActions::CreateActions() {
    for (std::size_t index = 0; index < std::size(kActionDefs); ++index) {
        const TActionDef& def = kActionDefs[index];
        // The table is in enum order; the lookup relies on it.
        Q_ASSERT(static_cast<std::size_t>(def.id) == index);
        // Parented to the window, so the action is deleted with it; actions_ only points at it.
        auto* action = new QAction(QString::fromUtf8(def.text), &window_);
        action->setObjectName(QLatin1String(def.objectName));
        if (def.shortcut != kNoKey) {
            action->setShortcut(QKeySequence(def.shortcut));
            // Window context makes the key fire while any widget of this window has focus, not
            // just the menu that shows the action.
            action->setShortcutContext(Qt::WindowShortcut);
        }
        switch (def.start) {
        case TStart::Ready:
            // Built now, so a later SetEnabled(id, true) takes effect right away.
            built_[index] = true;
            break;
        case TStart::Later:
            // Starts disabled, and no built_ flag is set here, so SetEnabled cannot turn it on
            // before MarkBuilt does.
            action->setEnabled(false);
            break;
        case TStart::Checked:
        case TStart::Unchecked:
            built_[index] = true;
            action->setCheckable(true);
            // Example: StatusBar is Checked and starts ticked; StyleFlat is Unchecked and starts
            // checkable but not ticked.
            action->setChecked(def.start == TStart::Checked);
            break;
        }
        // Rows with no key (the six browser toolbar commands and BlogDefault) are not registered
        // here. The browser ones get [IEBrowser] keys after the loop.
        if (def.key)
            texts_.Add(action, "MainMenu", def.key, def.text);
        // Adding the action to the window is what makes its window-context shortcut work, even for
        // commands that appear only in popups or on no shown menu.
        window_.addAction(action);
        // Stored at its enum position, which the order check above guarantees is the index Get(id)
        // uses.
        actions_[index] = action;
    }
    // Both stay out of every menu. ViewSource is Ready, so ApplyTreeCommandState can still enable
    // it.
    Get(TAct::ViewSource)->setVisible(false);
    Get(TAct::CreateDefaultLabels)->setVisible(false);

    // An exclusive group, so ticking one style unticks the others. The data tags follow the loop
    // order: StyleStandard gets kStyleStandard, StyleFlat kStyleStandard + 1, StyleOffice11
    // kStyleStandard + 2.
    styleGroup_ = new QActionGroup(&window_);
    int tag = kStyleStandard;
    for (TAct id : {TAct::StyleStandard, TAct::StyleFlat, TAct::StyleOffice11}) {
        Get(id)->setData(tag++);
        styleGroup_->addAction(Get(id));
    }
    // Same scheme for the reader font. Each action carries its step constant as data, and
    // FontNormal is the one ticked at start.
    fontGroup_ = new QActionGroup(&window_);
    for (auto [id, step] : {std::pair{TAct::FontLarger, kFontStepLarger},
                            std::pair{TAct::FontNormal, kFontStepNormal},
                            std::pair{TAct::FontSmaller, kFontStepSmaller}}) {
        Get(id)->setData(step);
        fontGroup_->addAction(Get(id));
    }
    // An exclusive pair. StopAutoUpdate starts ticked, so automatic updating begins switched off
    // until the user picks Auto Update.
    autoUpdateGroup_ = new QActionGroup(&window_);
    autoUpdateGroup_->addAction(Get(TAct::AutoUpdate));
    autoUpdateGroup_->addAction(Get(TAct::StopAutoUpdate));

    // The browser toolbar commands have no [MainMenu] key, so their captions are registered under
    // [IEBrowser] instead.
    texts_.Add(Get(TAct::WebBack), "IEBrowser", "1001", "Back");
    texts_.Add(Get(TAct::WebForward), "IEBrowser", "1002", "Forward");
    texts_.Add(Get(TAct::WebRefresh), "IEBrowser", "1003", "Refresh");
    texts_.Add(Get(TAct::WebStop), "IEBrowser", "1004", "Stop");
    texts_.Add(Get(TAct::WebHome), "IEBrowser", "1005", "Home");
    texts_.Add(Get(TAct::WebStyle), "IEBrowser", "1009", "Style");
}

// Creates a menu without attaching it; the caller adds it to a bar or parent menu. It is recorded
// in menus_ under its id, so later Menu(id) calls, such as ApplyChannelMenuMode's, reach it. A
// null key, as for the popups, leaves the built-in text untranslated.
QMenu* TMainActions::MakeMenu(TMenuId id, const char* name, const char* key, const char* text,
                              QWidget* parent) {
    auto* menu = new QMenu(QString::fromUtf8(text), parent);
    menu->setObjectName(QLatin1String(name));
    menus_[static_cast<int>(id)] = menu;
    if (key)
        texts_.Add(menu->menuAction(), "MainMenu", key, text);
    return menu;
}

// The kMenuSeparator id becomes a separator; every other id adds the shared QAction from Get. One
// action can therefore sit in several menus and bars, and its enabled, checked and visible states
// change in all of them at once.
void TMainActions::AddToMenu(QMenu* menu, std::initializer_list<TAct> ids) {
    for (TAct id : ids) {
        if (id == kMenuSeparator)
            menu->addSeparator();
        else
            menu->addAction(Get(id));
    }
}

// Builds the six menu-bar menus and the window's popup menus from the shared actions. Each submenu
// is filled before it is attached. The Add submenu is reused in the tree popup, so both show the
// same entries.
void TMainActions::CreateMenus() {
    constexpr TAct sep = kMenuSeparator;
    QMenuBar* bar = window_.menuBar();
    bar->setObjectName("mainMenu");

    // The spaces around the captions and the & mnemonic letters are part of the built-in text that
    // translation replaces.
    QMenu* file = MakeMenu(TMenuId::File, "mFile", "M0000", " &File ", bar);
    QMenu* fileNew = MakeMenu(TMenuId::FileNew, "mFileNew", "M0010", "New", file);
    AddToMenu(fileNew, {TAct::NewBlankTab, TAct::NewCurrentPageTab, TAct::NewHomePageTab,
                        TAct::NewClipboardTab, sep, TAct::NewEmail});
    file->addMenu(fileNew);
    // New Account is the last table row but sits right after the New submenu here; menu order
    // comes only from these lists.
    AddToMenu(file, {TAct::NewAccount, sep});
    AddToMenu(file,
              {TAct::SaveAs, sep, TAct::CloseTab, TAct::CloseAllTabs, TAct::CloseOtherTabs, sep,
               TAct::FindText, sep, TAct::PageSetup, TAct::Print, TAct::PrintPreview, sep,
               TAct::CopyLink, TAct::PageProperties, sep, TAct::MinimizeToTray, sep, TAct::Exit});
    bar->addMenu(file);

    QMenu* channel = MakeMenu(TMenuId::Channel, "mChannle", "M1000", " &Channel ", bar);
    AddToMenu(channel,
              {TAct::UpdateChannel, TAct::UpdateAll, TAct::StopUpdate, TAct::StopAll, sep});
    QMenu* addMenu = MakeMenu(TMenuId::ChannelAdd, "mmNewSub", "M1020", "Add", channel);
    AddToMenu(addMenu,
              {TAct::NewChannel, TAct::ImportBloglines, sep, TAct::NewGroup, TAct::NewWatch});
    channel->addMenu(addMenu);
    AddToMenu(channel,
              {sep, TAct::DeleteNode, TAct::Rename, TAct::ClearNews, sep, TAct::MarkAllUnread,
               TAct::MarkAllRead, sep, TAct::ImportChannels, TAct::ExportChannels, sep});
    QMenu* treeSub =
        MakeMenu(TMenuId::ChannelTree, "mChannelTree", "M1060", "Channel Tree", channel);
    AddToMenu(treeSub, {TAct::ExpandAll, TAct::CollapseAll});
    channel->addMenu(treeSub);
    AddToMenu(channel, {sep, TAct::DownloadNews, TAct::ChannelProperties});
    bar->addMenu(channel);

    QMenu* view = MakeMenu(TMenuId::View, "mView", "M2000", " &View ", bar);
    AddToMenu(view, {TAct::StatusBar});
    QMenu* toolbars = MakeMenu(TMenuId::ToolBars, "mToolBars", "M2011", "ToolBar", view);
    AddToMenu(toolbars, {TAct::ChannelBar, TAct::FilterBar, TAct::SearchBar});
    view->addMenu(toolbars);
    QMenu* styles = MakeMenu(TMenuId::Style, "mStyle", "M2015", "User interface &Style", view);
    AddToMenu(styles, {TAct::StyleStandard, TAct::StyleFlat, TAct::StyleOffice11});
    view->addMenu(styles);
    QMenu* columns = MakeMenu(TMenuId::Columns, "mColumns", "M2030", "News Colu&mns", view);
    AddToMenu(columns, {TAct::ColumnDate, TAct::ColumnAuthor, TAct::ColumnCategory});
    view->addMenu(columns);
    AddToMenu(view, {sep, TAct::ShowChannelTree, TAct::ShowNewsList, TAct::LocalSearch, sep});
    QMenu* fonts = MakeMenu(TMenuId::FontSize, "mFontSize", "M2020", "&Font Size", view);
    AddToMenu(fonts, {TAct::FontLarger, TAct::FontNormal, TAct::FontSmaller});
    view->addMenu(fonts);
    QMenu* webFonts =
        MakeMenu(TMenuId::WebFontSize, "mIEFontSize", "M2050", "Internet Font Size", view);
    AddToMenu(webFonts, {TAct::WebFontLargest, TAct::WebFontLarger, TAct::WebFontMedium,
                         TAct::WebFontSmaller, TAct::WebFontSmallest});
    view->addMenu(webFonts);
    AddToMenu(view, {sep, TAct::PriorFeed, TAct::NextFeed, TAct::PriorNews, TAct::NextNews, sep});
    // The Language submenu is created empty. Filling it goes through Menu(TMenuId::Language).
    view->addMenu(MakeMenu(TMenuId::Language, "mLanguage", "M2110", "&Language", view));
    AddToMenu(view, {sep, TAct::AsBrowser, TAct::FullScreen});
    bar->addMenu(view);

    QMenu* favorites = MakeMenu(TMenuId::Favorites, "mFavorites", "M3000", " F&avorites ", bar);
    AddToMenu(favorites, {TAct::AddFavorite, TAct::OrganizeFavorites});
    bar->addMenu(favorites);

    QMenu* tools = MakeMenu(TMenuId::Tools, "mManger", "M4000", " &Tools ", bar);
    AddToMenu(tools, {TAct::AutoUpdate, TAct::StopAutoUpdate, sep, TAct::CreateDefaultLabels, sep,
                      TAct::Cleanup, TAct::Rules, TAct::Downloads, TAct::ExportNews,
                      TAct::ImportFavorites, sep, TAct::InternetOptions, TAct::Options});
    bar->addMenu(tools);

    QMenu* help = MakeMenu(TMenuId::Help, "mHelp", "M5000", " &Help ", bar);
    AddToMenu(help, {TAct::CheckUpdates, TAct::HomePage, sep, TAct::Support, TAct::EmailUs, sep,
                     TAct::About});
    bar->addMenu(help);

    // Popups have no title and no key. They are parented to the window and never attached to the
    // menu bar, so they open only where the window shows them.
    QMenu* treePopup = MakeMenu(TMenuId::TreePopup, "ppMTree", nullptr, "", &window_);
    AddToMenu(treePopup,
              {TAct::UpdateChannel, TAct::UpdateAll, TAct::StopUpdate, TAct::StopAll, sep});
    // The same QMenu object as the Channel menu's Add submenu. Disabling it in
    // ApplyChannelMenuMode disables it in both places.
    treePopup->addMenu(addMenu);
    AddToMenu(treePopup,
              {sep, TAct::DeleteNode, TAct::Rename, TAct::ClearNews, sep, TAct::MarkAllUnread,
               TAct::MarkAllRead, sep, TAct::ImportChannels, TAct::ExportChannels, sep,
               TAct::EmailChannel, TAct::ViewSource, TAct::ChannelProperties});

    // Mark All Read and Mark All Unread here are the same actions as in the Channel menu and the
    // tree popup, so one ApplyTreeCommandState call sets them everywhere.
    QMenu* watchPopup = MakeMenu(TMenuId::WatchPopup, "ppWatch", nullptr, "", &window_);
    AddToMenu(watchPopup, {TAct::WatchNew, TAct::WatchDelete, sep, TAct::WatchRun, sep,
                           TAct::MarkAllRead, TAct::MarkAllUnread, sep, TAct::WatchProperties});

    // Stop Update and Rename are shared with the Channel menu, so their enabled state follows the
    // tree rules there too.
    QMenu* accountPopup = MakeMenu(TMenuId::AccountPopup, "ppAccount", nullptr, "", &window_);
    AddToMenu(accountPopup, {TAct::AccountSyncNow, TAct::StopUpdate, sep, TAct::MarkAllRead,
                             TAct::MarkAllUnread, sep, TAct::Rename, TAct::AccountRemove, sep,
                             TAct::AccountProperties});

    // Update All, Stop All, Options, About and Exit reuse the main-menu actions, so the tray
    // offers them under the same enabled rules.
    QMenu* trayPopup = MakeMenu(TMenuId::TrayPopup, "ppTray", nullptr, "", &window_);
    AddToMenu(trayPopup, {TAct::RestoreFromTray, sep, TAct::UpdateAll, TAct::StopAll, sep,
                          TAct::Options, TAct::About, sep, TAct::Exit});

    // The news list's blog submenu: the default tool, the other tools (added after it by the
    // sharing commands) and, last, the tools dialog.
    QMenu* blogSub =
        MakeMenu(TMenuId::BlogSub, "mmSubBlog", "M8027", "&Blog this News Item", &window_);
    // The separator stays between the default tool and the configure entry; the other tools go
    // between the two.
    AddToMenu(blogSub, {TAct::BlogDefault, sep, TAct::BlogConfigure});
}

// Builds the Channel, Filter and Search bars, which the window shows at the top, and the browser
// toolbar, which is made but not put in a toolbar area. It also sets the icons of the shared
// actions the bars use. The combo boxes are created empty.
void TMainActions::CreateBars() {
    // Each top bar is movable but cannot float, uses 16-pixel icons and is registered by id in
    // bars_. Its caption is translated under [System].
    auto makeBar = [this](TBarId id, const char* name, const char* key, const char* caption) {
        auto* bar = new QToolBar(QString::fromUtf8(caption), &window_);
        bar->setObjectName(name);
        bar->setMovable(true);
        bar->setFloatable(false);
        bar->setIconSize(QSize(16, 16));
        // The View menu shows and hides the bars; the bar's own menu does not.
        bar->toggleViewAction()->setVisible(false);
        bars_[static_cast<int>(id)] = bar;
        texts_.Add(bar, "System", key, caption);
        // The three bars are added to the top area in creation order: Channel, Filter, Search.
        // Their object names are what saved bar layouts refer to.
        window_.addToolBar(Qt::TopToolBarArea, bar);
        return bar;
    };
    QStyle* style = window_.style();

    QToolBar* channelTool = makeBar(TBarId::Channel, "ChannelTool", "1101", "Channel Bar");
    // Text beside icon is the bar's style for its first button only; the loop below makes every
    // other button icon-only.
    channelTool->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The bar's button has its own text and a text beside its icon, so it is an action of its
    // own; it runs the New Channel command and is enabled exactly when that command is.
    QAction* newChannel = channelTool->addAction(TreeImage(8), QStringLiteral("New Channel"));
    newChannel->setObjectName("tbNewChannel");
    // Kept so the window can reach this separate button; it is not in actions_ and not in the
    // table.
    newChannelButton_ = newChannel;
    QAction* newChannelCommand = Get(TAct::NewChannel);
    // The changed connection below fires only on later changes, so the current state is copied
    // now. New Channel is a Later row, so this button starts disabled.
    newChannel->setEnabled(newChannelCommand->isEnabled());
    // QAction::changed also fires on text or icon changes, so the lambda re-reads isEnabled
    // instead of assuming the enabled state moved.
    QObject::connect(newChannelCommand, &QAction::changed, newChannel,
                     [newChannel, newChannelCommand] {
                         newChannel->setEnabled(newChannelCommand->isEnabled());
                     });
    // The command's enabled state is checked again before it is forwarded. Passing the command as
    // context ends the connection if the command is destroyed.
    QObject::connect(newChannel, &QAction::triggered, newChannelCommand, [newChannelCommand] {
        if (newChannelCommand->isEnabled())
            newChannelCommand->trigger();
    });
    // Translated under its own key, M6010, so the bar caption can differ from the menu's
    // Channel... entry.
    texts_.Add(newChannel, "MainMenu", "M6010", "New Channel");
    channelTool->addSeparator();
    // Icons go on the shared actions themselves, so menus that list these commands show the same
    // icons.
    Get(TAct::UpdateAll)->setIcon(style->standardIcon(QStyle::SP_BrowserReload));
    Get(TAct::StopAll)->setIcon(style->standardIcon(QStyle::SP_BrowserStop));
    Get(TAct::DeleteNode)->setIcon(style->standardIcon(QStyle::SP_TrashIcon));
    Get(TAct::Options)->setIcon(style->standardIcon(QStyle::SP_FileDialogDetailedView));
    channelTool->addAction(Get(TAct::UpdateAll));
    channelTool->addAction(Get(TAct::StopAll));
    channelTool->addSeparator();
    channelTool->addAction(Get(TAct::DeleteNode));
    channelTool->addSeparator();
    channelTool->addAction(Get(TAct::Options));
    // Forces icon-only buttons for all entries except New Channel. widgetForAction returns the
    // button that addAction created, and the cast skips any widget that is not a tool button.
    for (QAction* action : channelTool->actions()) {
        if (!action->isSeparator() && action != newChannel) {
            if (auto* button = qobject_cast<QToolButton*>(channelTool->widgetForAction(action)))
                button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        }
    }

    // Filter bar: a label, the time and state combo boxes, an editable title box and a reset
    // button. The boxes start empty and are kept in members so other code can fill them.
    QToolBar* filterTool = makeBar(TBarId::Filter, "FilterTool", "1103", "News Filter Bar");
    auto* filterLabel = new QLabel(QStringLiteral("Filter:"), filterTool);
    texts_.Add(filterLabel, "Filter", "1000", "Filter:");
    filterTool->addWidget(filterLabel);
    filterTime_ = new QComboBox(filterTool);
    filterTime_->setObjectName("cmBFilterTime");
    // Minimum widths are in pixels and keep the boxes readable when the bar is squeezed.
    filterTime_->setMinimumWidth(92);
    filterTool->addWidget(filterTime_);
    filterState_ = new QComboBox(filterTool);
    filterState_->setObjectName("cmBFilterLabel");
    filterState_->setMinimumWidth(72);
    filterTool->addWidget(filterState_);
    auto* filterTitleLabel = new QLabel(QStringLiteral("   Title"), filterTool);
    texts_.Add(filterTitleLabel, "Filter", "1001", "   Title");
    filterTool->addWidget(filterTitleLabel);
    filterTitle_ = new QComboBox(filterTool);
    filterTitle_->setObjectName("cmBFilterTitle");
    filterTitle_->setEditable(true);
    filterTitle_->setMinimumWidth(110);
    filterTool->addWidget(filterTitle_);
    // The reset button gets an icon and no built-in text of its own; its text comes only through
    // the [Filter] registration below.
    QAction* unfilter =
        filterTool->addAction(style->standardIcon(QStyle::SP_DialogResetButton), {});
    unfilter->setObjectName("btnUnFilter");
    texts_.Add(unfilter, "Filter", "1002", "No filter", true);

    // Search bar: a label, an editable search box keeping up to 20 visible history items, and a
    // search button with an engine menu.
    QToolBar* searchTool = makeBar(TBarId::Search, "SearchTool", "1102", "Search Bar");
    auto* searchLabel = new QLabel(QStringLiteral("Search"), searchTool);
    texts_.Add(searchLabel, "webSearch", "1000", "Search");
    searchTool->addWidget(searchLabel);
    webSearchBox_ = new QComboBox(searchTool);
    webSearchBox_->setObjectName("cmBwwwSearch");
    webSearchBox_->setEditable(true);
    webSearchBox_->setMinimumWidth(163);
    webSearchBox_->setMaxVisibleItems(20);
    // The history is kept by the search itself, newest first.
    webSearchBox_->setInsertPolicy(QComboBox::NoInsert);
    webSearchBox_->setToolTip(QStringLiteral("input keyword."));
    searchTool->addWidget(webSearchBox_);
    // Icon-only like the reset button; its text comes from the [webSearch] registration below.
    webSearchButton_ = searchTool->addAction(SearchImage(), {});
    webSearchButton_->setObjectName("BtnwSearch");
    // The engine menu hangs on the button from the start: the bar sizes a button once, and
    // one given its menu arrow later has the arrow drawn over its icon.
    webSearchButton_->setMenu(new QMenu(&window_));
    // In split-button mode a click on the main part triggers the search action, and only the arrow
    // opens the engine menu.
    if (auto* tool = qobject_cast<QToolButton*>(searchTool->widgetForAction(webSearchButton_)))
        tool->setPopupMode(QToolButton::MenuButtonPopup);
    texts_.Add(webSearchButton_, "webSearch", "1002", "Start Web Search", true);

    // The browser toolbar (placed in the reading pane by the window): pane button,
    // navigation, full screen, news item steps, styles.
    auto* browserBar = new QToolBar(&window_);
    browserBar->setObjectName("IEToolBar");
    browserBar->setIconSize(QSize(16, 16));
    bars_[static_cast<int>(TBarId::Browser)] = browserBar;
    // A plain tool button rather than an action, so the window wires its click itself.
    paneButton_ = new QToolButton(browserBar);
    paneButton_->setObjectName("BtnLT");
    paneButton_->setAutoRaise(true);
    paneButton_->setProperty(kReaderEntry, true);
    texts_.Add(paneButton_, "IEBrowser", "1000", "Hide/Show", true);
    // The tag must go on the wrapper action that addWidget returns, because
    // ShowReaderBrowserEntries walks the bar's actions, not its widgets. The property on the
    // button itself is separate.
    browserBar->addWidget(paneButton_)->setProperty(kReaderEntry, true);
    // The separator after the pane button is tagged too, so it hides with the button.
    browserBar->addSeparator()->setProperty(kReaderEntry, true);
    // The navigation buttons carry no tag, so they stay visible in both modes.
    for (auto [id, icon] : {std::pair{TAct::WebBack, QStyle::SP_ArrowBack},
                            std::pair{TAct::WebForward, QStyle::SP_ArrowForward},
                            std::pair{TAct::WebRefresh, QStyle::SP_BrowserReload},
                            std::pair{TAct::WebStop, QStyle::SP_BrowserStop},
                            std::pair{TAct::WebHome, QStyle::SP_DirHomeIcon}}) {
        Get(id)->setIcon(style->standardIcon(icon));
        browserBar->addAction(Get(id));
    }
    // These four are tagged and hide together with the pane button. The separator after Full
    // Screen is tagged as well, so no separator is left dangling when they are hidden.
    for (auto [id, icon] : {std::pair{TAct::FullScreen, QStyle::SP_TitleBarMaxButton},
                            std::pair{TAct::PriorNews, QStyle::SP_ArrowUp},
                            std::pair{TAct::NextNews, QStyle::SP_ArrowDown},
                            std::pair{TAct::WebStyle, QStyle::SP_FileDialogListView}}) {
        Get(id)->setIcon(style->standardIcon(icon));
        browserBar->addAction(Get(id));
        // The tag goes on the shared action, which is also the object the bar's actions() returns.
        Get(id)->setProperty(kReaderEntry, true);
        if (id == TAct::FullScreen)
            browserBar->addSeparator()->setProperty(kReaderEntry, true);
    }
    // Full Screen and Next News already got [MainMenu] registrations in CreateActions; these add
    // [IEBrowser] ones for their toolbar text.
    texts_.Add(Get(TAct::FullScreen), "IEBrowser", "1007", "Full screen", true);
    texts_.Add(Get(TAct::NextNews), "IEBrowser", "1008", "Next news item", true);
}

// Only records that the command's handler now exists; it does not enable the action. Callers
// follow it with SetEnabled, e.g. MarkBuilt(TAct::Print) then SetEnabled(TAct::Print, true).
void TMainActions::MarkBuilt(TAct id) {
    built_[static_cast<int>(id)] = true;
}

bool TMainActions::Built(TAct id) const {
    return built_[static_cast<int>(id)];
}

// Enables only commands marked built. Example: SetEnabled(TAct::Print, true) leaves Print off
// until MarkBuilt(TAct::Print). SetEnabled(id, false) always disables.
void TMainActions::SetEnabled(TAct id, bool enabled) {
    Get(id)->setEnabled(enabled && Built(id));
}

// Applies each tree flag through SetEnabled, so commands not yet built stay off whatever the tree
// says. StopUpdate follows the same UpdateChannel flag as Update Channel.
void TMainActions::ApplyTreeCommandState(const TTreeCommandState& state, bool treeMenu) {
    SetEnabled(TAct::ViewSource, state.ViewSource);
    SetEnabled(TAct::ChannelProperties, state.Properties);
    SetEnabled(TAct::ExportChannels, state.ExportChannels);
    SetEnabled(TAct::UpdateChannel, state.UpdateChannel);
    SetEnabled(TAct::StopUpdate, state.UpdateChannel);
    SetEnabled(TAct::UpdateAll, state.UpdateAll);
    SetEnabled(TAct::DeleteNode, state.DeleteChannel);
    SetEnabled(TAct::Rename, state.Rename);
    SetEnabled(TAct::NewGroup, state.NewGroup);
    SetEnabled(TAct::MarkAllUnread, state.MarkAllUnread);
    SetEnabled(TAct::MarkAllRead, state.MarkAllRead);
    SetEnabled(TAct::ClearNews, state.ClearNews);
    SetEnabled(TAct::EmailChannel, state.EmailChannel);
    // Outside the tree menu the move commands are always requested on. Example: treeMenu false
    // with MoveUpDown false still enables them, since both rows are Ready and so built.
    SetEnabled(TAct::MoveUp, state.MoveUpDown || !treeMenu);
    SetEnabled(TAct::MoveDown, state.MoveUpDown || !treeMenu);
}

// In browser mode the listed commands are switched off directly; switching off needs no built
// check. Leaving browser mode re-enables only Download News here, so the others stay off until the
// next ApplyTreeCommandState.
void TMainActions::ApplyChannelMenuMode(bool asBrowser) {
    if (asBrowser) {
        for (TAct id : {TAct::ViewSource, TAct::ChannelProperties, TAct::ExportChannels,
                        TAct::UpdateAll, TAct::DeleteNode, TAct::Rename, TAct::NewGroup,
                        TAct::MarkAllUnread, TAct::MarkAllRead, TAct::ClearNews,
                        TAct::ImportChannels, TAct::DownloadNews, TAct::FullScreen})
            Get(id)->setEnabled(false);
    } else {
        // Download News is a Later row, so it stays off until marked built.
        SetEnabled(TAct::DownloadNews, true);
    }
    // Disabling the submenu objects greys out their whole entries; the Add submenu is disabled in
    // the tree popup too, since it is the same menu.
    Menu(TMenuId::ChannelAdd)->setEnabled(!asBrowser);
    Menu(TMenuId::ChannelTree)->setEnabled(!asBrowser);
    // Full Screen is set here after the loop: off in browser mode, back on when leaving it,
    // without the built check (the row is checkable and so already built).
    Get(TAct::FullScreen)->setEnabled(!asBrowser);
}

// Hides the Channel menu and the listed commands. These are shared actions, so Full Screen,
// Previous and Next News vanish from the browser toolbar as well as from the menus. The Search Bar
// and Status Bar switches stay visible.
void TMainActions::ApplyBrowserModeVisibility(bool asBrowser) {
    Menu(TMenuId::Channel)->menuAction()->setVisible(!asBrowser);
    for (TAct id : {TAct::FullScreen, TAct::ShowChannelTree, TAct::ShowNewsList, TAct::LocalSearch,
                    TAct::ChannelBar, TAct::FilterBar, TAct::PriorFeed, TAct::NextFeed,
                    TAct::PriorNews, TAct::NextNews, TAct::AutoUpdate, TAct::StopAutoUpdate,
                    TAct::Cleanup, TAct::Rules, TAct::ExportNews, TAct::ImportFavorites})
        Get(id)->setVisible(!asBrowser);
    // The Columns submenu goes through its menu action, as the Channel menu does above.
    Menu(TMenuId::Columns)->menuAction()->setVisible(!asBrowser);
}

// Shows or hides the tagged entries: the pane button, the two tagged separators, Full Screen,
// Previous and Next News, and Style. It sets the same shared actions as
// ApplyBrowserModeVisibility, so whichever of the two runs last decides their visibility.
void TMainActions::ShowReaderBrowserEntries(bool show) {
    for (QAction* action : Bar(TBarId::Browser)->actions()) {
        if (action->property(kReaderEntry).toBool())
            action->setVisible(show);
    }
}

// Enables the five view switches unconditionally and ties Previous and Next Channel to the tree
// having entries. Example: treeEmpty true leaves the five on and those two off. These rows are all
// Ready or checkable, so skipping SetEnabled's built check changes nothing.
void TMainActions::EnableViewSwitches(bool treeEmpty) {
    for (TAct id : {TAct::ShowChannelTree, TAct::ShowNewsList, TAct::LocalSearch, TAct::ChannelBar,
                    TAct::FilterBar})
        Get(id)->setEnabled(true);
    Get(TAct::PriorFeed)->setEnabled(!treeEmpty);
    Get(TAct::NextFeed)->setEnabled(!treeEmpty);
}

} // namespace tw
