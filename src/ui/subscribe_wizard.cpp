// The subscribe and import wizard: its pages, the validation thread with the progress
// animation, the two-tree import page and Finish.
#include "subscribe_wizard.h"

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
#include "exchange/subscribe.h"
#include "export_form.h"
#include "feeds/http_client.h"
#include "feeds/outline_document.h"
#include "feeds/update_engine.h"
#include "platform/debug_log.h"
#include "platform/paths.h"
#include "progress_form.h"
#include "qt_text.h"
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
#include <QListWidget>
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
#include <memory>
#include <thread>

namespace tw {

namespace {

// The wizard that is open now, set by the constructor and cleared by the destructor, so that the
// window can reach an open wizard through OpenWizard.
TSubscribeWizard* openWizard = nullptr;

// Progress bar maximum of each mode's page.
constexpr int kProgressMaximum[3] = {2000, 1000, 900};

// A feed a page announced, as the wizard lists it: its title and its address.
QString FoundFeedCaption(const TDiscoveredFeed& feed) {
    // A feed announced without a title is listed by its address alone; otherwise the title and
    // address are joined with a dash.
    if (feed.title.empty())
        return Q(feed.address);
    return Q(feed.title) + QStringLiteral("  \u2014  ") + Q(feed.address);
}
// The progress animation ticks at this interval; with a step of 10 a bar with the maximum 2000
// wraps after 200 ticks, 20 seconds.
constexpr int kAnimationMs = 100;

// The explanatory pages about feeds and outlines, and the Bloglines home page.
constexpr const char* kHelpPageEnglish = "https://www.tidewire.org/help/rss-opml.html";
constexpr const char* kHelpPageChinese = "https://www.tidewire.org/help/rss-opml-chs.html";
constexpr const char* kBloglinesHomePage = "https://www.bloglines.com/";

// Each page's status label and progress bar start hidden; StartWork shows them and StopWork or the
// page-show handlers hide them again.
QLabel* MakeStatus(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setVisible(false);
    return label;
}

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
    // The work runs on its own thread and returns the step to apply on the UI thread. It polls
    // stop_ through the callback it receives, so the destructor can abandon a download.
    TValidateThread(TSubscribeWizard& form, Work work) : form_(&form) {
        // The running flag is captured by value (a shared pointer), so the thread and the queued
        // result can both clear it however long this object lives.
        thread_ = std::thread([this, running = running_, work = std::move(work)] {
            std::function<void()> apply;
            try {
                // Any exception from the work is logged and treated like a work that returned
                // nothing, so the thread never ends by throwing.
                apply = work([this] { return stop_.load(); });
            } catch (...) {
                LogDroppedError("subscribe wizard", "the validation work");
                apply = nullptr;
            }
            // No result, or a stop request, ends the work here: nothing is queued and the flag is
            // cleared.
            if (!apply || stop_) {
                *running = false;
                return;
            }
            // The work counts as running until its result reaches the wizard: a caller that
            // asks in between must not take the wizard for finished.
            QMetaObject::invokeMethod(
                form_,
                [running, apply = std::move(apply)] {
                    *running = false;
                    // The flag is cleared before the result runs, so that the result can start
                    // another round without being turned away by ValidationRunning.
                    apply();
                },
                Qt::QueuedConnection);
        });
    }
    // Asks the work to stop and waits for the thread. Replacing or destroying the validation
    // thread therefore blocks until the old work has returned.
    ~TValidateThread() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    bool Running() const { return *running_; }

private:
    TSubscribeWizard* form_;
    std::atomic<bool> stop_{false};
    // Shared with the queued result, which may run after this object is gone.
    std::shared_ptr<std::atomic<bool>> running_ = std::make_shared<std::atomic<bool>>(true);
    std::thread thread_;
};

// ---------------------------------------------------------------------------------------
// The target tree view.

TImportTargetView::TImportTargetView(QWidget* parent, QTreeView* source)
    : QTreeView(parent), source_(source) {
    // Accepts drops only (it never starts a drag); which drags it takes is checked in the event
    // handlers below.
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DropOnly);
}

TTreeNode* TImportTargetView::NodeAt(const QPoint& point) const {
    auto* model = qobject_cast<TChannelTreeModel*>(this->model());
    return model ? model->NodeOf(indexAt(point)) : nullptr;
}

// Only drags that come from the source tree are accepted; anything else, such as a drag from
// outside the wizard, is refused.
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

// The drop is taken as a copy, and only the target node under the pointer is reported (null for
// empty space). The wizard moves the node selected in the source tree itself.
void TImportTargetView::dropEvent(QDropEvent* event) {
    if (event->source() != source_) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    emit droppedFromSource(NodeAt(event->position().toPoint()));
}

// ---------------------------------------------------------------------------------------
// Creation

TSubscribeWizard::TSubscribeWizard(QWidget* owner, ISubscribeHost& main, TDataModule& dm,
                                   TGlobal& global, int mode)
    : QDialog(owner), main_(main), dm_(dm), global_(global),
      mode_(mode < kWizardBloglines || mode > kWizardSubscribe ? kWizardSubscribe : mode) {
    // A wizard opened later replaces an earlier one as the open wizard.
    openWizard = this;
    // The object name keeps the form's own spelling.
    setObjectName("TInportChannelForm");
    ApplyUIFontTo(this);
    // The mode picks the caption here and the first page shown in ShowFirstPage.
    switch (mode_) {
    case kWizardBloglines:
        setWindowTitle(Lang("fIBlogLines", "1000", "Import Bloglines Channels"));
        break;
    case kWizardImport:
        setWindowTitle(Lang("fImortChannel", "1105", "Import channels..."));
        break;
    default:
        setWindowTitle(Lang("fSubscribe", "1000", "Subscribe"));
        break;
    }

    pages_ = new QStackedWidget(this);
    subscribePage_ = MakeSubscribePage();
    titlePage_ = MakeTitlePage();
    feedsPage_ = MakeFeedsPage();
    importPage_ = MakeImportPage();
    bloglinesPage_ = MakeBloglinesPage();
    treesPage_ = MakeTreesPage();
    // All six pages are built up front and stacked; only the current one is visible.
    for (QWidget* page :
         {subscribePage_, titlePage_, feedsPage_, importPage_, bloglinesPage_, treesPage_})
        pages_->addWidget(page);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_);
    resize(560, 420);

    animation_ = new QTimer(this);
    animation_->setInterval(kAnimationMs);
    connect(animation_, &QTimer::timeout, this, &TSubscribeWizard::AnimateProgress);

    // The trees page's Finish and Cancel stay disabled until that page has been shown and loaded.
    finishButton_->setEnabled(false);
    cancelImportButton_->setEnabled(false);
    ShowFirstPage();

    // In the account mode the fields are filled from the saved account, if there is one, and the
    // Save box is checked exactly when an account was saved.
    if (mode_ == kWizardBloglines) {
        bloglinesAccountEdit_->clear();
        bloglinesPasswordEdit_->clear();
        const TBloglinesAccount account = LoadBloglinesAccount(global_.HomeFolder);
        saveAccountCheck_->setChecked(!account.Account.empty());
        if (saveAccountCheck_->isChecked()) {
            bloglinesAccountEdit_->setText(Q(account.Account));
            bloglinesPasswordEdit_->setText(Q(account.Password));
        }
    }
    // The kind starts as "Rss" for the unverified path; a verified check sets it from the result.
    kind_ = "Rss";
    if (const QClipboard* clipboard = QGuiApplication::clipboard()) {
        const QString text = clipboard->text().trimmed();
        // An address copied to the clipboard is offered as the default, but only when it is an
        // HTTP address.
        if (IsHttpAddress(S(text)))
            addressEdit_->setText(text);
    }
}

