// TAddFavoriteForm: the dialog that keeps one link in the reader's own favorites, or as a
// shortcut in the desktop's favorites folder. It shows the name (editable, preset with the
// page's or item's title) and the folders as a tree; OK stores the entry in the chosen folder.
// In the own favorites it asks first when an entry of that name is there already; in the
// desktop's folder a name that exists gets a number instead. The toggle button hides and
// shows the folder tree.
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace tw {

class TDataModule;

class TAddFavoriteForm : public QDialog {
    Q_OBJECT
public:
    TAddFavoriteForm(QWidget* owner, TDataModule& dm);
    // For the desktop's favorites folder `shortcutFolder` (with '/') and its sub-folders.
    TAddFavoriteForm(QWidget* owner, const std::string& shortcutFolder);

    // The name goes into the name box with all its text selected; the link is kept for OK.
    void SetFavorite(const std::string& name, const std::string& link);

    // After OK: the folder the entry went to, its new key and how many entries of the same
    // name it replaced.
    std::int64_t ChosenFolder() const { return chosenFolder_; }
    std::int64_t AddedId() const { return addedId_; }
    int Replaced() const { return replaced_; }
    // After OK in the desktop's folder: the shortcut file written.
    const std::string& WrittenFile() const { return writtenFile_; }
    bool FolderTreeShown() const { return treeShown_; }

    QLineEdit* NameEdit() const { return nameEdit_; }
    QTreeWidget* FolderTree() const { return folderTree_; }
    QPushButton* OkButton() const { return okButton_; }
    QPushButton* ToggleButton() const { return toggleButton_; }

    // The OK step; public so that the dialog's owner and tests drive it like the button.
    void OkClicked();
    void ToggleClicked();

private:
    void Build();
    void FillTree(QTreeWidgetItem* parent, std::int64_t parentKey, int depth);
    void FillFolderTree(QTreeWidgetItem* parent, const std::string& folder, int depth);
    void SelectFirstFolder();
    void WriteShortcut();

    TDataModule* dm_ = nullptr;
    // Set for the desktop's favorites folder.
    std::string shortcutFolder_;
    std::string writtenFile_;
    std::string link_;
    QLabel* noteLabel_ = nullptr;
    QLabel* nameLabel_ = nullptr;
    QLineEdit* nameEdit_ = nullptr;
    QLabel* folderLabel_ = nullptr;
    QTreeWidget* folderTree_ = nullptr;
    QPushButton* okButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QPushButton* toggleButton_ = nullptr;
    QString hiddenText_;
    QString shownText_;
    bool treeShown_ = true;
    std::int64_t chosenFolder_ = 0;
    std::int64_t addedId_ = 0;
    int replaced_ = 0;
};

} // namespace tw
