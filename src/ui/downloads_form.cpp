// The Downloads window.
#include "downloads_form.h"

#include "enclosures/download_manager.h"
#include "qt_text.h"

#include <QApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <unordered_map>

namespace tw {

namespace {

// The order must match the header labels set in the constructor. kColumns is the count.
enum TColumn { kName = 0, kChannel, kProgress, kSpeed, kSize, kState, kColumns };
// The download id sits in the name column under this role. Refresh, CurrentId and Select all read
// it from there.
constexpr int kIdRole = Qt::UserRole;
constexpr int kPercentRole = Qt::UserRole + 1; // -1 while the size is unknown

// Draws the progress column as a progress bar.
class TProgressDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // A negative percent draws an empty bar with no text. The selection highlight is filled first
    // so the bar is drawn over it. The bar is inset by 2 pixels on each side.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionProgressBar bar;
        bar.rect = option.rect.adjusted(2, 2, -2, -2);
        bar.minimum = 0;
        bar.maximum = 100;
        const int percent = index.data(kPercentRole).toInt();
        bar.progress = percent < 0 ? 0 : percent;
        bar.text = percent < 0 ? QString() : QString::number(percent) + QLatin1Char('%');
        bar.textVisible = percent >= 0;
        bar.state = option.state | QStyle::State_Horizontal;
        if (option.state & QStyle::State_Selected)
            painter->fillRect(option.rect, option.palette.highlight());
        QApplication::style()->drawControl(QStyle::CE_ProgressBar, &bar, painter);
    }
};

QString StateText(TDownloadState state) {
    switch (state) {
    case TDownloadState::Queued:
        return Lang("Downloads", "1010", "Queued");
    case TDownloadState::Running:
        return Lang("Downloads", "1011", "Downloading");
    case TDownloadState::Paused:
        return Lang("Downloads", "1012", "Paused");
    case TDownloadState::Failed:
        return Lang("Downloads", "1013", "Failed");
    case TDownloadState::Done:
        return Lang("Downloads", "1014", "Done");
    case TDownloadState::Cancelled:
        return Lang("Downloads", "1015", "Cancelled");
    }
    // Reached only for a value outside the listed states; it shows an empty state text.
    return {};
}

// The object name lets tests find each button. The label goes through Lang with the Downloads
// section.
QPushButton* Button(QWidget* parent, const char* name, const char* key, const char* text) {
    auto* button = new QPushButton(Lang("Downloads", key, text), parent);
    button->setObjectName(QLatin1String(name));
    return button;
}

} // namespace

// Sizes use powers of 1024. A negative size means unknown and shows "?". Below 1 MB, kilobytes
// round up: 1536 gives (1536+1023)/1024 = 2 KB, 1 byte gives 1 KB, 0 gives 0 KB. 1572864 bytes
// gives "1.5 MB".
QString DownloadSizeText(std::int64_t bytes) {
    if (bytes < 0)
        return QStringLiteral("?");
    if (bytes >= (std::int64_t{1} << 30))
        return QString::number(static_cast<double>(bytes) / (1 << 30), 'f', 2) +
               QStringLiteral(" GB");
    if (bytes >= (std::int64_t{1} << 20))
        return QString::number(static_cast<double>(bytes) / (1 << 20), 'f', 1) +
               QStringLiteral(" MB");
    return QString::number((bytes + 1023) / 1024) + QStringLiteral(" KB");
}

