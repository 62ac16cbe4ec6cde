/*
 * Builds the browser side of the reading window: an address combo box that keeps a history, a tab
 * strip, and a stack of web views with one view per tab, tied together by the view's Tag equalling
 * the tab's ID. Pages rendered by the program are served through a scheme handler on the default
 * web profile, and clicks on those pages that parse as command links are refused in BeforeNavigate
 * or caught in UrlChanged, then run by HandleCommandLink against the news list's commands or the
 * pane's callbacks. List and item pages are delivered to a channel-page tab, a reusable tab, the
 * current view or a new tab, in that order of preference. Most methods share currentBrowser_, the
 * filling_ flag that marks the pane's own writes to the address box, and tab buttons that mirror
 * each view's Busy, CanBack and CanForward. The constructor's order matters: widgets before menus
 * before commands, since the commands use the tab buttons and the style menu, and RestoreState
 * last.
 */
#include "browser_pane.h"

#include "app/global.h"
#include "app/lang_text.h"
#include "app/text_helpers.h"
#include "browse/channel_tree_store.h"
#include "browse/news_commands.h"
#include "main_actions.h"
#include "news_list_pane.h"
#include "page_scheme.h"
#include "qt_text.h"
#include "tab_panel.h"
#include "tree_images.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCursor>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <algorithm>

namespace tw {

namespace {

// Both spellings count as blank, in any case, so "About:Blank" and "BLANK" load nothing and clear
// the address box.
bool IsBlank(const QString& address) {
    return address.compare(QLatin1String("about:blank"), Qt::CaseInsensitive) == 0 ||
           address.compare(QLatin1String("blank"), Qt::CaseInsensitive) == 0;
}

// The URL an address box text or a page file stands for.
QUrl ToUrl(const QString& address) {
    // An address starting with "/" is taken as an absolute local path, so "/home/u/p.html" becomes
    // a file URL; anything else goes through QUrl::fromUserInput, which for example turns
    // "example.org" into an http URL.
    if (address.startsWith(QLatin1Char('/')))
        return QUrl::fromLocalFile(address);
    return QUrl::fromUserInput(address);
}

// Whether two address box entries name the same page: scheme and host name without regard
// to case (QUrl keeps both in lower case), path, query and fragment exactly.
bool SameWebAddress(const QString& first, const QString& second) {
    if (first == second)
        return true;
    const QUrl a(first, QUrl::StrictMode);
    const QUrl b(second, QUrl::StrictMode);
    return a.isValid() && b.isValid() && !a.host().isEmpty() && a == b;
}

// The page icon and the close icon of the tabs.
QIcon TabIcon(bool close) {
    // Both icons are drawn on a 16 by 16 transparent pixmap with antialiasing: the close icon as a
    // red disc with a white cross, the page icon as a sheet with a cut corner and four blue lines.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    if (close) {
        painter.setBrush(QColor(200, 60, 50));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        painter.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(5.3, 5.3), QPointF(10.7, 10.7));
        painter.drawLine(QPointF(10.7, 5.3), QPointF(5.3, 10.7));
    } else {
        painter.setPen(QPen(QColor(90, 100, 115), 1));
        painter.setBrush(QColor(250, 251, 253));
        QPolygonF sheet;
        sheet << QPointF(3.5, 1.5) << QPointF(9.5, 1.5) << QPointF(12.5, 4.5) << QPointF(12.5, 14.5)
              << QPointF(3.5, 14.5);
        painter.drawPolygon(sheet);
        painter.setPen(QPen(QColor(60, 120, 200), 1));
        for (double y : {6.5, 8.5, 10.5, 12.5})
            painter.drawLine(QPointF(5.5, y), QPointF(10.5, y));
    }
    return QIcon(pixmap);
}

} // namespace

// --- TBrowserView and TBrowserPage ---

TBrowserView::TBrowserView(TBrowserPane& pane, std::int32_t tag, QWidget* parent)
    : QWebEngineView(parent), Tag(tag) {
    // Each view gets its own TBrowserPage so that navigation and new-window requests reach this
    // pane, and its background is set before anything loads.
    setPage(new TBrowserPage(pane, *this, QWebEngineProfile::defaultProfile()));
    page()->setBackgroundColor(pane.PageBackground());
}

// The page is parented to the view, so deleting a closed tab's view also deletes its page.
TBrowserPage::TBrowserPage(TBrowserPane& pane, TBrowserView& view, QWebEngineProfile* profile)
    : QWebEnginePage(profile, &view), pane_(pane), view_(view) {}

// Returning false refuses the navigation; BeforeNavigate does that for command links on the
// program's own pages.
bool TBrowserPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    return pane_.BeforeNavigate(view_, url, type, isMainFrame);
}

// The new tab is activated or not according to ActiveNewPage. NewBrowserTab loads nothing for
// about:blank, so the tab keeps no URL until the returned page is given the new window's content.
QWebEnginePage* TBrowserPage::createWindow(WebWindowType) {
    // A page asks for a new window: it opens in a new tab.
    TBrowserView* view =
        pane_.NewBrowserTab(QStringLiteral("about:blank"), pane_.global_.ActiveNewPage);
    // Qt loads the requested window's content into the page returned here; a null return refuses
    // the window.
    return view ? view->page() : nullptr;
}

// --- TBrowserPane ---

TBrowserPane::TBrowserPane(QWidget& window, TGlobal& global, TMainActions& actions,
                           IStatusLine& status, ITreeHost& host, TNewsListPane& news,
                           const TReadingPaneWidgets& widgets)
    : QObject(&window), window_(window), global_(global), actions_(actions), status_(status),
      host_(host), news_(news), list_(news.List()), widgets_(widgets) {
    // The temporary pages and the renderer exist before the scheme handler, whose media lookup
    // captures the renderer's pointer.
    pages_ = std::make_unique<TTempPages>(global_.HomeFolder);
    renderer_ = std::make_unique<TPageRenderer>(host.Tree(), list_, global_, *pages_, *this);
    // The media base must be set before the renderer writes its first page, since rendered pages
    // refer to their media under it.
    renderer_->MediaUrlBase = PageMediaBase();
    // The pages and their media files are served under the program's scheme; a handler left
    // by an earlier window of this process goes first.
    pageScheme_ = new TPageSchemeHandler(
        *pages_,
        [renderer = renderer_.get()](const std::string& name) { return renderer->MediaFile(name); },
        this);
    // The default profile outlives this pane, so a handler installed by an earlier window of the
    // process may still be registered for the scheme.
    QWebEngineProfile* profile = QWebEngineProfile::defaultProfile();
    if (profile->urlSchemeHandler(kPageScheme))
        profile->removeUrlScheme(kPageScheme);
    profile->installUrlSchemeHandler(kPageScheme, pageScheme_);
    // The news list shows its pages through this renderer; the destructor comment gives the order
    // that keeps this pointer valid.
    list_.ReadingPane = renderer_.get();
    // These callbacks let the news list open addresses and count tabs through this pane; both
    // capture this pane.
    news.OpenURL = [this](const std::string& address, bool reuse, bool newTab) {
        OpenURL(Q(address), reuse, newTab);
    };
    news.TabCount = [this] { return tabPanel_->Count(); };
    // The widgets come first because CreateMenus, CreateCommands, Translate and RestoreState all
    // use the address box, the tab buttons or the stack.
    CreateWidgets();
    CreateMenus();
    CreateCommands();
    ApplyWebSettings();
    Translate();
    RestoreState();
}

