// The main window: layout, wiring of the parts, view switches and modes, tray, timers,
// closing and SyncActive.
#include "main_form.h"

#include "account_commands.h"
#include "app/global.h"
#include "app/handoff.h"
#include "app/message_box.h"
#include "app/vendor_values.h"
#include "background_jobs.h"
#include "browse/channel_queries.h"
#include "browse/channel_tree_store.h"
#include "browse/news_commands.h"
#include "browse/node_info.h"
#include "browse/tree_update_host.h"
#include "browser_pane.h"
#include "channel_tree_commands.h"
#include "download_commands.h"
#include "external_browser.h"
#include "failing_channels_bar.h"
#include "favorites_commands.h"
#include "feed_discovery_view.h"
#include "enclosure_play_command.h"
#include "enclosure_player.h"
#include "feeds/update_engine.h"
#include "full_text_commands.h"
#include "handoff_receiver.h"
#include "language_menu.h"
#include "local_search_panel.h"
#include "main_status_bar.h"
#include "news_list_pane.h"
#include "news_list_view.h"
#include "offline_download_command.h"
#include "options_commands.h"
#include "options_form.h"
#include "platform/debug_log.h"
#include "platform/paths.h"
#include "progress_form.h"
#include "property_dialogs.h"
#include "qt_dispatcher.h"
#include "qt_text.h"
#include "reading_keys_controller.h"
#include "rule_commands.h"
#include "selection_controller.h"
#include "share_commands.h"
#include "sharing/favorites_store.h"
#include "sharing/offline_download.h"
#include "site_icons_view.h"
#include "store/data_module.h"
#include "subscribe_wizard.h"
#include "tray_icon.h"
#include "tray_unread_count.h"
#include "tree_images.h"
#include "ui_fonts.h"
#include "update_commands.h"
#include "version_check_command.h"
#include "watch_commands.h"
#include "web_search_commands.h"
#include "window_placement.h"
#include "wizard_commands.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QStyleHints>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace tw {

// ---------------------------------------------------------------------------------------
// Creation

