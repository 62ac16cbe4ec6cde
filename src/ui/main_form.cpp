// The main window: frame, bars and menus, view switches, styles, modes, status bar, tray,
// closing, SyncActive, and the channel tree's commands on the widget side.
#include "main_form.h"

#include "app/global.h"
#include "app/handoff.h"
#include "app/lang_text.h"
#include "app/message_box.h"
#include "app/vendor_values.h"
#include "browse/channel_tree_store.h"
#include "browse/node_info.h"
#include "browse/tree_commands.h"
#include "browse/update_host.h"
#include "feeds/fetch_state.h"
#include "feeds/update_engine.h"
#include "feeds/update_schedule.h"
#include "inport_channel_form.h"
#include "input_box.h"
#include "browser_pane.h"
#include "news_list_pane.h"
#include "news_list_view.h"
#include "platform/errors.h"
#include "platform/local_message.h"
#include "platform/paths.h"
#include "progress_form.h"
#include "qt_dispatcher.h"
#include "store/data_module.h"
#include "tree_images.h"
#include "ui_fonts.h"
#include "wizard_commands.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QStyleHints>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <chrono>
#include <cmath>
#include <future>

namespace tw {

namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

QString Lang(const char* section, const char* key, const char* text) {
    return Q(LangText(section, key, text));
}

// Items of the filter lists and the news list columns, translated with the window.
// The filter's indexes are fixed: time 0 today, 1-3 within 3, 7 and 15 days, 4 all; state
// 0 unread, 1 read, 2 labelled, 3 all.
constexpr std::pair<const char*, const char*> kFilterTimeTexts[] = {{"2000", "Today"},
                                                                    {"2001", "Within 3 days"},
                                                                    {"2002", "Within 7 days"},
                                                                    {"2003", "Within 15 days"},
                                                                    {"2004", "All"}};
constexpr std::pair<const char*, const char*> kFilterReadTexts[] = {
    {"3000", "Unread"}, {"3001", "Read"}, {"3002", "Labelled"}, {"3003", "All"}};
constexpr std::pair<const char*, const char*> kNewsListColumns[] = {
    {"1000", "Title"}, {"1001", "Date"}, {"1002", "Author"}, {"1003", "Category"}};

constexpr int kTreeWidth = 250;
constexpr int kListHeight = 270;
constexpr int kTrayAnimationMs = 250;
constexpr int kBalloonHideMs = 2000;

// Style sheets of the three interface styles. Standard keeps the desktop's own look.
const char* const kFlatStyle =
    "QToolBar { border: none; background: palette(window); spacing: 2px; }"
    "QToolBar QToolButton { border: 1px solid transparent; border-radius: 0; padding: 2px; }"
    "QToolBar QToolButton:hover { border: 1px solid palette(mid); background: palette(button); }"
    "QMenuBar { border: none; }"
    "QStatusBar::item { border: none; }"
    "QTreeView, QTreeWidget { border: 1px solid palette(mid); }";
const char* const kOffice11Style =
    "QMainWindow { background: #dbe7f7; }"
    "QMenuBar { background: qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 #e3effe, stop:1 #c4daf7); }"
    "QToolBar { border: 1px solid #7f9db9; border-radius: 3px; margin: 1px;"
    "  background: qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 #f5f9fe, stop:1 #a7c4ec); }"
    "QToolBar QToolButton { border: 1px solid transparent; padding: 2px; }"
    "QToolBar QToolButton:hover { border: 1px solid #000080; background: #ffeec2; }"
    "QToolBar QToolButton:pressed, QToolBar QToolButton:checked { border: 1px solid #000080; "
    "background: #fe8e4b; }"
    "QStatusBar { background: qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 #c4daf7, stop:1 "
    "#9ebfeb); }"
    "QLabel#PanelChannel, QLabel#LocalSearchBar { background: qlineargradient(x1:0,y1:0,x2:0,y2:1,"
    "  stop:0 #e3effe, stop:1 #9ebfeb); color: #15428b; }";

} // namespace

// ---------------------------------------------------------------------------------------
// Creation

TMainForm::TMainForm(TDM& dm, TGlobal& global, bool listen)
    : QMainWindow(nullptr), dm_(dm), global_(global) {
    creating_ = true;
    setObjectName("TMainForm");
    setWindowTitle(QStringLiteral("Tidewire Reader"));
    setWindowIcon(TrayFrame(0));
    dispatcher_ = std::make_unique<QtDispatcher>(this);
    tree_.SetDispatcher(dispatcher_.get());

    // Temporary folder for generated pages: the system's, else the home folder's own.
    tempFolder_ = TempFolder();
    if (tempFolder_.empty()) {
        tempFolder_ = global_.HomeFolder + "temp/";
        ForceDirectories(tempFolder_);
    }
    try {
        PublishExchangeValues(global_.HomeFolder);
    } catch (...) {
        // Best effort: the other programs find the reader by its defaults.
    }
    tempCounter_ = 1000;
    pageHasFeeds_ = false;

    startTimer_ = new QTimer(this);
    startTimer_->setObjectName("StartTimer");
    startTimer_->setSingleShot(true);
    startTimer_->setInterval(kStartTimerMs);
    connect(startTimer_, &QTimer::timeout, this, &TMainForm::StartTimerFired);
    autoUpdateTimer_ = new QTimer(this);
    autoUpdateTimer_->setObjectName("AutoUpdateTimer");
    connect(autoUpdateTimer_, &QTimer::timeout, this, &TMainForm::AutoUpdateTimerFired);
    timerListView_ = new QTimer(this);
    timerListView_->setObjectName("TimerListView");
    timerListView_->setSingleShot(true);
    timerListView_->setInterval(static_cast<int>(
        std::lround(QGuiApplication::styleHints()->mouseDoubleClickInterval() * 0.6)));

    CreatePanes();
    CreateUpdateEngine();
    CreateActions();
    CreateMenus();
    CreateBars();
    CreateStatusBar();
    CreateTray();
    ConnectTree();
    newsPane_ = new TNewsListPane(*this, dm_, tree_, global_, mListView);

    if (global_.AsIE) {
        const std::string layout = LayoutFile(true);
        if (LoadBarLayout(layout))
            std::remove(layout.c_str());
    } else {
        LoadBarLayout(LayoutFile(false));
    }
    Action("mmworkIE")->setChecked(global_.AsIE);

    BuildLanguageMenu();
    TranslateMainWindow();

    LoadChannelTree(tree_, dm_, global_, true, false, false, false);
    treeModel_->SetDrawing(global_.ChannelfsBold, global_.OnlyChannleBold);
    RestoreDesktop();
    browser_ = new TBrowserPane(*this);

    ApplyAsBrowser(false);
    if (global_.FullScreen) {
        // The stored mode comes back without toggling the setting.
        SetFullScreen(true);
    }
    Action("acStopAll")->setEnabled(false);
    statusPanel2_->setFixedWidth(0);
    standardStyle_ = Action("mmStyleStandard")->isChecked();
    UpdatePaneButton();
    UpdateAddressBarEdges();
    QFont bold = panelChannel_->font();
    bold.setBold(true);
    panelChannel_->setFont(bold);
    localSearchBar_->setFont(bold);

    if (listen) {
        server_ = std::make_unique<LocalMessageServer>(
            [this](const LocalMessage& message) { return HandleLocalMessage(message); });
        try {
            server_->Listen(ReaderSocketPath());
        } catch (const std::exception&) {
            server_.reset();
        }
    }

    InstallWizardCommands(*this, dm_, global_);
    creating_ = false;
    firstShowPending_ = true;
    // Maximised where a window manager honours it; the whole work area otherwise.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(screen->availableGeometry());
    else
        resize(1024, 720);
    setWindowState(windowState() | Qt::WindowMaximized);
}