// Qt::Window makes this a separate top-level window that the owner still owns and deletes.
TDownloadsForm::TDownloadsForm(QWidget* owner, TDownloadManager& manager)
    : QWidget(owner, Qt::Window), manager_(manager) {
    setObjectName(QStringLiteral("TDownloadsForm"));
    setWindowTitle(Lang("Downloads", "1000", "Downloads"));
    resize(940, 360);

    auto* layout = new QVBoxLayout(this);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(new QLabel(Lang("Downloads", "1030", "Folder:"), this));
    folderLabel_ = new QLabel(this);
    folderLabel_->setObjectName(QStringLiteral("folderLabel"));
    folderLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    folderRow->addWidget(folderLabel_, 1);
    QPushButton* changeButton = Button(this, "changeFolderButton", "1031", "C&hange...");
    folderRow->addWidget(changeButton);
    layout->addLayout(folderRow);

    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("downloadList"));
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Right-clicks go to ShowContextMenu, which offers the buttons' commands as menu entries.
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->setHeaderLabels({Lang("Downloads", "1001", "Name"), Lang("Downloads", "1002", "Channel"),
                            Lang("Downloads", "1003", "Progress"),
                            Lang("Downloads", "1004", "Speed"), Lang("Downloads", "1005", "Size"),
                            Lang("Downloads", "1006", "State")});
    // The list owns the delegate, and the delegate only draws the progress column.
    list_->setItemDelegateForColumn(kProgress, new TProgressDelegate(list_));
    list_->header()->resizeSection(kName, 240);
    list_->header()->resizeSection(kChannel, 140);
    list_->header()->resizeSection(kProgress, 140);
    list_->header()->resizeSection(kSpeed, 90);
    list_->header()->resizeSection(kSize, 170);
    layout->addWidget(list_, 1);

    auto* buttons = new QHBoxLayout;
    pauseButton_ = Button(this, "pauseButton", "1020", "&Pause");
    resumeButton_ = Button(this, "resumeButton", "1021", "&Resume");
    cancelButton_ = Button(this, "cancelButton", "1022", "&Cancel");
    retryButton_ = Button(this, "retryButton", "1023", "Re&try");
    openFileButton_ = Button(this, "openFileButton", "1024", "&Open File");
    openFolderButton_ = Button(this, "openFolderButton", "1025", "Open &Folder");
    removeButton_ = Button(this, "removeButton", "1026", "Re&move");
    for (QPushButton* button : {pauseButton_, resumeButton_, cancelButton_, retryButton_,
                                openFileButton_, openFolderButton_, removeButton_})
        buttons->addWidget(button);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    connect(pauseButton_, &QPushButton::clicked, this, &TDownloadsForm::PauseCurrent);
    connect(resumeButton_, &QPushButton::clicked, this, &TDownloadsForm::ResumeCurrent);
    connect(cancelButton_, &QPushButton::clicked, this, &TDownloadsForm::CancelCurrent);
    connect(retryButton_, &QPushButton::clicked, this, &TDownloadsForm::RetryCurrent);
    connect(openFileButton_, &QPushButton::clicked, this, &TDownloadsForm::OpenFileCurrent);
    connect(openFolderButton_, &QPushButton::clicked, this, &TDownloadsForm::OpenFolderCurrent);
    connect(removeButton_, &QPushButton::clicked, this, &TDownloadsForm::RemoveCurrent);
    connect(list_, &QTreeWidget::itemSelectionChanged, this, &TDownloadsForm::UpdateButtons);
    connect(list_, &QTreeWidget::customContextMenuRequested, this,
            &TDownloadsForm::ShowContextMenu);
    // A double-click opens only a finished download. On any other download it does nothing.
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (const auto info = manager_.Find(CurrentId());
            info && info->row.State == TDownloadState::Done)
            OpenFileCurrent();
    });
    // An empty result (the dialog was cancelled) changes nothing. Otherwise the label is updated
    // before folderChosen keeps the folder.
    connect(changeButton, &QPushButton::clicked, this, [this] {
        const std::string folder = chooseFolder ? chooseFolder() : std::string();
        if (folder.empty())
            return;
        SetFolderText(folder);
        if (folderChosen)
            folderChosen(folder);
    });
    // The dialog starts at the tooltip, which holds the raw setting. The label text cannot be used
    // for this, because it shows a description when the setting is empty.
    chooseFolder = [this] {
        return S(QFileDialog::getExistingDirectory(
            this, Lang("Downloads", "1033", "Download Folder"), folderLabel_->toolTip()));
    };

    // Workers only flag a change; the timer on this thread reads the list.
    refreshTimer_ = new QTimer(this);
    // The timer runs for the form's whole life. exchange reads and clears the flag in one step, so
    // a change flagged while Refresh runs is picked up on the next tick.
    refreshTimer_->setInterval(kRefreshMs);
    connect(refreshTimer_, &QTimer::timeout, this, [this] {
        if (changed_.exchange(false))
            Refresh();
    });
    refreshTimer_->start();
    // The observer may run on a worker thread, so it only sets the atomic flag. The first Refresh
    // fills the list at once instead of waiting for a tick.
    manager_.SetObserver([this](const TDownloadInfo&) { changed_ = true; });
    Refresh();
}