TMainForm::TMainForm(TDataModule& dm, TGlobal& global, bool listen)
    : QMainWindow(nullptr), dm_(dm), global_(global) {
    creating_ = true;
    setObjectName("TMainForm");
    setWindowTitle(QStringLiteral("Tidewire Reader"));
    setWindowIcon(TrayFrame(0));
    setContextMenuPolicy(Qt::NoContextMenu);
    dispatcher_ = std::make_unique<QtDispatcher>(this);
    tree_.SetDispatcher(dispatcher_.get());
    try {
        PublishExchangeValues(global_.HomeFolder);
    } catch (...) {
        // Best effort: the other programs find the reader by its defaults.
        LogDroppedError("main window", "publishing the exchange values");
    }

    actions_ = std::make_unique<TMainActions>(*this, texts_);
    languageMenu_ = new TLanguageMenu(*actions_->Menu(TMenuId::Language), global_);
    languageMenu_->onChosen = [this](const std::string& fileName) { SwitchLanguage(fileName); };
    CreatePanes();
    status_ = new TMainStatusBar(*statusBar(), kTreeWidth);
    tray_ = new TTrayIcon(*this, actions_->Menu(TMenuId::TrayPopup));
    connect(tray_, &TTrayIcon::activated, this, &TMainForm::ShowFromTray);
    updates_ =
        new TUpdateCommands(*this, dm_, global_, tree_, *actions_, *status_, *tray_, *dispatcher_);
    // A click on the notice of new items brings the window up with the channel it names.
    updates_->onNoticeClicked = [this](std::int64_t channelId) {
        ShowFromTray();
        if (TTreeNode* node = FindNodeByID(tree_, channelId, true))
            SelectAndShowNode(node);
    };
    updates_->onRefreshIfShownEmpty = [this](TTreeNode* node) {
        if (newsPane_)
            newsPane_->List().RefreshIfEmpty(node);
    };
    treeCommands_ =
        new TChannelTreeCommands(*this, dm_, global_, tree_, *actions_, Engine(), *status_);
    ConnectTree();
    newsPane_ =
        new TNewsListPane(*this, dm_, global_, *actions_, *status_, *this, Engine(), listView_);
    treeCommands_->SetNewsPane(newsPane_);
    watchCommands_ =
        new TWatchCommands(*this, dm_, global_, tree_, *actions_, *status_, newsPane_->List(),
                           [this] { return treeCommands_->ContextNode(); });
    localSearch_->onSearch = [this](const std::string& text) {
        watchCommands_->RunLocalSearch(text);
    };
    localSearch_->onOptions = [this] { watchCommands_->ShowSearchOptions(); };
    localSearch_->onClosed = [this] {
        const QSignalBlocker block(Act(TAct::LocalSearch));
        Act(TAct::LocalSearch)->setChecked(false);
    };
    ConnectActions();

    if (global_.AsIE) {
        const std::string layout = LayoutFile(true);
        if (LoadBarLayout(layout))
            std::remove(layout.c_str());
    } else {
        LoadBarLayout(LayoutFile(false));
    }
    Act(TAct::AsBrowser)->setChecked(global_.AsIE);

    BuildLanguageMenu();
    TranslateMainWindow();

    InstallFavoritesTreeLoader();
    LoadChannelTree(tree_, dm_, global_, {.withCounts = true});
    // A store with nodes always has the Labels folder, and the favorites root when shown.
    EnsureSpecialNodes(newsPane_->List(), tree_, dm_, TreeSettingsOf(global_),
                       LangText("NewsFavorite", "1000", "Favorites"));
    updates_->TreeLoaded();
    trayCount_ = new TTrayUnreadCount(*this, tree_, *tray_);
    trayCount_->Recount();
    treeModel_->SetDrawing(global_.ChannelsBold, global_.OnlyChannelsBold);
    RestoreDesktop();
    browser_ = new TBrowserPane(*this, global_, *actions_, *status_, *this, *newsPane_,
                                {addressBar_, addressLine_, tabPlaceholder_, browserArea_});
    tabPlaceholder_ = nullptr; // the browser pane replaced it
    CreateLook();
    favorites_ = new TFavoritesCommands(*this, dm_, global_, *actions_, *status_, *this, *newsPane_,
                                        *browser_);
    favorites_->SetContextNode = [this](TTreeNode* node) { treeCommands_->SetContextNode(node); };
    CreateBackgroundServices();
    CreateSelectionController();

    ApplyAsBrowser(false);
    ApplyFavoritesSetting(false);
    if (global_.FullScreen) {
        // The stored mode comes back without toggling the setting.
        SetFullScreen(true);
    }
    Act(TAct::StopAll)->setEnabled(false);
    status_->SetPageHasFeeds(false);
    standardStyle_ = Act(TAct::StyleStandard)->isChecked();
    UpdatePaneButton();
    UpdateAddressBarEdges();
    QFont bold = panelChannel_->font();
    bold.setBold(true);
    panelChannel_->setFont(bold);
    localSearchBar_->setFont(bold);

    if (listen) {
        receiver_ = std::make_unique<THandOffReceiver>(
            *dispatcher_, [this](const std::string& text) { OpenExternalLink(text); },
            // The updater's CLOSE ends the reader, also when closing would only hide it to
            // the tray: the installer is about to replace the program.
            [this] { ExitExecute(); });
        if (!receiver_->Listen(global_.HomeFolder))
            receiver_.reset();
    }

    InstallWizardCommands(*actions_, *this, *newsPane_, dm_, global_, &updates_->FetchState());
    CreateWebCommands();
    share_ =
        new TShareCommands(*this, dm_, global_, *actions_, *newsPane_, *browser_, *status_, *this);
    // The item page's sharing links; other links go where they went before.
    browser_->ShareItem = [this, other = browser_->ShareItem](
                              TCommandLink command, const TNewsCommands::TFoundItem& item) {
        switch (command) {
        case TCommandLink::Email:
        case TCommandLink::Bookmark:
        case TCommandLink::Furl:
        case TCommandLink::Blog:
            share_->ShareItem(command, item);
            break;
        default:
            if (other)
                other(command, item);
            break;
        }
    };
    InstallOptionsCommands(*this, dm_, global_, *actions_, tree_, *this, *selection_, accounts_);
    InstallRuleCommands(*this, dm_, *actions_, tree_, Engine(), *selection_);
    // The favorites menu and branch follow the `Favorites` setting when the options change it.
    AddSettingsApplier([this](const TSettingsChanges& changes) {
        if (changes.favoritesChanged)
            ApplyFavoritesSetting(true);
    });
    readingKeys_ = new TReadingKeysController(*this, global_, *newsPane_, *browser_);
    AddSettingsApplier([this](const TSettingsChanges&) { readingKeys_->ApplyKeys(); });
    // Reader View and the articles of channels with full text on.
    fullText_ = new TFullTextCommands(dm_, global_, *actions_, *newsPane_, *browser_,
                                      *backgroundJobs_, *status_, this);
    readingKeys_->onReaderView = [this] { fullText_->ToggleReaderView(); };
    // Enclosure downloads: the queue left by the last run goes on.
    downloads_ = new TDownloadCommands(*this, dm_, global_, *actions_, this);
    browser_->DownloadEnclosure = [this](std::int64_t enclosureId) {
        downloads_->QueueEnclosure(enclosureId);
    };
    // An item page's Play link: the built-in player, or the desktop's as the options say.
    enclosurePlay_ = std::make_unique<TEnclosurePlayCommand>(dm_, global_, *enclosurePlayer_);
    browser_->PlayEnclosure = [this](std::int64_t enclosureId) {
        enclosurePlay_->PlayEnclosure(enclosureId);
    };
    updates_->onUpdateEnded = [this] {
        if (closing_)
            return;
        fullText_->UpdateEnded();
        downloads_->UpdateEnded();
    };
    versionCheck_ = new TVersionCheckCommand(*this, *actions_);
    treeCommands_->SetContextNode(tree_.Selected());
    creating_ = false;
    firstShowPending_ = true;
    // The size and place of the last run; at the first start (or when the stored value is
    // not usable) maximised where a window manager honours it, the whole work area otherwise.
    if (storedGeometry_.isEmpty() || !restoreGeometry(storedGeometry_)) {
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            setGeometry(screen->availableGeometry());
        else
            resize(1024, 720);
        setWindowState(windowState() | Qt::WindowMaximized);
    } else {
        KeepWindowOnScreen(*this);
    }
}