TMainForm::~TMainForm() {
    // The news list refers to the tree and the engine, which go below.
    delete newsPane_;
    newsPane_ = nullptr;
    serverStopping_ = true;
    if (server_)
        server_->Stop();
    if (engine_) {
        engine_->Shutdown();
        engine_.reset();
    }
    updateHost_.reset();
    fetchState_.reset();
    ProgressClose();
    delete mTreeView;
    mTreeView = nullptr;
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
    spBtnCloseTree_ = new QToolButton(caption);
    spBtnCloseTree_->setObjectName("spBtnCloseTree");
    spBtnCloseTree_->setAutoRaise(true);
    spBtnCloseTree_->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    spBtnCloseTree_->setIconSize(QSize(12, 12));
    spBtnCloseTree_->setFixedSize(18, 18);
    spBtnCloseTree_->setToolTip(QStringLiteral("Close channel tree"));
    connect(spBtnCloseTree_, &QToolButton::clicked, this, [this] {
        QAction* tree = Action("mmShowChannelTree");
        tree->setChecked(!tree->isChecked());
        ShowTreePane(tree->isChecked());
    });
    captionLayout->addWidget(panelChannel_, 1);
    captionLayout->addWidget(spBtnCloseTree_);
    treeLayout->addWidget(caption);

    mTreeView = new TChannelTreeView(treePanel_);
    treeModel_ = new TChannelTreeModel(tree_, this);
    mTreeView->setChannelModel(treeModel_);
    treeLayout->addWidget(mTreeView, 1);

    // The local search panel is built by the news search; its caption bar keeps its place.
    panelLocalSearch_ = new QWidget(treePanel_);
    panelLocalSearch_->setObjectName("PanelLocalSearch");
    auto* searchLayout = new QVBoxLayout(panelLocalSearch_);
    searchLayout->setContentsMargins(0, 0, 0, 0);
    localSearchBar_ = new QLabel(QStringLiteral("News Search"), panelLocalSearch_);
    localSearchBar_->setObjectName("LocalSearchBar");
    localSearchBar_->setMinimumHeight(20);
    localSearchBar_->setAutoFillBackground(true);
    localSearchBar_->setBackgroundRole(QPalette::Mid);
    searchLayout->addWidget(localSearchBar_);
    panelLocalSearch_->setVisible(false);
    treeLayout->addWidget(panelLocalSearch_);

    splitterTop_ = new QSplitter(Qt::Vertical, splitterLeft_);
    splitterTop_->setObjectName("SplitterTop");
    splitterTop_->setHandleWidth(4);
    mListView = new TNewsListView(splitterTop_);

    readingPane_ = new QWidget(splitterTop_);
    auto* readingLayout = new QVBoxLayout(readingPane_);
    readingLayout->setContentsMargins(0, 0, 0, 0);
    readingLayout->setSpacing(0);
    ieBar_ = new QWidget(readingPane_);
    ieBar_->setObjectName("IEBar");
    auto* ieBarLayout = new QHBoxLayout(ieBar_);
    ieBarLayout->setContentsMargins(0, 1, 0, 1);
    ieToolBar_ = new QToolBar(ieBar_);
    ieToolBar_->setObjectName("IEToolBar");
    ieToolBar_->setIconSize(QSize(16, 16));
    addressLabel_ = new QLabel(QStringLiteral("Address:"), ieBar_);
    edtURL_ = new QLineEdit(ieBar_);
    edtURL_->setObjectName("EdtURL");
    ieBarLayout->addWidget(ieToolBar_);
    ieBarLayout->addWidget(addressLabel_);
    ieBarLayout->addWidget(edtURL_, 1);
    readingLayout->addWidget(ieBar_);

    auto* tabRow = new QWidget(readingPane_);
    tabRow->setFixedHeight(24);
    auto* tabLayout = new QHBoxLayout(tabRow);
    tabLayout->setContentsMargins(0, 0, 0, 0);
    tabPanel_ = new QTabBar(tabRow);
    tabPanel_->setObjectName("TabPanel");
    tabPanel_->setDrawBase(false);
    tabPanel_->setExpanding(false);
    tabPanel_->addTab(QStringLiteral("about:blank"));
    tabLayout->addWidget(tabPanel_, 1);
    readingLayout->addWidget(tabRow);

    iePanel_ = new QWidget(readingPane_);
    iePanel_->setObjectName("IEPanel");
    iePanel_->setAutoFillBackground(true);
    iePanel_->setBackgroundRole(QPalette::Base);
    new QVBoxLayout(iePanel_); // the browser pane puts its views here
    readingLayout->addWidget(iePanel_, 1);

    splitterTop_->addWidget(mListView);
    splitterTop_->addWidget(readingPane_);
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
        Action("mmShowChannelTree")->setChecked(pos > 5);
        PostSyncActive(kSyncArrangeColumns);
        if (statusPanel0_ && statusPanel0_->width() != treePanel_->width() && !global_.AsIE)
            statusPanel0_->setFixedWidth(treePanel_->isVisible() ? treePanel_->width() : 0);
        FitStatusPanels();
    });
    connect(splitterTop_, &QSplitter::splitterMoved, this, [this](int pos, int) {
        if (creating_)
            return;
        Action("mmShowNewsList")->setChecked(pos > 5);
        if (pos < 2)
            splitterTop_->setSizes({1, splitterTop_->height() - 1});
        UpdatePaneButton();
        UpdateAddressBarEdges();
    });
    treePanel_->installEventFilter(this);
}

QAction* TMainForm::MakeAction(const std::string& name, const char* key, const char* text,
                               const QKeySequence& shortcut) {
    auto* action = new QAction(QString::fromUtf8(text), this);
    action->setObjectName(Q(name));
    if (!shortcut.isEmpty()) {
        action->setShortcut(shortcut);
        action->setShortcutContext(Qt::WindowShortcut);
    }
    actions_[name] = action;
    if (key)
        texts_.push_back({action, "MainMenu", key, text, false});
    addAction(action);
    return action;
}

QMenu* TMainForm::MakeMenu(const std::string& name, const char* key, const char* text,
                           QWidget* parent) {
    auto* menu = new QMenu(QString::fromUtf8(text), parent);
    menu->setObjectName(Q(name));
    menus_[name] = menu;
    if (key)
        texts_.push_back({menu->menuAction(), "MainMenu", key, text, false});
    return menu;
}

void TMainForm::AddText(QObject* object, const char* section, const char* key, const char* text,
                        bool hint) {
    texts_.push_back({object, section, key, text, hint});
}