// The window deletes its news list pane (and with it the list that refers to the renderer)
// before its children, this pane among them.
TBrowserPane::~TBrowserPane() {
    // The handler is a child of this pane and is deleted with it, so it is taken off the profile,
    // which lives on, before that happens.
    QWebEngineProfile::defaultProfile()->removeUrlSchemeHandler(pageScheme_);
}

// Swaps the window's placeholders for the working widgets: the address line into a combo box, the
// placeholder tab bar for the tab panel and its four buttons, and a view stack into the browser
// area.
void TBrowserPane::CreateWidgets() {
    // The address box: the window's address line becomes the edit of a combo box that keeps
    // the history.
    QLineEdit* line = widgets_.addressLine;
    QWidget* bar = widgets_.addressBar;
    edtURL_ = new QComboBox(bar);
    edtURL_->setObjectName(QStringLiteral("EdtURLBox"));
    edtURL_->setEditable(true);
    edtURL_->setInsertPolicy(QComboBox::NoInsert);
    edtURL_->setMaxVisibleItems(20);
    edtURL_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The line's text is kept because adding the first item makes that item current and puts its
    // text into the edit; setCurrentIndex(-1) then empties the edit and the saved text is put
    // back.
    const QString text = line->text();
    // replaceWidget hands back the layout item that held the line; deleting it frees only that
    // item, not the line, which the combo box now uses.
    if (auto* layout = bar->layout())
        delete layout->replaceWidget(line, edtURL_);
    edtURL_->setLineEdit(line);
    edtURL_->addItem(clearText_);
    edtURL_->setCurrentIndex(-1);
    line->setText(text);
    // With NoInsert, pressing Enter adds nothing to the list itself; AddressEntered opens the
    // address and UpdateAddressBox keeps the history.
    connect(line, &QLineEdit::returnPressed, this, &TBrowserPane::AddressEntered);
    // Ignored while the pane fills the box itself. Choosing the clear item leaves only that item,
    // empties the edit, and stores the now empty history in the desktop state.
    connect(edtURL_, &QComboBox::activated, this, [this](int index) {
        if (filling_)
            return;
        const QString chosen = edtURL_->itemText(index);
        if (chosen == clearText_) {
            filling_ = true;
            edtURL_->clear();
            edtURL_->addItem(clearText_);
            edtURL_->setCurrentIndex(-1);
            edtURL_->setEditText(QString());
            filling_ = false;
            SaveHistory();
            return;
        }
        // Any other entry opens in the current view, or in a new tab when there is none.
        OpenURL(chosen.trimmed(), false, false);
    });

    // The tab strip replaces the window's placeholder row.
    QTabBar* placeholder = widgets_.tabPlaceholder;
    QWidget* row = placeholder->parentWidget();
    tabPanel_ = new TfrTabPanel(row);
    tabPanel_->Images[0] = TabIcon(false);
    tabPanel_->Images[1] = TabIcon(true);
    // The buttons are only made when the row has a layout; they follow the tab panel in the order
    // left, right, close, close all.
    if (auto* layout = row->layout()) {
        delete layout->replaceWidget(placeholder, tabPanel_);
        auto makeButton = [&](const char* name, QStyle::StandardPixmap icon) {
            auto* button = new QToolButton(row);
            button->setObjectName(QLatin1String(name));
            button->setAutoRaise(true);
            button->setIcon(row->style()->standardIcon(icon));
            button->setIconSize(QSize(12, 12));
            button->setFixedSize(20, 20);
            static_cast<QHBoxLayout*>(layout)->addWidget(button);
            return button;
        };
        spLeft_ = makeButton("spLeft", QStyle::SP_ArrowLeft);
        spRight_ = makeButton("spRight", QStyle::SP_ArrowRight);
        sbClose_ = makeButton("sbClose", QStyle::SP_TitleBarCloseButton);
        spCloseAll_ = makeButton("spCloseAll", QStyle::SP_DialogDiscardButton);
    }
    // The placeholder is deleted once control returns to the event loop, and its pointer in
    // widgets_ is cleared so no later code reaches it.
    placeholder->deleteLater();
    widgets_.tabPlaceholder = nullptr;
    tabPanel_->setFrShow(global_.TabbedBrowsing);
    // All four buttons start disabled; NewBrowserTab enables the close buttons with the first tab
    // and UpdateArrowButtons handles the arrows.
    for (QToolButton* button : {sbClose_, spCloseAll_, spLeft_, spRight_})
        button->setEnabled(false);

    connect(tabPanel_, &TfrTabPanel::tabClick, this, &TBrowserPane::SwitchToTab);
    connect(tabPanel_, &TfrTabPanel::tabClose, this, &TBrowserPane::TabClose);
    connect(tabPanel_, &TfrTabPanel::tabMouseDown, this,
            [this](TfrButton*, Qt::MouseButton button, Qt::KeyboardModifiers, const QPoint&) {
                if (button == Qt::RightButton)
                    ppIETab_->popup(QCursor::pos());
            });
    // Queued, so the close runs after the tab panel's own signal code has returned.
    connect(tabPanel_, &TfrTabPanel::closeRequested, this, &TBrowserPane::TabClosePage,
            Qt::QueuedConnection);
    connect(spLeft_, &QToolButton::clicked, tabPanel_, &TfrTabPanel::PreviousTab);
    connect(spRight_, &QToolButton::clicked, tabPanel_, &TfrTabPanel::NextTab);

    // The browser area: the views stand in a stack, only the active one shows.
    stack_ = new QStackedWidget(widgets_.browserArea);
    stack_->setObjectName(QStringLiteral("IEStack"));
    widgets_.browserArea->layout()->addWidget(stack_);
}