TMainForm::~TMainForm() {
    // Stopping the engine below runs posted calls; deferred work must not reach the panes
    // that are already gone.
    closing_ = true;
    // The player keeps its place while the store's writer is still there to take it.
    if (enclosurePlayer_)
        enclosurePlayer_->Close();
    // The reading keys drive the news list and the browser pane.
    delete readingKeys_;
    readingKeys_ = nullptr;
    // It observes the tree, which goes before the window's children do.
    delete trayCount_;
    trayCount_ = nullptr;
    // A running watch is stopped before the list it reports to goes.
    delete watchCommands_;
    watchCommands_ = nullptr;
    // Downloads stop (their rows stay queued for the next start) before the window goes.
    delete downloads_;
    downloads_ = nullptr;
    // Background jobs end (their threads joined) before the tree they report to goes.
    delete backgroundJobs_;
    backgroundJobs_ = nullptr;
    delete accounts_;
    accounts_ = nullptr;
    delete siteIcons_;
    siteIcons_ = nullptr;
    // The news list refers to the tree and the engine, which go below.
    delete newsPane_;
    newsPane_ = nullptr;
    receiver_.reset();
    delete treeCommands_;
    treeCommands_ = nullptr;
    delete updates_;
    updates_ = nullptr;
    ProgressClose();
    delete treeView_;
    treeView_ = nullptr;
    delete treeModel_;
    treeModel_ = nullptr;
    ClearChannelTree(tree_);
}

