// The subscribe and import wizard: its pages, the validation thread with the progress
// animation, the two-tree import page and Finish.
#include "inport_channel_form.h"

#include "app/global.h"
#include "app/lang_text.h"
#include "app/message_box.h"
#include "app/text_helpers.h"
#include "browse/channel_tree_store.h"
#include "channel_tree_view.h"
#include "exchange/bloglines.h"
#include "exchange/exchange_folders.h"
#include "exchange/import_target.h"
#include "exchange/opml.h"
#include "export_form.h"
#include "feeds/feed_encoding.h"
#include "feeds/http_client.h"
#include "feeds/update_engine.h"
#include "main_form.h"
#include "platform/paths.h"
#include "progress_form.h"
#include "store/data_module.h"
#include "ui_fonts.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <atomic>
#include <strings.h>
#include <thread>

namespace tw {

namespace {

// Returned by OpenWizard. Each construction overwrites it, and the destructor clears it only while
// it still points to that wizard.
TInportChannelForm* openWizard = nullptr;

// Q and S convert between std::string and QString with fromStdString and toStdString. L looks up a
// language text and falls back to the built-in one.
QString Q(const std::string& text) {
    return QString::fromStdString(text);
}
QString L(const char* section, const char* key, const char* builtIn) {
    return Q(LangText(section, key, builtIn));
}
std::string S(const QString& text) {
    return text.toStdString();
}

// Progress bar maximum of each mode's page.
constexpr int kProgressMaximum[3] = {2000, 1000, 900};
// Each tick of the animation timer adds 10 to the bar. A bar with maximum 2000 wraps after 200
// ticks, 20 s; a bar with 1000 wraps after 10 s; a bar with 900 wraps after 9 s.
constexpr int kAnimationMs = 100;

// The explanatory pages about feeds and outlines, and the Bloglines home page.
constexpr const char* kHelpPageEnglish = "https://www.tidewire.org/help/rss-opml.html";
constexpr const char* kHelpPageChinese = "https://www.tidewire.org/help/rss-opml-chs.html";
constexpr const char* kBloglinesHomePage = "https://www.bloglines.com/";

// Decides both whether clipboard text is put into the subscribe field and whether an outline
// source is downloaded or read from disk.
bool IsWebAddress(const std::string& text) {
    return IsHttpAddress(text);
}

// An outline document's text from a file or an http(s) address, in UTF-8.
std::string LoadOutlineText(const std::string& source, const TDownloadOptions& options) {
    // A failed download throws, with the download's own message or, when that is empty, a general
    // one naming the address.
    if (IsWebAddress(source)) {
        const TFeedDownload download = DownloadFeed(source, false, false, options);
        if (!download.ok)
            throw Error(download.errorMessage.empty() ? "Can't download " + source
                                                      : download.errorMessage);
        return download.text;
    }
    std::string path = source;
    if (::strncasecmp(path.c_str(), "file://", 7) == 0)
        path.erase(0, 7);
    const std::optional<std::string> bytes = ReadWholeFile(path);
    if (!bytes)
        throw Error("Can't read the file " + source);
    // Bytes from a file go through DecodeFeedText, so the caller gets text the same way as from a
    // download.
    return DecodeFeedText(*bytes).text;
}

// Hidden until StartWork shows it, and hidden again by StopWork or when a result page is shown.
QLabel* MakeStatus(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setVisible(false);
    return label;
}

// The text is turned off because the bar only animates; its value says nothing about progress.
QProgressBar* MakeProgress(QWidget* parent, int maximum) {
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, maximum);
    bar->setTextVisible(false);
    bar->setVisible(false);
    return bar;
}

} // namespace

// ---------------------------------------------------------------------------------------
// The validation thread: one piece of slow work for the wizard, with its result applied on
// the UI thread. The wizard joins it when it closes; the stop flag abandons a download.

class TValidateThread {
public:
    using Work = std::function<std::function<void()>(const std::function<bool()>& stop)>;
    // The thread starts at construction. The work gets a stop test and returns a functor that is
    // then run on the form's thread, so only the functor touches widgets.
    TValidateThread(TInportChannelForm& form, Work work) : form_(&form) {
        thread_ = std::thread([this, work = std::move(work)] {
            std::function<void()> apply;
            try {
                // A throw from the work is caught here, and nothing is posted for it.
                apply = work([this] { return stop_.load(); });
            } catch (...) {
                apply = nullptr;
            }
            // running_ is cleared before the result is posted, so ValidationRunning is already
            // false when the functor runs, and a Next click from there can start a new job.
            running_ = false;
            // After the destructor has set stop_, the result is dropped instead of being queued to
            // the form.
            if (apply && !stop_)
                QMetaObject::invokeMethod(form_, std::move(apply), Qt::QueuedConnection);
        });
    }
    // Sets the flag the work polls through its stop test, then waits for the thread. A reset in a
    // click handler therefore waits for the previous job to end.
    ~TValidateThread() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    bool Running() const { return running_; }

private:
    TInportChannelForm* form_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{true};
    std::thread thread_;
};

// ---------------------------------------------------------------------------------------
// The target tree view.

TImportTargetView::TImportTargetView(QWidget* parent, QTreeView* source)
    : QTreeView(parent), source_(source) {
    // Drops are accepted only while the drag comes from source_, the left tree. Drags from other
    // widgets or programs are ignored in all three handlers.
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DropOnly);
}

// Null over empty space or when the model is not a TChannelTreeModel. A null target is passed on
// to the drop handler as is.
TTreeNode* TImportTargetView::NodeAt(const QPoint& point) const {
    auto* model = qobject_cast<TChannelTreeModel*>(this->model());
    return model ? model->NodeOf(indexAt(point)) : nullptr;
}

void TImportTargetView::dragEnterEvent(QDragEnterEvent* event) {
    if (event->source() == source_)
        event->acceptProposedAction();
    else
        event->ignore();
}

void TImportTargetView::dragMoveEvent(QDragMoveEvent* event) {
    if (event->source() == source_)
        event->acceptProposedAction();
    else
        event->ignore();
}

