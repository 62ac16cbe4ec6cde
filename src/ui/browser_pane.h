// The reading pane's browser side: the tab strip (TfrTabPanel) with its four buttons, one
// Qt WebEngine view per tab in the browser area, the address box with its history, the
// browser commands of the menus, the toolbar and the tab menu, the style menu, and the
// in-page command links of the program's own pages. It owns the page renderer and is the
// host the renderer delivers its pages to.
//
// Command links ("#rss_tag_…") are honoured only while the browser shows one of the
// program's own generated pages (a file of this run's page folder, served under the
// program's scheme, page_scheme.h); the same link on a web
// page is an ordinary link. Same-document fragment links never reach the navigation hook,
// so the address change of the view is watched for them as well.
#pragma once

#include "browse/news_commands.h"
#include "browse/news_list.h"
#include "pane_hosts.h"
#include "reader/command_link.h"
#include "reader/page_renderer.h"
#include "reader/temp_pages.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QComboBox;
class QLineEdit;
class QMenu;
class QPrinter;
class QStackedWidget;
class QTabBar;
class QToolButton;

namespace tw {

class TBrowserPane;
class TGlobal;
class TMainActions;
class TNewsListPane;
class TPageSchemeHandler;
class TfrButton;
class TfrTabPanel;

class TBrowserView : public QWebEngineView {
    Q_OBJECT
public:
    TBrowserView(TBrowserPane& pane, std::int32_t tag, QWidget* parent);
    // The id of the view's tab.
    std::int32_t Tag;
    bool Busy = false;
    // The address shown, empty before the first navigation.
    QString LocationURL() const { return url().isEmpty() ? QString() : url().toString(); }
};

class TBrowserPage : public QWebEnginePage {
    Q_OBJECT
public:
    TBrowserPage(TBrowserPane& pane, TBrowserView& view, QWebEngineProfile* profile);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    TBrowserPane& pane_;
    TBrowserView& view_;
};

// The web settings the program applies to every browser; the Internet Options dialog
// changes them for the rest of the run.
struct TWebSettings {
    bool Images = true;
    bool Scripts = true;
    // Videos and background sounds play without a click.
    bool Media = true;
};

// The window's widgets the browser pane takes over.
struct TReadingPaneWidgets {
    QWidget* addressBar = nullptr;     // holds the browser toolbar, the address label and line
    QLineEdit* addressLine = nullptr;  // becomes the edit of the address box
    QTabBar* tabPlaceholder = nullptr; // replaced by the tab strip
    QWidget* browserArea = nullptr;    // the views stand here
};

class TBrowserPane : public QObject, public IPageHost {
    Q_OBJECT
public:
    // `window` owns the pane and parents its menus and dialogs.
    TBrowserPane(QWidget& window, TGlobal& global, TMainActions& actions, IStatusLine& status,
                 ITreeHost& host, TNewsListPane& news, const TReadingPaneWidgets& widgets);
    ~TBrowserPane() override;

    TPageRenderer& Renderer() { return *renderer_; }
    TTempPages& Pages() { return *pages_; }
    TfrTabPanel* TabPanel() const { return tabPanel_; }
    QComboBox* AddressBox() const { return edtURL_; }
    QMenu* LabelMenu() const { return ppLabel_; }
    QMenu* TabMenu() const { return ppIETab_; }
    QMenu* StyleMenu() const { return ppStyle_; }
    TBrowserView* CurrentBrowser() const { return currentBrowser_; }
    std::vector<TBrowserView*> Browsers() const;
    TBrowserView* BrowserByTag(std::int32_t tag) const;
    TWebSettings& WebSettings() { return webSettings_; }

    // --- tabs ---
    TBrowserView* OpenURL(const QString& address, bool reuse, bool newTab);
    TBrowserView* NewBrowserTab(const QString& address, bool activate);
    TBrowserView* FindReusableBrowser() const;
    TBrowserView* FindChannelPageBrowser() const;
    void ActivateTab(TBrowserView* browser);
    void UpdateAddressBox(const QString& address);
    void SwitchToTab(TfrButton* tab);
    // The address history of the box (newest first, without "[Clear this list]").
    QStringList AddressHistory() const;
    // Enter in the address box.
    void AddressEntered();
    // The start page after the window's first showing (BrowserState: 0 blank, 1 the home
    // page, 2 the last address).
    void OpenStartPage();