void TMainForm::CreatePanes() {
    splitterLeft_ = new QSplitter(Qt::Horizontal, this);
    splitterLeft_->setObjectName("SplitterLeft");
    splitterLeft_->setHandleWidth(4);
    splitterLeft_->setChildrenCollapsible(true);

    treePanel_ = new QWidget(splitterLeft_);
    treePanel_->setObjectName("TreePanel");
    auto* treeLayout = new QVBoxLayout(treePanel_);
    treeLayout->setContentsMargins(0, 0, 0, 0);
    treeLayout->setSpacing(0);
    auto* caption = new QWidget(treePanel_);
    auto* captionLayout = new QHBoxLayout(caption);
    captionLayout->setContentsMargins(0, 0, 2, 0);
    captionLayout->setSpacing(0);
    panelChannel_ = new QLabel(QStringLiteral(" Channel List"), caption);
    panelChannel_->setObjectName("PanelChannel");
    panelChannel_->setMinimumHeight(18);
    panelChannel_->setAutoFillBackground(true);
    panelChannel_->setBackgroundRole(QPalette::Mid);
    closeTreeButton_ = new QToolButton(caption);
    closeTreeButton_->setObjectName("spBtnCloseTree");
    closeTreeButton_->setAutoRaise(true);
    closeTreeButton_->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    closeTreeButton_->setIconSize(QSize(12, 12));
    closeTreeButton_->setFixedSize(18, 18);
    closeTreeButton_->setToolTip(QStringLiteral("Close channel tree"));
    connect(closeTreeButton_, &QToolButton::clicked, this, [this] {
        QAction* tree = Act(TAct::ShowChannelTree);
        tree->setChecked(!tree->isChecked());
        ShowTreePane(tree->isChecked());
    });
    captionLayout->addWidget(panelChannel_, 1);
    captionLayout->addWidget(closeTreeButton_);
    treeLayout->addWidget(caption);

    treeView_ = new TChannelTreeView(treePanel_);
    treeModel_ = new TChannelTreeModel(tree_, this);
    treeView_->setChannelModel(treeModel_);
    failingBar_ = new TFailingChannelsBar(treePanel_, *treeModel_, *treeView_);
    failingBar_->Retry = [this](const std::vector<TTreeNode*>& nodes) {
        updates_->UpdateNodes(nodes);
    };
    failingBar_->EditLogin = [this](TTreeNode* node) {
        ShowNodeProperties(this, node, dm_, global_, &updates_->FetchState());
    };
    treeLayout->addWidget(failingBar_);
    treeLayout->addWidget(treeView_, 1);

    localSearch_ = new TLocalSearchPanel(treePanel_);
    panelLocalSearch_ = localSearch_;
    localSearchBar_ = localSearch_->CaptionBar();
    panelLocalSearch_->setVisible(false);
    treeLayout->addWidget(panelLocalSearch_);

    splitterTop_ = new QSplitter(Qt::Vertical, splitterLeft_);
    splitterTop_->setObjectName("SplitterTop");
    splitterTop_->setHandleWidth(4);
    listView_ = new TNewsListView(splitterTop_);

    auto* readingPane = new QWidget(splitterTop_);
    auto* readingLayout = new QVBoxLayout(readingPane);
    readingLayout->setContentsMargins(0, 0, 0, 0);
    readingLayout->setSpacing(0);
    addressBar_ = new QWidget(readingPane);
    addressBar_->setObjectName("IEBar");
    auto* addressLayout = new QHBoxLayout(addressBar_);
    addressLayout->setContentsMargins(0, 1, 0, 1);
    QToolBar* browserBar = actions_->Bar(TBarId::Browser);
    browserBar->setParent(addressBar_);
    addressLabel_ = new QLabel(QStringLiteral("Address:"), addressBar_);
    texts_.Add(addressLabel_, "IEBrowser", "1006", "Address:");
    addressLine_ = new QLineEdit(addressBar_);
    addressLine_->setObjectName("EdtURL");
    addressLayout->addWidget(browserBar);
    addressLayout->addWidget(addressLabel_);
    addressLayout->addWidget(addressLine_, 1);
    readingLayout->addWidget(addressBar_);

    auto* tabRow = new QWidget(readingPane);
    tabRow->setFixedHeight(24);
    auto* tabLayout = new QHBoxLayout(tabRow);
    tabLayout->setContentsMargins(0, 0, 0, 0);
    tabPlaceholder_ = new QTabBar(tabRow);
    tabPlaceholder_->setObjectName("TabPanel");
    tabPlaceholder_->setDrawBase(false);
    tabPlaceholder_->setExpanding(false);
    tabPlaceholder_->addTab(QStringLiteral("about:blank"));
    tabLayout->addWidget(tabPlaceholder_, 1);
    readingLayout->addWidget(tabRow);

    browserArea_ = new QWidget(readingPane);
    browserArea_->setObjectName("IEPanel");
    browserArea_->setAutoFillBackground(true);
    browserArea_->setBackgroundRole(QPalette::Base);
    new QVBoxLayout(browserArea_); // the browser pane puts its views here
    readingLayout->addWidget(browserArea_, 1);
    enclosurePlayer_ = new TEnclosurePlayer(readingPane, dm_);
    readingLayout->addWidget(enclosurePlayer_);

    splitterTop_->addWidget(listView_);
    splitterTop_->addWidget(readingPane);
    splitterTop_->setStretchFactor(1, 1);
    splitterTop_->setSizes({kListHeight, 400});
    splitterLeft_->addWidget(treePanel_);
    splitterLeft_->addWidget(splitterTop_);
    splitterLeft_->setStretchFactor(1, 1);
    splitterLeft_->setSizes({kTreeWidth, 700});
    setCentralWidget(splitterLeft_);

    connect(splitterLeft_, &QSplitter::splitterMoved, this, [this](int pos, int) {
        if (creating_)
            return;
        Act(TAct::ShowChannelTree)->setChecked(pos > 5);
        PostSyncActive(TSyncCode::ArrangeColumns);
        if (status_->TreePanelWidth() != treePanel_->width() && !global_.AsIE)
            status_->SetTreePanelWidth(treePanel_->isVisible() ? treePanel_->width() : 0);
        status_->FitPanels();
    });
    connect(splitterTop_, &QSplitter::splitterMoved, this, [this](int pos, int) {
        if (creating_)
            return;
        // A list dragged shut is hidden as the "News List" switch hides it, so that the switch
        // and the pane always agree; the switch brings it back at its built height.
        const bool shown = pos > 5;
        Act(TAct::ShowNewsList)->setChecked(shown);
        if (!shown && listView_->isVisible()) {
            ShowListPane(false);
            return;
        }
        UpdatePaneButton();
        UpdateAddressBarEdges();
    });
    treePanel_->installEventFilter(this);
}