void TBrowserPane::CreateCommands() {
    // Each command takes its action from the main actions, marks it built, enables it and connects
    // its trigger to the given code, run in this pane's context.
    auto command = [this](TAct id, auto&& run) {
        QAction* action = actions_.Get(id);
        actions_.MarkBuilt(id);
        action->setEnabled(true);
        connect(action, &QAction::triggered, this, run);
        return action;
    };
    // Null when no view is current, for example after TabClose cleared it; every command below
    // checks for that.
    auto current = [this] { return currentBrowser_.data(); };

    command(TAct::WebBack, [current] {
        if (TBrowserView* view = current())
            view->back();
    });
    command(TAct::WebForward, [current] {
        if (TBrowserView* view = current())
            view->forward();
    });
    command(TAct::WebRefresh, [current] {
        if (TBrowserView* view = current())
            view->reload();
    });
    // Stop acts only while the view reports a load in progress.
    command(TAct::WebStop, [current] {
        if (TBrowserView* view = current(); view && view->Busy)
            view->stop();
    });
    command(TAct::WebHome, [this] { OpenURL(Q(global_.Homepage), false, false); });
    command(TAct::NewHomePageTab, [this] { OpenURL(Q(global_.Homepage), false, false); });
    // OpenURL with newTab set makes a new tab; for about:blank nothing is loaded and focus goes to
    // the address box to type an address.
    command(TAct::NewBlankTab, [this] {
        OpenURL(QStringLiteral("about:blank"), true, true);
        edtURL_->setFocus();
    });
    command(TAct::NewCurrentPageTab, [this] {
        OpenURL(edtURL_->currentText(), true, true);
        edtURL_->setFocus();
    });
    // The clipboard text goes to a reusable tab when tabs are on, else to the current view; empty
    // text does nothing because OpenURL ignores it.
    command(TAct::NewClipboardTab, [this] {
        OpenURL(QApplication::clipboard()->text(), true, false);
        edtURL_->setFocus();
    });
    // When closing leaves no tab, a blank one is opened so the pane always has a view.
    command(TAct::CloseTab, [this] {
        tabPanel_->CloseActiveTab();
        if (tabPanel_->Count() == 0)
            actions_.Get(TAct::NewBlankTab)->trigger();
    });
    connect(sbClose_, &QToolButton::clicked, actions_.Get(TAct::CloseTab), &QAction::trigger);
    command(TAct::CloseAllTabs, [this] { tabPanel_->CloseAllTabs(); });
    connect(spCloseAll_, &QToolButton::clicked, actions_.Get(TAct::CloseAllTabs),
            &QAction::trigger);
    command(TAct::CloseOtherTabs, [this] { tabPanel_->CloseOtherTabs(); });
    command(TAct::CopyLink, [this] { QApplication::clipboard()->setText(edtURL_->currentText()); });
    command(TAct::SaveAs, [this] { SaveAs(); });
    command(TAct::FindText, [this] { FindText(); });
    command(TAct::PageSetup, [this] { PageSetup(); });
    command(TAct::Print, [this] { Print(); });
    command(TAct::PrintPreview, [this] { PrintPreview(); });
    command(TAct::PageProperties, [this] { PageProperties(); });
    command(TAct::InternetOptions, [this] { ShowInternetOptions(); });
    command(TAct::HomePage,
            [this] { OpenURL(Q(std::string(TGlobal::kMakerHomePage)), false, true); });
    command(TAct::Support, [this] {
        OpenURL(Q(std::string(TGlobal::kMakerHomePage) + "rss-reader-support.html"), false, true);
    });
    // Step 0 to 4 index kZoomFactors, with step 2 the medium size; each action carries its step as
    // data.
    constexpr TAct zoomNames[5] = {TAct::WebFontSmallest, TAct::WebFontSmaller, TAct::WebFontMedium,
                                   TAct::WebFontLarger, TAct::WebFontLargest};
    for (int step = 0; step < 5; ++step) {
        QAction* zoom = command(zoomNames[step], [this, step] { SetZoomStep(step); });
        zoom->setCheckable(true);
        zoom->setData(step);
    }
    {
        // Each time the menu opens, the step whose factor lies within 0.01 of the view's zoom is
        // checked; with no view, or a zoom that matches no step, the medium step 2 is checked.
        connect(actions_.Menu(TMenuId::WebFontSize), &QMenu::aboutToShow, this, [this, zoomNames] {
            int step = 2;
            if (TBrowserView* view = currentBrowser_.data()) {
                const double factor = view->zoomFactor();
                for (int i = 0; i < 5; ++i)
                    if (std::abs(kZoomFactors[i] - factor) < 0.01)
                        step = i;
            }
            for (int i = 0; i < 5; ++i)
                actions_.Get(zoomNames[i])->setChecked(i == step);
        });
    }
    // The page commands are re-enabled or disabled each time the File menu opens, following
    // whether a view is current.
    connect(actions_.Menu(TMenuId::File), &QMenu::aboutToShow, this, [this] {
        const bool has = currentBrowser_ != nullptr;
        for (TAct id : {TAct::CopyLink, TAct::FindText, TAct::SaveAs, TAct::PageSetup, TAct::Print,
                        TAct::PrintPreview, TAct::PageProperties})
            actions_.Get(id)->setEnabled(has);
    });

    // The style button drops down the style menu; the button itself does nothing.
    QAction* css = actions_.Get(TAct::WebStyle);
    actions_.MarkBuilt(TAct::WebStyle);
    css->setEnabled(true);
    css->setMenu(ppStyle_);
    if (auto* button =
            qobject_cast<QToolButton*>(actions_.Bar(TBarId::Browser)->widgetForAction(css)))
        button->setPopupMode(QToolButton::MenuButtonPopup);
    // Run before any tab exists, so Back, Forward and Stop start disabled.
    UpdateBrowserButtons();
}

void TBrowserPane::CreateMenus() {
    // The label menu of an item page's label link; its commands act on that item.
    ppLabel_ = new QMenu(&window_);
    ppLabel_->setObjectName(QStringLiteral("ppLabel"));
    struct TLabelItem {
        const char* name;
        char mark;
    };
    for (TLabelItem item :
         {TLabelItem{"mmLabelRed1", kRedMark}, TLabelItem{"mmLabelGreen1", kGreenMark},
          TLabelItem{"mmLabelBlue1", kBlueMark}, TLabelItem{"mpCancelLabel1", kNoMark}}) {
        // The cancel item stands after a separator and is not checkable; the three colour items
        // are checkable.
        if (item.mark == kNoMark)
            ppLabel_->addSeparator();
        QAction* action = ppLabel_->addAction(QString());
        action->setObjectName(QLatin1String(item.name));
        action->setCheckable(item.mark != kNoMark);
        action->setIcon(LabelImage(item.mark));
        connect(action, &QAction::triggered, this,
                [this, mark = item.mark] { list_.Commands().SetTargetLabel(mark); });
    }

    // The tab menu.
    ppIETab_ = new QMenu(&window_);
    ppIETab_->setObjectName(QStringLiteral("ppIETab"));
    for (TAct id : {TAct::CloseTab, TAct::CloseAllTabs, TAct::CloseOtherTabs})
        ppIETab_->addAction(actions_.Get(id));
    ppIETab_->addSeparator();
    for (TAct id : {TAct::WebRefresh, TAct::CopyLink})
        ppIETab_->addAction(actions_.Get(id));
    // Copy link needs a current view to take the address from.
    connect(ppIETab_, &QMenu::aboutToShow, this,
            [this] { actions_.Get(TAct::CopyLink)->setEnabled(currentBrowser_ != nullptr); });

    ppStyle_ = new QMenu(&window_);
    ppStyle_->setObjectName(QStringLiteral("ppStyle"));
    // The menu is filled from the renderer's style files at creation; LoadStyleMenu can run again
    // to rebuild it.
    LoadStyleMenu();
}

// Rebuilds the style menu from the renderer's list of style files. Each item shows the file's
// complete base name, so "Dark.css" appears as "Dark", and keeps the full name as tooltip and
// data.
void TBrowserPane::LoadStyleMenu() {
    ppStyle_->clear();
    auto* group = new QActionGroup(ppStyle_);
    for (const std::string& name : renderer_->LoadStyleMenu()) {
        const QString file = Q(name);
        QAction* item = ppStyle_->addAction(QFileInfo(file).completeBaseName());
        item->setCheckable(true);
        item->setToolTip(file);
        item->setData(file);
        group->addAction(item);
        connect(item, &QAction::triggered, this, [this, item] { StyleChosen(item); });
    }
}