TSubscribeWizard::~TSubscribeWizard() {
    // The animation is stopped and the validation thread joined first, so that no work and no
    // timer outlives the widgets they touch.
    animation_->stop();
    thread_.reset();
    // Only this wizard's own registration is removed; a newer wizard that registered later keeps
    // its own.
    if (openWizard == this)
        openWizard = nullptr;
    // The views go before the trees they observe.
    for (QTreeView* view : {groupView_, sourceView_, static_cast<QTreeView*>(targetView_)})
        view->setModel(nullptr);
    // The models were created without a parent and are deleted here by hand, after the views
    // stopped using them.
    delete nowModel_;
    delete leftModel_;
    delete rightModel_;
    nowModel_ = leftModel_ = rightModel_ = nullptr;
}

TSubscribeWizard* TSubscribeWizard::OpenWizard() {
    return openWizard;
}

QTreeView* TSubscribeWizard::MakeTreeView(QWidget* parent, TChannelTreeModel*& model,
                                          TChannelTree& tree) {
    auto* view = new QTreeView(parent);
    // The model is created without a parent and returned through the reference; the destructor
    // deletes it.
    model = new TChannelTreeModel(tree, nullptr);
    view->setModel(model);
    view->setHeaderHidden(true);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    ApplyUIFontTo(view);
    return view;
}

QLabel* TSubscribeWizard::MakeHelpLink(QWidget* parent, const char* section) {
    auto* link = new QLabel(parent);
    // The link is drawn as HTML with the localized caption escaped, so that characters from a
    // translation can't break the markup.
    link->setText(QStringLiteral("<a href=\"help\" style=\"color: navy\">%1</a>")
                      .arg(Lang(section, "1103", "About RSS and OPML").toHtmlEscaped()));
    link->setCursor(Qt::PointingHandCursor);
    connect(link, &QLabel::linkActivated, this, [this] { OpenHelpPage(); });
    // Hovering turns the link blue and underlined, and leaving it restores navy. The caption is
    // looked up again each time, since the lambda keeps only the section name.
    connect(link, &QLabel::linkHovered, link, [link, section](const QString& hovered) {
        const QString text = Lang(section, "1103", "About RSS and OPML").toHtmlEscaped();
        link->setText(
            hovered.isEmpty()
                ? QStringLiteral("<a href=\"help\" style=\"color: navy\">%1</a>").arg(text)
                : QStringLiteral("<a href=\"help\" style=\"color: blue; "
                                 "text-decoration: underline\">%1</a>")
                      .arg(text));
    });
    return link;
}