TDownloadsForm::~TDownloadsForm() {
    // Waits for a notification in progress, so none reaches this form once it is gone.
    manager_.SetObserver(nullptr);
}

// The tooltip always holds the folder as given, even when empty. chooseFolder reads it back from
// there.
void TDownloadsForm::SetFolderText(const std::string& folder) {
    folderLabel_->setText(folder.empty() ? Lang("Downloads", "1032",
                                                "The desktop's Music, Videos or Downloads folder")
                                         : Q(folder));
    folderLabel_->setToolTip(Q(folder));
}

// Percent: a finished download shows 100 whatever the byte counts say. A known total gives
// BytesDone*100/Total capped at 100, so 30 of 120 bytes gives 25. Without a known total it is -1,
// which the delegate draws as an empty bar.
void TDownloadsForm::FillItem(QTreeWidgetItem& item, const TDownloadInfo& info) {
    const TEnclosureDownload& row = info.row;
    item.setData(kName, kIdRole, QVariant::fromValue<qlonglong>(row.ID));
    item.setText(kName, Q(row.Name));
    // The name's tooltip shows the target file once there is one, and the address before that.
    item.setToolTip(kName, Q(row.FinalPath.empty() ? row.Url : row.FinalPath));
    item.setText(kChannel, Q(row.ChannelTitle));
    const int percent =
        row.State == TDownloadState::Done ? 100
        : row.Total > 0
            ? static_cast<int>(std::min<std::int64_t>(100, row.BytesDone * 100 / row.Total))
            : -1;
    item.setData(kProgress, kPercentRole, percent);
    // Speed shows only while a download is running and has a positive rate. Otherwise the cell is
    // cleared.
    item.setText(kSpeed, row.State == TDownloadState::Running && info.bytesPerSecond > 0
                             ? DownloadSizeText(static_cast<std::int64_t>(info.bytesPerSecond)) +
                                   QStringLiteral("/s")
                             : QString());
    // A partial download shows "done / total". A finished one, or one with no bytes yet, shows
    // only the total, which may be "?".
    item.setText(kSize, row.State == TDownloadState::Done || row.BytesDone <= 0
                            ? DownloadSizeText(row.Total)
                            : DownloadSizeText(row.BytesDone) + QStringLiteral(" / ") +
                                  DownloadSizeText(row.Total));
    item.setText(kState, StateText(row.State));
    item.setToolTip(kState, Q(row.Error));
}

// Matches the snapshot against the rows already in the list by id. Existing rows are refilled in
// place, so selection and scroll position survive. New ids are added at the end, and rows whose id
// left the snapshot are deleted. The buttons are updated last because the chosen download may have
// changed state or gone.
void TDownloadsForm::Refresh() {
    const std::vector<TDownloadInfo> infos = manager_.Snapshot();
    std::unordered_map<std::int64_t, QTreeWidgetItem*> items;
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = list_->topLevelItem(i);
        items[item->data(kName, kIdRole).toLongLong()] = item;
    }
    for (const TDownloadInfo& info : infos) {
        auto found = items.find(info.row.ID);
        QTreeWidgetItem* item = nullptr;
        if (found == items.end()) {
            item = new QTreeWidgetItem(list_);
        } else {
            item = found->second;
            items.erase(found);
        }
        FillItem(*item, info);
    }
    for (auto& [id, item] : items)
        delete item; // removed meanwhile
    UpdateButtons();
}