// Entries whose commands are built by later parts of the program stay visible and disabled
// until then.
void TMainForm::CreateActions() {
    auto later = [this](const std::string& name, const char* key, const char* text,
                        const QKeySequence& shortcut = {}) {
        QAction* action = MakeAction(name, key, text, shortcut);
        action->setEnabled(false);
        action->setProperty("later", true);
        return action;
    };
    // File
    later("acNewIE", "M0011", "&Blank", QKeySequence(Qt::CTRL | Qt::Key_B));
    later("acNewCurrent", "M0012", "&Current Page");
    later("acNewHome", "M0013", "&Homepage", QKeySequence(Qt::CTRL | Qt::Key_H));
    later("acNewClipboard", "M0014", "Clipboard Link", QKeySequence(Qt::CTRL | Qt::Key_L));
    later("acNewEmail", "M0015", "&Email", QKeySequence(Qt::CTRL | Qt::Key_E));
    later("acSaveAs", "M0020", "Save &as...");
    later("acIEClose", "M0030", "Close", QKeySequence(Qt::Key_F4));
    later("acIECloseAll", "M0031", "C&lose All Tabs");
    later("acIECloseOther", "M0032", "Close Other Tabs");
    later("acFind", "M0040", "&Find Text (on this page)...", QKeySequence(Qt::CTRL | Qt::Key_F));
    later("acPageSetup", "M0050", "Page &Setup...");
    later("acPrint", "M0051", "Pr&int", QKeySequence(Qt::CTRL | Qt::Key_P));
    later("acPrintPreview", "M0052", "Print Pre&view");
    later("acCopyLink", "M0060", "Copy Link to Clipboard");
    later("acPageProperties", "M0061", "P&roperties...");
    connect(MakeAction("mmMintoTray", "M0070", "Minimize to &Tray"), &QAction::triggered, this,
            [this] { hide(); });
    connect(MakeAction("acExit", "M0080", "E&xit"), &QAction::triggered, this,
            &TMainForm::ExitExecute);

    // Channel
    connect(MakeAction("acUpdate", "M1010", "Update Channel", QKeySequence(Qt::Key_F5)),
            &QAction::triggered, this, &TMainForm::UpdateExecute);
    connect(MakeAction("acUpdateAll", "M1011", "&Update All Channels",
                       QKeySequence(Qt::CTRL | Qt::Key_F5)),
            &QAction::triggered, this, &TMainForm::UpdateAllExecute);
    connect(MakeAction("acStop", "M1012", "Stop Update"), &QAction::triggered, this,
            &TMainForm::StopExecute);
    MakeAction("acStopAll", "M1013", "Stop All Updates", QKeySequence(Qt::CTRL | Qt::Key_S));
    connect(Action("acStopAll"), &QAction::triggered, this,
            [this] { PostSyncActive(kSyncStopAll); });
    later("acNewChannel", "M1021", "Channel...", QKeySequence(Qt::CTRL | Qt::Key_N));
    later("acImportBloglines", "M1022", "Import &Bloglines...");
    connect(MakeAction("acNewDir", "M1023", "Channel &Group...",
                       QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N)),
            &QAction::triggered, this, &TMainForm::NewGroup);
    later("acNewWatch", "M1024", "News &Watch...", QKeySequence(Qt::CTRL | Qt::Key_W));
    connect(MakeAction("acDeleteChannel", "M1030", "&Delete Channel",
                       QKeySequence(Qt::CTRL | Qt::Key_Delete)),
            &QAction::triggered, this, &TMainForm::DeleteChannel);
    connect(MakeAction("acRename", "M1031", "Rename...", QKeySequence(Qt::Key_F2)),
            &QAction::triggered, this, &TMainForm::RenameNode);
    later("mmClearNews", "M1032", "Clear News Item");
    later("acMackUnRead", "M1040", "Mark All as Unread", QKeySequence(Qt::CTRL | Qt::Key_U));
    later("acMackRead", "M1041", "Mark All as Read", QKeySequence(Qt::CTRL | Qt::Key_R));
    later("acImport", "M1050", "&Import Channels...");
    later("acExport", "M1051", "&Export Channels...");
    connect(MakeAction("mmTreeExpendAll", "M1061", "&Expend All"), &QAction::triggered, this,
            [this] { ExpandAll(true); });
    connect(MakeAction("mmTreeCollapseAll", "M1062", "&Collapse All"), &QAction::triggered, this,
            [this] { ExpandAll(false); });
    later("acDownloadNews", "M1070", "Download News");
    later("acChannelPerporty", "M1080", "P&roperties...");
    later("mpSendFeedtofriend", "M1090", "&Email this Channel...");
    QAction* seeXml = MakeAction("acSeeXML", "M1091", "View Source...");
    seeXml->setVisible(false);
    connect(seeXml, &QAction::triggered, this, [this] {
        if (!contextNode_ || !contextNode_->Data() || contextNode_->Data()->Link.empty())
            return;
        // The address comes from a feed list: only web addresses go to the desktop's opener,
        // never a local file or another program's scheme.
        const QUrl url(Q(contextNode_->Data()->Link));
        const QString scheme = url.scheme().toLower();
        if (scheme == "http" || scheme == "https")
            QDesktopServices::openUrl(url);
    });
    // Move Up and Move Down are reached with Ctrl+Up and Ctrl+Down in the tree only.
    MakeAction("mmMenuItemUp", "M1092", "Move Up");
    MakeAction("mmMenuItemDown", "M1093", "Move Down");
    connect(Action("mmMenuItemUp"), &QAction::triggered, this, &TMainForm::MoveUp);
    connect(Action("mmMenuItemDown"), &QAction::triggered, this, &TMainForm::MoveDown);

    // View
    auto check = [this](const std::string& name, const char* key, const char* text,
                        const QKeySequence& shortcut = {}) {
        QAction* action = MakeAction(name, key, text, shortcut);
        action->setCheckable(true);
        action->setChecked(true);
        return action;
    };
    connect(check("mmStatusBar", "M2010", "&StatusBar"), &QAction::toggled, this,
            [this](bool on) { statusBar()->setVisible(on); });
    connect(check("mmChannelTool", "M2012", "Channel Bar"), &QAction::toggled, this,
            [this](bool on) { Bar("ChannelTool")->setVisible(on); });
    connect(check("mmFilterTool", "M2013", "Filter Bar"), &QAction::toggled, this, [this](bool on) {
        Bar("FilterTool")->setVisible(on);
        if (on && filterTime_)
            filterTime_->setCurrentIndex(0);
    });
    connect(check("mmSearchTool", "M2014", "Search Bar"), &QAction::toggled, this, [this](bool on) {
        Bar("SearchTool")->setVisible(on);
        if (on && cmBwwwSearch_ && cmBwwwSearch_->count() > 0)
            cmBwwwSearch_->setCurrentIndex(0);
    });
    styleGroup_ = new QActionGroup(this);
    int tag = kStyleStandard;
    for (auto [name, key, text] : {std::tuple{"mmStyleStandard", "M2016", "Standard"},
                                   std::tuple{"mmStyleFlat", "M2017", "Flat"},
                                   std::tuple{"mmStyleOffice11", "M2018", "Office 11"}}) {
        QAction* action = check(name, key, text);
        action->setChecked(tag == kStyleStandard);
        action->setData(tag++);
        styleGroup_->addAction(action);
        connect(action, &QAction::triggered, this,
                [this, action] { ApplyInterfaceStyle(action->data().toInt()); });
    }
    // The column switches re-arrange the news list's columns (TNewsListPane).
    for (auto [name, key, text] : {std::tuple{"mmColumDate", "M2031", "Date"},
                                   std::tuple{"mmColumAuthor", "M2032", "Author"},
                                   std::tuple{"mmColumCategory", "M2033", "Category"}})
        check(name, key, text);
    connect(check("mmShowChannelTree", "M2040", "Channel &Tree", QKeySequence(Qt::Key_F6)),
            &QAction::triggered, this, &TMainForm::ShowTreePane);
    connect(check("mmShowNewsList", "M2041", "News &List", QKeySequence(Qt::Key_F7)),
            &QAction::triggered, this, &TMainForm::ShowListPane);
    QAction* localSearch =
        check("mmLocalSearch", "M2042", "Searc&h News Itme", QKeySequence(Qt::Key_F3));
    localSearch->setChecked(false);
    connect(localSearch, &QAction::toggled, this,
            [this](bool on) { panelLocalSearch_->setVisible(on); });
    fontGroup_ = new QActionGroup(this);
    for (auto [name, key, text, step] :
         {std::tuple{"mmFontLarger", "M2023", "&Larger", kFontStepLarger},
          std::tuple{"mmFontNormal", "M2022", "&Normal", kFontStepNormal},
          std::tuple{"mmFontSmaller", "M2021", "&Smaller", kFontStepSmaller}}) {
        QAction* action = check(name, key, text);
        action->setChecked(step == kFontStepNormal);
        fontGroup_->addAction(action);
        connect(action, &QAction::triggered, this, [this, s = step] { SetFontStep(s); });
    }
    for (auto [name, key, text] : {std::tuple{"mmIEFontLargest", "M2051", "Largest"},
                                   std::tuple{"mmIEFontLarger", "M2052", "Larger"},
                                   std::tuple{"mmIEFontMedium", "M2053", "Medium"},
                                   std::tuple{"mmIEFontSmaller", "M2054", "Smaller"},
                                   std::tuple{"mmIEFontSmallest", "M2055", "Smallest"}})
        later(name, key, text);
    connect(MakeAction("acPrierFeed", "M2060", "Prior Feed"), &QAction::triggered, this,
            &TMainForm::PriorFeed);
    connect(MakeAction("acNextFeed", "M2061", "Next Feed"), &QAction::triggered, this,
            &TMainForm::NextFeed);
    later("acPrierNew", "M2062", "&Prior News Item");
    later("acNextNew", "M2063", "&Next News Item");
    QAction* asBrowser = check("mmworkIE", "M2100", "As &Browser", QKeySequence(Qt::Key_F8));
    asBrowser->setChecked(false);
    connect(asBrowser, &QAction::triggered, this, [this] { ApplyAsBrowser(true); });
    QAction* fullScreen =
        check("acFullScreen", "M2101", "F&ull Screen mode", QKeySequence(Qt::Key_F11));
    fullScreen->setChecked(false);
    connect(fullScreen, &QAction::triggered, this, &TMainForm::FullScreenExecute);

    // Favorites
    later("acAddFavorite", "M3010", "&Add to Favorites...");
    later("acOrganizeFavorites", "M3020", "&Organize Favorites...");

    // Tools
    autoUpdateGroup_ = new QActionGroup(this);
    QAction* autoUpdate = check("mmAutoUpdate", "M4010", "&Auto Update");
    QAction* stopAutoUpdate = check("mmStopAutoUpdate", "M4011", "&Stop Auto Update");
    autoUpdateGroup_->addAction(autoUpdate);
    autoUpdateGroup_->addAction(stopAutoUpdate);
    connect(autoUpdate, &QAction::triggered, this, [this] { SetAutoUpdate(true); });
    connect(stopAutoUpdate, &QAction::triggered, this, [this] { SetAutoUpdate(false); });
    QAction* defaultLabel = later("mmCreateDefaultLabel", "M4020", "Create &Defaut Label");
    defaultLabel->setVisible(false);
    later("acCleanup", "M4030", "&Cleanup...");
    later("acExportNews", "M4040", "Export News to &XML File...");
    later("acImportIEFavorites", "M4042", "Import IE &Favorites to Rss Favorites");
    later("acInternetOptions", "M4050", "Inter&net Options...");
    later("acOptions", "M4051", "&Options...");

    // Help
    later("acCheckUpdates", "M5010", "Check for &Updates");
    later("acHomePage", "M5011", "Home &Page");
    later("acSupport", "M5012", "S&upport");
    later("acEmailUs", "M5020", "&Email...");
    later("acAbout", "M5030", "&About...");

    // Tray
    connect(MakeAction("mmRestoreFrom", "M6000", "Open Tidewire"), &QAction::triggered, this,
            &TMainForm::ShowFromTray);
    // Browser toolbar
    later("acIEBack", nullptr, "Back");
    later("acIEForward", nullptr, "Forward");
    later("acIERefresh", nullptr, "Refresh");
    later("acIEStop", nullptr, "Stop", QKeySequence(Qt::Key_Escape));
    later("acIEHome", nullptr, "Home");
    later("acIECss", nullptr, "Style");
    AddText(Action("acIEBack"), "IEBrowser", "1001", "Back");
    AddText(Action("acIEForward"), "IEBrowser", "1002", "Forward");
    AddText(Action("acIERefresh"), "IEBrowser", "1003", "Refresh");
    AddText(Action("acIEStop"), "IEBrowser", "1004", "Stop");
    AddText(Action("acIEHome"), "IEBrowser", "1005", "Home");
    AddText(Action("acIECss"), "IEBrowser", "1009", "Style");
}

void TMainForm::CreateMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName("mainMenu");
    auto add = [this](QMenu* menu, std::initializer_list<const char*> names) {
        for (const char* name : names) {
            if (std::string(name) == "-")
                menu->addSeparator();
            else
                menu->addAction(Action(name));
        }
    };
    QMenu* file = MakeMenu("mFile", "M0000", " &File ", bar);
    QMenu* fileNew = MakeMenu("mFileNew", "M0010", "New", file);
    add(fileNew, {"acNewIE", "acNewCurrent", "acNewHome", "acNewClipboard", "-", "acNewEmail"});
    file->addMenu(fileNew);
    add(file, {"acSaveAs", "-", "acIEClose", "acIECloseAll", "acIECloseOther", "-", "acFind", "-",
               "acPageSetup", "acPrint", "acPrintPreview", "-", "acCopyLink", "acPageProperties",
               "-", "mmMintoTray", "-", "acExit"});
    bar->addMenu(file);

    QMenu* channel = MakeMenu("mChannle", "M1000", " &Channel ", bar);
    add(channel, {"acUpdate", "acUpdateAll", "acStop", "acStopAll", "-"});
    QMenu* addMenu = MakeMenu("mmNewSub", "M1020", "Add", channel);
    add(addMenu, {"acNewChannel", "acImportBloglines", "-", "acNewDir", "acNewWatch"});
    channel->addMenu(addMenu);
    add(channel, {"-", "acDeleteChannel", "acRename", "mmClearNews", "-", "acMackUnRead",
                  "acMackRead", "-", "acImport", "acExport", "-"});
    QMenu* treeSub = MakeMenu("mChannelTree", "M1060", "Channel Tree", channel);
    add(treeSub, {"mmTreeExpendAll", "mmTreeCollapseAll"});
    channel->addMenu(treeSub);
    add(channel, {"-", "acDownloadNews", "acChannelPerporty"});
    connect(channel, &QMenu::aboutToShow, this, &TMainForm::ChannelMenuAboutToShow);
    bar->addMenu(channel);

    QMenu* view = MakeMenu("mView", "M2000", " &View ", bar);
    add(view, {"mmStatusBar"});
    QMenu* toolbars = MakeMenu("mToolBars", "M2011", "ToolBar", view);
    add(toolbars, {"mmChannelTool", "mmFilterTool", "mmSearchTool"});
    view->addMenu(toolbars);
    QMenu* styles = MakeMenu("mStyle", "M2015", "User interface &Style", view);
    add(styles, {"mmStyleStandard", "mmStyleFlat", "mmStyleOffice11"});
    view->addMenu(styles);
    QMenu* columns = MakeMenu("mColumns", "M2030", "News Colu&mns", view);
    add(columns, {"mmColumDate", "mmColumAuthor", "mmColumCategory"});
    view->addMenu(columns);
    add(view, {"-", "mmShowChannelTree", "mmShowNewsList", "mmLocalSearch", "-"});
    QMenu* fonts = MakeMenu("mFontSize", "M2020", "&Font Size", view);
    add(fonts, {"mmFontLarger", "mmFontNormal", "mmFontSmaller"});
    view->addMenu(fonts);
    QMenu* ieFonts = MakeMenu("mIEFontSize", "M2050", "Internet Font Size", view);
    add(ieFonts, {"mmIEFontLargest", "mmIEFontLarger", "mmIEFontMedium", "mmIEFontSmaller",
                  "mmIEFontSmallest"});
    view->addMenu(ieFonts);
    add(view, {"-", "acPrierFeed", "acNextFeed", "acPrierNew", "acNextNew", "-"});
    QMenu* language = MakeMenu("mLanguage", "M2110", "&Language", view);
    view->addMenu(language);
    add(view, {"-", "mmworkIE", "acFullScreen"});
    connect(view, &QMenu::aboutToShow, this, &TMainForm::ViewMenuAboutToShow);
    bar->addMenu(view);

    QMenu* favorites = MakeMenu("mFavorites", "M3000", " F&avorites ", bar);
    add(favorites, {"acAddFavorite", "acOrganizeFavorites"});
    bar->addMenu(favorites);

    QMenu* tools = MakeMenu("mManger", "M4000", " &Tools ", bar);
    add(tools, {"mmAutoUpdate", "mmStopAutoUpdate", "-", "mmCreateDefaultLabel", "-", "acCleanup",
                "acExportNews", "acImportIEFavorites", "-", "acInternetOptions", "acOptions"});
    connect(tools, &QMenu::aboutToShow, this, &TMainForm::ToolsMenuAboutToShow);
    bar->addMenu(tools);

    QMenu* help = MakeMenu("mHelp", "M5000", " &Help ", bar);
    add(help, {"acCheckUpdates", "acHomePage", "-", "acSupport", "acEmailUs", "-", "acAbout"});
    bar->addMenu(help);

    // The tree's context menu.
    ppMTree_ = MakeMenu("ppMTree", nullptr, "", this);
    add(ppMTree_, {"acUpdate", "acUpdateAll", "acStop", "acStopAll", "-"});
    ppMTree_->addMenu(addMenu);
    add(ppMTree_,
        {"-", "acDeleteChannel", "acRename", "mmClearNews", "-", "acMackUnRead", "acMackRead", "-",
         "acImport", "acExport", "-", "mpSendFeedtofriend", "acSeeXML", "acChannelPerporty"});
    connect(ppMTree_, &QMenu::aboutToShow, this, [this] {
        if (!contextNode_)
            contextNode_ = tree_.Selected();
        EnableTreeCommands(true);
    });

    ppTray_ = MakeMenu("ppTray", nullptr, "", this);
    add(ppTray_, {"mmRestoreFrom", "-", "acUpdateAll", "acStopAll", "-", "acOptions", "acAbout",
                  "-", "acExit"});
}