QWidget* TSubscribeWizard::MakeSubscribePage() {
    auto* page = new QWidget(pages_);
    page->setObjectName("subscribePage");
    auto* layout = new QVBoxLayout(page);
    auto* prompt =
        new QLabel(Lang("fSubscribe", "1102", "Address of the channel or of an OPML file:"), page);
    layout->addWidget(prompt);
    auto* row = new QHBoxLayout;
    addressEdit_ = new QLineEdit(page);
    addressEdit_->setObjectName("addressEdit");
    prompt->setBuddy(addressEdit_);
    auto* open = new QPushButton(QStringLiteral("..."), page);
    open->setObjectName("openAddressButton");
    open->setToolTip(Lang("fImortChannel", "1021", "Open in browser"));
    // Opens the typed address in the desktop's browser; an empty field does nothing. fromUserInput
    // accepts an address without a scheme.
    connect(open, &QPushButton::clicked, this, [this] {
        const QString address = addressEdit_->text().trimmed();
        if (!address.isEmpty())
            QDesktopServices::openUrl(QUrl::fromUserInput(address));
    });
    row->addWidget(addressEdit_, 1);
    row->addWidget(open);
    layout->addLayout(row);
    verifyCheck_ = new QCheckBox(Lang("fSubscribe", "1100", "Verify channel"), page);
    verifyCheck_->setObjectName("verifyCheck");
    // Verification is on by default, so Next checks the address on the worker before the title
    // page.
    verifyCheck_->setChecked(true);
    layout->addWidget(verifyCheck_);
    // The status label and progress bar are stored by mode, so that StartWork and StopWork find
    // them through mode_ later.
    statusLabels_[kWizardSubscribe] = MakeStatus(page);
    progressBars_[kWizardSubscribe] = MakeProgress(page, kProgressMaximum[kWizardSubscribe]);
    layout->addWidget(statusLabels_[kWizardSubscribe]);
    layout->addWidget(progressBars_[kWizardSubscribe]);
    layout->addStretch(1);
    layout->addWidget(MakeHelpLink(page, "fSubscribe"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    subscribeNextButton_ = new QPushButton(Lang("System", "2003", "&Next>"), page);
    subscribeNextButton_->setObjectName("subscribeNextButton");
    // Next is the default button, so Enter in the address field proceeds to the next step.
    subscribeNextButton_->setDefault(true);
    auto* cancel = new QPushButton(Lang("System", "2001", "&Cancel"), page);
    connect(subscribeNextButton_, &QPushButton::clicked, this,
            &TSubscribeWizard::SubscribeNextClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(subscribeNextButton_);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    return page;
}

QWidget* TSubscribeWizard::MakeTitlePage() {
    auto* page = new QWidget(pages_);
    page->setObjectName("titlePage");
    auto* layout = new QGridLayout(page);
    auto* titleLabel = new QLabel(Lang("fSubscribe", "2001", "Title:"), page);
    titleEdit_ = new QLineEdit(page);
    titleEdit_->setObjectName("titleEdit");
    titleLabel->setBuddy(titleEdit_);
    auto* groupLabel = new QLabel(Lang("fSubscribe", "2002", "Group:"), page);
    // The group tree is filled lazily by the first Next on the subscribe page, not here.
    groupView_ = MakeTreeView(page, nowModel_, nowTree_);
    groupView_->setObjectName("groupView");
    foundNote_ = new QLabel(page);
    foundNote_->setObjectName("foundNote");
    foundNote_->setWordWrap(true);
    // Plain text, because the note contains page titles and addresses that must not be read as
    // markup.
    foundNote_->setTextFormat(Qt::PlainText);
    foundNote_->setVisible(false);
    layout->addWidget(foundNote_, 0, 0, 1, 2);
    layout->addWidget(titleLabel, 1, 0);
    layout->addWidget(titleEdit_, 1, 1);
    layout->addWidget(groupLabel, 2, 0, Qt::AlignTop);
    layout->addWidget(groupView_, 2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* back = new QPushButton(Lang("System", "2004", "<&Back"), page);
    subscribeFinishButton_ = new QPushButton(Lang("System", "2005", "&Finish"), page);
    subscribeFinishButton_->setObjectName("subscribeFinishButton");
    subscribeFinishButton_->setDefault(true);
    auto* cancel = new QPushButton(Lang("System", "2001", "&Cancel"), page);
    connect(back, &QPushButton::clicked, this, &TSubscribeWizard::BackClick);
    connect(subscribeFinishButton_, &QPushButton::clicked, this,
            &TSubscribeWizard::SubscribeFinishClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(back);
    buttons->addWidget(subscribeFinishButton_);
    buttons->addWidget(cancel);
    layout->addLayout(buttons, 3, 0, 1, 2);
    return page;
}

QWidget* TSubscribeWizard::MakeFeedsPage() {
    auto* page = new QWidget(pages_);
    page->setObjectName("feedsPage");
    auto* layout = new QVBoxLayout(page);
    feedsPrompt_ = new QLabel(page);
    feedsPrompt_->setWordWrap(true);
    feedsPrompt_->setTextFormat(Qt::PlainText);
    layout->addWidget(feedsPrompt_);
    feedsList_ = new QListWidget(page);
    feedsList_->setObjectName("feedsList");
    feedsPrompt_->setBuddy(feedsList_);
    layout->addWidget(feedsList_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* back = new QPushButton(Lang("System", "2004", "<&Back"), page);
    feedsNextButton_ = new QPushButton(Lang("System", "2003", "&Next>"), page);
    feedsNextButton_->setObjectName("feedsNextButton");
    feedsNextButton_->setDefault(true);
    auto* cancel = new QPushButton(Lang("System", "2001", "&Cancel"), page);
    connect(back, &QPushButton::clicked, this, &TSubscribeWizard::BackClick);
    connect(feedsNextButton_, &QPushButton::clicked, this, &TSubscribeWizard::FeedsNextClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Next needs at least one feed checked.
    connect(feedsList_, &QListWidget::itemChanged, this, [this] {
        bool any = false;
        for (int row = 0; row < feedsList_->count(); ++row)
            any = any || feedsList_->item(row)->checkState() == Qt::Checked;
        feedsNextButton_->setEnabled(any);
    });
    buttons->addWidget(back);
    buttons->addWidget(feedsNextButton_);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    return page;
}

QWidget* TSubscribeWizard::MakeImportPage() {
    auto* page = new QWidget(pages_);
    page->setObjectName("importPage");
    auto* layout = new QVBoxLayout(page);
    preInstalledRadio_ =
        new QRadioButton(Lang("fImortChannel", "1011", "&Pre-install channel"), page);
    preInstalledRadio_->setObjectName("preInstalledRadio");
    importFileRadio_ = new QRadioButton(Lang("fImortChannel", "1010", "Import OPML &file"), page);
    importFileRadio_->setObjectName("importFileRadio");
    for (QRadioButton* choice : {preInstalledRadio_, importFileRadio_}) {
        QFont bold = choice->font();
        bold.setBold(true);
        choice->setFont(bold);
    }
    preInstalledRadio_->setChecked(true);
    layout->addWidget(preInstalledRadio_);
    layout->addWidget(importFileRadio_);
    layout->addWidget(new QLabel(
        Lang("fImortChannel", "1016", "Please enter a URL or file name to be imported"), page));
    auto* row = new QHBoxLayout;
    sourceEdit_ = new QLineEdit(page);
    sourceEdit_->setObjectName("sourceEdit");
    // The event filter opens the file dialog when the field is double-clicked.
    sourceEdit_->installEventFilter(this);
    openFileButton_ = new QPushButton(Lang("fImortChannel", "1020", "Open disk file"), page);
    openInBrowserButton_ = new QPushButton(Lang("fImortChannel", "1021", "Open in IE"), page);
    connect(openFileButton_, &QPushButton::clicked, this, &TSubscribeWizard::OpenDiskFile);
    connect(openInBrowserButton_, &QPushButton::clicked, this, [this] {
        const QString text = sourceEdit_->text().trimmed();
        if (!text.isEmpty())
            QDesktopServices::openUrl(QUrl::fromUserInput(text));
    });
    row->addWidget(sourceEdit_, 1);
    row->addWidget(openFileButton_);
    row->addWidget(openInBrowserButton_);
    layout->addLayout(row);
    // The file buttons are useful only for an outline file, so they follow the file choice. The
    // direct call sets the initial state (disabled, since the pre-installed list is chosen first).
    auto enableFileButtons = [this] {
        openFileButton_->setEnabled(importFileRadio_->isChecked());
        openInBrowserButton_->setEnabled(importFileRadio_->isChecked());
    };
    connect(importFileRadio_, &QRadioButton::toggled, this, enableFileButtons);
    enableFileButtons();
    statusLabels_[kWizardImport] = MakeStatus(page);
    progressBars_[kWizardImport] = MakeProgress(page, kProgressMaximum[kWizardImport]);
    layout->addWidget(statusLabels_[kWizardImport]);
    layout->addWidget(progressBars_[kWizardImport]);
    layout->addStretch(1);
    layout->addWidget(MakeHelpLink(page, "fImortChannel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    importNextButton_ = new QPushButton(Lang("System", "2003", "&Next>"), page);
    importNextButton_->setObjectName("importNextButton");
    importNextButton_->setDefault(true);
    auto* cancel = new QPushButton(Lang("System", "2001", "&Cancel"), page);
    connect(importNextButton_, &QPushButton::clicked, this, &TSubscribeWizard::ImportNextClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(importNextButton_);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    return page;
}

QWidget* TSubscribeWizard::MakeBloglinesPage() {
    auto* page = new QWidget(pages_);
    page->setObjectName("bloglinesPage");
    auto* layout = new QVBoxLayout(page);
    auto* heading = new QLabel(Lang("fIBlogLines", "1100", "Login "), page);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    auto* grid = new QGridLayout;
    bloglinesAccountEdit_ = new QLineEdit(page);
    bloglinesAccountEdit_->setObjectName("bloglinesAccountEdit");
    bloglinesPasswordEdit_ = new QLineEdit(page);
    bloglinesPasswordEdit_->setObjectName("bloglinesPasswordEdit");
    // The password is masked; it is read in BloglinesNextClick and saved with the account only
    // when Save is checked.
    bloglinesPasswordEdit_->setEchoMode(QLineEdit::Password);
    grid->addWidget(new QLabel(Lang("fIBlogLines", "1101", "Your Bloglines account:"), page), 0, 0);
    grid->addWidget(bloglinesAccountEdit_, 0, 1);
    grid->addWidget(new QLabel(Lang("fIBlogLines", "1102", "Login password :"), page), 1, 0);
    grid->addWidget(bloglinesPasswordEdit_, 1, 1);
    layout->addLayout(grid);
    saveAccountCheck_ =
        new QCheckBox(Lang("fIBlogLines", "1103", "Save account information"), page);
    saveAccountCheck_->setObjectName("saveAccountCheck");
    layout->addWidget(saveAccountCheck_);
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
    bloglinesNextButton_ = new QPushButton(Lang("System", "2003", "&Next>"), page);
    bloglinesNextButton_->setObjectName("bloglinesNextButton");
    bloglinesNextButton_->setDefault(true);
    auto* cancel = new QPushButton(Lang("System", "2001", "&Cancel"), page);
    connect(bloglinesNextButton_, &QPushButton::clicked, this,
            &TSubscribeWizard::BloglinesNextClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(bloglinesNextButton_);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    return page;
}

QWidget* TSubscribeWizard::MakeTreesPage() {
    auto* page = new QWidget(pages_);
    page->setObjectName("treesPage");
    auto* layout = new QGridLayout(page);
    // The caption of the source tree depends on the mode, which is fixed when the page is built.
    sourceTreeLabel_ = new QLabel(mode_ == kWizardBloglines
                                      ? Lang("fIBlogLines", "2000", "Bloglines Channels:")
                                      : Lang("fImortChannel", "2000", "Channel to be imported:"),
                                  page);
    layout->addWidget(sourceTreeLabel_, 0, 0);
    layout->addWidget(new QLabel(Lang("fImortChannel", "2002", "Location to be imported:"), page),
                      0, 2);
    sourceView_ = MakeTreeView(page, leftModel_, leftTree_);
    sourceView_->setObjectName("sourceView");
    // The source tree only starts drags; the target view accepts them and reports where they land.
    sourceView_->setDragEnabled(true);
    sourceView_->setDragDropMode(QAbstractItemView::DragOnly);
    targetView_ = new TImportTargetView(page, sourceView_);
    targetView_->setObjectName("targetView");
    rightModel_ = new TChannelTreeModel(rightTree_, nullptr);
    targetView_->setModel(rightModel_);
    targetView_->setHeaderHidden(true);
    ApplyUIFontTo(targetView_);
    // A drop moves the node selected in the source tree to the dropped-on node, without a progress
    // dialog, since a single drag is moved at once.
    connect(targetView_, &TImportTargetView::droppedFromSource, this, [this](TTreeNode* target) {
        TTreeNode* source = SelectedNode(sourceView_);
        if (source)
            MoveSourceNode(source, target, false);
    });
    targetMenu_ = new QMenu(targetView_);
    cancelImportAction_ = targetMenu_->addAction(Lang("fImortChannel", "2015", "&Cancel Import"));
    cancelImportAction_->setObjectName("cancelImportAction");
    // The Delete key triggers Cancel Import only while the target view has focus, so it can't
    // delete anything when another widget is in use.
    cancelImportAction_->setShortcut(QKeySequence(Qt::Key_Delete));
    cancelImportAction_->setShortcutContext(Qt::WidgetShortcut);
    targetView_->addAction(cancelImportAction_);
    connect(cancelImportAction_, &QAction::triggered, this, &TSubscribeWizard::CancelImportClick);
    targetView_->setContextMenuPolicy(Qt::CustomContextMenu);
    // A right click first selects the node under the pointer, so the menu acts on it; the entry's
    // enabled state is worked out again before the menu pops up.
    connect(targetView_, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        if (TTreeNode* node = targetView_->NodeAt(point))
            SelectNode(targetView_, node);
        UpdateDeleteEntry();
        targetMenu_->popup(targetView_->viewport()->mapToGlobal(point));
    });
    // The enabled state of Cancel Import follows the current node also when the current node is
    // moved with the keyboard.
    connect(targetView_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { UpdateDeleteEntry(); });

    auto* moveColumn = new QVBoxLayout;
    moveButton_ = new QPushButton(Lang("fImortChannel", "2010", "&Move->"), page);
    moveButton_->setObjectName("moveButton");
    moveAllButton_ = new QPushButton(Lang("fImortChannel", "2011", "Move &All->>"), page);
    moveAllButton_->setObjectName("moveAllButton");
    connect(moveButton_, &QPushButton::clicked, this, &TSubscribeWizard::MoveClick);
    connect(moveAllButton_, &QPushButton::clicked, this, &TSubscribeWizard::MoveAllClick);
    moveColumn->addStretch(1);
    moveColumn->addWidget(moveButton_);
    moveColumn->addWidget(moveAllButton_);
    moveColumn->addStretch(1);
    layout->addWidget(sourceView_, 1, 0);
    layout->addLayout(moveColumn, 1, 1);
    layout->addWidget(targetView_, 1, 2);
    // The two trees share the spare width, and the move buttons keep their own width in the
    // middle.
    layout->setColumnStretch(0, 1);
    layout->setColumnStretch(2, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    backButton_ = new QPushButton(Lang("System", "2004", "<&Back"), page);
    backButton_->setObjectName("backButton");
    finishButton_ = new QPushButton(Lang("System", "2005", "&Finish"), page);
    finishButton_->setObjectName("finishButton");
    cancelImportButton_ = new QPushButton(Lang("System", "2001", "&Cancel"), page);
    connect(backButton_, &QPushButton::clicked, this, &TSubscribeWizard::BackClick);
    connect(finishButton_, &QPushButton::clicked, this, &TSubscribeWizard::FinishClick);
    connect(cancelImportButton_, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(backButton_);
    buttons->addWidget(finishButton_);
    buttons->addWidget(cancelImportButton_);
    layout->addLayout(buttons, 2, 0, 1, 3);
    return page;
}

// ---------------------------------------------------------------------------------------
// Pages

QWidget* TSubscribeWizard::CurrentPage() const {
    return pages_->currentWidget();
}

QLabel* TSubscribeWizard::StatusLabel(int mode) const {
    return statusLabels_[mode];
}

QProgressBar* TSubscribeWizard::ProgressBar(int mode) const {
    return progressBars_[mode];
}

// Switching to the title or trees page also prepares it, so every way of reaching these pages goes
// through the same setup.
void TSubscribeWizard::ShowPage(QWidget* page) {
    pages_->setCurrentWidget(page);
    if (page == titlePage_)
        TitlePageShow();
    else if (page == treesPage_)
        TreesPageShow();
}

// The mode picks the first page, and Back returns to it.
void TSubscribeWizard::ShowFirstPage() {
    switch (mode_) {
    case kWizardBloglines:
        ShowPage(bloglinesPage_);
        break;
    case kWizardImport:
        ShowPage(importPage_);
        break;
    default:
        ShowPage(subscribePage_);
        break;
    }
}

void TSubscribeWizard::TitlePageShow() {
    subscribeFinishButton_->setEnabled(true);
    // Several feeds keep the titles they were found with; one feed's title may be edited.
    titleEdit_->setEnabled(chosenFeeds_.empty());
    if (!chosenFeeds_.empty()) {
        QStringList titles;
        for (const TDiscoveredFeed& feed : chosenFeeds_)
            titles << Q(feed.title);
        titleEdit_->setText(titles.join(QStringLiteral("; ")));
    }
    // A verification that led here has finished, so its status and bar are hidden.
    statusLabels_[mode_]->setVisible(false);
    progressBars_[mode_]->setVisible(false);
    titleEdit_->setFocus();
}

void TSubscribeWizard::TreesPageShow() {
    UpdateMoveButtons();
    // The target tree is reloaded from the store each time the page is shown, so a Back and Next
    // round starts with a fresh target.
    LoadImportTargetTree(rightTree_, dm_, TreeSettingsOf(global_));
    targetView_->expandAll();
    // No target node is current or selected after the reload, so Move and Move All start with no
    // target chosen, and Cancel Import has no node to act on.
    targetView_->setCurrentIndex({});
    targetView_->clearSelection();
    sourceView_->expandAll();
    finishButton_->setEnabled(true);
    cancelImportButton_->setEnabled(true);
    statusLabels_[mode_]->setVisible(false);
    progressBars_[mode_]->setVisible(false);
}

void TSubscribeWizard::UpdateMoveButtons() {
    // The move buttons are enabled only while the source tree still holds nodes.
    const bool any = !leftTree_.Empty();
    moveButton_->setEnabled(any);
    moveAllButton_->setEnabled(any);
}

void TSubscribeWizard::UpdateDeleteEntry() {
    cancelImportAction_->setEnabled(CanCancelImport(SelectedNode(targetView_)));
}

void TSubscribeWizard::SelectNode(QTreeView* view, TTreeNode* node) {
    auto* model = qobject_cast<TChannelTreeModel*>(view->model());
    if (!model)
        return;
    // A null node, or one the model has no index for, clears the selection instead of selecting.
    const QModelIndex index = node ? model->IndexOf(node) : QModelIndex();
    view->setCurrentIndex(index);
    if (!index.isValid())
        view->clearSelection();
    else
        view->scrollTo(index);
}

TTreeNode* TSubscribeWizard::SelectedNode(QTreeView* view) const {
    auto* model = qobject_cast<TChannelTreeModel*>(view->model());
    // A current index alone is not enough: after a clearSelection this returns null even though
    // the view still has a current index.
    if (!model || !view->selectionModel() || !view->selectionModel()->hasSelection())
        return nullptr;
    return model->NodeOf(view->currentIndex());
}

void TSubscribeWizard::BackClick() {
    // Back forgets any feeds found on a web page, so the next Next starts from the typed address
    // again.
    foundOnPage_.clear();
    chosenFeeds_.clear();
    foundNote_->setVisible(false);
    ShowFirstPage();
    // Every page's Next is enabled again, since StartWork or a failed round may have disabled it.
    for (QPushButton* next : {subscribeNextButton_, importNextButton_, bloglinesNextButton_})
        next->setEnabled(true);
    finishButton_->setEnabled(false);
    cancelImportButton_->setEnabled(false);
}

void TSubscribeWizard::OpenHelpPage() {
    QDesktopServices::openUrl(QUrl(
        QString::fromLatin1(global_.IsSimplifiedChinese() ? kHelpPageChinese : kHelpPageEnglish)));
}

bool TSubscribeWizard::eventFilter(QObject* watched, QEvent* event) {
    // A double click in the source field opens the file dialog and is consumed; other events go on
    // as usual.
    if (watched == sourceEdit_ && event->type() == QEvent::MouseButtonDblClick) {
        OpenDiskFile();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TSubscribeWizard::OpenDiskFile() {
    const QString folder = Q(ImportFolder(global_));
    const QString filter = QtFileFilter(Lang(
        "System", "1000", "OPML files(*.opml)|*.opml|XML files (*.xml)|*.xml| all files(*.*)"));
    // The dialog starts in the folder remembered from the last import; a cancelled dialog leaves
    // the field as it was.
    const QString file = QFileDialog::getOpenFileName(this, windowTitle(), folder, filter);
    if (!file.isEmpty())
        sourceEdit_->setText(file);
}

// ---------------------------------------------------------------------------------------
// Validation thread and animation

bool TSubscribeWizard::ValidationRunning() const {
    // False without a thread; true from the start of the work until its result has been handed to
    // the wizard.
    return thread_ && thread_->Running();
}

// Shows the mode's status and an empty bar, starts the animation and disables the button that
// started the work, so it can't be pressed again while the work runs.
void TSubscribeWizard::StartWork(QWidget* button) {
    statusLabels_[mode_]->setVisible(true);
    progressBars_[mode_]->setRange(0, kProgressMaximum[mode_]);
    progressBars_[mode_]->setValue(0);
    progressBars_[mode_]->setVisible(true);
    animation_->start();
    button->setEnabled(false);
}

// enableNext re-enables every page's Next, not just the current one, for a round that failed and
// leaves the user on the same page.
void TSubscribeWizard::StopWork(bool enableNext) {
    animation_->stop();
    statusLabels_[mode_]->setVisible(false);
    progressBars_[mode_]->setVisible(false);
    if (enableNext) {
        for (QPushButton* next : {subscribeNextButton_, importNextButton_, bloglinesNextButton_})
            next->setEnabled(true);
    }
}

void TSubscribeWizard::AnimateProgress() {
    QProgressBar* bar = progressBars_[mode_];
    // The bar only animates and measures nothing: it steps by 10 and wraps to 0 at the maximum.
    // Example: with the maximum 900, value 890 becomes 900, which is not below the maximum, so it
    // is set to 0.
    int value = bar->value() + 10;
    if (value >= bar->maximum())
        value = 0;
    bar->setValue(value);
}

// ---------------------------------------------------------------------------------------
// Subscribe

void TSubscribeWizard::SubscribeNextClick() {
    // A click while a check runs is ignored, so that only one validation thread exists.
    if (ValidationRunning())
        return;
    // The typed text is normalized into a feed address before it is checked; one that gives
    // nothing is refused.
    const std::string address = FeedLinkAddress(S(addressEdit_->text().trimmed()));
    if (address.empty()) {
        ShowInfo(LangText("fSubscribe", "T1000", "Please enter the channel's address."));
        return;
    }
    // Next on the first page starts from the typed address; a feed taken from a page comes
    // through CheckFoundFeed, which keeps where it was found.
    if (!checkingFound_) {
        foundOnPage_.clear();
        chosenFeeds_.clear();
        foundNote_->setVisible(false);
    }
    // The flag holds for this one call only; CheckFoundFeed sets it again before calling.
    checkingFound_ = false;
    // The group tree is loaded only once, on the first Next, with groups only, a root node, and
    // special nodes left out. The preselected group follows the node the wizard was started for.
    if (nowTree_.Empty()) {
        LoadChannelTree(nowTree_, dm_, TreeSettingsOf(global_),
                        {.groupsOnly = true, .addRoot = true, .excludeSpecial = true});
        groupView_->expandAll();
        SelectNode(groupView_, GroupForStartNode(nowTree_, startNode_));
    }
    // An address that is already a channel asks first; No leaves the wizard on this page.
    if (const TTreeNode* existing = FindChannelByLink(main_.Tree(), address)) {
        if (!AskYesNo(DuplicateChannelQuestion(*existing)))
            return;
    }
    // Without verification the address is taken as a feed and the title page follows at once, with
    // whatever title the field holds.
    if (!verifyCheck_->isChecked()) {
        kind_ = "Rss";
        ShowPage(titlePage_);
        return;
    }
    statusLabels_[kWizardSubscribe]->setText(Lang("fSubscribe", "1105", "Checking the channel..."));
    StartWork(subscribeNextButton_);
    // The kind is cleared during the check, so a stale kind from an earlier round can't decide
    // anything.
    kind_.clear();
    // Resetting first joins any previous thread (which is told to stop) before the new one starts.
    thread_.reset();
    // The check runs on the worker. Its result is copied into the step that runs on the UI thread,
    // together with the address that was checked.
    thread_ = std::make_unique<TValidateThread>(*this, [this, address](const auto& stop) {
        TDownloadOptions options;
        options.stopRequested = stop;
        const TAddressCheck check = CheckSubscribeAddress(address, options);
        return std::function<void()>([this, check, address] { AddressChecked(check, address); });
    });
}

void TSubscribeWizard::AddressChecked(const TAddressCheck& check, const std::string& address) {
    kind_ = check.Kind;
    // The bar is filled to its maximum before the next page is shown.
    progressBars_[kWizardSubscribe]->setValue(kProgressMaximum[kWizardSubscribe]);
    animation_->stop();
    // A feed goes to the title page with the title found by the check. An outline is read into the
    // source tree and the trees page is shown; a reading error is reported after the page has
    // switched.
    if (kind_ == kKindFeed) {
        titleEdit_->setText(Q(check.Title));
        ShowPage(titlePage_);
    } else if (kind_ == kKindOutline) {
        titleEdit_->setText(Q(check.Title));
        std::string error;
        try {
            ReadOpml(leftTree_, check.OutlineText, true);
        } catch (const std::exception& failure) {
            error = failure.what();
        }
        ShowPage(treesPage_);
        if (!error.empty())
            ShowInfo(error);
    } else if (check.WebPage && foundOnPage_.empty()) {
        WebPageChecked(check, address);
    } else {
        StopWork(true);
        // A result of -1 is reported as a failed connection; any other failing result is reported
        // as an address that is no channel.
        if (check.Result == -1)
            ShowInfo(LangText("System", "1110", "Failed to connect to") + " " + address);
        else
            ShowInfo(LangText("fSubscribe", "T1020",
                              "The URL address is not a valid RSS channel address."));
    }
    // Emitted at the end of each round, whichever way it ended.
    emit validationDone();
}

void TSubscribeWizard::WebPageChecked(const TAddressCheck& check, const std::string& address) {
    StopWork(true);
    if (check.AnnouncedFeeds.empty()) {
        std::string text = LangText("fSubscribe", "T1300",
                                    "The web page %s announces no feeds. Enter the address of "
                                    "the feed itself.");
        // The address replaces the first "%s" of the message; a translation without one is shown
        // as it is.
        if (const std::size_t at = text.find("%s"); at != std::string::npos)
            text.replace(at, 2, address);
        ShowInfo(text);
        return;
    }
    // Remembered so that the title page can say where a feed came from, and so that AddressChecked
    // won't search a second page.
    foundOnPage_ = address;
    offeredFeeds_ = check.AnnouncedFeeds;
    // One feed is taken at once; the title page says where it came from.
    if (offeredFeeds_.size() == 1) {
        CheckFoundFeed(offeredFeeds_.front());
        return;
    }
    QString prompt = Lang("fSubscribe", "T1301",
                          "The web page %1 announces these feeds. Check the ones to subscribe "
                          "to:");
    // QString::replace is used instead of arg, so that a "%" in the address can't be taken for a
    // placeholder.
    feedsPrompt_->setText(prompt.replace(QStringLiteral("%1"), Q(address)));
    feedsList_->clear();
    // Feeds already subscribed to are named so and not checked; the first other one is.
    bool checkedOne = false;
    // The list rows are in the same order as offeredFeeds_; FeedsNextClick relies on that
    // row-to-index match.
    for (const TDiscoveredFeed& feed : offeredFeeds_) {
        QString caption = FoundFeedCaption(feed);
        const bool subscribed = FindChannelByLink(main_.Tree(), feed.address) != nullptr;
        if (subscribed)
            caption += QStringLiteral("  ") + Lang("fSubscribe", "T1306", "(subscribed already)");
        auto* entry = new QListWidgetItem(caption, feedsList_);
        entry->setToolTip(Q(feed.address));
        entry->setFlags(entry->flags() | Qt::ItemIsUserCheckable);
        // Only the first feed that is not subscribed yet starts checked. Example: with feeds A
        // (subscribed), B and C, B alone is checked and current.
        const bool check = !subscribed && !checkedOne;
        checkedOne = checkedOne || check;
        entry->setCheckState(check ? Qt::Checked : Qt::Unchecked);
        if (check)
            feedsList_->setCurrentItem(entry);
    }
    // With every feed subscribed already nothing is checked: the first row becomes current and
    // Next stays disabled.
    if (!feedsList_->currentItem())
        feedsList_->setCurrentRow(0);
    feedsNextButton_->setEnabled(checkedOne);
    ShowPage(feedsPage_);
    feedsList_->setFocus();
}

void TSubscribeWizard::CheckFoundFeed(const TDiscoveredFeed& feed) {
    // The note is filled by replace rather than arg, for the same reason as the page prompt.
    QString note = Lang("fSubscribe", "T1302", "Feed announced by the page %1: %2");
    note.replace(QStringLiteral("%1"), Q(foundOnPage_));
    note.replace(QStringLiteral("%2"), FoundFeedCaption(feed));
    foundNote_->setText(note);
    foundNote_->setVisible(true);
    // The found address replaces the typed one, so the checking path and Finish both work with the
    // feed's own address.
    addressEdit_->setText(Q(feed.address));
    // Without verification the feed is taken as the page announced it, and its announced title is
    // used.
    if (!verifyCheck_->isChecked()) {
        kind_ = "Rss";
        titleEdit_->setText(Q(feed.title));
        ShowPage(titlePage_);
        return;
    }
    // Keeps SubscribeNextClick from clearing foundOnPage_, which tells AddressChecked that this
    // address came from a page.
    checkingFound_ = true;
    SubscribeNextClick();
}

void TSubscribeWizard::FeedsNextClick() {
    if (ValidationRunning())
        return;
    std::vector<TDiscoveredFeed> feeds;
    // Checked rows are mapped back to the offered feeds by row number; a row outside that list is
    // skipped.
    for (int row = 0; row < feedsList_->count(); ++row)
        if (feedsList_->item(row)->checkState() == Qt::Checked &&
            row < static_cast<int>(offeredFeeds_.size()))
            feeds.push_back(offeredFeeds_[static_cast<std::size_t>(row)]);
    if (feeds.empty())
        return;
    // Cleared so that a single feed goes down the one-feed path, which leaves chosenFeeds_ empty.
    chosenFeeds_.clear();
    if (feeds.size() == 1) {
        CheckFoundFeed(feeds.front());
        return;
    }
    // Several: each is checked (and titled) on the worker before the title page.
    feedsNextButton_->setEnabled(false);
    const bool verify = verifyCheck_->isChecked();
    thread_.reset();
    thread_ = std::make_unique<TValidateThread>(*this, [this, feeds, verify](const auto& stop) {
        std::vector<TAddressCheck> checks;
        TDownloadOptions options;
        options.stopRequested = stop;
        // Unverified, a found feed is taken as what its page says it is.
        TAddressCheck unverified;
        unverified.Result = 1;
        unverified.Kind = std::string(kKindFeed);
        for (const TDiscoveredFeed& feed : feeds)
            checks.push_back(verify ? CheckSubscribeAddress(feed.address, options) : unverified);
        return std::function<void()>([this, checks, feeds] { FoundFeedsChecked(checks, feeds); });
    });
}

void TSubscribeWizard::FoundFeedsChecked(const std::vector<TAddressCheck>& checks,
                                         const std::vector<TDiscoveredFeed>& feeds) {
    feedsNextButton_->setEnabled(true);
    std::vector<TDiscoveredFeed> usable;
    std::string refused;
    // Each check is paired with the feed at the same index, and the shorter of the two lists
    // bounds the loop.
    for (std::size_t i = 0; i < feeds.size() && i < checks.size(); ++i) {
        if (checks[i].Kind != kKindFeed) {
            refused += "\n" + feeds[i].address;
            continue;
        }
        // Title order: the checked title, else the announced one, else the address. Example: a
        // feed announced without a title whose check found none is listed as its address.
        TDiscoveredFeed feed = feeds[i];
        if (!checks[i].Title.empty())
            feed.title = checks[i].Title;
        if (feed.title.empty())
            feed.title = feed.address;
        usable.push_back(std::move(feed));
    }
    // All refused addresses are reported together, one per line.
    if (!refused.empty())
        ShowInfo(LangText("fSubscribe", "T1303", "These announced addresses are no feeds:") +
                 refused);
    // When no feed is usable the wizard stays on the feeds page with Next enabled again, so the
    // user can pick others.
    if (!usable.empty()) {
        chosenFeeds_ = std::move(usable);
        kind_ = std::string(kKindFeed);
        QString note = Lang("fSubscribe", "T1304", "Feeds announced by the page %1: %2");
        note.replace(QStringLiteral("%1"), Q(foundOnPage_));
        // With several feeds the note gives their count, not their names.
        note.replace(QStringLiteral("%2"), QString::number(chosenFeeds_.size()));
        foundNote_->setText(note);
        foundNote_->setVisible(true);
        ShowPage(titlePage_);
    }
    emit validationDone();
}

void TSubscribeWizard::SubscribeChosenFeeds() {
    const TTreeNode* group = SelectedNode(groupView_);
    // Group id 0 stands for no group: nothing selected, or a node without data such as the root.
    const std::int64_t groupId = group && group->Data() ? group->Data()->ID : 0;
    std::vector<TTreeNode*> added;
    std::string notAdded;
    for (const TDiscoveredFeed& feed : chosenFeeds_) {
        // A sync account's group takes the feed through the account, in the background; only when
        // that isn't done is the feed stored locally.
        if (groupId != 0 && main_.SubscribeIntoAccount(feed.address, feed.title, groupId))
            continue;
        // Duplicates are not allowed here: with several feeds no one was asked about an existing
        // channel, so SubscribeToFeed refuses it and the feed is listed as not added.
        const TSubscribeResult subscribed = SubscribeToFeed(
            dm_, TreeSettingsOf(global_), main_.Tree(),
            {.address = feed.address, .title = feed.title, .folder = {.id = groupId}});
        if (subscribed)
            added.push_back(subscribed.channel);
        else
            notAdded += "\n" + feed.title + " (" + feed.address + ")";
    }
    if (!notAdded.empty())
        ShowInfo(LangText("fSubscribe", "T1305",
                          "These feeds were not added (already subscribed, or not stored):") +
                 notAdded);
    // Fetches the channels that were added, which may be none.
    main_.UpdateNewChannels(added);
    // Marks a finished run before closing, which tells it apart from a cancel.
    completed_ = true;
    accept();
}

void TSubscribeWizard::SubscribeFinishClick() {
    // Found feeds that were chosen are subscribed with their own titles, and the title field is
    // ignored.
    if (!chosenFeeds_.empty()) {
        SubscribeChosenFeeds();
        return;
    }
    const std::string title = S(titleEdit_->text().trimmed());
    if (title.empty()) {
        ShowInfo(LangText("fSubscribe", "T1030", "Please enter the channel's name."));
        return;
    }
    const TTreeNode* group = SelectedNode(groupView_);
    const std::int64_t groupId = group && group->Data() ? group->Data()->ID : 0;
    // The address is normalized again the same way as on Next, so that the stored link matches the
    // one that was checked.
    const std::string link = FeedLinkAddress(S(addressEdit_->text().trimmed()));
    // Into a sync account: the service subscribes, in the background; the channel comes
    // with the account's branch once it answered.
    if (groupId != 0 && main_.SubscribeIntoAccount(link, title, groupId)) {
        completed_ = true;
        accept();
        return;
    }
    const TSubscribeResult subscribed =
        SubscribeToFeed(dm_, TreeSettingsOf(global_), main_.Tree(),
                        {.address = link, .title = title, .folder = {.id = groupId}},
                        // Next asked about an address that is a channel already.
                        {.allowDuplicate = true});
    if (!subscribed) {
        ShowInfo(LangText("fSubscribe", "T1040", "The channel could not be stored."));
        return;
    }
    // A new channel is fetched at once, so its news are there when the user selects it.
    main_.UpdateNewChannels({subscribed.channel});
    completed_ = true;
    accept();
}

// ---------------------------------------------------------------------------------------
// Import of an outline file or the pre-installed list

void TSubscribeWizard::ImportNextClick() {
    if (ValidationRunning())
        return;
    // The move buttons stay disabled until the trees page is shown with the list loaded.
    moveButton_->setEnabled(false);
    moveAllButton_->setEnabled(false);
    if (preInstalledRadio_->isChecked()) {
        const std::string relative =
            global_.IsSimplifiedChinese() ? "bin/channel_chn.opml" : "bin/channel_eng.opml";
        std::string error;
        try {
            const std::string path = FindResourceFile(global_.HomeFolder, relative);
            // A missing resource file is turned into an error, so it is reported like any other
            // reading error, after the trees page is shown.
            if (path.empty())
                throw Error("Can't read the file " + relative);
            ReadOpml(leftTree_, path, false);
        } catch (const std::exception& failure) {
            error = failure.what();
        }
        ShowPage(treesPage_);
        if (!error.empty())
            ShowInfo(error);
        return;
    }
    const std::string source = S(sourceEdit_->text().trimmed());
    if (source.empty()) {
        ShowInfo(LangText("fImortChannel", "T1010", "Please input OPML file name!"));
        return;
    }
    // For a local file the folder part is remembered for the next file dialog, split at the last
    // '/': "/home/u/list.opml" stores "/home/u/"; a bare file name stores an empty folder.
    if (!IsHttpAddress(source)) {
        const size_t slash = source.find_last_of('/');
        StoreImportFolder(global_,
                          slash == std::string::npos ? std::string() : source.substr(0, slash + 1));
    }
    statusLabels_[kWizardImport]->setText(Lang("fImortChannel", "T1070", "Opening ") + Q(source));
    StartWork(importNextButton_);
    thread_.reset();
    // Loading runs on the worker; both the text and any load error are carried to OutlineLoaded on
    // the UI thread.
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

void TSubscribeWizard::OutlineLoaded(const std::string& text, const std::string& loadError) {
    animation_->stop();
    // A loading error leaves the source tree empty; a loaded text that has no outline body counts
    // as an error too.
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
    // The trees page is shown even after an error, so that the message appears over it and Back
    // leads to another try.
    ShowPage(treesPage_);
    if (!error.empty())
        ShowInfo(error);
    emit validationDone();
}

// ---------------------------------------------------------------------------------------
// Bloglines

void TSubscribeWizard::BloglinesNextClick() {
    if (ValidationRunning())
        return;
    const std::string account = S(bloglinesAccountEdit_->text().trimmed());
    // Both fields are trimmed, the password too; only an empty account is refused here.
    const std::string password = S(bloglinesPasswordEdit_->text().trimmed());
    if (account.empty()) {
        ShowInfo(LangText("fIBloglines", "1106", "Please enter your Bloglines account."));
        return;
    }
    moveButton_->setEnabled(false);
    moveAllButton_->setEnabled(false);
    statusLabels_[kWizardBloglines]->setText(
        Lang("fIBlogLines", "1105", "Connecting to the Bloglines service......"));
    StartWork(bloglinesNextButton_);
    // The service host is read on the UI thread before the worker starts, and the worker gets it
    // by value.
    const std::string host = BloglinesHost(global_.HomeFolder);
    thread_.reset();
    thread_ =
        std::make_unique<TValidateThread>(*this, [this, host, account, password](const auto& stop) {
            std::string text;
            std::string error;
            bool refused = false;
            try {
                // A refused login is kept apart from other failures, so that the user sees the
                // fixed refusal message instead of the raw error.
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

void TSubscribeWizard::BloglinesAnswered(const std::string& text, const std::string& error,
                                         bool refused, const std::string& account,
                                         const std::string& password) {
    // Any failure stays on the login page with Next enabled again.
    if (!error.empty()) {
        StopWork(true);
        ShowInfo(refused ? std::string(kBloglinesRefusalMessage) : error);
        emit validationDone();
        return;
    }
    try {
        // An answer that parses without a channel list is treated like a failure.
        if (!ReadOpml(leftTree_, text, true))
            throw Error("The Bloglines answer holds no channel list.");
    } catch (const std::exception& failure) {
        StopWork(true);
        ShowInfo(failure.what());
        emit validationDone();
        return;
    }
    // The account is saved, or forgotten, only after a successful login with a usable list; the
    // result says where the secret ended up.
    const SecretStorage storage = SaveBloglinesAccount(global_.HomeFolder, {account, password},
                                                       saveAccountCheck_->isChecked());
    animation_->stop();
    ShowPage(treesPage_);
    // Without a keyring the account is kept for this session only; the user is told after the
    // trees page is shown.
    if (saveAccountCheck_->isChecked() && storage == SecretStorage::SessionOnly)
        ShowInfo(LangText("fIBlogLines", "T1070",
                          "No keyring is available: the Bloglines account is kept for this "
                          "session only."));
    emit validationDone();
}

// ---------------------------------------------------------------------------------------
// The two trees

void TSubscribeWizard::MoveSourceNode(TTreeNode* sourceNode, TTreeNode* targetNode,
                                      bool withProgress) {
    TImportProgress progress;
    if (withProgress)
        progress.Step = [] { ProgressStep(1); };
    MoveToImportTarget(leftTree_, sourceNode, rightTree_, targetNode, progress);
    // The target is expanded after each move, so the moved nodes are visible where they landed.
    targetView_->expandAll();
    UpdateMoveButtons();
}

void TSubscribeWizard::MoveClick() {
    TTreeNode* source = SelectedNode(sourceView_);
    if (!source) {
        ShowInfo(LangText("fImortChannel", "T1020", "Please select \"importable channel\""));
        return;
    }
    TTreeNode* target = SelectedNode(targetView_);
    // A channel can't take nodes, so a move onto a selected channel does nothing; no target at all
    // is passed on as null.
    if (target && target->Data() && target->Data()->NodeKind == TNodeKind::Channel)
        return;
    // The progress total counts the node and everything below it.
    ProgressOpen(this, CountSubNodes(source) + 1, kProgressAnimateCopyFiles, false,
                 Lang("fImortChannel", "T1030", "Importing channels ..."));
    MoveSourceNode(source, target, true);
    ProgressClose();
}

void TSubscribeWizard::MoveAllClick() {
    if (leftTree_.Empty()) {
        ShowInfo(LangText("fImortChannel", "T1040", "No importable channel!"));
        return;
    }
    // These buttons are disabled during the move, so the user can't start a second move or leave
    // the page while it runs.
    for (QPushButton* button : {moveButton_, moveAllButton_, backButton_, finishButton_})
        button->setEnabled(false);
    ProgressOpen(this, leftTree_.NodeCount(), kProgressAnimateCopyFiles, false,
                 Lang("fImortChannel", "T1030", "Importing channels ..."));
    // The target group is chosen once, from the selected node, and all top nodes go there.
    TTreeNode* target = ImportTargetGroup(SelectedNode(targetView_));
    bool failed = false;
    try {
        TImportProgress progress;
        progress.Step = [] { ProgressStep(1); };
        progress.Cancelled = [] { return ProgressCancelled(); };
        // Always takes the first top node, since each move removes it from the source tree; a
        // cancel in the progress dialog stops between nodes.
        while (!leftTree_.Empty() && !ProgressCancelled())
            MoveToImportTarget(leftTree_, leftTree_.TopItem(0), rightTree_, target, progress);
    } catch (const std::exception&) {
        LogDroppedError("import wizard", "moving all channels");
        failed = true;
    }
    const bool cancelled = ProgressCancelled();
    ProgressClose();
    backButton_->setEnabled(true);
    finishButton_->setEnabled(true);
    // The source tree is cleared after the loop, so nodes left behind by a cancel or a failure are
    // dropped too.
    ClearChannelTree(leftTree_);
    UpdateMoveButtons();
    targetView_->expandAll();
    // Everything is in the target list: the next step is Finish (disabling the buttons above
    // had passed the focus on to Cancel).
    finishButton_->setFocus();
    // A failure after a cancel is not reported, as the user stopped the move.
    if (failed && !cancelled)
        ShowInfo(LangText("fImortChannel", "T1050", "Fail to import channels!"));
}

void TSubscribeWizard::CancelImportClick() {
    TTreeNode* node = SelectedNode(targetView_);
    if (!CanCancelImport(node))
        return;
    rightTree_.Delete(node);
    UpdateDeleteEntry();
}

void TSubscribeWizard::FinishClick() {
    // Nothing moved to the target list while the list on the left still offers channels: the
    // user most likely meant all of them. No keeps the wizard open as it is.
    if (CountNewImportNodes(rightTree_) == 0 && !leftTree_.Empty()) {
        if (!AskYesNo(LangText("fImortChannel", "T1300",
                               "No channels were moved to the list to import. Import all "
                               "channels?")))
            return;
        MoveAllClick();
    }
    // An empty target tree asks whether to stop; a tree that holds only what the store
    // already has closes the wizard without inserting anything.
    if (ImportTargetEmpty(rightTree_)) {
        if (AskYesNo(LangText("fImortChannel", "T1060",
                              "You have not import new channels, do you want stop?"))) {
            completed_ = true;
            accept();
        }
        return;
    }
    const int newNodes = CountNewImportNodes(rightTree_);
    // Nothing new to store: the wizard closes, and the window is still told about its channels
    // when the tree is not empty.
    if (newNodes == 0) {
        if (!main_.Tree().Empty())
            main_.ChannelsAdded(false);
        completed_ = true;
        accept();
        return;
    }
    // Remembered before the import, so the window can tell that the first channels were added.
    const bool wasEmpty = main_.Tree().Empty();
    // Blocks close and reject while the import runs; the wizard is also disabled and hidden, and
    // the progress dialog has no parent.
    finishing_ = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    setEnabled(false);
    hide();
    // The total is two steps per new node plus 10, and the position starts at 10. Example: 5 new
    // nodes give a total of 20, of which the first 10 are filled at once.
    ProgressOpen(nullptr, 2 * newNodes + 10, kProgressAnimateCopyFiles, true,
                 Lang("fImortChannel", "T1030", "Importing channels ..."));
    // The SQL worker is paused for the import and resumed after it, both after a success and after
    // a failure.
    main_.Engine().PauseSqlWorker();
    ProgressSetPosition(10);
    std::string error;
    std::vector<TTreeNode*> newChannels;
    try {
        TImportProgress progress;
        progress.Cancelled = [] { return ProgressCancelled(); };
        progress.Step = [] { ProgressStep(1); };
        newChannels = FinishImport(dm_, TreeSettingsOf(global_), rightTree_, main_.Tree(), progress)
                          .NewChannels;
    } catch (const std::exception& failure) {
        error = failure.what();
    }
    // The main window is shown and raised before the progress dialog closes.
    main_.Window().show();
    main_.Window().raise();
    ProgressClose();
    main_.Engine().ResumeSqlWorker();
    QApplication::restoreOverrideCursor();
    setEnabled(true);
    finishing_ = false;
    if (!error.empty())
        ShowInfo(error);
    // The window is told about the channels only when its tree is not empty; wasEmpty marks the
    // first channels.
    if (!main_.Tree().Empty())
        main_.ChannelsAdded(wasEmpty);
    // The imported channels are fetched at once, not at the next Update All.
    main_.UpdateNewChannels(newChannels);
    completed_ = true;
    accept();
}

// ---------------------------------------------------------------------------------------
// Closing

void TSubscribeWizard::closeEvent(QCloseEvent* event) {
    // The window close button does nothing while the import runs.
    if (finishing_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TSubscribeWizard::reject() {
    // Cancel and Escape are ignored while the import runs. Otherwise the animation stops here, and
    // the validation thread is joined when the wizard is destroyed.
    if (finishing_)
        return;
    animation_->stop();
    QDialog::reject();
}

} // namespace tw
