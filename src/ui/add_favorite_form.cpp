// The add-to-favorites dialog: the note, the name box, the folder tree and its toggle, OK and
// Cancel.
#include "add_favorite_form.h"

#include "app/message_box.h"
#include "platform/date_time.h"
#include "platform/debug_log.h"
#include "qt_text.h"
#include "sharing/favorites_files.h"
#include "sharing/favorites_store.h"
#include "store/data_module.h"
#include "tree_images.h"
#include "ui_fonts.h"

#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tw {

namespace {

// The store key of a folder row in the reader's own favorites tree. OkClicked reads it as the
// target folder.
constexpr int kKeyRole = Qt::UserRole + 1;
// The folder of an entry of the desktop's favorites tree, with '/'.
constexpr int kPathRole = Qt::UserRole + 2;
// Folders nested deeper than this are not offered (a store whose folders form a loop).
constexpr int kMaxDepth = 64;
// These are the dialog's heights with the folder tree shown and hidden; ToggleClicked switches
// between them. Build starts with the shown height because treeShown_ starts true.
constexpr int kShownHeight = 303;
constexpr int kHiddenHeight = 132;

} // namespace

// Own-favorites mode: dm_ is set and shortcutFolder_ stays empty, which is how OkClicked picks the
// store path. If reading the tree fails, the failure is logged and the dialog opens with whatever
// rows were added before it. SelectFirstFolder then leaves OK disabled when there are none.
TAddFavoriteForm::TAddFavoriteForm(QWidget* owner, TDataModule& dm) : QDialog(owner), dm_(&dm) {
    Build();
    setWindowTitle(Lang("NewsFavorite", "T2000", "Add to RSS favorites..."));
    try {
        FillTree(nullptr, 0, 0);
    } catch (const std::exception&) {
        LogDroppedError("favorites", "the folder tree of the add dialog could not be read");
    }
    SelectFirstFolder();
}

// Desktop-folder mode: dm_ stays null. One root item stands for shortcutFolder_ itself, and its
// sub-folders are read from disk beneath it.
TAddFavoriteForm::TAddFavoriteForm(QWidget* owner, const std::string& shortcutFolder)
    : QDialog(owner), shortcutFolder_(shortcutFolder) {
    Build();
    setObjectName("TAddShortcutForm");
    setWindowTitle(Lang("NewsFavorite", "T2311", "Add to Favorites"));
    noteLabel_->setText(Lang("NewsFavorite", "T2312",
                             "Tidewire will add the page to the desktop's favorites folder."));
    auto* root = new QTreeWidgetItem(folderTree_);
    // The menu text's '&' accelerator mark is removed so the root's label shows plain text.
    root->setText(0, Lang("MainMenu", "M3000", "F&avorites").remove(QLatin1Char('&')).trimmed());
    root->setData(0, kPathRole, Q(shortcutFolder_));
    root->setIcon(0, TreeImage(7));
    FillFolderTree(root, shortcutFolder_, 0);
    SelectFirstFolder();
}

// Build is shared by both constructors. The toggle starts with shownText_ because the tree starts
// shown.
void TAddFavoriteForm::Build() {
    setObjectName("TAddFavoriteForm");
    ApplyUIFontTo(this);
    hiddenText_ = Lang("NewsFavorite", "T2004", "&Create to >>");
    shownText_ = Lang("NewsFavorite", "T2005", "&Create to <<");

    noteLabel_ = new QLabel(
        Lang("NewsFavorite", "T2001", "Tidewire  will add the page to \"RSS favorates\""), this);
    noteLabel_->setObjectName("Label3");
    nameLabel_ = new QLabel(Lang("NewsFavorite", "T2002", "&Name:"), this);
    nameLabel_->setObjectName("Label1");
    nameEdit_ = new QLineEdit(this);
    nameEdit_->setObjectName("Edit1");
    nameLabel_->setBuddy(nameEdit_);
    folderLabel_ = new QLabel(Lang("NewsFavorite", "T2003", "Create &to:"), this);
    folderLabel_->setObjectName("Label2");
    folderTree_ = new QTreeWidget(this);
    folderTree_->setObjectName("mTree");
    folderTree_->setHeaderHidden(true);
    folderTree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    folderTree_->setSelectionMode(QAbstractItemView::SingleSelection);
    folderLabel_->setBuddy(folderTree_);

    okButton_ = new QPushButton(Lang("System", "2000", "&OK"), this);
    okButton_->setObjectName("Button1");
    okButton_->setDefault(true);
    cancelButton_ = new QPushButton(Lang("System", "2001", "&Cancel"), this);
    cancelButton_->setObjectName("Button2");
    toggleButton_ = new QPushButton(shownText_, this);
    toggleButton_->setObjectName("Button3");
    connect(okButton_, &QPushButton::clicked, this, &TAddFavoriteForm::OkClicked);
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
    connect(toggleButton_, &QPushButton::clicked, this, &TAddFavoriteForm::ToggleClicked);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(noteLabel_);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(nameLabel_);
    nameRow->addWidget(nameEdit_, 1);
    layout->addLayout(nameRow);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(folderLabel_);
    folderRow->addStretch(1);
    folderRow->addWidget(okButton_);
    folderRow->addWidget(cancelButton_);
    folderRow->addWidget(toggleButton_);
    layout->addLayout(folderRow);
    layout->addWidget(folderTree_, 1);

    setMinimumWidth(420);
    resize(440, kShownHeight);
}