void TMainForm::CreateBars() {
    auto makeBar = [this](const char* name, const char* key, const char* caption) {
        auto* bar = new QToolBar(QString::fromUtf8(caption), this);
        bar->setObjectName(name);
        bar->setMovable(true);
        bar->setFloatable(false);
        bar->setIconSize(QSize(16, 16));
        // The View menu shows and hides the bars; the bar's own menu does not.
        bar->toggleViewAction()->setVisible(false);
        bars_[name] = bar;
        AddText(bar, "System", key, caption);
        addToolBar(Qt::TopToolBarArea, bar);
        return bar;
    };
    setContextMenuPolicy(Qt::NoContextMenu);

    QToolBar* channelTool = makeBar("ChannelTool", "1101", "Channel Bar");
    channelTool->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    QAction* newChannel = channelTool->addAction(TreeImage(8), QStringLiteral("New Channel"));
    newChannel->setObjectName("tbNewChannel");
    newChannel->setEnabled(false);
    AddText(newChannel, "MainMenu", "M6010", "New Channel");
    channelTool->addSeparator();
    Action("acUpdateAll")->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    Action("acStopAll")->setIcon(style()->standardIcon(QStyle::SP_BrowserStop));
    Action("acDeleteChannel")->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
    Action("acOptions")->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    channelTool->addAction(Action("acUpdateAll"));
    channelTool->addAction(Action("acStopAll"));
    channelTool->addSeparator();
    channelTool->addAction(Action("acDeleteChannel"));
    channelTool->addSeparator();
    channelTool->addAction(Action("acOptions"));
    for (QAction* action : channelTool->actions()) {
        if (!action->isSeparator() && action != newChannel) {
            if (auto* button = qobject_cast<QToolButton*>(channelTool->widgetForAction(action)))
                button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        }
    }

    QToolBar* filterTool = makeBar("FilterTool", "1103", "News filter Bar");
    filterLabel_ = new QLabel(QStringLiteral("Filter:"), filterTool);
    AddText(filterLabel_, "Filter", "1000", "Filter:");
    filterTool->addWidget(filterLabel_);
    filterTime_ = new QComboBox(filterTool);
    filterTime_->setObjectName("cmBFilterTime");
    filterTime_->setMinimumWidth(92);
    filterTool->addWidget(filterTime_);
    filterRead_ = new QComboBox(filterTool);
    filterRead_->setObjectName("cmBFilterLabel");
    filterRead_->setMinimumWidth(72);
    filterTool->addWidget(filterRead_);
    filterTitleLabel_ = new QLabel(QStringLiteral("   Title"), filterTool);
    AddText(filterTitleLabel_, "Filter", "1001", "   Title");
    filterTool->addWidget(filterTitleLabel_);
    auto* filterTitle = new QComboBox(filterTool);
    filterTitle->setObjectName("cmBFilterTitle");
    filterTitle->setEditable(true);
    filterTitle->setMinimumWidth(110);
    filterTool->addWidget(filterTitle);
    QAction* unfilter =
        filterTool->addAction(style()->standardIcon(QStyle::SP_DialogResetButton), {});
    unfilter->setObjectName("btnUnFilter");
    AddText(unfilter, "Filter", "1002", "No filter", true);

    QToolBar* searchTool = makeBar("SearchTool", "1102", "Search Bar");
    searchLabel_ = new QLabel(QStringLiteral("Search"), searchTool);
    AddText(searchLabel_, "webSearch", "1000", "Search");
    searchTool->addWidget(searchLabel_);
    cmBwwwSearch_ = new QComboBox(searchTool);
    cmBwwwSearch_->setObjectName("cmBwwwSearch");
    cmBwwwSearch_->setEditable(true);
    cmBwwwSearch_->setMinimumWidth(163);
    searchTool->addWidget(cmBwwwSearch_);
    QAction* searchButton =
        searchTool->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), {});
    searchButton->setObjectName("BtnwSearch");
    AddText(searchButton, "webSearch", "1002", "Start Web Search", true);
    // Searching the web from this box is not built yet, so the box stays disabled.
    searchTool->setEnabled(false);

    // The browser toolbar: pane button, navigation, full screen, news item steps, styles.
    btnLT_ = new QToolButton(ieToolBar_);
    btnLT_->setObjectName("BtnLT");
    btnLT_->setAutoRaise(true);
    btnLT_->setProperty("tag100", true);
    AddText(btnLT_, "IEBrowser", "1000", "Hide/Show", true);
    connect(btnLT_, &QToolButton::clicked, this, [this] {
        // The lower half toggles the channel tree, the upper half the news list.
        const QPoint at = btnLT_->mapFromGlobal(QCursor::pos());
        QAction* item = at.y() < btnLT_->height() * 13 / 22 ? Action("mmShowNewsList")
                                                            : Action("mmShowChannelTree");
        item->setChecked(!item->isChecked());
        if (item == Action("mmShowNewsList"))
            ShowListPane(item->isChecked());
        else
            ShowTreePane(item->isChecked());
        UpdatePaneButton();
    });
    QAction* paneAction = ieToolBar_->addWidget(btnLT_);
    paneAction->setProperty("tag100", true);
    ieToolBar_->addSeparator()->setProperty("tag100", true);
    Action("acIEBack")->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    Action("acIEForward")->setIcon(style()->standardIcon(QStyle::SP_ArrowForward));
    Action("acIERefresh")->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    Action("acIEStop")->setIcon(style()->standardIcon(QStyle::SP_BrowserStop));
    Action("acIEHome")->setIcon(style()->standardIcon(QStyle::SP_DirHomeIcon));
    Action("acFullScreen")->setIcon(style()->standardIcon(QStyle::SP_TitleBarMaxButton));
    Action("acPrierNew")->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
    Action("acNextNew")->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    Action("acIECss")->setIcon(style()->standardIcon(QStyle::SP_FileDialogListView));
    for (const char* name : {"acIEBack", "acIEForward", "acIERefresh", "acIEStop", "acIEHome"})
        ieToolBar_->addAction(Action(name));
    ieToolBar_->addAction(Action("acFullScreen"));
    Action("acFullScreen")->setProperty("tag100", true);
    ieToolBar_->addSeparator()->setProperty("tag100", true);
    for (const char* name : {"acPrierNew", "acNextNew", "acIECss"}) {
        ieToolBar_->addAction(Action(name));
        Action(name)->setProperty("tag100", true);
    }
    AddText(addressLabel_, "IEBrowser", "1006", "Address:");
    AddText(Action("acFullScreen"), "IEBrowser", "1007", "Full screen", true);
    AddText(Action("acNextNew"), "IEBrowser", "1008", "Next news item", true);
}

void TMainForm::CreateStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName("mStatusBar");
    bar->setSizeGripEnabled(false);
    bar->setFixedHeight(std::max(20, fontMetrics().height() + 6));
    statusPanel0_ = new QLabel(bar);
    statusPanel0_->setObjectName("StatusPanel0");
    statusPanel0_->setFixedWidth(kTreeWidth);
    statusPanel0_->setFrameShape(QFrame::StyledPanel);
    statusPanel1_ = new QLabel(bar);
    statusPanel1_->setObjectName("StatusPanel1");
    statusPanel1_->setFrameShape(QFrame::StyledPanel);
    statusPanel1_->setContentsMargins(4, 0, 0, 0);
    statusPanel2_ = new QLabel(bar);
    statusPanel2_->setObjectName("StatusPanel2");
    statusPanel2_->setFixedWidth(0);
    bar->addWidget(statusPanel0_);
    bar->addWidget(statusPanel1_, 1);
    bar->addPermanentWidget(statusPanel2_);
    browserProgress_ = new QProgressBar(statusPanel1_);
    browserProgress_->setObjectName("BrowserProgress");
    browserProgress_->setFixedWidth(110);
    browserProgress_->setTextVisible(false);
    browserProgress_->setVisible(false);
    bar->installEventFilter(this);
}