// The chosen file name is stored in the desktop state, where RestoreState looks for it on the next
// start, and the renderer is told to use it.
void TBrowserPane::StyleChosen(QAction* item) {
    for (QAction* other : ppStyle_->actions())
        other->setChecked(other == item);
    const std::string name = item->data().toString().toStdString();
    news_.Desktop.CssIndex = name;
    renderer_->ChooseStyle(name);
}

// The address box gets up to kHistoryLimit non-empty saved entries followed by the clear item, and
// the saved edit text without adding it to the history; filling_ keeps the activated handler out
// of this.
void TBrowserPane::RestoreState() {
    const TDesktopState& desktop = news_.Desktop;
    filling_ = true;
    edtURL_->clear();
    for (const std::string& entry : desktop.AddressHistory)
        if (!entry.empty() && edtURL_->count() < kHistoryLimit)
            edtURL_->addItem(Q(entry));
    edtURL_->addItem(clearText_);
    edtURL_->setCurrentIndex(-1);
    edtURL_->setEditText(Q(desktop.AddressText));
    filling_ = false;

    // The saved style; a name no style file has gives "Default" and the first item checked.
    QAction* found = nullptr;
    // Items are matched by their full file name in data; if several match, the last one wins.
    for (QAction* item : ppStyle_->actions())
        if (item->data().toString() == Q(desktop.CssIndex))
            found = item;
    if (found) {
        found->setChecked(true);
        renderer_->SetStyleName(desktop.CssIndex);
    } else {
        renderer_->SetStyleName(kDefaultStyleName);
        if (!ppStyle_->actions().isEmpty())
            ppStyle_->actions().first()->setChecked(true);
    }
}

QColor TBrowserPane::PageBackground() const {
    // The background of the dark page styles (Default.css), so a page that loads its style
    // sheet shows no other colour first.
    return darkLook_ ? QColor(0x17, 0x19, 0x1d) : QColor(Qt::white);
}

// Every open view gets the new background. Only a real change re-renders, and then only when the
// current view shows one of the program's own pages, since those are the pages that DarkPages
// affects.
void TBrowserPane::SetDarkLook(bool dark) {
    const bool changed = dark != darkLook_;
    darkLook_ = dark;
    renderer_->DarkPages = dark;
    for (TBrowserView* view : Browsers())
        view->page()->setBackgroundColor(PageBackground());
    if (changed)
        RefreshOwnPage();
}

void TBrowserPane::OpenStartPage() {
    // BrowserState 0 opens a blank tab, 1 the home page, and any other value the address left in
    // the box from the last session.
    switch (global_.BrowserState) {
    case 0:
        OpenURL(QStringLiteral("about:blank"), true, false);
        break;
    case 1:
        OpenURL(Q(global_.Homepage), true, false);
        break;
    default: {
        // The last page is opened again only when it is a web address or a file that still
        // exists; anything else in the address box gives a blank tab.
        const QString last = edtURL_->currentText().trimmed();
        const bool webAddress = last.contains(QLatin1String("http://"), Qt::CaseInsensitive) ||
                                last.contains(QLatin1String("https://"), Qt::CaseInsensitive);
        const bool reopen =
            global_.SaveDesktop && !last.isEmpty() && (webAddress || QFileInfo(last).isFile());
        OpenURL(reopen ? last : QStringLiteral("about:blank"), true, false);
        break;
    }
    }
}

// The clear item is always the last entry, so its text is replaced there. AddressHistory and
// UpdateAddressBox compare entries with clearText_, so the item must carry the current text.
void TBrowserPane::Translate() {
    clearText_ = Lang("IEBrowser", "1011", "[Clear this list]");
    if (edtURL_->count() > 0)
        edtURL_->setItemText(edtURL_->count() - 1, clearText_);
    const std::pair<const char*, std::pair<const char*, const char*>> labels[] = {
        {"mmLabelRed1", {"1212", "Red"}},
        {"mmLabelGreen1", {"1210", "Green"}},
        {"mmLabelBlue1", {"1211", "Blue"}},
    };
    // The label items are found by object name; Lang returns the given English text when no
    // translation exists for the key.
    for (const auto& [name, text] : labels)
        if (auto* action = ppLabel_->findChild<QAction*>(QLatin1String(name)))
            action->setText(Lang("Label", text.first, text.second));
    for (QAction* action : ppLabel_->actions())
        if (action->objectName() == QLatin1String("mpCancelLabel1"))
            action->setText(Lang("ListMenu", "1001", "Cancel label"));
    // The tooltips reuse the action texts with the accelerator mark removed, so "&Close tab"
    // becomes "Close tab".
    sbClose_->setToolTip(actions_.Get(TAct::CloseTab)->text().remove(QLatin1Char('&')));
    spCloseAll_->setToolTip(actions_.Get(TAct::CloseAllTabs)->text().remove(QLatin1Char('&')));
    renderer_->Texts = LoadPageTexts();
}

// --- browsers and tabs ---

std::vector<TBrowserView*> TBrowserPane::Browsers() const {
    // The views in stack order, which is creation order since NewBrowserTab appends; stack pages
    // that are not browser views are skipped.
    std::vector<TBrowserView*> views;
    for (int i = 0; i < stack_->count(); ++i)
        if (auto* view = qobject_cast<TBrowserView*>(stack_->widget(i)))
            views.push_back(view);
    return views;
}

// Linear search by tag; null when no view carries the tag.
TBrowserView* TBrowserPane::BrowserByTag(std::int32_t tag) const {
    for (TBrowserView* view : Browsers())
        if (view->Tag == tag)
            return view;
    return nullptr;
}

// A view is active when its tag equals the tab panel's active ID.
bool TBrowserPane::IsActive(const TBrowserView& view) const {
    return view.Tag == tabPanel_->ActiveID;
}

// The view's tag is taken from NextID before AddTab, so the view and its tab share one ID. The
// first tab is always made current and shown, whatever activate says, and enables the close
// buttons; later tabs become current only when activated. A blank address loads nothing and leaves
// the tab's URL unset.
TBrowserView* TBrowserPane::NewBrowserTab(const QString& address, bool activate) {
    const std::int32_t id = tabPanel_->NextID;
    auto* view = new TBrowserView(*this, id, stack_);
    view->setObjectName(QStringLiteral("Browser%1").arg(id));
    stack_->addWidget(view);
    ConnectBrowser(view);
    TfrButton* tab = tabPanel_->AddTab(id, activate);
    if (!IsBlank(address))
        tab->URL = address;
    if (tabPanel_->Count() == 1) {
        currentBrowser_ = view;
        stack_->setCurrentWidget(view);
        ActivateTab(view);
        sbClose_->setEnabled(true);
        spCloseAll_->setEnabled(true);
    } else if (activate) {
        currentBrowser_ = view;
        ActivateTab(view);
    }
    UpdateArrowButtons();
    // Page settings are set before the load so the first navigation already runs under them.
    if (!IsBlank(address)) {
        ApplyPageTrust(*view, ToUrl(address));
        view->load(ToUrl(address));
    }
    return view;
}