void TImportTargetView::dropEvent(QDropEvent* event) {
    if (event->source() != source_) {
        event->ignore();
        return;
    }
    // The drop is accepted as a copy, so the drag source removes nothing itself. The node is moved
    // by the droppedFromSource handler.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    emit droppedFromSource(NodeAt(event->position().toPoint()));
}

// ---------------------------------------------------------------------------------------
// Creation

TInportChannelForm::TInportChannelForm(QWidget* owner, TMainForm& main, TDM& dm, TGlobal& global,
                                       int mode)
    : QDialog(owner), main_(main), dm_(dm), global_(global),
      mode_(mode < kWizardBloglines || mode > kWizardSubscribe ? kWizardSubscribe : mode) {
    // Registered before anything else, so OpenWizard finds the form from here on.
    openWizard = this;
    setObjectName("TInportChannelForm");
    ApplyUIFontTo(this);
    // mode_ is the clamped mode: a value outside kWizardBloglines..kWizardSubscribe is treated as
    // subscribe.
    switch (mode_) {
    case kWizardBloglines:
        setWindowTitle(L("fIBlogLines", "1000", "Import Bloglines Channels"));
        break;
    case kWizardImport:
        setWindowTitle(L("fImortChannel", "1105", "Import channels..."));
        break;
    default:
        setWindowTitle(L("fSubscribe", "1000", "Subscribe"));
        break;
    }

    // All five pages are built in every mode, because later code uses the widgets they fill
    // (btnFinish, the Next buttons, statusLabels_). Only the page chosen by ShowFirstPage is
    // shown.
    pages_ = new QStackedWidget(this);
    TabNew1 = MakeSubscribePage();
    TabNew2 = MakeTitlePage();
    TabImport1 = MakeImportPage();
    TabBlogLines1 = MakeBloglinesPage();
    TabImport2 = MakeTwoTreePage();
    for (QWidget* page : {TabNew1, TabNew2, TabImport1, TabBlogLines1, TabImport2})
        pages_->addWidget(page);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_);
    resize(560, 420);

    animation_ = new QTimer(this);
    animation_->setInterval(kAnimationMs);
    connect(animation_, &QTimer::timeout, this, &TInportChannelForm::AnimateProgress);

    // Finish and Cancel of the two-tree page stay disabled until TabImport2Show enables them.
    btnFinish->setEnabled(false);
    btnImportCancel->setEnabled(false);
    ShowFirstPage();

    // The checkbox shows whether an account is stored. Saved credentials fill the fields only
    // then; otherwise they stay empty.
    if (mode_ == kWizardBloglines) {
        EdtBlogAccount->clear();
        EdtBlogPass->clear();
        const TBloglinesAccount account = LoadBloglinesAccount(global_.HomeFolder);
        CheckBox2->setChecked(!account.Account.empty());
        if (CheckBox2->isChecked()) {
            EdtBlogAccount->setText(Q(account.Account));
            EdtBlogPass->setText(Q(account.Password));
        }
    }
    // "Rss" is the kind used when the user turns verification off.
    kind_ = "Rss";
    // Clipboard text is put into the field only when it is a web address, so other copied text
    // never shows up there.
    if (const QClipboard* clipboard = QGuiApplication::clipboard()) {
        const QString text = clipboard->text().trimmed();
        if (IsWebAddress(S(text)))
            EdtNewURL->setText(text);
    }
}

// The animation is stopped first, so no timer tick touches a bar while the form is torn down.
TInportChannelForm::~TInportChannelForm() {
    animation_->stop();
    // Resetting stops and joins the worker before the trees and models are deleted.
    thread_.reset();
    if (openWizard == this)
        openWizard = nullptr;
    // The views go before the trees they observe.
    for (QTreeView* view : {NowTree, LeftTree, static_cast<QTreeView*>(RightTree)})
        view->setModel(nullptr);
    // The models were created without a parent, so they are deleted here, after every view has
    // been detached from them.
    delete nowModel_;
    delete leftModel_;
    delete rightModel_;
    nowModel_ = leftModel_ = rightModel_ = nullptr;
}

TInportChannelForm* TInportChannelForm::OpenWizard() {
    return openWizard;
}

// The model has no parent; the destructor frees it through the member `model` refers to.
QTreeView* TInportChannelForm::MakeTreeView(QWidget* parent, TChannelTreeModel*& model,
                                            TChannelTree& tree) {
    auto* view = new QTreeView(parent);
    model = new TChannelTreeModel(tree, nullptr);
    view->setModel(model);
    view->setHeaderHidden(true);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    ApplyUIFontTo(view);
    return view;
}

// The link text is rebuilt on hover. linkHovered brings an empty string when the pointer leaves,
// which restores the plain style.
QLabel* TInportChannelForm::MakeHelpLink(QWidget* parent, const char* section) {
    auto* link = new QLabel(parent);
    link->setText(QStringLiteral("<a href=\"help\" style=\"color: navy\">%1</a>")
                      .arg(L(section, "1103", "To know RSS、OPML").toHtmlEscaped()));
    link->setCursor(Qt::PointingHandCursor);
    connect(link, &QLabel::linkActivated, this, [this] { OpenHelpPage(); });
    // section is captured as a pointer; every caller passes a string literal, which outlives the
    // label.
    connect(link, &QLabel::linkHovered, link, [link, section](const QString& hovered) {
        const QString text = L(section, "1103", "To know RSS、OPML").toHtmlEscaped();
        link->setText(
            hovered.isEmpty()
                ? QStringLiteral("<a href=\"help\" style=\"color: navy\">%1</a>").arg(text)
                : QStringLiteral("<a href=\"help\" style=\"color: blue; "
                                 "text-decoration: underline\">%1</a>")
                      .arg(text));
    });
    return link;
}