void TMainForm::CreateTray() {
    trayIcon_ = new QSystemTrayIcon(TrayFrame(0), this);
    trayIcon_->setObjectName("Trayicon");
    trayIcon_->setContextMenu(ppTray_);
    trayIcon_->setToolTip(QStringLiteral("Tidewire Reader"));
    connect(trayIcon_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger)
                    ShowFromTray();
            });
    trayAnimationTimer_ = new QTimer(this);
    trayAnimationTimer_->setInterval(kTrayAnimationMs);
    connect(trayAnimationTimer_, &QTimer::timeout, this, [this] {
        trayFrame_ = trayFrame_ % (kTrayFrameCount - 1) + 1;
        trayIcon_->setIcon(TrayFrame(trayFrame_));
    });
}

void TMainForm::ConnectTree() {
    connect(mTreeView, &TChannelTreeView::currentNodeChanged, this, &TMainForm::TreeCurrentChanged);
    connect(mTreeView, &TChannelTreeView::pressed, this, &TMainForm::TreePressed);
    connect(mTreeView, &TChannelTreeView::doubleClicked, this, &TMainForm::TreeDoubleClicked);
    connect(mTreeView, &TChannelTreeView::enterPressed, this,
            [this] { newsPane_->List().ShowNodeNews(tree_.Selected(), false, true); });
    connect(mTreeView, &TChannelTreeView::moveUpPressed, this, &TMainForm::MoveUp);
    connect(mTreeView, &TChannelTreeView::moveDownPressed, this, &TMainForm::MoveDown);
    connect(mTreeView, &TChannelTreeView::deletePressed, this, [this] {
        EnableTreeCommands(true);
        if (Action("acDeleteChannel")->isEnabled())
            DeleteChannel();
    });
    connect(mTreeView, &TChannelTreeView::dropped, this, &TMainForm::DropSelectedOn);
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
    if (global_.AutoUpdate)
        Action("mmAutoUpdate")->setChecked(true);
    else
        Action("mmStopAutoUpdate")->setChecked(true);
    autoUpdateTimer_->setInterval(global_.StartRunUpdate ? kAutoUpdateIntervalMs
                                                         : kFirstAutoUpdateShortMs);
    autoUpdateTimer_->stop();
    if (global_.AutoUpdate && !global_.AsIE)
        autoUpdateTimer_->start();
    mTreeView->setAutoExpandDelay(global_.ChannelAutoClose ? 500 : -1);
    UpdatePaneButton();
    setWindowTitle(QStringLiteral("Tidewire Reader"));
    trayIcon_->setToolTip(QStringLiteral("Tidewire Reader"));
    ApplyTraySettings();
    PostSyncActive(kSyncStartUp);
    if (server_ && server_->IsListening()) {
        try {
            PublishWindowHandle(server_->SocketPath());
        } catch (...) {
        }
    }
}

void TMainForm::ApplyTraySettings() {
    trayIcon_->setVisible(global_.MintoTray || global_.ClosetoTray);
}

void TMainForm::closeEvent(QCloseEvent* event) {
    if (global_.ClosetoTray && !exitRequested_) {
        hide();
        trayIcon_->setVisible(true);
        event->ignore();
        return;
    }
    closing_ = true;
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
    startTimer_->stop();
    autoUpdateTimer_->stop();
    engine_->Shutdown();
    SetTrayAnimation(false);
    trayIcon_->hide();
    try {
        SaveTreeCounts(tree_, global_.HomeFolder);
    } catch (...) {
        // Without a counts cache the next start counts afresh.
    }
    serverStopping_ = true;
    if (server_)
        server_->Stop();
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

void TMainForm::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Minimising goes to the tray when the user asked for it.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && global_.MintoTray &&
        trayIcon_ && QSystemTrayIcon::isSystemTrayAvailable()) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                hide();
                trayIcon_->setVisible(true);
            },
            Qt::QueuedConnection);
    }
}