// Picks the view for an address: with newTab a new tab; with reuse and tabbed browsing a reusable
// view; otherwise the current view. When no view fits, a new activated tab is opened. The address
// box is updated first, and a reused tab is marked as a web page so that list pages no longer go
// to it.
TBrowserView* TBrowserPane::OpenURL(const QString& rawAddress, bool reuse, bool newTab) {
    const QString address = rawAddress.trimmed();
    if (address.isEmpty())
        return nullptr;
    TBrowserView* view = nullptr;
    if (!newTab) {
        if (reuse && global_.TabbedBrowsing) {
            view = FindReusableBrowser();
            if (view)
                ActivateTab(view);
        } else {
            view = currentBrowser_.data();
        }
    }
    UpdateAddressBox(address);
    if (view) {
        if (TfrButton* tab = tabPanel_->TabByID(view->Tag)) {
            tab->URL = address;
            tab->Kind = TfrButton::kWebPage;
        }
        ApplyPageTrust(*view, ToUrl(address));
        view->load(ToUrl(address));
        return view;
    }
    return NewBrowserTab(address, true);
}

void TBrowserPane::OpenURL(const std::string& address, bool reuse, bool newTab) {
    OpenURL(Q(address), reuse, newTab);
}

void TBrowserPane::LinkRefused(const std::string& link) {
    status_.SetStatusText(Q(RefusedLinkText(link)));
}

TBrowserView* TBrowserPane::FindReusableBrowser() const {
    std::vector<TBrowserView*> views = Browsers();
    std::sort(views.begin(), views.end(),
              [](const TBrowserView* a, const TBrowserView* b) { return a->Tag > b->Tag; });
    for (TBrowserView* view : views) {
        const TfrButton* tab = tabPanel_->TabByID(view->Tag);
        if (tab && tab->Kind == TfrButton::kChannelPage)
            continue;
        const QString location = view->LocationURL();
        if ((!view->Busy && location.isEmpty()) || location.startsWith(QLatin1String("file:///")) ||
            IsPageSchemeUrl(view->url()) || location.mid(1, 2) == QLatin1String(":\\") ||
            location == QLatin1String("about:blank") || location == QLatin1String("blank"))
            return view;
    }
    return nullptr;
}

// The first tab in tab order marked as the channel page; its view is looked up by tag.
TBrowserView* TBrowserPane::FindChannelPageBrowser() const {
    for (int i = 0; i < tabPanel_->Count(); ++i) {
        const TfrButton* tab = tabPanel_->Tab(i);
        if (tab->Kind == TfrButton::kChannelPage)
            return BrowserByTag(tab->TabID);
    }
    return nullptr;
}

void TBrowserPane::ActivateTab(TBrowserView* browser) {
    if (browser)
        tabPanel_->ShowTab(browser->Tag);
}

// Local file URLs are shown decoded, with "+" read as a space and percent escapes undone, so
// "my%20page.html" shows as "my page.html"; other URLs are shown as QUrl prints them.
QString TBrowserPane::DisplayAddress(const QUrl& url) const {
    if (url.isLocalFile())
        return QUrl::fromPercentEncoding(
            url.toString(QUrl::FullyEncoded).replace('+', ' ').toUtf8());
    return url.toString();
}

// filling_ marks the text as the pane's own, so it is not treated as the user's.
void TBrowserPane::SetAddressText(const QString& text) {
    filling_ = true;
    edtURL_->setEditText(text);
    filling_ = false;
}

// The box's entries without the clear item, in box order, newest first.
QStringList TBrowserPane::AddressHistory() const {
    QStringList history;
    for (int i = 0; i < edtURL_->count(); ++i)
        if (edtURL_->itemText(i) != clearText_)
            history << edtURL_->itemText(i);
    return history;
}

// The desktop state's history is replaced by the box's entries each time, so it always mirrors the
// box.
void TBrowserPane::SaveHistory() {
    std::vector<std::string>& history = news_.Desktop.AddressHistory;
    history.clear();
    for (const QString& entry : AddressHistory())
        history.push_back(entry.toStdString());
}

void TBrowserPane::UpdateAddressBox(const QString& rawAddress) {
    QString address = rawAddress.trimmed();
    if (address.isEmpty())
        return;
    if (address.startsWith(QLatin1String("file:///")) ||
        address.mid(1, 2) == QLatin1String(":\\") || address.startsWith(QLatin1Char('/'))) {
        SetAddressText(address.startsWith(QLatin1Char('/'))
                           ? QUrl::fromLocalFile(address).toString()
                           : address);
        return;
    }
    if (IsBlank(address)) {
        SetAddressText(QString());
        return;
    }
    // The program's own pages are shown by their address but kept out of the history.
    if (address.startsWith(QLatin1String(kPageScheme) + QLatin1String("://"),
                           Qt::CaseInsensitive)) {
        SetAddressText(address);
        return;
    }
    // The address is kept as typed: paths and queries are case-sensitive on most servers.
    // Only the scheme and the host name are compared without regard to case.
    const QString http = QStringLiteral("http://");
    if (!address.startsWith(http, Qt::CaseInsensitive) &&
        !address.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        if (address.startsWith(QLatin1String("://")))
            address = QStringLiteral("http") + address;
        else if (address.startsWith(QLatin1String("//")))
            address = QStringLiteral("http:") + address;
        else if (!address.contains(http, Qt::CaseInsensitive))
            address = http + address;
    }
    filling_ = true;
    // At most one earlier entry naming the same page is removed, including one stored without a
    // scheme, before the address goes to the top.
    for (int i = 0; i < edtURL_->count(); ++i) {
        const QString entry = edtURL_->itemText(i);
        if (entry == clearText_)
            continue;
        if (SameWebAddress(entry, address) || SameWebAddress(http + entry, address)) {
            edtURL_->removeItem(i);
            break;
        }
    }
    edtURL_->insertItem(0, address);
    // At most kHistoryLimit addresses, then "[Clear this list]".
    while (edtURL_->count() > kHistoryLimit + 1)
        edtURL_->removeItem(edtURL_->count() - 2);
    edtURL_->setCurrentIndex(0);
    edtURL_->setEditText(address);
    filling_ = false;
    // Saved after the box is final so the desktop state matches what is shown.
    SaveHistory();
}

// Text with a dot, a slash or "localhost" is taken as an address; a single word such as "weather"
// goes to WebSearch when it is set, and a true result ends the handling.
void TBrowserPane::AddressEntered() {
    const QString text = edtURL_->currentText().trimmed();
    if (text.isEmpty())
        return;
    const bool address = text.contains(QLatin1Char('.')) || text.contains(QLatin1Char('/')) ||
                         text.toLower().contains(QLatin1String("localhost"));
    if (!address && WebSearch && WebSearch(text))
        return;
    // Without a search engine a single word is tried as a host name.
    OpenURL(text, false, false);
}

// The address box is rewritten only when switching to a different view: from the tab's stored URL
// when the view has no location yet, else from the view's URL. The status text "blank" shows as
// empty, and Back, Forward, Stop and the arrows follow the flags stored on the tab.
void TBrowserPane::SwitchToTab(TfrButton* tab) {
    TBrowserView* found = nullptr;
    for (TBrowserView* view : Browsers())
        if (view->Tag == tab->TabID)
            found = view;
    status_.SetPageStatusText(tab->StatusText == QLatin1String("blank") ? QString()
                                                                        : tab->StatusText);
    if (found) {
        if (found != currentBrowser_) {
            QString location = found->LocationURL();
            if (location.isEmpty())
                SetAddressText(tab->URL);
            else
                SetAddressText(DisplayAddress(found->url()));
        }
        stack_->setCurrentWidget(found);
        if (tabPanel_->FocusOnClick)
            found->setFocus();
        if (!global_.AsIE && DiscoverFeeds)
            DiscoverFeeds(*found, false);
        status_.ShowPageProgress(-1);
        currentBrowser_ = found;
    }
    actions_.Get(TAct::WebBack)->setEnabled(tab->CanBack);
    actions_.Get(TAct::WebForward)->setEnabled(tab->CanForward);
    actions_.Get(TAct::WebStop)->setEnabled(tab->Busy);
    spLeft_->setEnabled(tab->Index > 0);
    spRight_->setEnabled(tab->Index < tabPanel_->Count() - 1);
}