    // --- own pages and command links ---
    bool IsOwnPage(const QUrl& url) const;
    // When the current tab shows a program page, writes the page of the selection again
    // (the language changed); a web page stays.
    void RefreshOwnPage();
    // A saved copy of an item's web page (below the home folder's "DownLoad/"): the server's
    // bytes, shown as an untrusted page, with scripts and local file access off in its tab.
    bool IsOfflineCopy(const QUrl& url) const;
    // Scripts as the web settings say, except for an offline copy.
    void ApplyPageTrust(TBrowserView& view, const QUrl& url);
    // Carries out the command link `address` names; false when it names none.
    bool HandleCommandLink(const QString& address);

    // --- IPageHost ---
    void DeliverListPage(const std::string& fileName) override;
    void DeliverItemPage(const std::string& fileName) override;
    void OpenURL(const std::string& address, bool reuse, bool newTab) override;
    void LinkRefused(const std::string& link) override;
    bool ShiftOrCtrlHeld() const override;

    // --- commands ---
    void SetZoomStep(int step);
    void ShowInternetOptions();
    void ApplyWebSettings();
    void Translate();
    // Restores the address history and the page style from the desktop.
    void RestoreState();
    // The light or dark look: program pages are written in it and every tab's background
    // takes its colour before a page loads, so no page flashes white in the dark; a program
    // page shown now is written again.
    void SetDarkLook(bool dark);
    bool DarkLook() const { return darkLook_; }
    // The colour a tab shows before and behind its page.
    QColor PageBackground() const;

    // What later parts of the program provide: the e-mail, bookmarking, furl, blog and
    // favorites commands of item pages, feed discovery on a loaded page and the web search
    // of a phrase typed into the address box. Unset, those do nothing.
    std::function<void(TCommandLink, const TNewsCommands::TFoundItem&)> ShareItem;
    // Feed discovery runs for the shown tab's page: after a tab switch, and when the active
    // tab's page has loaded (`pageLoaded`, the feed-found note may follow).
    std::function<void(TBrowserView&, bool pageLoaded)> DiscoverFeeds;
    std::function<bool(const QString&)> WebSearch;
    // The item page's favorites link: add the item to the reader's own favorites.
    std::function<void(const TNewsCommands::TFoundItem&)> FavoriteItem;
    // An item page's enclosure links, with the enclosure's id (news_enclosure.h; negative for
    // one read from an item's stored tag): download it, play it.
    std::function<void(std::int64_t enclosureId)> DownloadEnclosure;
    std::function<void(std::int64_t enclosureId)> PlayEnclosure;

    // Zoom factors of "Internet Font Size": Smallest, Smaller, Normal, Larger, Largest.
    static constexpr double kZoomFactors[5] = {0.7, 0.85, 1.0, 1.2, 1.45};

signals:
    // The label menu popped up for an item page's label link.
    void labelMenuShown();

private:
    friend class TBrowserPage;
    void CreateWidgets();
    void CreateCommands();
    void CreateMenus();
    void ConnectBrowser(TBrowserView* view);
    bool BeforeNavigate(TBrowserView& view, const QUrl& url, QWebEnginePage::NavigationType type,
                        bool isMainFrame);
    void UrlChanged(TBrowserView& view, const QUrl& url);
    void TabClose(TfrButton* tab);
    void TabClosePage(int position);
    void UpdateArrowButtons();
    void UpdateBrowserButtons();
    void ShowLabelMenu(char mark);
    void LoadStyleMenu();
    void StyleChosen(QAction* item);
    void SetAddressText(const QString& text);
    QString DisplayAddress(const QUrl& url) const;
    void SaveAs();
    void FindText();
    void PageSetup();
    void Print();
    void PrintPreview();
    void PageProperties();
    bool IsActive(const TBrowserView& view) const;
    void SaveHistory();

    QWidget& window_;
    TGlobal& global_;
    TMainActions& actions_;
    IStatusLine& status_;
    ITreeHost& host_;
    TNewsListPane& news_;
    TNewsList& list_;
    TReadingPaneWidgets widgets_;
    std::unique_ptr<TTempPages> pages_;
    std::unique_ptr<TPageRenderer> renderer_;
    TfrTabPanel* tabPanel_ = nullptr;
    QToolButton* sbClose_ = nullptr;
    QToolButton* spLeft_ = nullptr;
    QToolButton* spRight_ = nullptr;
    QToolButton* spCloseAll_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QComboBox* edtURL_ = nullptr;
    QMenu* ppLabel_ = nullptr;
    QMenu* ppIETab_ = nullptr;
    QMenu* ppStyle_ = nullptr;
    TPageSchemeHandler* pageScheme_ = nullptr;
    QPointer<TBrowserView> currentBrowser_;
    std::unique_ptr<QPrinter> printer_;
    TWebSettings webSettings_;
    QString clearText_ = QStringLiteral("[Clear this list]");
    bool filling_ = false;
    bool darkLook_ = false;
};

} // namespace tw