void TMainForm::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    FitStatusPanels();
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        if (watched == treePanel_ && !global_.AsIE && treePanel_->isVisible()) {
            if (statusPanel0_->width() != treePanel_->width())
                statusPanel0_->setFixedWidth(treePanel_->width());
            FitStatusPanels();
        } else if (watched == statusBar()) {
            FitStatusPanels();
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------
// Status bar

void TMainForm::SetStatusText(const QString& text) {
    statusPanel0_->setText(text);
    statusPanel0_->repaint();
}

QString TMainForm::StatusText() const {
    return statusPanel0_->text();
}

void TMainForm::FitStatusPanels() {
    if (!statusPanel1_)
        return;
    const int width =
        std::max(0, statusBar()->width() - statusPanel0_->width() - statusPanel2_->width());
    statusPanel1_->setMinimumWidth(0);
    statusPanel1_->setMaximumWidth(width);
    if (browserProgress_->isVisible())
        browserProgress_->move(statusPanel1_->width() - browserProgress_->width(), 0);
}

int TMainForm::StatusPanelWidth(int panel) const {
    switch (panel) {
    case 0:
        return statusPanel0_->isVisible() || statusPanel0_->maximumWidth() == 0
                   ? statusPanel0_->maximumWidth()
                   : 0;
    case 1:
        return std::max(0, statusBar()->width() - statusPanel0_->maximumWidth() -
                               statusPanel2_->maximumWidth());
    default:
        return statusPanel2_->maximumWidth();
    }
}

void TMainForm::SetPageHasFeeds(bool hasFeeds) {
    pageHasFeeds_ = hasFeeds;
    statusPanel2_->setFixedWidth(hasFeeds ? 40 : 0);
    statusPanel2_->setPixmap(hasFeeds ? TreeImage(8).pixmap(14, 14) : QPixmap());
    FitStatusPanels();
}

// ---------------------------------------------------------------------------------------
// View switches and modes

void TMainForm::ShowTreePane(bool show) {
    if (show && !treePanel_->isVisible() && statusPanel0_->maximumWidth() > kTreeWidth)
        statusPanel0_->setFixedWidth(kTreeWidth);
    treePanel_->setVisible(show);
    if (show) {
        QList<int> sizes = splitterLeft_->sizes();
        if (sizes.value(0) < 50) {
            const int total = sizes.value(0) + sizes.value(1);
            splitterLeft_->setSizes({kTreeWidth, std::max(1, total - kTreeWidth)});
        }
        statusPanel0_->setFixedWidth(std::max(treePanel_->width(), kTreeWidth));
        if (splitterLeft_->sizes().value(0) >= 50)
            statusPanel0_->setFixedWidth(splitterLeft_->sizes().value(0));
        Action("acFullScreen")->setChecked(false);
        global_.FullScreen = false;
    }
    if (!show && !mListView->isVisible()) {
        Action("acFullScreen")->setChecked(true);
        global_.FullScreen = true;
    }
    if (!show)
        statusPanel0_->setFixedWidth(kTreeWidth);
    FitStatusPanels();
    UpdatePaneButton();
}

void TMainForm::ShowListPane(bool show) {
    mListView->setVisible(show);
    if (show) {
        QList<int> sizes = splitterTop_->sizes();
        if (sizes.value(0) < 50) {
            const int total = sizes.value(0) + sizes.value(1);
            splitterTop_->setSizes({kListHeight, std::max(1, total - kListHeight)});
        }
        Action("acFullScreen")->setChecked(false);
        global_.FullScreen = false;
    }
    if (!show && !treePanel_->isVisible()) {
        Action("acFullScreen")->setChecked(true);
        global_.FullScreen = true;
    }
    UpdatePaneButton();
    UpdateAddressBarEdges();
}

void TMainForm::SetFullScreen(bool on) {
    treePanel_->setVisible(!on);
    mListView->setVisible(!on);
    Action("mmShowChannelTree")->setChecked(!on);
    Action("mmShowNewsList")->setChecked(!on);
    Action("acFullScreen")->setChecked(on);
}

void TMainForm::FullScreenExecute() {
    const bool wasOn = global_.FullScreen;
    SetFullScreen(!wasOn);
    if (!creating_)
        global_.FullScreen = !wasOn;
    UpdatePaneButton();
    UpdateAddressBarEdges();
}

void TMainForm::ApplyInterfaceStyle(int tag) {
    const char* sheet = tag == kStyleFlat       ? kFlatStyle
                        : tag == kStyleOffice11 ? kOffice11Style
                                                : "";
    setStyleSheet(QString::fromUtf8(sheet));
    const bool standard = Action("mmStyleStandard")->isChecked();
    if (standard != standardStyle_) {
        standardStyle_ = standard;
        mListView->setFrameShape(standard ? QFrame::StyledPanel : QFrame::Box);
    }
    UpdateAddressBarEdges();
}

void TMainForm::UpdatePaneButton() {
    if (!btnLT_ || !btnLT_->isVisibleTo(this))
        return;
    const bool treeShown = Action("mmShowChannelTree")->isChecked();
    const bool listShown = Action("mmShowNewsList")->isChecked();
    int base = 32;
    if (treeShown && !listShown)
        base = 35;
    else if (treeShown && listShown)
        base = 38;
    else if (!treeShown && listShown)
        base = 41;
    btnLT_->setProperty("paneImage", base);
    // The picture: a frame with the open panes filled.
    QPixmap pixmap(18, 18);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawRect(1, 1, 16, 15);
    const QColor on = palette().color(QPalette::Highlight);
    if (treeShown)
        painter.fillRect(2, 2, 5, 14, on);
    if (listShown)
        painter.fillRect(treeShown ? 8 : 2, 2, treeShown ? 9 : 15, 5, on);
    painter.end();
    btnLT_->setIcon(QIcon(pixmap));
}

void TMainForm::UpdateAddressBarEdges() {
    const bool both = !Action("mmStyleStandard")->isChecked() ||
                      (Action("mmShowNewsList")->isChecked() && !global_.AsIE);
    ieBar_->setProperty("edges", both ? 10 : 8);
    ieBar_->setStyleSheet(both ? QStringLiteral("#IEBar { border-top: 1px solid palette(mid); "
                                                "border-bottom: 1px solid palette(mid); }")
                               : QStringLiteral("#IEBar { border-top: 1px solid palette(mid); }"));
}

void TMainForm::ApplyAsBrowser(bool toggle) {
    if (toggle)
        global_.AsIE = !global_.AsIE;
    const bool asIE = global_.AsIE;
    if (asIE) {
        if (toggle) {
            SaveBarLayout(LayoutFile(false));
            if (!LoadBarLayout(LayoutFile(true)))
                LoadBarLayout(global_.HomeFolder + "menuie.dsk");
        }
        treePanel_->setVisible(false);
        mListView->setVisible(false);
        statusPanel0_->setFixedWidth(0);
        autoUpdateTimer_->stop();
        Action("acNewCurrent")->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
        Action("acNewChannel")->setShortcut({});
    } else {
        if (toggle) {
            SaveBarLayout(LayoutFile(true));
            treePanel_->setVisible(Action("mmShowChannelTree")->isChecked());
            mListView->setVisible(Action("mmShowNewsList")->isChecked());
            LoadBarLayout(LayoutFile(false));
        }
        statusPanel0_->setFixedWidth(treePanel_->isVisible() ? std::max(treePanel_->width(), 1)
                                                             : kTreeWidth);
        if (global_.AutoUpdate && !firstShowPending_ && !creating_)
            autoUpdateTimer_->start();
        else if (!global_.AutoUpdate)
            autoUpdateTimer_->stop();
        Action("acNewCurrent")->setShortcut({});
        Action("acNewChannel")->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    }
    Action("mmworkIE")->setChecked(asIE);
    if (toggle)
        BuildLanguageMenu();
    FitStatusPanels();
    for (QAction* action : ieToolBar_->actions()) {
        if (action->property("tag100").toBool())
            action->setVisible(!asIE);
    }
    if (asIE) {
        Bar("ChannelTool")->setVisible(false);
        Bar("FilterTool")->setVisible(false);
        if (toggle) {
            Action("mmSearchTool")->setChecked(true);
            Bar("SearchTool")->setVisible(true);
        }
    } else if (toggle) {
        Action("mmSearchTool")->setChecked(true);
        Bar("ChannelTool")->setVisible(Action("mmChannelTool")->isChecked());
        Bar("FilterTool")->setVisible(Action("mmFilterTool")->isChecked());
        Bar("SearchTool")->setVisible(true);
    }
    Menu("mChannle")->menuAction()->setVisible(!asIE);
    for (const char* name :
         {"acFullScreen", "mmShowChannelTree", "mmShowNewsList", "mmLocalSearch", "mmChannelTool",
          "mmFilterTool", "acPrierFeed", "acNextFeed", "acPrierNew", "acNextNew", "mmAutoUpdate",
          "mmStopAutoUpdate", "acCleanup", "acExportNews", "acImportIEFavorites"})
        Action(name)->setVisible(!asIE);
    Menu("mColumns")->menuAction()->setVisible(!asIE);
    UpdateAddressBarEdges();
}

std::string TMainForm::LayoutFile(bool browserLayout) const {
    return global_.HomeFolder + (browserLayout ? "mainmenuie.dsk" : "mainmenu.dsk");
}

void TMainForm::SaveBarLayout(const std::string& file) {
    try {
        const QByteArray state = saveState(1);
        WriteFileAtomically(file,
                            std::string(state.constData(), static_cast<size_t>(state.size())));
    } catch (...) {
        // A layout that cannot be written leaves the bars as built next time.
    }
}

bool TMainForm::LoadBarLayout(const std::string& file) {
    const std::optional<std::string> content = ReadWholeFile(file);
    if (!content)
        return false;
    return restoreState(QByteArray(content->data(), static_cast<qsizetype>(content->size())), 1);
}

// ---------------------------------------------------------------------------------------
// Menus opening

void TMainForm::ChannelMenuAboutToShow() {
    contextNode_ = tree_.Selected();
    EnableTreeCommands(false);
    const bool asIE = global_.AsIE;
    if (asIE) {
        for (const char* name :
             {"acSeeXML", "acChannelPerporty", "acExport", "acUpdateAll", "acDeleteChannel",
              "acRename", "acNewDir", "acMackUnRead", "acMackRead", "mmClearNews", "acImport",
              "acDownloadNews", "acFullScreen"})
            Action(name)->setEnabled(false);
    }
    Menu("mmNewSub")->setEnabled(!asIE);
    Menu("mChannelTree")->setEnabled(!asIE);
    Action("acFullScreen")->setEnabled(!asIE);
}

void TMainForm::EnableTreeCommands(bool treeMenu) {
    const TTreeCommandState state =
        TreeCommandState(contextNode_, tree_.Empty(), treeMenu, newsPane_->Model().Empty());
    auto enable = [this](const char* name, bool on) {
        QAction* action = Action(name);
        // Commands built by later parts stay disabled until they exist.
        action->setEnabled(on && !action->property("later").toBool());
    };
    enable("acSeeXML", state.ViewSource);
    enable("acChannelPerporty", state.Properties);
    enable("acExport", state.ExportChannels);
    enable("acUpdate", state.UpdateChannel);
    enable("acStop", state.UpdateChannel);
    enable("acUpdateAll", state.UpdateAll);
    enable("acDeleteChannel", state.DeleteChannel);
    enable("acRename", state.Rename);
    enable("acNewDir", state.NewGroup);
    enable("acMackUnRead", state.MarkAllUnread);
    enable("acMackRead", state.MarkAllRead);
    enable("mmClearNews", state.ClearNews);
    enable("mpSendFeedtofriend", state.EmailChannel);
    enable("mmMenuItemUp", state.MoveUpDown || !treeMenu);
    enable("mmMenuItemDown", state.MoveUpDown || !treeMenu);
}

void TMainForm::ViewMenuAboutToShow() {
    if (global_.AsIE)
        return;
    for (const char* name :
         {"mmShowChannelTree", "mmShowNewsList", "mmLocalSearch", "mmChannelTool", "mmFilterTool"})
        Action(name)->setEnabled(true);
    Action("acPrierFeed")->setEnabled(!tree_.Empty());
    Action("acNextFeed")->setEnabled(!tree_.Empty());
    newsPane_->UpdateStepActions();
}

void TMainForm::ToolsMenuAboutToShow() {
    Action("mmCreateDefaultLabel")->setVisible(false);
}

// ---------------------------------------------------------------------------------------
// SyncActive

void TMainForm::PostSyncActive(int code) {
    QMetaObject::invokeMethod(
        this, [this, code] { SyncActive(code); }, Qt::QueuedConnection);
}

void TMainForm::SyncActive(int code) {
    switch (code) {
    case kSyncStartUp:
        // A reader without channels offers the import first; then the start page opens and
        // a link given on the command line goes to the subscribe wizard.
        if (tree_.Empty())
            RunInportChannelForm(*this, dm_, global_, kWizardImport);
        {
            browser_->OpenStartPage();
            // Showing the last page shows the restored node's news again as well.
            if (global_.BrowserState == 2 && restoredSelection_ && tree_.Selected())
                PostSyncActive(kSyncTreeSelection);
            const std::string joined = JoinCommandLine(commandLine_);
            if (!TrimHandOffText(joined).empty())
                OpenExternalLink(joined);
        }
        if (!tree_.Empty())
            startTimer_->start();
        else
            startTimer_->stop();
        break;
    case kSyncArrangeColumns:
        newsPane_->ArrangeColumns(false);
        break;
    case kSyncFirstChannels:
        if (!global_.AsIE && global_.StartRunUpdate) {
            EnqueueUpdate(*engine_, nullptr, kUpdateIfDue);
            SetTrayAnimation(true);
        }
        break;
    case kSyncStopAll:
        engine_->StopAllUpdates(true);
        SetTrayAnimation(false);
        Action("acStopAll")->setEnabled(false);
        SetStatusText({});
        break;
    case kSyncHideBalloon:
        QTimer::singleShot(kBalloonHideMs, this, [this] {
            // Showing an empty message replaces the balloon where the tray allows it.
            if (trayIcon_->isVisible())
                trayIcon_->showMessage({}, {}, QSystemTrayIcon::NoIcon, 1);
        });
        break;
    case kSyncTreeSelection:
        SyncTreeSelection();
        break;
    case kSyncWebSearchFirst:
        if (cmBwwwSearch_->count() > 0)
            cmBwwwSearch_->setCurrentIndex(0);
        break;
    default:
        break;
    }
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
    }
}

int64_t TMainForm::HandleLocalMessage(const LocalMessage& message) {
    if (message.type == LocalMessageType::CopyData) {
        const std::string text = CopyDataText(message.data);
        // The sender waits until the link is handled (the wizard may run modally). The wait
        // gives up when the receiver stops, so a window that stops it while closing never
        // waits for this thread while this thread waits for the window.
        auto handled = std::make_shared<std::promise<void>>();
        std::future<void> finished = handled->get_future();
        dispatcher_->post([this, text, handled] {
            try {
                OpenExternalLink(text);
            } catch (...) {
            }
            handled->set_value();
        });
        while (finished.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready &&
               !serverStopping_.load()) {
        }
    } else if (message.type == LocalMessageType::Close) {
        dispatcher_->post([this] { close(); });
    }
    return 0;
}

// ---------------------------------------------------------------------------------------
// Timers and tray

