// E-mail, bookmarking, furl and blog commands of the main window.
#include "share_commands.h"

#include "app/global.h"
#include "app/lang_text.h"
#include "app/message_box.h"
#include "app/text_helpers.h"
#include "blog_config_form.h"
#include "browse/news_commands.h"
#include "browser_pane.h"
#include "main_actions.h"
#include "news_list_pane.h"
#include "platform/debug_log.h"
#include "qt_text.h"
#include "sharing/blog_tools.h"
#include "sharing/share_address.h"
#include "store/data_module.h"
#include "tab_panel.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>

namespace tw {

namespace {

// Marks the tool entries of the blog submenu (the default entry and the dialog entry stay).
constexpr const char* kBlogToolEntry = "tag1";

} // namespace

// Building happens in a fixed order: the actions must be installed before PlaceInMenus puts them
// into the menus, and the blog submenu is filled last, once its default entry is already in place.
TShareCommands::TShareCommands(QWidget& window, TDataModule& dm, TGlobal& global,
                               TMainActions& actions, TNewsListPane& newsPane,
                               TBrowserPane& browser, IStatusLine& status, ITreeHost& treeHost)
    : QObject(&window), window_(window), dm_(dm), global_(global), actions_(actions),
      newsPane_(newsPane), browser_(browser), status_(status), treeHost_(treeHost) {
    InstallActions();
    PlaceInMenus();
    BuildBlogMenu();
}

void TShareCommands::InstallActions() {
    TMainActions& actions = actions_;
    // Each sharing action is marked as built, enabled and connected to its handler on this object;
    // the action is returned so that callers can set more on it (for example the default blog
    // entry's check state).
    auto install = [this, &actions](TAct id, auto handler) {
        actions.MarkBuilt(id);
        QAction* action = actions.Get(id);
        action->setEnabled(true);
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    // Wraps a handler so that it runs only when the news list has a selected item, and receives
    // that item. With no selection the trigger does nothing, so the shortcut of a disabled-looking
    // entry cannot reach a missing item.
    auto selectedItem = [this](auto run) {
        return [this, run] {
            if (const TNewsListItem* item = newsPane_.Model().Selected())
                run(*item);
        };
    };
    install(TAct::NewsEmail, selectedItem([this](const TNewsListItem& item) {
                EmailNews(item.Title(), item.Data()->ItemLink, item.Description());
            }));
    install(TAct::NewsBookmark, selectedItem([this](const TNewsListItem& item) {
                PostToBookmarks(item.Title(), item.Data()->ItemLink, false);
            }));
    install(TAct::NewsFurl, selectedItem([this](const TNewsListItem& item) {
                PostToFurl(item.Title(), item.Data()->ItemLink, false);
            }));
    // The default blog entry is shown checked in the submenu and runs the default tool on the
    // selected item through the same path as any other tool entry.
    QAction* blogDefault = install(TAct::BlogDefault, [this] {
        // Its shortcut works anywhere in the window; without the blog tools (the submenu
        // hidden) it does nothing.
        if (global_.Blogger)
            BlogEntryClicked(actions_.Get(TAct::BlogDefault));
    });
    blogDefault->setCheckable(true);
    blogDefault->setChecked(true);
    install(TAct::BlogConfigure, [this] { ConfigureBlogTools(); });
    install(TAct::PageEmail, [this] { EmailPage(); });
    install(TAct::PageBookmark, [this] { PostPage(false); });
    install(TAct::PageFurl, [this] { PostPage(true); });
    install(TAct::EmailChannel, [this] { EmailFeed(); });
    // File > New > Email opens an empty message; Help > Email builds its address from the share
    // texts.
    install(TAct::NewEmail, [this] { LaunchMail(NewEmailAddress()); });
    install(TAct::EmailUs, [this] { LaunchMail(SuggestionAddress(LoadShareTexts())); });
}

// Attaches the sharing actions to menus the news list pane and the browser pane own, and hooks
// each menu's aboutToShow so that visibility and enabled state are worked out only when the menu
// opens.
void TShareCommands::PlaceInMenus() {
    TMainActions& actions = actions_;
    QMenu* blogSub = actions.Menu(TMenuId::BlogSub);
    blogSub->setToolTipsVisible(true);
    connect(blogSub, &QMenu::aboutToShow, this, &TShareCommands::PrepareBlogMenu);

    // The news list menu: the sharing group stands before the Refresh group.
    QMenu* listMenu = newsPane_.ListMenu();
    QAction* before = nullptr;
    const QList<QAction*> entries = listMenu->actions();
    // Finds the Refresh entry. When a separator stands right before it, the group goes before that
    // separator; otherwise it goes right before Refresh. Example: the entries [Open, separator,
    // Refresh] give before = separator, so the result is Open, the new separator, the sharing
    // group, separator, Refresh. A Refresh entry at index 0 is not used, and the group is then
    // appended at the end.
    for (qsizetype i = 0; i < entries.size(); ++i)
        if (entries[i]->objectName() == QLatin1String("mpRefresh") && i > 0)
            before = entries[i - 1]->isSeparator() ? entries[i - 1] : entries[i];
    // The group brings its own separator, so that it stays apart from the entries above it.
    listSeparator_ = new QAction(listMenu);
    listSeparator_->setSeparator(true);
    const QList<QAction*> group = {listSeparator_, actions.Get(TAct::NewsEmail),
                                   actions.Get(TAct::NewsBookmark), actions.Get(TAct::NewsFurl),
                                   blogSub->menuAction()};
    // Without a Refresh entry the group goes to the end of the menu.
    if (before)
        listMenu->insertActions(before, group);
    else
        listMenu->addActions(group);
    connect(listMenu, &QMenu::aboutToShow, this, &TShareCommands::PrepareListMenu);

    // The browser tab menu: bookmarking, furl, then e-mail, after their own separator.
    QMenu* tabMenu = browser_.TabMenu();
    // The separator sets the page commands apart from the tab menu's own entries; the three page
    // actions are appended after it.
    tabSeparator_ = tabMenu->addSeparator();
    tabMenu->addActions({actions.Get(TAct::PageBookmark), actions.Get(TAct::PageFurl),
                         actions.Get(TAct::PageEmail)});
    connect(tabMenu, &QMenu::aboutToShow, this, &TShareCommands::PrepareTabMenu);
}

// --- operations ---

void TShareCommands::LaunchMail(const std::string& address) {
    // The opener reports by callback whether a mail program started. On failure the reason is
    // logged and the user gets a message; a success needs no feedback.
    OpenMailAddress(address, [](bool opened) {
        if (opened)
            return;
        LogDroppedError("sharing", "no mail program could be started (xdg-email, xdg-open)");
        ShowInfo(NoMailProgramText());
    });
}

void TShareCommands::EmailNews(const std::string& title, const std::string& link,
                               const std::string& description) {
    LaunchMail(EmailNewsAddress(LoadShareTexts(), title, link, description));
}

// Posting and blog addresses are built from user settings, so one that is not openable is reported
// on the status line and never reaches the browser.
void TShareCommands::OpenShareAddress(const std::string& address, bool newTab) {
    if (!IsOpenableShareAddress(address)) {
        status_.SetStatusText(Q(RefusedLinkText(address)));
        return;
    }
    // The address is trimmed of blanks before it is opened, and newTab decides whether it replaces
    // the current tab or opens another one.
    browser_.OpenURL(Q(std::string(TrimBlanks(address))), false, newTab);
}

void TShareCommands::PostToBookmarks(const std::string& title, const std::string& link,
                                     bool newTab) {
    // The bookmarking and furl posts fill the service address from the global settings with the
    // title and link, then follow the same checked opening path.
    OpenShareAddress(BookmarkAddress(global_.BookmarkAddress, title, link), newTab);
}

void TShareCommands::PostToFurl(const std::string& title, const std::string& link, bool newTab) {
    OpenShareAddress(FurlAddress(global_.FurlAddress, title, link), newTab);
}

void TShareCommands::RunBlogTool(const std::string& command, const std::string& title,
                                 const std::string& link, const std::string& description,
                                 const std::string& author, bool newTab) {
    // An empty command means no tool was chosen. The user may open the tools dialog from here,
    // which rebuilds the submenu afterwards.
    if (command.empty()) {
        // The item page's Blog link and the default tool's shortcut with no tool set up.
        if (AskYesNo(
                LangText("Message", "T2312", "No blog publishing tool is set up. Set one up now?")))
            ConfigureBlogTools();
        return;
    }
    // The tool's command is filled with the item's fields and then opened like any other share
    // address.
    OpenShareAddress(FillBlogCommand(command, title, link, description, author), newTab);
}

// The item page's links always open their result in a new tab, so that the item page itself stays.
// Blog uses the default tool, and command links not listed here are ignored.
void TShareCommands::ShareItem(TCommandLink command, const TNewsCommands::TFoundItem& item) {
    switch (command) {
    case TCommandLink::Email:
        EmailNews(item.title, item.link, item.description);
        break;
    case TCommandLink::Bookmark:
        PostToBookmarks(item.title, item.link, true);
        break;
    case TCommandLink::Furl:
        PostToFurl(item.title, item.link, true);
        break;
    case TCommandLink::Blog:
        RunBlogTool(defaultCommand_, item.title, item.link, item.description, item.author, true);
        break;
    default:
        break;
    }
}

// Both a selected news item and an entry are needed. The entry's data holds the tool's command,
// which BuildBlogMenu set when it created the entry.
void TShareCommands::BlogEntryClicked(QAction* entry) {
    const TNewsListItem* item = newsPane_.Model().Selected();
    if (!item || !entry)
        return;
    RunBlogTool(S(entry->data().toString()), item->Title(), item->Data()->ItemLink,
                item->Description(), item->Author(), true);
}

// Uses the tree's context node (the node last clicked), not the list selection. A node without
// data, or no node at all, sends nothing.
void TShareCommands::EmailFeed() {
    const TTreeNode* node = treeHost_.ContextNode();
    if (!node || !node->Data())
        return;
    LaunchMail(EmailFeedAddress(LoadShareTexts(), node->Data()->Title, node->Data()->Link));
}

// The address is read from the browser's address box as shown, trimmed, and not from the page
// itself.
QString TShareCommands::PageAddress() const {
    return browser_.AddressBox()->currentText().trimmed();
}

QString TShareCommands::PageTitle() const {
    // A tab without a caption object falls back to the address, so the title is never missing from
    // the mail or the post.
    if (const TfrButton* tab = browser_.TabPanel()->ActiveTab())
        return tab->Text;
    return PageAddress();
}

void TShareCommands::EmailPage() {
    // A browsed page has no description, so the mail carries only its title and address.
    EmailNews(S(PageTitle()), S(PageAddress()), {});
}

void TShareCommands::PostPage(bool furl) {
    if (furl)
        PostToFurl(S(PageTitle()), S(PageAddress()), false);
    else
        PostToBookmarks(S(PageTitle()), S(PageAddress()), false);
}

// --- menus ---

void TShareCommands::BuildBlogMenu() {
    // Deletes only the entries that were marked as tools when they were created; the default entry
    // and the dialog entry survive. actions() returns a copy of the list, so deleting inside the
    // loop does not disturb it.
    TMainActions& actions = actions_;
    QMenu* blogSub = actions.Menu(TMenuId::BlogSub);
    for (QAction* entry : blogSub->actions())
        if (entry->property(kBlogToolEntry).toBool())
            delete entry;
    // Resets the default entry to its plain caption, with no command and disabled, so that a store
    // without a default tool leaves no stale command behind.
    QAction* blogDefault = actions.Get(TAct::BlogDefault);
    defaultCommand_.clear();
    blogDefault->setData(QString());
    blogDefault->setToolTip(QString());
    blogDefault->setStatusTip(QString());
    blogDefault->setText(Lang("MainMenu", "M8031", "Default Blog Publishing Tool"));
    blogDefault->setEnabled(false);

    // The tool list and the default tool are read fresh from the store on every rebuild.
    const TBlogMenu menu = ReadBlogMenu(dm_.DB());
    if (menu.defaultTool) {
        defaultCommand_ = menu.defaultTool->Command;
        const QString command = Q(defaultCommand_);
        blogDefault->setData(command);
        blogDefault->setToolTip(command);
        blogDefault->setStatusTip(command);
        blogDefault->setText(Q(menu.defaultTool->Name));
        // A default tool whose command is not a web command keeps its name in the menu but stays
        // disabled.
        blogDefault->setEnabled(IsWebCommand(defaultCommand_));
    }
    // The tools follow the default entry in name order; the dialog entry stays last.
    QAction* before = nullptr;
    const QList<QAction*> entries = blogSub->actions();
    const qsizetype defaultAt = entries.indexOf(blogDefault);
    // The new entries are inserted in front of whatever follows the default entry (the dialog
    // entry). When the default entry is last, before stays null and insertAction appends them.
    if (defaultAt + 1 < entries.size())
        before = entries[defaultAt + 1];
    for (const TBlogInfo& tool : menu.tools) {
        auto* entry = new QAction(Q(tool.Name), blogSub);
        entry->setProperty(kBlogToolEntry, true);
        entry->setData(Q(tool.Command));
        entry->setToolTip(Q(tool.Command));
        entry->setStatusTip(Q(tool.Command));
        // The lambda captures the entry itself, so each entry runs its own command; the entry
        // belongs to the submenu and is deleted on the next rebuild.
        connect(entry, &QAction::triggered, this, [this, entry] { BlogEntryClicked(entry); });
        blogSub->insertAction(before, entry);
    }
}

void TShareCommands::ConfigureBlogTools() {
    {
        // The dialog is scoped so that it is destroyed before the submenu is rebuilt from what it
        // stored.
        TBlogConfigForm form(&window_, dm_);
        form.exec();
    }
    BuildBlogMenu();
}

// Visibility follows the user's service settings; enabled state follows whether a news item is
// selected, since every list command shares that item.
void TShareCommands::PrepareListMenu() {
    TMainActions& actions = actions_;
    const bool selected = newsPane_.Model().Selected() != nullptr;
    actions.Get(TAct::NewsBookmark)->setVisible(global_.DelIcio);
    // Without an address the furl entry would lead to the service that is gone.
    actions.Get(TAct::NewsFurl)->setVisible(global_.FurlSite && !global_.FurlAddress.empty());
    // The whole blog submenu is hidden when the blog tools are turned off.
    actions.Menu(TMenuId::BlogSub)->menuAction()->setVisible(global_.Blogger);
    actions.SetEnabled(TAct::NewsEmail, selected);
    actions.SetEnabled(TAct::NewsBookmark, selected);
    actions.SetEnabled(TAct::NewsFurl, selected);
}

void TShareCommands::PrepareBlogMenu() {
    TMainActions& actions = actions_;
    // Enabled state is set again as the submenu opens, because the selection may have changed
    // since the list menu was prepared.
    const bool selected = newsPane_.Model().Selected() != nullptr;
    // The default entry runs only a tool that is a web address.
    actions.SetEnabled(TAct::BlogDefault, selected && IsWebCommand(defaultCommand_));
    for (QAction* entry : actions.Menu(TMenuId::BlogSub)->actions())
        if (entry->property(kBlogToolEntry).toBool())
            entry->setEnabled(selected);
}

// The page commands share the list menu's visibility rules, but they are enabled only when the
// browsed address is not a local one, since a local page cannot be shared by address.
void TShareCommands::PrepareTabMenu() {
    TMainActions& actions = actions_;
    actions.Get(TAct::PageBookmark)->setVisible(global_.DelIcio);
    actions.Get(TAct::PageFurl)->setVisible(global_.FurlSite && !global_.FurlAddress.empty());
    const bool web = !IsLocalAddress(S(PageAddress()));
    for (TAct id : {TAct::PageEmail, TAct::PageBookmark, TAct::PageFurl})
        actions.SetEnabled(id, web);
}

} // namespace tw