// The window's own commands; the panes and the command objects connect theirs.
void TMainForm::ConnectActions() {
    auto on = [this](TAct id, auto&& slot) { connect(Act(id), &QAction::triggered, this, slot); };
    auto onToggled = [this](TAct id, auto&& slot) {
        connect(Act(id), &QAction::toggled, this, slot);
    };
    on(TAct::MinimizeToTray, &TMainForm::MinimizeToTray);
    on(TAct::Exit, &TMainForm::ExitExecute);
    on(TAct::UpdateChannel, [this] { updates_->UpdateNode(CommandNode()); });
    on(TAct::UpdateAll, [this] { updates_->UpdateAll(); });
    on(TAct::StopUpdate, [this] { updates_->StopNode(CommandNode()); });
    on(TAct::StopAll, [this] { PostSyncActive(TSyncCode::StopAll); });
    on(TAct::ViewSource, [this] {
        const TTreeNode* node = ContextNode();
        if (!node || !node->Data() || node->Data()->Link.empty())
            return;
        // The address comes from a feed list: only web addresses go to the desktop's opener,
        // never a local file or another program's scheme.
        const QUrl url(Q(node->Data()->Link));
        const QString scheme = url.scheme().toLower();
        if (scheme == "http" || scheme == "https")
            OpenInExternalBrowser(url.toString().toStdString());
    });
    onToggled(TAct::StatusBar, [this](bool shown) { statusBar()->setVisible(shown); });
    onToggled(TAct::ChannelBar,
              [this](bool shown) { actions_->Bar(TBarId::Channel)->setVisible(shown); });
    onToggled(TAct::FilterBar, [this](bool shown) {
        actions_->Bar(TBarId::Filter)->setVisible(shown);
        if (shown)
            actions_->FilterTime()->setCurrentIndex(0);
    });
    onToggled(TAct::SearchBar, [this](bool shown) {
        actions_->Bar(TBarId::Search)->setVisible(shown);
        if (shown && actions_->WebSearchBox()->count() > 0)
            actions_->WebSearchBox()->setCurrentIndex(0);
    });
    for (QAction* style : actions_->StyleGroup()->actions())
        connect(style, &QAction::triggered, this,
                [this, style] { ApplyInterfaceStyle(style->data().toInt()); });
    for (TAct id : {TAct::FontLarger, TAct::FontNormal, TAct::FontSmaller})
        on(id, [this, id] { SetFontStep(Act(id)->data().toInt()); });
    on(TAct::ShowChannelTree, &TMainForm::ShowTreePane);
    on(TAct::ShowNewsList, &TMainForm::ShowListPane);
    onToggled(TAct::LocalSearch, [this](bool shown) {
        if (shown)
            localSearch_->ShowFromMenu();
        else
            localSearch_->hide();
    });
    on(TAct::AsBrowser, [this] { ApplyAsBrowser(true); });
    on(TAct::FullScreen, &TMainForm::FullScreenExecute);
    on(TAct::AutoUpdate, [this] { updates_->SetAutoUpdate(true); });
    on(TAct::StopAutoUpdate, [this] { updates_->SetAutoUpdate(false); });
    on(TAct::RestoreFromTray, &TMainForm::ShowFromTray);

    connect(actions_->PaneButton(), &QToolButton::clicked, this, [this] {
        // The lower half toggles the channel tree, the upper half the news list.
        QToolButton* button = actions_->PaneButton();
        const QPoint at = button->mapFromGlobal(QCursor::pos());
        const bool listHalf = at.y() < button->height() * 13 / 22;
        QAction* item = Act(listHalf ? TAct::ShowNewsList : TAct::ShowChannelTree);
        item->setChecked(!item->isChecked());
        if (listHalf)
            ShowListPane(item->isChecked());
        else
            ShowTreePane(item->isChecked());
        UpdatePaneButton();
    });
    connect(actions_->Menu(TMenuId::Channel), &QMenu::aboutToShow, this,
            &TMainForm::ChannelMenuAboutToShow);
    connect(actions_->Menu(TMenuId::View), &QMenu::aboutToShow, this,
            &TMainForm::ViewMenuAboutToShow);
    connect(actions_->Menu(TMenuId::Tools), &QMenu::aboutToShow, this,
            [this] { Act(TAct::CreateDefaultLabels)->setVisible(false); });
    QMenu* treePopup = actions_->Menu(TMenuId::TreePopup);
    connect(treePopup, &QMenu::aboutToShow, this, [this] {
        if (!treeCommands_->ContextNode())
            treeCommands_->SetContextNode(tree_.Selected());
        treeCommands_->RefreshCommandState(true);
    });
    // Once the tree's menu is gone, the shortcuts follow the Channel menu's rules again.
    connect(treePopup, &QMenu::aboutToHide, this, [this] {
        QTimer::singleShot(0, this, [this] { treeCommands_->RefreshCommandState(false); });
    });
}

void TMainForm::ConnectTree() {
    connect(treeView_, &TChannelTreeView::currentNodeChanged, this, [this](TTreeNode* node) {
        // The model follows the view also while the window is built (the desktop's selection).
        tree_.Select(node);
        if (!closing_ && !creating_ && selection_)
            selection_->CurrentChanged(node);
    });
    connect(treeView_, &TChannelTreeView::enterPressed, this,
            [this] { newsPane_->List().ShowNodeNews(tree_.Selected(), false, true); });
    connect(treeView_, &TChannelTreeView::moveUpPressed, treeCommands_,
            &TChannelTreeCommands::MoveUp);
    connect(treeView_, &TChannelTreeView::moveDownPressed, treeCommands_,
            &TChannelTreeCommands::MoveDown);
    connect(treeView_, &TChannelTreeView::deletePressed, this, [this] {
        treeCommands_->RefreshCommandState(true);
        if (Act(TAct::DeleteNode)->isEnabled())
            treeCommands_->Delete();
    });
    connect(treeView_, &TChannelTreeView::dropped, treeCommands_,
            &TChannelTreeCommands::DropSelectedOn);
}

