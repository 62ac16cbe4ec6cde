// TAddFavoriteForm: the dialog that keeps one link in the reader's own favorites. It shows
// the name (editable, preset with the page's or item's title) and the favorites folders as a
// tree; OK stores the entry in the chosen folder, asking first when an entry of that name is
// there already. The toggle button hides and shows the folder tree. Not for the desktop's
// favorites folder (favorites_commands.h).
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

    // The name goes into the name box with all its text selected; the link is kept for OK.
    void SetFavorite(const std::string& name, const std::string& link);

    // After OK: the folder the entry went to, its new key and how many entries of the same
    // name it replaced.
    std::int64_t ChosenFolder() const { return chosenFolder_; }
    std::int64_t AddedId() const { return addedId_; }
    int Replaced() const { return replaced_; }
    bool FolderTreeShown() const { return treeShown_; }

    QLineEdit* NameEdit() const { return nameEdit_; }
    QTreeWidget* FolderTree() const { return folderTree_; }
    QPushButton* OkButton() const { return okButton_; }
    QPushButton* ToggleButton() const { return toggleButton_; }

    // The OK step; public so that the dialog's owner and tests drive it like the button.
    void OkClicked();
    void ToggleClicked();

private:
    void FillTree(QTreeWidgetItem* parent, std::int64_t parentKey, int depth);

    TDataModule& dm_;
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