QWidget* TInportChannelForm::MakeSubscribePage() {
    auto* page = new QWidget(pages_);
    page->setObjectName("TabNew1");
    auto* layout = new QVBoxLayout(page);
    auto* prompt =
        new QLabel(L("fSubscribe", "1102", "Please enter  the chanel's URL or OPML's URL:"), page);
    layout->addWidget(prompt);
    auto* row = new QHBoxLayout;
    EdtNewURL = new QLineEdit(page);
    EdtNewURL->setObjectName("EdtNewURL");
    // The buddy makes the label's mnemonic move the focus to the address field.
    prompt->setBuddy(EdtNewURL);
    auto* open = new QPushButton(QStringLiteral("..."), page);
    open->setObjectName("btnOpenNewURL");
    open->setToolTip(QStringLiteral("Open in browser"));
    connect(open, &QPushButton::clicked, this, [this] {
        const QString address = EdtNewURL->text().trimmed();
        if (!address.isEmpty())
            QDesktopServices::openUrl(QUrl::fromUserInput(address));
    });
    row->addWidget(EdtNewURL, 1);
    row->addWidget(open);
    layout->addLayout(row);
    // Checked at first: the address is checked on a worker before the title page. Unchecked, Next
    // goes straight to the title page with kind "Rss".
    CheckBox1 = new QCheckBox(L("fSubscribe", "1100", "Verify channel"), page);
    CheckBox1->setObjectName("CheckBox1");
    CheckBox1->setChecked(true);
    layout->addWidget(CheckBox1);
    // Each page holds the label and bar of its own mode. StartWork and AnimateProgress use mode_,
    // so only the page of the wizard's mode ever shows progress.
    statusLabels_[kWizardSubscribe] = MakeStatus(page);
    progressBars_[kWizardSubscribe] = MakeProgress(page, kProgressMaximum[kWizardSubscribe]);
    layout->addWidget(statusLabels_[kWizardSubscribe]);
    layout->addWidget(progressBars_[kWizardSubscribe]);
    layout->addStretch(1);
    layout->addWidget(MakeHelpLink(page, "fSubscribe"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // The default button, so Enter in the address field starts validation.
    BtnNewNext = new QPushButton(L("System", "2003", "&Next>"), page);
    BtnNewNext->setObjectName("BtnNewNext");
    BtnNewNext->setDefault(true);
    auto* cancel = new QPushButton(L("System", "2001", "&Cancel"), page);
    connect(BtnNewNext, &QPushButton::clicked, this, &TInportChannelForm::BtnNewNextClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(BtnNewNext);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    return page;
}

QWidget* TInportChannelForm::MakeTitlePage() {
    auto* page = new QWidget(pages_);
    page->setObjectName("TabNew2");
    auto* layout = new QGridLayout(page);
    auto* titleLabel = new QLabel(L("fSubscribe", "2001", "Title:"), page);
    EdtTitle = new QLineEdit(page);
    EdtTitle->setObjectName("EdtTitle");
    titleLabel->setBuddy(EdtTitle);
    auto* groupLabel = new QLabel(L("fSubscribe", "2002", "Group:"), page);
    // Holds groups only. It stays empty until the first Next click loads it.
    NowTree = MakeTreeView(page, nowModel_, nowTree_);
    NowTree->setObjectName("NowTree");
    layout->addWidget(titleLabel, 0, 0);
    layout->addWidget(EdtTitle, 0, 1);
    layout->addWidget(groupLabel, 1, 0, Qt::AlignTop);
    layout->addWidget(NowTree, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* back = new QPushButton(L("System", "2004", "<&Back"), page);
    btnNewFinish = new QPushButton(L("System", "2005", "&Finish"), page);
    btnNewFinish->setObjectName("btnNewFinish");
    btnNewFinish->setDefault(true);
    auto* cancel = new QPushButton(L("System", "2001", "&Cancel"), page);
    connect(back, &QPushButton::clicked, this, &TInportChannelForm::butBackClick);
    connect(btnNewFinish, &QPushButton::clicked, this, &TInportChannelForm::btnNewFinishClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(back);
    buttons->addWidget(btnNewFinish);
    buttons->addWidget(cancel);
    layout->addLayout(buttons, 2, 0, 1, 2);
    return page;
}

QWidget* TInportChannelForm::MakeImportPage() {
    auto* page = new QWidget(pages_);
    page->setObjectName("TabImport1");
    auto* layout = new QVBoxLayout(page);
    rbPreInstall = new QRadioButton(L("fImortChannel", "1011", "&Pre-install channel"), page);
    rbPreInstall->setObjectName("rbPreInstall");
    rbImportFile = new QRadioButton(L("fImortChannel", "1010", "Import OPML &file"), page);
    rbImportFile->setObjectName("rbImportFile");
    for (QRadioButton* choice : {rbPreInstall, rbImportFile}) {
        QFont bold = choice->font();
        bold.setBold(true);
        choice->setFont(bold);
    }
    rbPreInstall->setChecked(true);
    layout->addWidget(rbPreInstall);
    layout->addWidget(rbImportFile);
    layout->addWidget(new QLabel(
        L("fImortChannel", "1016", "Please enter a URL or file name to be imported"), page));
    auto* row = new QHBoxLayout;
    EdtURL = new QLineEdit(page);
    EdtURL->setObjectName("EdtURL");
    // The form filters the field's events; a double click opens the file dialog (see eventFilter).
    EdtURL->installEventFilter(this);
    btnOpenFile = new QPushButton(QStringLiteral("Open disk file"), page);
    btnOpenInIE = new QPushButton(QStringLiteral("Open in IE"), page);
    connect(btnOpenFile, &QPushButton::clicked, this, &TInportChannelForm::OpenDiskFile);
    connect(btnOpenInIE, &QPushButton::clicked, this, [this] {
        const QString text = EdtURL->text().trimmed();
        if (!text.isEmpty())
            QDesktopServices::openUrl(QUrl::fromUserInput(text));
    });
    row->addWidget(EdtURL, 1);
    row->addWidget(btnOpenFile);
    row->addWidget(btnOpenInIE);
    layout->addLayout(row);
    // The file buttons are enabled only while "Import OPML file" is chosen. The direct call sets
    // their first state, since the pre-installed choice starts checked.
    auto enableFileButtons = [this] {
        btnOpenFile->setEnabled(rbImportFile->isChecked());
        btnOpenInIE->setEnabled(rbImportFile->isChecked());
    };
    connect(rbImportFile, &QRadioButton::toggled, this, enableFileButtons);
    enableFileButtons();
    statusLabels_[kWizardImport] = MakeStatus(page);
    progressBars_[kWizardImport] = MakeProgress(page, kProgressMaximum[kWizardImport]);
    layout->addWidget(statusLabels_[kWizardImport]);
    layout->addWidget(progressBars_[kWizardImport]);
    layout->addStretch(1);
    layout->addWidget(MakeHelpLink(page, "fImortChannel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnNext = new QPushButton(L("System", "2003", "&Next>"), page);
    btnNext->setObjectName("btnNext");
    btnNext->setDefault(true);
    auto* cancel = new QPushButton(L("System", "2001", "&Cancel"), page);
    connect(btnNext, &QPushButton::clicked, this, &TInportChannelForm::btnNextClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(btnNext);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    return page;
}

QWidget* TInportChannelForm::MakeBloglinesPage() {
    auto* page = new QWidget(pages_);
    page->setObjectName("TabBlogLines1");
    auto* layout = new QVBoxLayout(page);
    auto* heading = new QLabel(L("fIBlogLines", "1100", "Login "), page);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    auto* grid = new QGridLayout;
    EdtBlogAccount = new QLineEdit(page);
    EdtBlogAccount->setObjectName("EdtBlogAccount");
    EdtBlogPass = new QLineEdit(page);
    EdtBlogPass->setObjectName("EdtBlogPass");
    // Echo mode Password masks the typed text.
    EdtBlogPass->setEchoMode(QLineEdit::Password);
    grid->addWidget(new QLabel(L("fIBlogLines", "1101", "Your Bloglines account:"), page), 0, 0);
    grid->addWidget(EdtBlogAccount, 0, 1);
    grid->addWidget(new QLabel(L("fIBlogLines", "1102", "Login password :"), page), 1, 0);
    grid->addWidget(EdtBlogPass, 1, 1);
    layout->addLayout(grid);
    // Read when the answer arrives, to decide whether the account is saved.
    CheckBox2 = new QCheckBox(L("fIBlogLines", "1103", "Save account infomation"), page);
    CheckBox2->setObjectName("CheckBox2");
    layout->addWidget(CheckBox2);
    auto* logo =
        new QLabel(QStringLiteral("<a href=\"home\" style=\"color: navy\">Bloglines</a>"), page);
    logo->setCursor(Qt::PointingHandCursor);
    connect(logo, &QLabel::linkActivated, this,
            [] { QDesktopServices::openUrl(QUrl(QString::fromLatin1(kBloglinesHomePage))); });
    layout->addWidget(logo);
    statusLabels_[kWizardBloglines] = MakeStatus(page);
    progressBars_[kWizardBloglines] = MakeProgress(page, kProgressMaximum[kWizardBloglines]);
    layout->addWidget(statusLabels_[kWizardBloglines]);
    layout->addWidget(progressBars_[kWizardBloglines]);
    layout->addStretch(1);
    layout->addWidget(MakeHelpLink(page, "fImortChannel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    BtnBlogLinesNext = new QPushButton(L("System", "2003", "&Next>"), page);
    BtnBlogLinesNext->setObjectName("BtnBlogLinesNext");
    BtnBlogLinesNext->setDefault(true);
    auto* cancel = new QPushButton(L("System", "2001", "&Cancel"), page);
    connect(BtnBlogLinesNext, &QPushButton::clicked, this,
            &TInportChannelForm::BtnBlogLinesNextClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(BtnBlogLinesNext);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    return page;
}

QWidget* TInportChannelForm::MakeTwoTreePage() {
    auto* page = new QWidget(pages_);
    page->setObjectName("TabImport2");
    auto* layout = new QGridLayout(page);
    // The source tree's heading depends on mode_; the target's heading is the same in every mode.
    sourceTreeLabel_ = new QLabel(mode_ == kWizardBloglines
                                      ? L("fIBlogLines", "2000", "Bloglines Channels:")
                                      : L("fImortChannel", "2000", "Channel to be imported:"),
                                  page);
    layout->addWidget(sourceTreeLabel_, 0, 0);
    layout->addWidget(new QLabel(L("fImortChannel", "2002", "Location to be imported:"), page), 0,
                      2);
    LeftTree = MakeTreeView(page, leftModel_, leftTree_);
    LeftTree->setObjectName("LeftTree");
    // The left tree only starts drags; the right tree accepts them only from this view.
    LeftTree->setDragEnabled(true);
    LeftTree->setDragDropMode(QAbstractItemView::DragOnly);
    RightTree = new TImportTargetView(page, LeftTree);
    RightTree->setObjectName("RightTree");
    // The right tree is a TImportTargetView, so its model is set here instead of through
    // MakeTreeView.
    rightModel_ = new TChannelTreeModel(rightTree_, nullptr);
    RightTree->setModel(rightModel_);
    RightTree->setHeaderHidden(true);
    ApplyUIFontTo(RightTree);
    // The dropped node is taken from the left tree's selection. Without a selection the drop does
    // nothing, and no progress window is shown for it.
    connect(RightTree, &TImportTargetView::droppedFromSource, this, [this](TTreeNode* target) {
        TTreeNode* source = SelectedNode(LeftTree);
        if (source)
            MoveSourceNode(source, target, false);
    });
    RightTreeMenu = new QMenu(RightTree);
    mmDelete = RightTreeMenu->addAction(L("fImortChannel", "2015", "&Cancel Import"));
    mmDelete->setObjectName("mmDelete");
    // WidgetShortcut makes Delete act only while the right tree has the focus; the action is added
    // to that tree for this reason.
    mmDelete->setShortcut(QKeySequence(Qt::Key_Delete));
    mmDelete->setShortcutContext(Qt::WidgetShortcut);
    RightTree->addAction(mmDelete);
    connect(mmDelete, &QAction::triggered, this, &TInportChannelForm::mmDeleteClick);
    RightTree->setContextMenuPolicy(Qt::CustomContextMenu);
    // A right click first selects the node under the pointer, so the menu acts on it. Over empty
    // space the selection stays as it was.
    connect(RightTree, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        if (TTreeNode* node = RightTree->NodeAt(point))
            SelectNode(RightTree, node);
        UpdateDeleteEntry();
        RightTreeMenu->popup(RightTree->viewport()->mapToGlobal(point));
    });
    // The delete entry also follows the current node, so the Delete key is enabled only where a
    // cancel is allowed.
    connect(RightTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { UpdateDeleteEntry(); });

    auto* moveColumn = new QVBoxLayout;
    BtnMove = new QPushButton(L("fImortChannel", "2010", "&Move->"), page);
    BtnMove->setObjectName("BtnMove");
    BtnMoveAll = new QPushButton(L("fImortChannel", "2011", "Move &All->>"), page);
    BtnMoveAll->setObjectName("BtnMoveAll");
    connect(BtnMove, &QPushButton::clicked, this, &TInportChannelForm::BtnMoveClick);
    connect(BtnMoveAll, &QPushButton::clicked, this, &TInportChannelForm::BtnMoveAllClick);
    moveColumn->addStretch(1);
    moveColumn->addWidget(BtnMove);
    moveColumn->addWidget(BtnMoveAll);
    moveColumn->addStretch(1);
    layout->addWidget(LeftTree, 1, 0);
    layout->addLayout(moveColumn, 1, 1);
    layout->addWidget(RightTree, 1, 2);
    layout->setColumnStretch(0, 1);
    layout->setColumnStretch(2, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    butBack = new QPushButton(L("System", "2004", "<&Back"), page);
    butBack->setObjectName("butBack");
    btnFinish = new QPushButton(L("System", "2005", "&Finish"), page);
    btnFinish->setObjectName("btnFinish");
    btnImportCancel = new QPushButton(L("System", "2001", "&Cancel"), page);
    connect(butBack, &QPushButton::clicked, this, &TInportChannelForm::butBackClick);
    connect(btnFinish, &QPushButton::clicked, this, &TInportChannelForm::btnFinishClick);
    connect(btnImportCancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(butBack);
    buttons->addWidget(btnFinish);
    buttons->addWidget(btnImportCancel);
    layout->addLayout(buttons, 2, 0, 1, 3);
    return page;
}

// ---------------------------------------------------------------------------------------
// Pages

QWidget* TInportChannelForm::CurrentPage() const {
    return pages_->currentWidget();
}

// Indexed by mode; the constructor's clamping keeps mode_ inside the array.
QLabel* TInportChannelForm::StatusLabel(int mode) const {
    return statusLabels_[mode];
}

QProgressBar* TInportChannelForm::ProgressBar(int mode) const {
    return progressBars_[mode];
}

// The page's setup runs each time it is shown, so going Back and then Next runs it again.
void TInportChannelForm::ShowPage(QWidget* page) {
    pages_->setCurrentWidget(page);
    if (page == TabNew2)
        TabNew2Show();
    else if (page == TabImport2)
        TabImport2Show();
}

void TInportChannelForm::ShowFirstPage() {
    switch (mode_) {
    case kWizardBloglines:
        ShowPage(TabBlogLines1);
        break;
    case kWizardImport:
        ShowPage(TabImport1);
        break;
    default:
        ShowPage(TabNew1);
        break;
    }
}

// Hides the progress of mode_, which belongs to the page just left.
void TInportChannelForm::TabNew2Show() {
    btnNewFinish->setEnabled(true);
    statusLabels_[mode_]->setVisible(false);
    progressBars_[mode_]->setVisible(false);
    EdtTitle->setFocus();
}

// rightTree_ is loaded from the store each time the page is shown. Clearing the current index and
// the selection means that Move and Move All start with a null target.
void TInportChannelForm::TabImport2Show() {
    UpdateMoveButtons();
    LoadImportTargetTree(rightTree_, dm_, TreeSettingsOf(global_));
    RightTree->expandAll();
    RightTree->setCurrentIndex({});
    RightTree->clearSelection();
    LeftTree->expandAll();
    btnFinish->setEnabled(true);
    btnImportCancel->setEnabled(true);
    statusLabels_[mode_]->setVisible(false);
    progressBars_[mode_]->setVisible(false);
}

// Both move buttons follow whether the left tree still holds nodes.
void TInportChannelForm::UpdateMoveButtons() {
    const bool any = !leftTree_.Empty();
    BtnMove->setEnabled(any);
    BtnMoveAll->setEnabled(any);
}

void TInportChannelForm::UpdateDeleteEntry() {
    mmDelete->setEnabled(CanCancelImport(SelectedNode(RightTree)));
}

// A null node, or a node the model has no index for, clears the selection.
void TInportChannelForm::SelectNode(QTreeView* view, TTreeNode* node) {
    auto* model = qobject_cast<TChannelTreeModel*>(view->model());
    if (!model)
        return;
    const QModelIndex index = node ? model->IndexOf(node) : QModelIndex();
    view->setCurrentIndex(index);
    if (!index.isValid())
        view->clearSelection();
    else
        view->scrollTo(index);
}

// A current index without a selection counts as nothing selected, so the cleared state set in
// TabImport2Show gives null.
TTreeNode* TInportChannelForm::SelectedNode(QTreeView* view) const {
    auto* model = qobject_cast<TChannelTreeModel*>(view->model());
    if (!model || !view->selectionModel() || !view->selectionModel()->hasSelection())
        return nullptr;
    return model->NodeOf(view->currentIndex());
}

// All three Next buttons are enabled again, because StartWork disabled the one that was pressed.
// Finish and Cancel wait for the two-tree page again.
void TInportChannelForm::butBackClick() {
    ShowFirstPage();
    for (QPushButton* next : {BtnNewNext, btnNext, BtnBlogLinesNext})
        next->setEnabled(true);
    btnFinish->setEnabled(false);
    btnImportCancel->setEnabled(false);
}

// The help page follows the interface language.
void TInportChannelForm::OpenHelpPage() {
    QDesktopServices::openUrl(QUrl(
        QString::fromLatin1(global_.IsSimplifiedChinese() ? kHelpPageChinese : kHelpPageEnglish)));
}

// The double click is consumed, so the field does not also select a word.
bool TInportChannelForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == EdtURL && event->type() == QEvent::MouseButtonDblClick) {
        OpenDiskFile();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// The dialog opens in the remembered import folder. QtFileFilter turns the pipe-separated filter
// text into Qt's filter form.
void TInportChannelForm::OpenDiskFile() {
    const QString folder = Q(ImportFolder(global_));
    const QString filter = QtFileFilter(
        L("System", "1000", "OPML files(*.opml)|*.opml|XML files (*.xml)|*.xml| all files(*.*)"));
    const QString file = QFileDialog::getOpenFileName(this, windowTitle(), folder, filter);
    if (!file.isEmpty())
        EdtURL->setText(file);
}

// ---------------------------------------------------------------------------------------
// Validation thread and animation

bool TInportChannelForm::ValidationRunning() const {
    // False without a thread and as soon as the worker has finished, even before its result
    // functor has run.
    return thread_ && thread_->Running();
}

// Restarts the bar of mode_ at 0 with its mode's maximum. Only the pressed button is disabled.
void TInportChannelForm::StartWork(QWidget* button) {
    statusLabels_[mode_]->setVisible(true);
    progressBars_[mode_]->setRange(0, kProgressMaximum[mode_]);
    progressBars_[mode_]->setValue(0);
    progressBars_[mode_]->setVisible(true);
    animation_->start();
    button->setEnabled(false);
}

// With false the Next buttons stay disabled; every call in this file passes true.
void TInportChannelForm::StopWork(bool enableNext) {
    animation_->stop();
    statusLabels_[mode_]->setVisible(false);
    progressBars_[mode_]->setVisible(false);
    if (enableNext) {
        for (QPushButton* next : {BtnNewNext, btnNext, BtnBlogLinesNext})
            next->setEnabled(true);
    }
}

// With maximum 2000 the values run 0, 10, ... 1990, and the next tick gives 2000, which wraps to
// 0. The bar never shows full while it animates.
void TInportChannelForm::AnimateProgress() {
    QProgressBar* bar = progressBars_[mode_];
    int value = bar->value() + 10;
    if (value >= bar->maximum())
        value = 0;
    bar->setValue(value);
}

// ---------------------------------------------------------------------------------------
// Subscribe

void TInportChannelForm::BtnNewNextClick() {
    // A click while a worker runs is ignored, so a second job never replaces the running one.
    if (ValidationRunning())
        return;
    // FeedLinkAddress brings the address into the form the tree stores. An empty result means
    // there is no usable address.
    const std::string address = FeedLinkAddress(S(EdtNewURL->text().trimmed()));
    if (address.empty()) {
        ShowInfo(LangText("fSubscribe", "T1000", "Please input address of channel!"));
        return;
    }
    // The group tree is loaded once, on the first Next, with groups only and a root. The group of
    // startNode_ is selected in it.
    if (nowTree_.Empty()) {
        LoadChannelTree(nowTree_, dm_, TreeSettingsOf(global_),
                        {.groupsOnly = true, .addRoot = true, .excludeSpecial = true});
        NowTree->expandAll();
        SelectNode(NowTree, GroupForStartNode(nowTree_, startNode_));
    }
    // An address the main tree already holds asks first. Answering no leaves the wizard on this
    // page.
    if (const TTreeNode* existing = FindChannelByLink(main_.Tree(), address)) {
        if (!AskYesNo(DuplicateChannelQuestion(*existing)))
            return;
    }
    if (!CheckBox1->isChecked()) {
        kind_ = "Rss";
        ShowPage(TabNew2);
        return;
    }
    statusLabels_[kWizardSubscribe]->setText(L("fSubscribe", "1105", "Verify Channel......"));
    StartWork(BtnNewNext);
    // kind_ stays empty while the check runs; AddressChecked sets it from the answer.
    kind_.clear();
    // The finished previous worker is joined here, before the new one takes its place.
    thread_.reset();
    // The check runs on the worker. Its result is copied into the functor that AddressChecked runs
    // on the UI thread.
    thread_ = std::make_unique<TValidateThread>(*this, [this, address](const auto& stop) {
        TDownloadOptions options;
        options.stopRequested = stop;
        const TAddressCheck check = CheckSubscribeAddress(address, options);
        return std::function<void()>([this, check, address] { AddressChecked(check, address); });
    });
}

// Three outcomes follow the kind: a feed goes to the title page with the fetched title; an outline
// is read into leftTree_ and goes to the two-tree page; anything else stops the work and tells
// why, where Result -1 means the connection failed.
void TInportChannelForm::AddressChecked(const TAddressCheck& check, const std::string& address) {
    kind_ = check.Kind;
    progressBars_[kWizardSubscribe]->setValue(kProgressMaximum[kWizardSubscribe]);
    animation_->stop();
    if (kind_ == kKindFeed) {
        EdtTitle->setText(Q(check.Title));
        ShowPage(TabNew2);
    } else if (kind_ == kKindOutline) {
        EdtTitle->setText(Q(check.Title));
        std::string error;
        try {
            // A parse error still leads to the two-tree page, and the message is shown over it, so
            // the user sees whatever was read.
            ReadOpml(leftTree_, check.OutlineText, true);
        } catch (const std::exception& failure) {
            error = failure.what();
        }
        ShowPage(TabImport2);
        if (!error.empty())
            ShowInfo(error);
    } else {
        StopWork(true);
        if (check.Result == -1)
            ShowInfo(LangText("System", "1110", "Failed to connect to") + " " + address);
        else
            ShowInfo(LangText("fSubscribe", "T1020",
                              "The URL address is not a valid RSS channel address."));
    }
    // Emitted after each of the three outcomes.
    emit validationDone();
}

void TInportChannelForm::btnNewFinishClick() {
    const std::string title = S(EdtTitle->text().trimmed());
    if (title.empty()) {
        ShowInfo(LangText("fSubscribe", "T1030", "Please input the name of Channel!"));
        return;
    }
    const TTreeNode* group = SelectedNode(NowTree);
    // A group id of 0 is used when no group is selected or the selected node has no data.
    const std::int64_t groupId = group && group->Data() ? group->Data()->ID : 0;
    // The link is read again from the address field and normalized the same way as in
    // BtnNewNextClick.
    const std::string link = FeedLinkAddress(S(EdtNewURL->text().trimmed()));
    TTreeNode* node =
        SubscribeChannel(dm_, TreeSettingsOf(global_), main_.Tree(), groupId, title, link);
    // A null node means the store refused the channel; the wizard stays open on the title page.
    if (!node) {
        ShowInfo(LangText("fSubscribe", "T1040", "The channel could not be stored."));
        return;
    }
    // completed_ is set before accept, so code reacting to the dialog's result already sees it.
    completed_ = true;
    accept();
}

// ---------------------------------------------------------------------------------------
// Import of an outline file or the pre-installed list

void TInportChannelForm::btnNextClick() {
    if (ValidationRunning())
        return;
    // The move buttons stay disabled until TabImport2Show calls UpdateMoveButtons.
    BtnMove->setEnabled(false);
    BtnMoveAll->setEnabled(false);
    // The pre-installed list follows the interface language and is read on the UI thread with no
    // worker. Here ReadOpml gets a file path instead of text.
    if (rbPreInstall->isChecked()) {
        const std::string relative =
            global_.IsSimplifiedChinese() ? "bin/channel_chn.opml" : "bin/channel_eng.opml";
        std::string error;
        try {
            const std::string path = FindResourceFile(global_.HomeFolder, relative);
            // An empty path means the file was not found. It is reported over the two-tree page
            // like a parse error.
            if (path.empty())
                throw Error("Can't read the file " + relative);
            ReadOpml(leftTree_, path, false);
        } catch (const std::exception& failure) {
            error = failure.what();
        }
        ShowPage(TabImport2);
        if (!error.empty())
            ShowInfo(error);
        return;
    }
    const std::string source = S(EdtURL->text().trimmed());
    if (source.empty()) {
        ShowInfo(LangText("fImortChannel", "T1010", "Please input OPML file name!"));
        return;
    }
    // The folder of a local file is remembered: "/home/a/feeds.opml" stores "/home/a/", and a bare
    // "feeds.opml" stores an empty string.
    if (!IsWebAddress(source)) {
        const size_t slash = source.find_last_of('/');
        StoreImportFolder(global_,
                          slash == std::string::npos ? std::string() : source.substr(0, slash + 1));
    }
    statusLabels_[kWizardImport]->setText(QStringLiteral("Opening ") + Q(source));
    StartWork(btnNext);
    thread_.reset();
    // The worker only downloads or reads the outline. OutlineLoaded parses it on the UI thread.
    thread_ = std::make_unique<TValidateThread>(*this, [this, source](const auto& stop) {
        TDownloadOptions options;
        options.stopRequested = stop;
        std::string text;
        std::string error;
        try {
            text = LoadOutlineText(source, options);
        } catch (const std::exception& failure) {
            error = failure.what();
        }
        return std::function<void()>([this, text, error] { OutlineLoaded(text, error); });
    });
}

// A load error clears leftTree_, so nodes from an earlier try are not offered. ReadOpml returning
// false becomes the "no body" message. The two-tree page is shown in every case.
void TInportChannelForm::OutlineLoaded(const std::string& text, const std::string& loadError) {
    animation_->stop();
    std::string error = loadError;
    if (error.empty()) {
        try {
            if (!ReadOpml(leftTree_, text, true))
                error = "The outline document has no body.";
        } catch (const std::exception& failure) {
            error = failure.what();
        }
    } else {
        ClearChannelTree(leftTree_);
    }
    ShowPage(TabImport2);
    if (!error.empty())
        ShowInfo(error);
    emit validationDone();
}

// ---------------------------------------------------------------------------------------
// Bloglines

void TInportChannelForm::BtnBlogLinesNextClick() {
    if (ValidationRunning())
        return;
    // The password is trimmed like the account name.
    const std::string account = S(EdtBlogAccount->text().trimmed());
    const std::string password = S(EdtBlogPass->text().trimmed());
    if (account.empty()) {
        ShowInfo(LangText("fIBloglines", "1106", "Please enter your Bloglines account."));
        return;
    }
    BtnMove->setEnabled(false);
    BtnMoveAll->setEnabled(false);
    statusLabels_[kWizardBloglines]->setText(
        L("fIBlogLines", "1105", "Connecting to the Bloglines service......"));
    StartWork(BtnBlogLinesNext);
    // The host, the account and the password are copied into the worker, so it never reads the
    // widgets.
    const std::string host = BloglinesHost(global_.HomeFolder);
    thread_.reset();
    thread_ =
        std::make_unique<TValidateThread>(*this, [this, host, account, password](const auto& stop) {
            std::string text;
            std::string error;
            bool refused = false;
            try {
                // A refused login is caught on its own, so the fixed refusal message replaces the
                // service's text.
                text = FetchBloglinesExport(host, account, password, stop);
            } catch (const BloglinesLoginRefused& refusal) {
                refused = true;
                error = refusal.what();
            } catch (const std::exception& failure) {
                error = failure.what();
            }
            return std::function<void()>([this, text, error, refused, account, password] {
                BloglinesAnswered(text, error, refused, account, password);
            });
        });
}

void TInportChannelForm::BloglinesAnswered(const std::string& text, const std::string& error,
                                           bool refused, const std::string& account,
                                           const std::string& password) {
    // On an error the wizard stays on the login page with Next enabled again.
    if (!error.empty()) {
        StopWork(true);
        ShowInfo(refused ? std::string(kBloglinesRefusalMessage) : error);
        emit validationDone();
        return;
    }
    try {
        if (!ReadOpml(leftTree_, text, true))
            throw Error("The Bloglines answer holds no channel list.");
    } catch (const std::exception& failure) {
        StopWork(true);
        ShowInfo(failure.what());
        emit validationDone();
        return;
    }
    // The account is saved, or not, only after the answer held a readable list. The result tells
    // where it was kept.
    const SecretStorage storage =
        SaveBloglinesAccount(global_.HomeFolder, {account, password}, CheckBox2->isChecked());
    animation_->stop();
    ShowPage(TabImport2);
    // The notice appears only when saving was asked for and no keyring could hold the account.
    if (CheckBox2->isChecked() && storage == SecretStorage::SessionOnly)
        ShowInfo(LangText("fIBlogLines", "T1070",
                          "No keyring is available: the Bloglines account is kept for this "
                          "session only."));
    emit validationDone();
}

// ---------------------------------------------------------------------------------------
// The two trees

void TInportChannelForm::MoveSourceNode(TTreeNode* sourceNode, TTreeNode* targetNode,
                                        bool withProgress) {
    // Only a Move click advances the progress window; a drag and drop passes false and steps
    // nothing.
    TImportProgress progress;
    if (withProgress)
        progress.Step = [] { ProgressStep(1); };
    MoveToImportTarget(leftTree_, sourceNode, rightTree_, targetNode, progress);
    RightTree->expandAll();
    UpdateMoveButtons();
}

void TInportChannelForm::BtnMoveClick() {
    TTreeNode* source = SelectedNode(LeftTree);
    if (!source) {
        ShowInfo(LangText("fImortChannel", "T1020", "Please select \"importable channel\""));
        return;
    }
    TTreeNode* target = SelectedNode(RightTree);
    // A channel cannot take nodes, so a channel target ends the move without a message.
    if (target && target->Data() && target->Data()->NodeKind == TNodeKind::Channel)
        return;
    // The range counts the subtree plus the node itself: a group with 3 channels gives 4.
    ProgressOpen(this, CountSubNodes(source) + 1, kProgressAnimateCopyFiles, false,
                 L("fImortChannel", "T1030", "Importing channels ..."));
    MoveSourceNode(source, target, true);
    ProgressClose();
}

void TInportChannelForm::BtnMoveAllClick() {
    if (leftTree_.Empty()) {
        ShowInfo(LangText("fImortChannel", "T1040", "No importable channel!"));
        return;
    }
    // These buttons are disabled for the whole move. Back and Finish come back afterwards, while
    // the move buttons follow UpdateMoveButtons.
    for (QPushButton* button : {BtnMove, BtnMoveAll, butBack, btnFinish})
        button->setEnabled(false);
    ProgressOpen(this, leftTree_.NodeCount(), kProgressAnimateCopyFiles, false,
                 L("fImortChannel", "T1030", "Importing channels ..."));
    // The target group is worked out once and used for every node.
    TTreeNode* target = ImportTargetGroup(SelectedNode(RightTree));
    bool failed = false;
    try {
        TImportProgress progress;
        progress.Step = [] { ProgressStep(1); };
        progress.Cancelled = [] { return ProgressCancelled(); };
        // Each round moves the first top-level node. The loop ends when the left tree is empty or
        // the progress window was cancelled.
        while (!leftTree_.Empty() && !ProgressCancelled())
            MoveToImportTarget(leftTree_, leftTree_.TopItem(0), rightTree_, target, progress);
    } catch (const std::exception&) {
        failed = true;
    }
    const bool cancelled = ProgressCancelled();
    ProgressClose();
    butBack->setEnabled(true);
    btnFinish->setEnabled(true);
    // The left tree is emptied afterwards even after a cancel, so nodes that were not moved are no
    // longer offered.
    ClearChannelTree(leftTree_);
    UpdateMoveButtons();
    RightTree->expandAll();
    // No error is shown when the user cancelled.
    if (failed && !cancelled)
        ShowInfo(LangText("fImortChannel", "T1050", "Fail to import channels!"));
}

// The node is removed from rightTree_ only when CanCancelImport allows it, whether the request
// comes from the menu or from the Delete key.
void TInportChannelForm::mmDeleteClick() {
    TTreeNode* node = SelectedNode(RightTree);
    if (!CanCancelImport(node))
        return;
    rightTree_.Delete(node);
    UpdateDeleteEntry();
}

void TInportChannelForm::btnFinishClick() {
    const int newNodes = CountNewImportNodes(rightTree_);
    // Nothing new to import only asks. Yes closes the wizard as completed; no stays on the page.
    if (newNodes == 0) {
        if (AskYesNo(LangText("fImortChannel", "T1060",
                              "You have not import new channels, do you want stop?"))) {
            completed_ = true;
            accept();
        }
        return;
    }
    // Recorded before the import, to decide afterwards whether the first-channels sync is posted.
    const bool wasEmpty = main_.Tree().Empty();
    // finishing_ blocks closeEvent and reject while the hidden wizard imports.
    finishing_ = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    setEnabled(false);
    hide();
    // The range is twice the new nodes plus 10, and the first 10 are set at once: 5 new nodes give
    // a range of 20 that starts at 10 and then moves in steps of 1.
    ProgressOpen(nullptr, 2 * newNodes + 10, kProgressAnimateCopyFiles, true,
                 L("fImortChannel", "T1030", "Importing channels ..."));
    // The SQL worker is paused during FinishImport. It is resumed after it in every case, because
    // the import's exceptions are caught into error.
    main_.Engine().PauseSqlWorker();
    ProgressSetPosition(10);
    std::string error;
    try {
        TImportProgress progress;
        progress.Cancelled = [] { return ProgressCancelled(); };
        progress.Step = [] { ProgressStep(1); };
        FinishImport(dm_, TreeSettingsOf(global_), rightTree_, main_.Tree(), progress);
    } catch (const std::exception& failure) {
        error = failure.what();
    }
    // The main window is shown and raised before the progress window closes.
    main_.show();
    main_.raise();
    ProgressClose();
    main_.Engine().ResumeSqlWorker();
    QApplication::restoreOverrideCursor();
    setEnabled(true);
    finishing_ = false;
    if (!error.empty())
        ShowInfo(error);
    // The labels action runs only when it exists and is enabled. The sync is posted only when the
    // tree was empty before and holds channels now.
    if (!main_.Tree().Empty()) {
        if (QAction* labels = main_.Action("mmCreateDefaultLabel"); labels && labels->isEnabled())
            labels->trigger();
        if (wasEmpty)
            main_.PostSyncActive(kSyncFirstChannels);
    }
    // The wizard counts as completed even when the import reported an error.
    completed_ = true;
    accept();
}

// ---------------------------------------------------------------------------------------
// Closing

void TInportChannelForm::closeEvent(QCloseEvent* event) {
    // Closing is refused while the import runs.
    if (finishing_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Escape and every Cancel button do nothing while the import runs. Otherwise the animation stops;
// a running worker is joined later, in the destructor.
void TInportChannelForm::reject() {
    if (finishing_)
        return;
    animation_->stop();
    QDialog::reject();
}

} // namespace tw