// ---------------------------------------------------------------------------------------
// Showing, closing

void TMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (firstShowPending_)
        FormShow();
}

void TMainForm::FormShow() {
    firstShowPending_ = false;
    // Once shown the window manager's frame is known: the title bar and the status bar of a
    // restored window must both be on the screen.
    QTimer::singleShot(0, this, [this] {
        if (!closing_)
            KeepWindowOnScreen(*this);
    });
    Act(global_.AutoUpdate ? TAct::AutoUpdate : TAct::StopAutoUpdate)->setChecked(true);
    updates_->StartTimers(global_.AsIE);
    UpdatePaneButton();
    setWindowTitle(QStringLiteral("Tidewire Reader"));
    tray_->SetToolTip(QStringLiteral("Tidewire Reader"));
    ApplyTraySettings();
    PostSyncActive(TSyncCode::StartUp);
    if (receiver_)
        receiver_->Publish();
}

void TMainForm::ApplyFavoritesSetting(bool force) {
    favorites_->ApplyFavoritesSetting(force);
}

void TMainForm::ApplyTraySettings() {
    tray_->SetVisible(global_.MinToTray || global_.CloseToTray);
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // Without an icon in a tray the window could not come back: then closing ends.
    if (global_.CloseToTray && !exitRequested_ && tray_->Shown()) {
        hide();
        tray_->SetVisible(true);
        event->ignore();
        return;
    }
    closing_ = true;
    // Downloads and the icon pass end on their own within a second; nothing waits for them.
    backgroundJobs_->Stop();
    QCoreApplication::processEvents();
    SaveBarLayout(LayoutFile(global_.AsIE));
    try {
        global_.SaveSettings();
    } catch (const std::exception& error) {
        ShowInfo(error.what());
    }
    try {
        StoreDesktop();
    } catch (const std::exception& error) {
        ShowInfo(error.what());
    }
    // The place in the enclosure playing goes to the store before its writer stops.
    enclosurePlayer_->Close();
    updates_->Shutdown();
    tray_->SetVisible(false);
    try {
        SaveTreeCounts(tree_, global_.HomeFolder);
    } catch (...) {
        // Without a counts cache the next start counts afresh.
        LogDroppedError("main window", "saving the tree counts cache");
    }
    if (receiver_)
        receiver_->Stop();
    event->accept();
    emit closedForGood();
}

void TMainForm::ExitExecute() {
    exitRequested_ = true;
    close();
}

void TMainForm::ShowFromTray() {
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void TMainForm::MinimizeToTray() {
    // Where the desktop has no tray the window is minimised instead of hidden for good.
    if (!TTrayIcon::TrayAvailable()) {
        showMinimized();
        return;
    }
    tray_->SetVisible(true);
    hide();
}

void TMainForm::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Minimising goes to the tray when the user asked for it and the icon is in a tray.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && global_.MinToTray && tray_ &&
        tray_->Shown()) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                hide();
                tray_->SetVisible(true);
            },
            Qt::QueuedConnection);
    }
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    // Status panel 0 is as wide as the channel tree.
    if (event->type() == QEvent::Resize && watched == treePanel_ && !global_.AsIE &&
        treePanel_->isVisible() && status_->TreePanelWidth() != treePanel_->width())
        status_->SetTreePanelWidth(treePanel_->width());
    return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------
// Menus opening

void TMainForm::ChannelMenuAboutToShow() {
    treeCommands_->SetContextNode(tree_.Selected());
    actions_->ApplyChannelMenuMode(global_.AsIE);
}

void TMainForm::ViewMenuAboutToShow() {
    if (global_.AsIE)
        return;
    actions_->EnableViewSwitches(tree_.Empty());
    newsPane_->UpdateStepActions();
}

// ---------------------------------------------------------------------------------------
// SyncActive

void TMainForm::PostSyncActive(TSyncCode code) {
    QMetaObject::invokeMethod(
        this, [this, code] { SyncActive(code); }, Qt::QueuedConnection);
}