void TMainForm::SetAutoUpdate(bool on) {
    if (on && !global_.AutoUpdate) {
        autoUpdateTimer_->setInterval(kAutoUpdateSwitchedOnMs);
        global_.AutoUpdate = true;
        autoUpdateTimer_->start();
    } else if (!on && global_.AutoUpdate) {
        global_.AutoUpdate = false;
        autoUpdateTimer_->stop();
    }
    Action(global_.AutoUpdate ? "mmAutoUpdate" : "mmStopAutoUpdate")->setChecked(true);
}

void TMainForm::SetTrayAnimation(bool on) {
    if (on) {
        trayAnimationTimer_->start();
    } else {
        trayAnimationTimer_->stop();
        trayFrame_ = 0;
        trayIcon_->setIcon(TrayFrame(0));
    }
}

void TMainForm::StartTimerFired() {
    startTimer_->stop();
    const TScheduleAction action =
        OnStartTimer(tree_.Empty(), global_.AsIE, global_.StartRunUpdate);
    if (action.enqueueDue) {
        EnqueueUpdate(*engine_, nullptr, kUpdateIfDue);
        SetTrayAnimation(true);
    }
}

void TMainForm::AutoUpdateTimerFired() {
    TTimerState timer{autoUpdateTimer_->interval(), true};
    const TScheduleAction action = OnAutoUpdateTimer(timer);
    if (autoUpdateTimer_->interval() != timer.intervalMs)
        autoUpdateTimer_->setInterval(timer.intervalMs);
    if (action.enqueueDue) {
        EnqueueUpdate(*engine_, nullptr, kUpdateIfDue);
        SetTrayAnimation(true);
    }
}

void TMainForm::CreateUpdateEngine() {
    fetchState_ = std::make_unique<TFetchStateStore>(FetchStateFileName(global_.HomeFolder));
    updateHost_ = std::make_unique<TTreeUpdateHost>(tree_, dm_, TreeSettingsOf(global_));
    updateHost_->onStatusText = [this](const std::string& text) { SetStatusText(Q(text)); };
    updateHost_->onBalloon = [this](const std::string& title, const std::string& text) {
        if (trayIcon_->isVisible())
            trayIcon_->showMessage(Q(title), Q(text), QSystemTrayIcon::Information, 10000);
        PostSyncActive(kSyncHideBalloon);
    };
    updateHost_->onRefreshIfShownEmpty = [this](TTreeNode* node) {
        if (newsPane_)
            newsPane_->List().RefreshIfEmpty(node);
    };
    updateHost_->onStopAllEnabled = [this](bool enabled) {
        Action("acStopAll")->setEnabled(enabled);
    };
    updateHost_->onTrayAnimation = [this](bool on) { SetTrayAnimation(on); };
    // While the engine waits for its workers the window keeps handling its events, since a
    // worker may be waiting for the UI thread at that moment.
    TMessagePump pump = [](const std::function<bool()>& done) {
        while (!done()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (!done())
                QThread::msleep(2);
        }
    };
    engine_ = std::make_unique<TUpdateEngine>(dm_, *updateHost_, *dispatcher_, std::move(pump),
                                              fetchState_.get());
    engine_->SetSettings(UpdateSettingsOf(global_));
}

void TMainForm::UpdateAllExecute() {
    SetStatusText(Lang("System", "T2003", "Start update..."));
    EnqueueUpdate(*engine_, nullptr, kUpdateNow);
    SetTrayAnimation(true);
}

void TMainForm::UpdateExecute() {
    TTreeNode* node = contextNode_ ? contextNode_ : tree_.Selected();
    if (!node)
        return;
    SetStatusText(Lang("System", "T2003", "Start update..."));
    EnqueueUpdate(*engine_, node, kUpdateNow);
    SetTrayAnimation(true);
}

void TMainForm::StopExecute() {
    TTreeNode* node = contextNode_ ? contextNode_ : tree_.Selected();
    if (node)
        StopNodeUpdates(*engine_, node);
}

void TMainForm::UpdateNodeNow(TTreeNode* node) {
    if (!node || !node->Data() || !node->Data()->IsChannel)
        return;
    engine_->UpdateNodeNow(node->RefText());
    SetTrayAnimation(true);
}

bool TMainForm::TrayAnimating() const {
    return trayAnimationTimer_->isActive();
}

// ---------------------------------------------------------------------------------------
// Channel tree

void TMainForm::TreeCurrentChanged(TTreeNode* node) {
    tree_.Select(node);
    if (closing_ || creating_)
        return;
    PostSyncActive(kSyncTreeSelection);
}

void TMainForm::SyncTreeSelection() {
    if (closing_)
        return;
    TTreeNode* node = tree_.Selected();
    if (!node || !node->Data())
        return;
    switch (node->Data()->NodeKind) {
    case nkChannel:
    case nkWatch:
        // A channel without news is fetched instead of showing an empty list.
        if (node->Data()->IsChannel && node->Data()->Total == 0) {
            newsPane_->List().ClearNewsList();
            UpdateNodeNow(node);
        } else {
            newsPane_->List().ShowNodeNews(node, true, true);
        }
        break;
    case nkGroup:
    case nkOutlineGroup:
    case nkWebSearch:
        newsPane_->List().SetListNode(node);
        newsPane_->List().ClearNewsList();
        browser_->Renderer().ShowGroupPage();
        break;
    case nkLabel:
        if (node->Level() == 1)
            newsPane_->List().ShowNodeNews(node, true, true);
        break;
    case nkFavoriteRoot:
    case nkFavoriteFolder:
        newsPane_->List().ShowNodeNews(node, true, true);
        break;
    default:
        break;
    }
}

void TMainForm::TreePressed(TTreeNode* node, Qt::MouseButton button, const QPoint& globalPos) {
    contextNode_ = node;
    if (button != Qt::RightButton)
        return;
    const int kind = node && node->Data() ? node->Data()->NodeKind : -1;
    if (kind == nkLabel)
        return;
    if (kind == nkWatchGroup || kind == nkWatch || kind == nkFavoriteRoot ||
        kind == nkFavoriteFolder)
        return; // their own menus come with watches and favorites
    ppMTree_->popup(globalPos);
}

void TMainForm::TreeDoubleClicked(TTreeNode*) {
    TTreeNode* selected = tree_.Selected();
    if (selected && selected->Data() && selected->Data()->IsChannel && !selected->HasChildren())
        UpdateNodeNow(selected);
}

void TMainForm::NewGroup() {
    TInputBoxForm box(this, {}, Lang("Message", "T2041", "Please input Group name:"),
                      Lang("Message", "T2040", "Add Channel Group..."));
    box.ShowRootCheck(true);
    if (inputBoxHook_)
        inputBoxHook_(box);
    else if (box.exec() != QDialog::Accepted)
        return;
    if (box.result() != QDialog::Accepted)
        return;
    const QString text = box.InputBoxText();
    if (text.isEmpty())
        return;
    TTreeNode* parent = nullptr;
    if (!box.RootChecked() && contextNode_) {
        parent = contextNode_;
        if (parent->Data() && parent->Data()->IsChannel)
            parent = parent->Parent();
    }
    AddTreeNode(dm_, TreeSettingsOf(global_), nkGroup, tree_, -1, 0, {}, {}, -1, text.toStdString(),
                false, parent);
}

void TMainForm::RenameNode() {
    TTreeNode* node = contextNode_;
    if (!node || !node->Data())
        return;
    TInputBoxForm box(this, Q(node->Data()->Title),
                      Lang("Message", "T2051", "Please input new name:"),
                      Lang("Message", "T2050", "Rename..."));
    if (inputBoxHook_)
        inputBoxHook_(box);
    else if (box.exec() != QDialog::Accepted)
        return;
    if (box.result() != QDialog::Accepted)
        return;
    const std::string text = box.InputBoxText().toStdString();
    if (text.empty() || text == node->Data()->Title)
        return;
    std::vector<std::pair<std::string, std::vector<SQLParam>>> statements;
    for (TTreeStatement& statement : RenameStatements(node, text))
        statements.emplace_back(std::move(statement.sql), std::move(statement.values));
    // The new title shows only once the store has it.
    for (auto& [sql, values] : statements)
        dm_.DB().SQLExec(sql, SQLArgs(values));
    node->Data()->Title = text;
    tree_.RefreshCaption(node);
}

void TMainForm::DeleteChannel() {
    TTreeNode* node = contextNode_ ? contextNode_ : tree_.Selected();
    contextNode_ = node;
    if (!node || !node->Data() || node->Data()->NodeKind == nkLabel)
        return;
    const std::string question =
        node->Data()->IsChannel ? LangText("Message", "T2061", "Are you sure delete channel [%s]？")
                                : LangText("Message", "T2060", "Are you sure delete group [%s]？");
    if (!AskYesNo(FormatText(question.c_str(), node->Data()->Title.c_str())))
        return;
    QAction* deleteAction = Action("acDeleteChannel");
    deleteAction->setEnabled(false);
    tree_.BeginUpdate();
    const QString status = Lang("Message", "T2062", "Deleting...");
    SetStatusText(status);
    // The SQL worker and the delete never write at the same time.
    engine_->PauseSqlWorker();
    ProgressOpen(this, CountSubNodes(node) + 20, kProgressAnimateDeleteFile, true, status);
    StopNodeUpdates(*engine_, node);
    ProgressStep(10);
    TliteDB& db = dm_.DB();
    try {
        db.StartTransaction();
        try {
            DeleteNodeTree(node);
        } catch (const SilentAbort&) {
            // Cancelled: what was deleted so far stays deleted.
        }
        db.Commit();
    } catch (...) {
        if (db.InTransaction())
            db.Commit();
        tree_.EndUpdate();
        ProgressClose();
        engine_->ResumeSqlWorker();
        contextNode_ = tree_.Selected();
        deleteAction->setEnabled(true);
        throw;
    }
    ProgressStep(10);
    tree_.EndUpdate();
    ProgressClose();
    engine_->ResumeSqlWorker();
    contextNode_ = tree_.Selected();
    deleteAction->setEnabled(true);
}