// For example with three tabs and the third active (index 2), left is enabled and right disabled.
void TBrowserPane::UpdateArrowButtons() {
    spLeft_->setEnabled(tabPanel_->ActiveIndex > 0);
    spRight_->setEnabled(tabPanel_->ActiveIndex < tabPanel_->Count() - 1);
}

// With no active tab all three commands are disabled.
void TBrowserPane::UpdateBrowserButtons() {
    TfrButton* tab = tabPanel_->ActiveTab();
    actions_.Get(TAct::WebBack)->setEnabled(tab && tab->CanBack);
    actions_.Get(TAct::WebForward)->setEnabled(tab && tab->CanForward);
    actions_.Get(TAct::WebStop)->setEnabled(tab && tab->Busy);
}

// The view is stopped, dropped as current and taken out of the stack, then deleted once control
// returns to the event loop. The close buttons follow whether the panel still reports more than
// one tab; with exactly one, the address box is emptied and the commands refreshed from the active
// tab.
void TBrowserPane::TabClose(TfrButton* tab) {
    if (TBrowserView* view = BrowserByTag(tab->TabID)) {
        view->stop();
        if (view == currentBrowser_)
            currentBrowser_ = nullptr;
        stack_->removeWidget(view);
        view->deleteLater();
    }
    const bool more = tabPanel_->Count() > 1;
    sbClose_->setEnabled(more);
    spCloseAll_->setEnabled(more);
    if (tabPanel_->Count() == 1)
        SetAddressText(QString());
    if (tabPanel_->Count() == 1)
        UpdateBrowserButtons();
}

// Closing by position; when no tab remains a blank tab is opened through the NewBlankTab action,
// as the close command does.
void TBrowserPane::TabClosePage(int position) {
    tabPanel_->CloseTab(position);
    if (tabPanel_->Count() == 0)
        actions_.Get(TAct::NewBlankTab)->trigger();
}

// --- browser events ---

void TBrowserPane::ConnectBrowser(TBrowserView* view) {
    // Each connection captures the view and updates its tab by tag; the page shown is touched only
    // when the view is the active one. Connections made with the view or page as sender end when
    // that object is deleted.
    QWebEnginePage* page = view->page();
    connect(view, &QWebEngineView::titleChanged, this, [this, view](const QString& title) {
        QString text = title;
        // "&amp;" is turned into "&" before the remaining entities are decoded.
        text.replace(QLatin1String("&amp;"), QLatin1String("&"));
        tabPanel_->SetTabTitle(view->Tag, Q(DecodeHTMLEntities(text.toStdString())));
    });
    // The hovered link is stored on the tab in any case, so SwitchToTab can show it later, and
    // shown in the status line only for the active view.
    connect(page, &QWebEnginePage::linkHovered, this, [this, view](const QString& url) {
        tabPanel_->SetStatusText(view->Tag, url);
        if (IsActive(*view))
            status_.SetPageStatusText(url);
    });
    // Busy is set on both the view and its tab: FindReusableBrowser reads the view's, SwitchToTab
    // and UpdateBrowserButtons read the tab's.
    connect(view, &QWebEngineView::loadStarted, this, [this, view] {
        view->Busy = true;
        if (TfrButton* tab = tabPanel_->TabByID(view->Tag))
            tab->Busy = true;
        if (IsActive(*view)) {
            actions_.Get(TAct::WebStop)->setEnabled(true);
            status_.ShowPageProgress(0);
        }
    });
    connect(view, &QWebEngineView::loadProgress, this, [this, view](int progress) {
        if (!IsActive(*view))
            return;
        status_.ShowPageProgress(progress);
    });
    // Busy is cleared for every view, but the status line, Stop, the address box and feed
    // discovery are updated only for the active view, and not at all when AsIE is set.
    connect(view, &QWebEngineView::loadFinished, this, [this, view](bool) {
        view->Busy = false;
        if (TfrButton* tab = tabPanel_->TabByID(view->Tag))
            tab->Busy = false;
        if (global_.AsIE || !IsActive(*view))
            return;
        actions_.Get(TAct::WebStop)->setEnabled(false);
        status_.ShowPageProgress(-1);
        // The news page asked for is on screen: its "generating" notice has done its work.
        if (status_.StatusText() == Lang("Message", "T2100", "Generating news summary..."))
            status_.SetStatusText(QString());
        SetAddressText(DisplayAddress(view->url()));
        if (DiscoverFeeds)
            DiscoverFeeds(*view, true);
    });
    connect(view, &QWebEngineView::urlChanged, this,
            [this, view](const QUrl& url) { UrlChanged(*view, url); });
    // Follows the enabled state of the view's own Back and Forward actions into its tab, so every
    // tab keeps its own history state for SwitchToTab; only the active view changes the window's
    // commands.
    auto follow = [this, view](QWebEnginePage::WebAction which) {
        QAction* action = view->pageAction(which);
        connect(action, &QAction::changed, this, [this, view, action, which] {
            TfrButton* tab = tabPanel_->TabByID(view->Tag);
            if (!tab)
                return;
            const bool enabled = action->isEnabled();
            if (which == QWebEnginePage::Back)
                tab->CanBack = enabled;
            else
                tab->CanForward = enabled;
            if (IsActive(*view)) {
                actions_.Get(which == QWebEnginePage::Back ? TAct::WebBack : TAct::WebForward)
                    ->setEnabled(enabled);
                // Fresh is cleared once the active view gains a page to go back to.
                if (which == QWebEnginePage::Back && enabled)
                    tab->Fresh = false;
            }
        });
    };
    follow(QWebEnginePage::Back);
    follow(QWebEnginePage::Forward);
}

// The address box takes the navigated address only for the active view and only while it is empty
// or blank, so typed text is not overwritten. A target that differs only by an added fragment,
// such as "page.html" to "page.html#top", is the same document.
bool TBrowserPane::BeforeNavigate(TBrowserView& view, const QUrl& url,
                                  QWebEnginePage::NavigationType type, bool isMainFrame) {
    const QString address = url.toString();
    if (IsActive(view) && !address.isEmpty()) {
        const QString shown = edtURL_->currentText();
        if (shown.isEmpty() || IsBlank(shown))
            SetAddressText(address);
    }
    // A link within the shown document is seen by the address change instead.
    const bool sameDocument =
        url.adjusted(QUrl::RemoveFragment) == view.url().adjusted(QUrl::RemoveFragment) &&
        url.hasFragment();
    // Command links are taken only from a user click in the main frame, while the view shows one
    // of the program's own pages, and only if the address parses as one.
    if (type == QWebEnginePage::NavigationTypeLinkClicked && isMainFrame && !sameDocument &&
        IsOwnPage(view.url()) && ParseCommandLink(address.toStdString(), renderer_->StyleMode())) {
        // The command runs once the navigation has been refused.
        QTimer::singleShot(0, this, [this, address] { HandleCommandLink(address); });
        return false;
    }
    // Page settings and marking links read apply only to real main-frame page changes.
    if (isMainFrame && !sameDocument)
        ApplyPageTrust(view, url);
    if (isMainFrame && !sameDocument)
        list_.Commands().MarkLinkRead(address.toStdString(), global_.AsIE, renderer_->PageNode(),
                                      renderer_->PageFirst, renderer_->PageLast);
    return true;
}