// Returns 0 when no download is chosen. A current item that is no longer selected does not count
// as chosen.
std::int64_t TDownloadsForm::CurrentId() const {
    const QTreeWidgetItem* item = list_->currentItem();
    if (!item || !item->isSelected())
        return 0;
    return item->data(kName, kIdRole).toLongLong();
}

// Does nothing when no row has that id.
void TDownloadsForm::Select(std::int64_t id) {
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = list_->topLevelItem(i);
        if (item->data(kName, kIdRole).toLongLong() == id) {
            list_->setCurrentItem(item);
            item->setSelected(true);
            list_->scrollToItem(item);
            return;
        }
    }
}

// With nothing chosen, every button is off; the Cancelled default is never used then. Pause works
// on running or queued downloads, Resume on paused ones, and Cancel on any download not done or
// cancelled. Retry works on failed or cancelled ones, Open File only on done ones, and Open Folder
// on any. Remove is off while a download is running or queued.
void TDownloadsForm::UpdateButtons() {
    const auto info = manager_.Find(CurrentId());
    const TDownloadState state = info ? info->row.State : TDownloadState::Cancelled;
    const bool chosen = info.has_value();
    pauseButton_->setEnabled(chosen &&
                             (state == TDownloadState::Running || state == TDownloadState::Queued));
    resumeButton_->setEnabled(chosen && state == TDownloadState::Paused);
    cancelButton_->setEnabled(chosen && state != TDownloadState::Done &&
                              state != TDownloadState::Cancelled);
    retryButton_->setEnabled(
        chosen && (state == TDownloadState::Failed || state == TDownloadState::Cancelled));
    openFileButton_->setEnabled(chosen && state == TDownloadState::Done);
    openFolderButton_->setEnabled(chosen);
    removeButton_->setEnabled(chosen && state != TDownloadState::Running &&
                              state != TDownloadState::Queued);
}

// Shown only over a row. The buttons are updated first, so each entry copies a current enabled
// state and label. An entry clicks its button, so it runs the same code as the button.
void TDownloadsForm::ShowContextMenu(const QPoint& position) {
    if (!list_->itemAt(position))
        return;
    UpdateButtons();
    QMenu menu(this);
    for (QPushButton* button : {pauseButton_, resumeButton_, cancelButton_, retryButton_,
                                openFileButton_, openFolderButton_, removeButton_}) {
        QAction* action = menu.addAction(button->text());
        action->setEnabled(button->isEnabled());
        connect(action, &QAction::triggered, button, &QPushButton::click);
    }
    // exec blocks until the menu closes, so the stack-allocated menu outlives its actions' use.
    menu.exec(list_->viewport()->mapToGlobal(position));
}

// Each command refreshes at once instead of waiting for the timer, so the list and buttons show
// the new state right after the click.
void TDownloadsForm::PauseCurrent() {
    manager_.Pause(CurrentId());
    Refresh();
}

void TDownloadsForm::ResumeCurrent() {
    manager_.Resume(CurrentId());
    Refresh();
}

void TDownloadsForm::CancelCurrent() {
    manager_.Cancel(CurrentId());
    Refresh();
}

void TDownloadsForm::RetryCurrent() {
    manager_.Retry(CurrentId());
    Refresh();
}

void TDownloadsForm::RemoveCurrent() {
    manager_.Remove(CurrentId());
    Refresh();
}

// The state is checked again here because this can also be reached from a double-click or the
// menu. Nothing happens while no opener is set.
void TDownloadsForm::OpenFileCurrent() {
    const auto info = manager_.Find(CurrentId());
    if (info && info->row.State == TDownloadState::Done && openOnDesktop)
        openOnDesktop(info->row.FinalPath, false);
}

// Passes the download's folder with folder set to true, so the opener shows the folder rather than
// launching a file.
void TDownloadsForm::OpenFolderCurrent() {
    const auto info = manager_.Find(CurrentId());
    if (info && openOnDesktop)
        openOnDesktop(info->row.Folder, true);
}

} // namespace tw
