// The sharing commands of the main window: e-mailing an item, a browsed page or a feed,
// posting to the bookmarking and furl services, the blog submenu of the news list with its
// tools, the tools dialog, File > New > Email and Help > Email, and the item page's Email,
// Bookmarks, furl and Blog links. The addresses come from sharing/share_address.h; this unit
// only picks what is shared and where the address goes.
//
// "mailto:" addresses go to the desktop's mail program (desktop_launcher.h), and the user is
// told when there is none. Tests replace the starter (SetDesktopLauncher) and look at what
// would have been started.
#pragma once

#include "browse/news_commands.h"
#include "desktop_launcher.h"
#include "pane_hosts.h"
#include "reader/command_link.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>

class QAction;
class QMenu;
class QWidget;

namespace tw {

class TBrowserPane;
class TDataModule;
class TGlobal;
class TMainActions;
class TNewsListPane;

class TShareCommands : public QObject {
    Q_OBJECT
public:
    // Takes over the sharing actions and puts them into the news list menu and the browser
    // tab menu; builds the blog submenu. `treeHost` gives the node "E-mail channel" sends;
    // `window` owns the commands and the tools dialog.
    TShareCommands(QWidget& window, TDataModule& dm, TGlobal& global, TMainActions& actions,
                   TNewsListPane& newsPane, TBrowserPane& browser, IStatusLine& status,
                   ITreeHost& treeHost);

    void EmailNews(const std::string& title, const std::string& link,
                   const std::string& description);
    void PostToBookmarks(const std::string& title, const std::string& link, bool newTab);
    void PostToFurl(const std::string& title, const std::string& link, bool newTab);
    void RunBlogTool(const std::string& command, const std::string& title, const std::string& link,
                     const std::string& description, const std::string& author, bool newTab);
    // Refills the blog submenu from the store.
    void BuildBlogMenu();
    // The tools dialog, then the submenu again.
    void ConfigureBlogTools();
    // An item page's command link.
    void ShareItem(TCommandLink command, const TNewsCommands::TFoundItem& item);

    // Shown and enabled as the menus open; public so that tests can prepare them.
    void PrepareListMenu();
    void PrepareBlogMenu();
    void PrepareTabMenu();
    // The command of the default tool (empty when there is none).
    const std::string& DefaultBlogCommand() const { return defaultCommand_; }

private:
    void InstallActions();
    void PlaceInMenus();
    // Runs the tool whose command `entry` holds on the selected news item.
    void BlogEntryClicked(QAction* entry);
    void EmailFeed();
    void EmailPage();
    void PostPage(bool furl);
    // The title of the active tab, else the address.
    QString PageTitle() const;
    QString PageAddress() const;
    // Opens a posting or blog address in a tab; anything but a web address is refused with a
    // status message.
    void OpenShareAddress(const std::string& address, bool newTab);
    void LaunchMail(const std::string& address);

    QWidget& window_;
    TDataModule& dm_;
    TGlobal& global_;
    TMainActions& actions_;
    TNewsListPane& newsPane_;
    TBrowserPane& browser_;
    IStatusLine& status_;
    ITreeHost& treeHost_;
    std::string defaultCommand_;
    QAction* listSeparator_ = nullptr;
    QAction* tabSeparator_ = nullptr;
};

} // namespace tw