// The first top-level item is expanded and made current. OK is enabled only while some folder is
// current, and the connection below keeps that true as the current item changes. Each constructor
// calls this once, so the connection is made once.
void TAddFavoriteForm::SelectFirstFolder() {
    if (folderTree_->topLevelItemCount() > 0) {
        QTreeWidgetItem* first = folderTree_->topLevelItem(0);
        first->setExpanded(true);
        folderTree_->setCurrentItem(first);
    }
    // Without a folder to put it in the entry cannot be stored.
    okButton_->setEnabled(folderTree_->currentItem() != nullptr);
    connect(folderTree_, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current) { okButton_->setEnabled(current != nullptr); });
    nameEdit_->setFocus();
}

// This walks the disk recursively; depths 0 through kMaxDepth are read. Each path ends with '/',
// so appending a name gives the child's path directly. Example: folder "Fav/" and name "Work" give
// "Fav/Work/", which is stored in kPathRole and walked next.
void TAddFavoriteForm::FillFolderTree(QTreeWidgetItem* parent, const std::string& folder,
                                      int depth) {
    if (depth > kMaxDepth)
        return;
    // Symbolic links are not followed, so a loop cannot make the walk endless.
    const QStringList names = QDir(Q(folder)).entryList(
        QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name | QDir::IgnoreCase);
    // Sub-folders come in name order, ignoring case, so the tree lists them alphabetically.
    for (const QString& name : names) {
        const std::string path = folder + S(name) + "/";
        auto* item = new QTreeWidgetItem(parent);
        item->setText(0, name);
        item->setData(0, kPathRole, Q(path));
        item->setIcon(0, TreeImage(1));
        FillFolderTree(item, path, depth + 1);
    }
}

// The shortcut goes to the current item's path, under the trimmed name, with the link kept by
// SetFavorite. If the write throws, its message is shown and the dialog stays open. writtenFile_
// is set and the dialog accepted only on success.
void TAddFavoriteForm::WriteShortcut() {
    const QTreeWidgetItem* folder = folderTree_->currentItem();
    if (!folder)
        return;
    try {
        writtenFile_ = WriteShortcutFile(S(folder->data(0, kPathRole).toString()),
                                         S(nameEdit_->text().trimmed()), link_);
    } catch (const std::exception& error) {
        ShowInfo(error.what());
        return;
    }
    accept();
}

// FillTree reads the store rows under parentKey. At the top level (parent null) it takes only
// FavoriteRoot rows; deeper down it takes only FavoriteFolder rows. A row of any other kind is
// skipped together with everything beneath it. The depth check stops the recursion after 65 levels
// (depths 0 to 64).
void TAddFavoriteForm::FillTree(QTreeWidgetItem* parent, std::int64_t parentKey, int depth) {
    if (depth > kMaxDepth)
        return;
    for (const TFavoriteRow& row : FavoriteFolderRows(dm_->DB(), parentKey)) {
        const bool fits =
            parent ? row.kind == TNodeKind::FavoriteFolder : row.kind == TNodeKind::FavoriteRoot;
        if (!fits)
            continue;
        // Top-level items attach to the tree widget itself, nested ones to their parent item.
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(folderTree_);
        item->setText(0, Q(row.title));
        item->setData(0, kKeyRole, QVariant::fromValue<qlonglong>(row.id));
        item->setIcon(0, TreeImage(row.kind == TNodeKind::FavoriteRoot ? 7 : 1));
        FillTree(item, row.id, depth + 1);
    }
}

// The link is only stored here; nothing is written until OK.
void TAddFavoriteForm::SetFavorite(const std::string& name, const std::string& link) {
    nameEdit_->setText(Q(name));
    nameEdit_->selectAll();
    link_ = link;
}

// The label and the tree hide and show together. The button text and the dialog height follow the
// same flag, so one click reverses the previous one.
void TAddFavoriteForm::ToggleClicked() {
    treeShown_ = !treeShown_;
    folderLabel_->setVisible(treeShown_);
    folderTree_->setVisible(treeShown_);
    toggleButton_->setText(treeShown_ ? shownText_ : hiddenText_);
    resize(width(), treeShown_ ? kShownHeight : kHiddenHeight);
}

// A non-empty shortcutFolder_ sends OK to the desktop-folder path. Otherwise the entry goes into
// the store under the trimmed name.
void TAddFavoriteForm::OkClicked() {
    if (!shortcutFolder_.empty()) {
        WriteShortcut();
        return;
    }
    const QTreeWidgetItem* folder = folderTree_->currentItem();
    if (!folder)
        return;
    const std::int64_t folderKey = folder->data(0, kKeyRole).toLongLong();
    const std::string name = S(nameEdit_->text().trimmed());
    try {
        // Entries with the same name in the chosen folder are counted first. If the user declines
        // to replace them, nothing changes. exists is passed on to AddFavoriteEntry so it knows to
        // replace.
        const bool exists = CountFavoritesNamed(dm_->DB(), folderKey, name) > 0;
        if (exists && !AskYesNo(LangText("NewsBin", "T2100",
                                         "The url address has already exists in Favorites, if "
                                         "override?")))
            return; // the dialog stays open, nothing is written
        const TAddedFavorite added = AddFavoriteEntry(*dm_, folderKey, name, link_, Now(), exists);
        // The result fields are set only after a successful add, so after a failure they keep
        // their earlier values (0 at first).
        chosenFolder_ = folderKey;
        addedId_ = added.id;
        replaced_ = added.replaced;
    } catch (const FavoritesError& error) {
        ShowInfo(error.what());
        return;
    } catch (const std::exception& error) {
        ShowInfo(error.what());
        return;
    }
    accept();
}

} // namespace tw