// Handles fragment-only links on the program's own pages: the fragment "x" becomes "#x" and must
// parse as a command link. Clearing the fragment means a second click on the same link changes the
// URL again and fires this signal once more.
void TBrowserPane::UrlChanged(TBrowserView& view, const QUrl& url) {
    if (!url.hasFragment() || !IsOwnPage(url))
        return;
    const QString address = QStringLiteral("#") + url.fragment(QUrl::FullyDecoded);
    if (!ParseCommandLink(address.toStdString(), renderer_->StyleMode()))
        return;
    // The fragment goes again so that the same link works a second time.
    view.page()->runJavaScript(
        QStringLiteral("history.replaceState(null, '', location.pathname + location.search);"));
    QTimer::singleShot(0, this, [this, address] { HandleCommandLink(address); });
}

// A page is the program's own when it is under the page scheme, the handler maps it to a file
// ignoring query and fragment, the temporary pages list that file, and the file exists.
bool TBrowserPane::IsOwnPage(const QUrl& url) const {
    if (!IsPageSchemeUrl(url))
        return false;
    const QString file =
        pageScheme_->FileFor(url.adjusted(QUrl::RemoveFragment | QUrl::RemoveQuery));
    return !file.isEmpty() && pages_->IsOwnPage(file.toStdString()) && QFileInfo(file).isFile();
}

// Only the current view is refreshed, and only when it shows one of the program's own pages.
void TBrowserPane::RefreshOwnPage() {
    TBrowserView* view = currentBrowser_.data();
    if (view && IsOwnPage(view->url()))
        renderer_->ShowSelectionPage();
}

// A local file counts as an offline copy when its cleaned path lies inside the "DownLoad" folder
// under HomeFolder. The trailing "/" keeps a sibling folder such as "DownLoadOld" out, and
// cleanPath resolves ".." so "DownLoad/../x.html" falls outside.
bool TBrowserPane::IsOfflineCopy(const QUrl& url) const {
    if (!url.isLocalFile())
        return false;
    const QString folder = QDir::cleanPath(Q(global_.HomeFolder + "DownLoad")) + QLatin1Char('/');
    return QDir::cleanPath(url.toLocalFile()).startsWith(folder);
}

// Per-page settings override the profile's; offline copies run without scripts and without reading
// file URLs.
void TBrowserPane::ApplyPageTrust(TBrowserView& view, const QUrl& url) {
    QWebEngineSettings* settings = view.page()->settings();
    if (IsOfflineCopy(url)) {
        settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    } else {
        // Back to what the profile says for every other page.
        settings->resetAttribute(QWebEngineSettings::JavascriptEnabled);
        settings->resetAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls);
    }
}

// Returns false only when the address is not a command link. Page commands mark the current page's
// items read before another channel page is shown. Group and enclosure commands need a number
// other than 0 and -1; label, favourite and share commands need a number of 0 or more and an item
// the list finds; callbacks that are not set are skipped.
bool TBrowserPane::HandleCommandLink(const QString& address) {
    const auto link = ParseCommandLink(address.toStdString(), renderer_->StyleMode());
    if (!link)
        return false;
    if (const auto pageCommand = PageCommandOf(link->command)) {
        // The items of the page being left are read now.
        list_.Commands().MarkPageRead(renderer_->PageNode(), renderer_->PageFirst,
                                      renderer_->PageLast);
        renderer_->ShowChannelPage(*pageCommand);
        return true;
    }
    switch (link->command) {
    case TCommandLink::Label: {
        char mark = kNoMark;
        if (link->number >= 0 && list_.Commands().FindItemMark(link->number, mark))
            ShowLabelMenu(mark);
        break;
    }
    case TCommandLink::Group:
        if (link->number != 0 && link->number != -1) {
            if (TTreeNode* node = renderer_->GroupPageNode(link->number)) {
                host_.SelectAndShowNode(node);
            }
        }
        break;
    case TCommandLink::Favorites: {
        TNewsCommands::TFoundItem found;
        if (link->number >= 0 && FavoriteItem && list_.Commands().FindNewsItem(link->number, found))
            FavoriteItem(found);
        break;
    }
    case TCommandLink::EnclosureDownload:
        if (link->number != 0 && link->number != -1 && DownloadEnclosure)
            DownloadEnclosure(link->number);
        break;
    case TCommandLink::EnclosurePlay:
        if (link->number != 0 && link->number != -1 && PlayEnclosure)
            PlayEnclosure(link->number);
        break;
    default: {
        TNewsCommands::TFoundItem found;
        if (link->number >= 0 && ShareItem && list_.Commands().FindNewsItem(link->number, found))
            ShareItem(link->command, found);
        break;
    }
    }
    return true;
}

// The colour items are checked to match the item's current mark, and cancel is enabled only when
// the item has a mark. popup does not wait for a choice, so the signal follows at once.
void TBrowserPane::ShowLabelMenu(char mark) {
    for (QAction* action : ppLabel_->actions()) {
        const QString name = action->objectName();
        if (name == QLatin1String("mmLabelGreen1"))
            action->setChecked(mark == kGreenMark);
        else if (name == QLatin1String("mmLabelBlue1"))
            action->setChecked(mark == kBlueMark);
        else if (name == QLatin1String("mmLabelRed1"))
            action->setChecked(mark == kRedMark);
        else if (name == QLatin1String("mpCancelLabel1"))
            action->setEnabled(mark != kNoMark);
    }
    ppLabel_->popup(QCursor::pos());
    emit labelMenuShown();
}

// --- page delivery ---

bool TBrowserPane::ShiftOrCtrlHeld() const {
    // The modifier keys change where pages open only with tabbed browsing on.
    return global_.TabbedBrowsing &&
           (QApplication::keyboardModifiers() & (Qt::ShiftModifier | Qt::ControlModifier));
}

// A list page goes first to the tab marked as the channel page; with Shift or Ctrl held, to a
// reusable tab or a new one; otherwise to a reusable tab (tabbed) or the current view, or a new
// tab when there is none. Whichever tab is active afterwards is marked as the channel page.
void TBrowserPane::DeliverListPage(const std::string& fileName) {
    const QUrl url = PageUrl(fileName);
    if (TBrowserView* view = FindChannelPageBrowser()) {
        view->stop();
        view->load(url);
        ActivateTab(view);
    } else if (ShiftOrCtrlHeld()) {
        OpenURL(url.toString(), true, false);
    } else {
        TBrowserView* view =
            global_.TabbedBrowsing ? FindReusableBrowser() : currentBrowser_.data();
        if (view) {
            view->stop();
            view->load(url);
            ActivateTab(view);
        } else {
            OpenURL(url.toString(), true, false);
        }
    }
    if (TfrButton* tab = tabPanel_->ActiveTab())
        tab->Kind = TfrButton::kChannelPage;
}