void TMainForm::SyncActive(TSyncCode code) {
    // Once the window closes for good (or goes), deferred work has nothing left to do.
    if (closing_)
        return;
    switch (code) {
    case TSyncCode::StartUp:
        // A reader without channels offers the import first; then the start page opens and
        // a link given on the command line goes to the subscribe wizard.
        if (tree_.Empty())
            RunImportChannelForm(*this, dm_, global_, kWizardImport);
        {
            browser_->OpenStartPage();
            // Showing the last page shows the restored node's news again as well.
            if (global_.BrowserState == 2 && restoredSelection_ && tree_.Selected())
                PostSyncActive(TSyncCode::TreeSelection);
            const std::string joined = JoinCommandLine(commandLine_);
            if (!TrimHandOffText(joined).empty())
                OpenExternalLink(joined);
        }
        if (global_.StartCheckVersion)
            versionCheck_->StartupCheck();
        if (!tree_.Empty())
            updates_->StartTimer()->start();
        else
            updates_->StartTimer()->stop();
        // The text index follows its setting in the background once the window has settled.
        QTimer::singleShot(5000, this, [this] {
            if (!closing_ && watchCommands_)
                watchCommands_->KeepTextIndex(global_.TextIndex);
        });
        break;
    case TSyncCode::ArrangeColumns:
        newsPane_->ArrangeColumns(false);
        break;
    case TSyncCode::FirstChannels:
        if (!global_.AsIE && global_.StartRunUpdate)
            updates_->UpdateDueChannels();
        break;
    case TSyncCode::StopAll:
        updates_->StopAll();
        backgroundJobs_->Stop();
        break;
    case TSyncCode::StartIconFetch:
        siteIcons_->StartIconFetch();
        break;
    case TSyncCode::DropSiteIcons:
        siteIcons_->DropSiteIcons();
        break;
    case TSyncCode::TreeSelection:
        SyncTreeSelection();
        break;
    case TSyncCode::WebSearchFirst:
        if (actions_->WebSearchBox()->count() > 0)
            actions_->WebSearchBox()->setCurrentIndex(0);
        break;
    }
}

void TMainForm::CreateWebCommands() {
    feedDiscovery_ = new TFeedDiscovery(*this, *status_);
    feedDiscovery_->onSubscribe = [this](const TDiscoveredFeed& feed) {
        OpenDiscoveredFeedInWizard(*this, dm_, global_, feed.address, feed.title);
    };
    status_->onFeedIndicatorPressed = [this](const QPoint& globalPos) {
        feedDiscovery_->PopupMenu(globalPos);
    };
    browser_->DiscoverFeeds = [this](TBrowserView& view, bool pageLoaded) {
        if (!pageLoaded) {
            feedDiscovery_->DiscoverFeeds(view);
            return;
        }
        QPointer<TMainForm> window(this);
        feedDiscovery_->DiscoverFeeds(view, [window](int before, int after) {
            if (!window || before != 0 || after == 0 || !window->global_.ShowRssConfirm)
                return;
            TRssConfirmForm note(window, window->global_);
            note.exec();
        });
    };
    webSearch_ =
        new TWebSearchCommands(*this, dm_, global_, *actions_, *browser_, *this, *updates_);
    webSearch_->onSearched = [this] { PostSyncActive(TSyncCode::WebSearchFirst); };
    webSearch_->CheckEngineTag(newsPane_->Desktop.WebSite);
}

void TMainForm::OpenExternalLink(const std::string& text) {
    try {
        const std::optional<std::string> link = HandOffLink(text);
        if (!link)
            return;
        ShowFromTray();
        QCoreApplication::processEvents();
        activateWindow();
        raise();
        OpenLinkInWizard(*this, dm_, global_, *link);
    } catch (...) {
        // A link that cannot be handled is dropped; the sender does not wait for a reason.
        LogDroppedError("main window", "opening a handed-over link");
    }
}

// ---------------------------------------------------------------------------------------
// Offline copies and site icons