void TMainForm::DeleteNodeTree(TTreeNode* node) {
    if (!node || !node->Data())
        return;
    if (ProgressCancelled())
        throw SilentAbort();
    while (node->HasChildren())
        DeleteNodeTree(node->Item(node->Count() - 1));
    if (node == newsPane_->List().ListNode()) {
        newsPane_->List().ClearNewsList();
        newsPane_->List().SetListNode(nullptr);
    }
    for (const TTreeStatement& statement : DeleteRowStatements(node))
        dm_.DB().SQLExec(statement.sql, SQLArgs(statement.values));
    if (node->Data()->NodeKind != nkWatch)
        tree_.AddToAncestorTotals(node, -node->Data()->Unread(), false);
    if (contextNode_ == node)
        contextNode_ = nullptr;
    tree_.Delete(node);
    ProgressStep(1);
}

void TMainForm::MoveUp() {
    TTreeNode* node = tree_.Selected();
    TTreeNode* before = SameDepthNeighbour(tree_, node, false);
    if (!before)
        return;
    if (tree_.Move(node, before->Parent(), before->Index()))
        StartNodeMove(node);
    tree_.Select(node);
}

void TMainForm::MoveDown() {
    TTreeNode* node = tree_.Selected();
    TTreeNode* next = SameDepthNeighbour(tree_, node, true);
    if (!next || next->Parent() != node->Parent())
        return;
    if (tree_.Move(next, node->Parent(), node->Index()))
        StartNodeMove(next);
    tree_.Select(node);
}

void TMainForm::DropSelectedOn(TTreeNode* target) {
    TTreeNode* node = tree_.Selected();
    if (!node || node == target || !TChannelTreeView::AcceptsDropOn(target))
        return;
    bool moved = false;
    if (!target) {
        moved = tree_.Move(node, nullptr, tree_.Count());
    } else if (target->Data() && target->Data()->NodeKind == nkChannel) {
        TTreeNode* parent = target->Parent();
        int index = target->Index();
        if (node->Parent() == parent && node->Index() < index)
            --index; // the node leaves its place before the target first
        moved = tree_.Move(node, parent, index);
    } else {
        moved = tree_.Move(node, target, target->Count());
    }
    if (moved)
        StartNodeMove(node);
    tree_.Select(node);
}

void TMainForm::StartNodeMove(TTreeNode* node) {
    // The new order is stored on the UI thread: building the statements takes no time worth
    // a thread, and the line numbers of the siblings are never touched from two threads.
    std::vector<std::pair<std::string, std::vector<SQLParam>>> statements;
    for (TTreeStatement& statement : MoveNodeStatements(node))
        statements.emplace_back(std::move(statement.sql), std::move(statement.values));
    for (auto& [sql, values] : statements)
        engine_->QueueSQL(std::move(sql), std::move(values), false);
    engine_->StartSqlWorker();
    emit moveStored();
}

void TMainForm::NextFeed() {
    if (TTreeNode* node = NextChannelWithNews(tree_, tree_.Selected(), true))
        tree_.Select(node);
}

void TMainForm::PriorFeed() {
    if (TTreeNode* node = NextChannelWithNews(tree_, tree_.Selected(), false))
        tree_.Select(node);
}

void TMainForm::ExpandAll(bool expand) {
    tree_.BeginUpdate();
    tree_.ForEach([expand](TTreeNode& node) {
        if (node.HasChildren())
            node.SetExpanded(expand);
    });
    tree_.EndUpdate();
}

// ---------------------------------------------------------------------------------------
// Language and fonts

std::vector<std::string> TMainForm::LanguageFolders() const {
    std::vector<std::string> folders{global_.HomeFolder + "Language/"};
    const std::string shipped = ResourceFolder() + "Language/";
    if (shipped != folders.front())
        folders.push_back(shipped);
    return folders;
}

void TMainForm::BuildLanguageMenu() {
    QMenu* menu = Menu("mLanguage");
    menu->clear();
    delete languageGroup_;
    languageGroup_ = new QActionGroup(this);
    menu->menuAction()->setVisible(false);
    for (const LanguageFileEntry& entry : ListLanguageFiles(LanguageFolders())) {
        QAction* item = menu->addAction(Q(entry.displayName));
        item->setCheckable(true);
        item->setData(Q(entry.fileName));
        item->setChecked(
            QString::compare(Q(entry.fileName), Q(global_.Language), Qt::CaseInsensitive) == 0);
        languageGroup_->addAction(item);
        menu->menuAction()->setVisible(true);
        connect(item, &QAction::triggered, this,
                [this, file = entry.fileName] { SwitchLanguage(file); });
    }
}

void TMainForm::SwitchLanguage(const std::string& fileName) {
    if (QString::compare(Q(fileName), Q(global_.Language), Qt::CaseInsensitive) == 0)
        return;
    global_.Language = fileName;
    for (QAction* item : languageGroup_->actions())
        item->setChecked(
            QString::compare(item->data().toString(), Q(fileName), Qt::CaseInsensitive) == 0);
    std::string path;
    for (const LanguageFileEntry& entry : ListLanguageFiles(LanguageFolders())) {
        if (QString::compare(Q(entry.fileName), Q(fileName), Qt::CaseInsensitive) == 0) {
            path = entry.path;
            break;
        }
    }
    CloseLanguageFile();
    if (!path.empty())
        OpenLanguageFile(path);
    TranslateMainWindow();
}

void TMainForm::TranslateMainWindow() {
    if (global_.IsSimplifiedChinese())
        SetMessageCaptions("信息", "确认");
    else
        SetMessageCaptions("Information", "Confirm");
    ApplyMainWindowFonts();
    for (const TranslatedText& text : texts_) {
        if (!text.object)
            continue;
        const QString value = Q(LangText(text.section, text.key, text.builtIn));
        if (auto* action = qobject_cast<QAction*>(text.object.data())) {
            if (text.hint) {
                action->setToolTip(value);
            } else {
                action->setText(value.trimmed());
                action->setIconText(QString(value).remove(QLatin1Char('&')).trimmed());
            }
        } else if (auto* bar = qobject_cast<QToolBar*>(text.object.data())) {
            bar->setWindowTitle(value);
        } else if (auto* label = qobject_cast<QLabel*>(text.object.data())) {
            label->setText(value);
        } else if (auto* widget = qobject_cast<QWidget*>(text.object.data())) {
            widget->setToolTip(value);
        }
    }
    // Lists whose items are translated keep their selected entry.
    auto fill = [](QComboBox* box, const auto& items) {
        const QSignalBlocker block(box);
        const int index = std::max(0, box->currentIndex());
        box->clear();
        for (auto [key, text] : items)
            box->addItem(Q(LangText("Filter", key, text)));
        box->setCurrentIndex(std::min(index, box->count() - 1));
    };
    fill(filterTime_, kFilterTimeTexts);
    fill(filterRead_, kFilterReadTexts);
    QStringList columns;
    for (const auto& [key, text] : kNewsListColumns)
        columns << Lang("NewsList", key, text);
    newsPane_->SetColumnCaptions(columns);
    newsPane_->Translate();
    // The filter boxes show the filter again (their items were replaced).
    newsPane_->ShowFilterInBoxes();
    panelChannel_->setText(Lang("System", "1200", " Channel List"));
    localSearchBar_->setText(Lang("fNewsSearch", "1000", "News Search"));
    spBtnCloseTree_->setToolTip(Lang("System", "1201", "Close channel tree"));
    if (browser_)
        browser_->Translate();
}

std::vector<TMainForm::TranslationKey> TMainForm::TranslationKeys() const {
    std::vector<TranslationKey> keys;
    for (const TranslatedText& text : texts_)
        keys.push_back({text.section, text.key, text.builtIn});
    for (const auto& [key, text] : kFilterTimeTexts)
        keys.push_back({"Filter", key, text});
    for (const auto& [key, text] : kFilterReadTexts)
        keys.push_back({"Filter", key, text});
    for (const auto& [key, text] : kNewsListColumns)
        keys.push_back({"NewsList", key, text});
    keys.push_back({"System", "1200", " Channel List"});
    keys.push_back({"System", "1201", "Close channel tree"});
    keys.push_back({"System", "T2003", "Start update..."});
    keys.push_back({"fNewsSearch", "1000", "News Search"});
    keys.push_back({"Message", "T2040", "Add Channel Group..."});
    keys.push_back({"Message", "T2041", "Please input Group name:"});
    keys.push_back({"Message", "T2050", "Rename..."});
    keys.push_back({"Message", "T2051", "Please input new name:"});
    keys.push_back({"Message", "T2060", "Are you sure delete group [%s]？"});
    keys.push_back({"Message", "T2061", "Are you sure delete channel [%s]？"});
    keys.push_back({"Message", "T2062", "Deleting..."});
    return keys;
}

void TMainForm::ApplyMainWindowFonts() {
    const QFont font = UIFont();
    for (QWidget* widget : std::initializer_list<QWidget*>{
             this, mListView, mTreeView, menuBar(), ieToolBar_, cmBwwwSearch_, statusBar(),
             ppMTree_, ppTray_, Bar("ChannelTool"), Bar("FilterTool"), Bar("SearchTool")}) {
        if (widget)
            widget->setFont(font);
    }
    for (auto& [name, menu] : menus_)
        menu->setFont(font);
    QFont bold = font;
    bold.setBold(true);
    panelChannel_->setFont(bold);
    localSearchBar_->setFont(bold);
    edtURL_->setFont(UIFont("Tahoma", -11));
}

void TMainForm::SetFontStep(int step) {
    global_.FontSizeStep = step;
    ApplyMainWindowFonts();
}

// ---------------------------------------------------------------------------------------
// Lookups

QAction* TMainForm::Action(const std::string& name) const {
    auto it = actions_.find(name);
    if (it == actions_.end())
        throw Error("no action " + name);
    return it->second;
}

QMenu* TMainForm::Menu(const std::string& name) const {
    auto it = menus_.find(name);
    if (it == menus_.end())
        throw Error("no menu " + name);
    return it->second;
}

QToolBar* TMainForm::Bar(const std::string& name) const {
    auto it = bars_.find(name);
    return it == bars_.end() ? nullptr : it->second;
}

QWidget* TMainForm::NewsList() const {
    return mListView;
}

} // namespace tw