// An item page opens in a new tab with Shift or Ctrl held; otherwise in a reusable tab (tabbed) or
// the current view, and in a new tab when neither exists. In tabbed mode it never replaces the
// channel page, since FindReusableBrowser skips that tab.
void TBrowserPane::DeliverItemPage(const std::string& fileName) {
    const QUrl url = PageUrl(fileName);
    if (ShiftOrCtrlHeld()) {
        OpenURL(url.toString(), false, true);
        return;
    }
    TBrowserView* view = nullptr;
    if (global_.TabbedBrowsing) {
        view = FindReusableBrowser();
        if (view)
            ActivateTab(view);
    } else {
        view = currentBrowser_.data();
    }
    if (view) {
        view->load(url);
        ActivateTab(view);
    } else {
        OpenURL(url.toString(), false, true);
    }
}

// --- commands of the current browser ---

void TBrowserPane::SetZoomStep(int step) {
    // The step is clamped to 0..4, so a step of 7 gives the largest factor.
    if (TBrowserView* view = currentBrowser_.data())
        view->setZoomFactor(kZoomFactors[std::clamp(step, 0, 4)]);
}

// The suggested name is the page title with invalid file characters removed, or "page", plus
// ".html". A name ending in ".mht", in any case, is saved as MIME HTML; any other as complete
// HTML.
void TBrowserPane::SaveAs() {
    TBrowserView* view = currentBrowser_.data();
    if (!view)
        return;
    QString name = view->title().isEmpty() ? QStringLiteral("page") : view->title();
    name = Q(RemoveInvalidFileChars(name.toStdString()));
    const QString file = QFileDialog::getSaveFileName(
        &window_, actions_.Get(TAct::SaveAs)->text().remove(QLatin1Char('&')), name + ".html",
        Lang("IEBrowser", "1015", "Web page, complete (*.html *.htm);;Web archive (*.mht)"));
    if (file.isEmpty())
        return;
    view->page()->save(file, file.endsWith(QLatin1String(".mht"), Qt::CaseInsensitive)
                                 ? QWebEngineDownloadRequest::MimeHtmlSaveFormat
                                 : QWebEngineDownloadRequest::CompleteHtmlSaveFormat);
}

// The dialog starts with the view's selected text; cancelling does nothing, and confirming empty
// text makes findText clear the highlight.
void TBrowserPane::FindText() {
    TBrowserView* view = currentBrowser_.data();
    if (!view)
        return;
    bool ok = false;
    const QString text = QInputDialog::getText(
        &window_, actions_.Get(TAct::FindText)->text().remove(QLatin1Char('&')),
        Lang("IEBrowser", "1012", "Find what:"), QLineEdit::Normal, view->selectedText(), &ok);
    if (ok)
        view->findText(text);
}

// The printer is made once and shared by page setup, print and preview, so settings chosen in one
// carry into the others.
void TBrowserPane::PageSetup() {
    if (!currentBrowser_)
        return;
    if (!printer_)
        printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    QPageSetupDialog dialog(printer_.get(), &window_);
    dialog.exec();
}

void TBrowserPane::Print() {
    TBrowserView* view = currentBrowser_.data();
    if (!view)
        return;
    if (!printer_)
        printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    QPrintDialog dialog(printer_.get(), &window_);
    if (dialog.exec() == QDialog::Accepted)
        view->print(printer_.get());
}

// The preview asks for pages through paintRequested; the handler blocks in a local event loop
// until the view reports that printing finished, since the preview needs the pages drawn before it
// continues.
void TBrowserPane::PrintPreview() {
    TBrowserView* view = currentBrowser_.data();
    if (!view)
        return;
    if (!printer_)
        printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    QPrintPreviewDialog preview(printer_.get(), &window_);
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [view](QPrinter* printer) {
        // The view prints asynchronously; the preview waits for it.
        QEventLoop wait;
        connect(view, &QWebEngineView::printFinished, &wait, &QEventLoop::quit);
        view->print(printer);
        wait.exec();
    });
    preview.exec();
}

// Shows the title escaped as HTML, the display address, and whether the page is local, meaning a
// local file or one of the program's own pages.
void TBrowserPane::PageProperties() {
    TBrowserView* view = currentBrowser_.data();
    if (!view)
        return;
    QMessageBox box(&window_);
    box.setWindowTitle(actions_.Get(TAct::PageProperties)->text().remove(QLatin1Char('&')));
    box.setIcon(QMessageBox::Information);
    box.setText(QStringLiteral("<b>%1</b>").arg(view->title().toHtmlEscaped()));
    box.setInformativeText(QStringLiteral("%1\n%2").arg(
        DisplayAddress(view->url()), view->url().isLocalFile() || IsPageSchemeUrl(view->url())
                                         ? Lang("IEBrowser", "1013", "Local page")
                                         : Lang("IEBrowser", "1014", "Web page")));
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    box.exec();
}

// Sets the profile defaults that ApplyPageTrust returns each page to; media playback is allowed
// without a user gesture only when Media is on.
void TBrowserPane::ApplyWebSettings() {
    QWebEngineSettings* settings = QWebEngineProfile::defaultProfile()->settings();
    settings->setAttribute(QWebEngineSettings::AutoLoadImages, webSettings_.Images);
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, webSettings_.Scripts);
    settings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, !webSettings_.Media);
}

// The three choices take effect only when the dialog is accepted. Deleting cookies and cache
// happens at the click, even if the dialog is then cancelled, and the button is disabled
// afterwards.
void TBrowserPane::ShowInternetOptions() {
    QDialog dialog(&window_);
    dialog.setObjectName(QStringLiteral("fInternetOptions"));
    dialog.setWindowTitle(actions_.Get(TAct::InternetOptions)->text().remove(QLatin1Char('&')));
    auto* layout = new QVBoxLayout(&dialog);
    auto* images = new QCheckBox(Lang("fInternetOptions", "1001", "Show pictures"), &dialog);
    auto* scripts = new QCheckBox(Lang("fInternetOptions", "1002", "Run page scripts"), &dialog);
    auto* media =
        new QCheckBox(Lang("fInternetOptions", "1003", "Play videos and sounds in pages"), &dialog);
    images->setChecked(webSettings_.Images);
    scripts->setChecked(webSettings_.Scripts);
    media->setChecked(webSettings_.Media);
    for (QCheckBox* box : {images, scripts, media})
        layout->addWidget(box);
    auto* clear =
        new QPushButton(Lang("fInternetOptions", "1004", "Delete cookies and cache"), &dialog);
    connect(clear, &QPushButton::clicked, &dialog, [clear] {
        QWebEngineProfile* profile = QWebEngineProfile::defaultProfile();
        profile->cookieStore()->deleteAllCookies();
        profile->clearHttpCache();
        clear->setEnabled(false);
    });
    layout->addWidget(clear);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return;
    webSettings_.Images = images->isChecked();
    webSettings_.Scripts = scripts->isChecked();
    webSettings_.Media = media->isChecked();
    ApplyWebSettings();
}

} // namespace tw