void TMainForm::CreateBackgroundServices() {
    backgroundJobs_ = new TBackgroundJobs(this);
    backgroundJobs_->onRunningChanged = [this](bool running) {
        if (!closing_)
            Act(TAct::StopAll)->setEnabled(running || Engine().Busy());
    };
    updates_->BackgroundBusy = [this] { return backgroundJobs_ && backgroundJobs_->Running(); };

    accounts_ = new TAccountCommands({.window = *this,
                                      .dm = dm_,
                                      .global = global_,
                                      .tree = tree_,
                                      .actions = *actions_,
                                      .status = *status_,
                                      .jobs = *backgroundJobs_,
                                      .news = newsPane_->List()},
                                     this);
    treeCommands_->SetAccountCommands(accounts_);
    // Nodes of a branch loaded again are new nodes: the commands forget the old one.
    accounts_->beforeBranchReload = [this] { treeCommands_->SetContextNode(nullptr); };
    accounts_->contextNode = [this] { return CommandNode(); };
    updates_->syncAccountOf = [this](TTreeNode* node) {
        TTreeNode* account = TAccountCommands::AccountNode(node);
        if (account)
            accounts_->SyncNow(account->Data()->ID);
        return account != nullptr;
    };
    updates_->stopAccountOf = [this](TTreeNode* node) {
        TTreeNode* account = TAccountCommands::AccountNode(node);
        if (account)
            accounts_->StopSync(account->Data()->ID);
        return account != nullptr;
    };
    updates_->syncAccounts = [this] { accounts_->SyncAll(); };
    updates_->stopAccounts = [this] { accounts_->StopAll(); };

    siteIcons_ = new TSiteIconsView(tree_, global_, *backgroundJobs_, this);
    siteIcons_->onIconsChanged = [this] {
        if (treeView_)
            treeView_->viewport()->update();
    };
    // The start timer's pass: icons kept from earlier runs show at once, the rest as they come.
    connect(updates_->StartTimer(), &QTimer::timeout, this, [this] {
        if (!closing_)
            siteIcons_->StartIconFetch();
    });

    downloadNews_ = new TDownloadNewsCommand(dm_, global_, *status_, *backgroundJobs_, this);
    actions_->MarkBuilt(TAct::DownloadNews);
    actions_->SetEnabled(TAct::DownloadNews, !global_.AsIE);
    connect(Act(TAct::DownloadNews), &QAction::triggered, this, [this] {
        if (!closing_)
            downloadNews_->Execute(CommandNode());
    });

    // The reading pane shows an item's saved copy, when there is one, instead of the live
    // page. The copy lies in the folder of the item's own channel, also when the item is
    // listed under a watch or a label.
    newsPane_->List().OfflineCopyPath = [this](const TNewsListItem& item) -> std::string {
        TTreeNode* channel = newsPane_->List().ListNode();
        if (!channel || !channel->Data() || !channel->Data()->IsChannel) {
            const auto key = ChannelOfNews(dm_.DB(), item.Data()->NewsID);
            channel = key ? FindNodeByID(tree_, *key, true) : nullptr;
        }
        if (!channel)
            return {};
        return OfflinePagePath(NodeDownloadFolder(global_.HomeFolder, channel), item.Title(),
                               item.Data()->ItemLink);
    };
}

void TMainForm::ApplySiteIconsSetting() {
    siteIcons_->ApplySiteIconsSetting();
}

// ---------------------------------------------------------------------------------------
// Channel tree

TUpdateEngine& TMainForm::Engine() const {
    return updates_->Engine();
}

QTimer* TMainForm::StartTimer() const {
    return updates_->StartTimer();
}

QTimer* TMainForm::AutoUpdateTimer() const {
    return updates_->AutoUpdateTimer();
}

QSystemTrayIcon* TMainForm::Tray() const {
    return tray_->Icon();
}

bool TMainForm::TrayAnimating() const {
    return tray_->Animating();
}

void TMainForm::UpdateNodeNow(TTreeNode* node) {
    updates_->UpdateNodeNow(node);
}

TTreeNode* TMainForm::ContextNode() const {
    return treeCommands_ ? treeCommands_->ContextNode() : nullptr;
}

TTreeNode* TMainForm::CommandNode() const {
    TTreeNode* node = ContextNode();
    return node ? node : tree_.Selected();
}

void TMainForm::SelectAndShowNode(TTreeNode* node) {
    tree_.Select(node);
    PostSyncActive(TSyncCode::TreeSelection);
}

void TMainForm::ShowSelectedNodeLater() {
    PostSyncActive(TSyncCode::TreeSelection);
}

void TMainForm::ChannelsAdded(bool treeWasEmpty) {
    favorites_->EnsureSpecialNodes();
    if (treeWasEmpty)
        PostSyncActive(TSyncCode::FirstChannels);
}

void TMainForm::UpdateNewChannels(const std::vector<TTreeNode*>& channels) {
    updates_->UpdateNodes(channels);
}

bool TMainForm::SubscribeIntoAccount(const std::string& url, const std::string& title,
                                     std::int64_t folderId) {
    return accounts_ && accounts_->Subscribe(url, title, folderId);
}

void TMainForm::CreateSelectionController() {
    selection_ = std::make_unique<TSelectionController>(TSelectionController::TParts{
        .global = global_,
        .host = *this,
        .actions = *actions_,
        .treeCommands = *treeCommands_,
        .newsPane = *newsPane_,
        .browser = *browser_,
        .updates = *updates_,
        .favorites = *favorites_,
        .watches = *watchCommands_,
    });
    selection_->onAccountMenu = [this](TTreeNode* node, const QPoint& globalPos) {
        accounts_->PopupMenu(node, globalPos);
    };
    connect(treeView_, &TChannelTreeView::pressed, this,
            [this](TTreeNode* node, Qt::MouseButton button, const QPoint& globalPos) {
                selection_->Pressed(node, button, globalPos);
            });
    connect(treeView_, &TChannelTreeView::doubleClicked, this,
            [this](TTreeNode*) { selection_->DoubleClicked(); });
}

void TMainForm::SyncTreeSelection() {
    if (!closing_)
        selection_->ShowSelection();
}

QWidget* TMainForm::NewsList() const {
    return listView_;
}

} // namespace tw
