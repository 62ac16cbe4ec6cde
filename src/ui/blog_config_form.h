// TBlogConfigForm: the blog publishing tools dialog. The list of tools (the default one
// marked), the details of the selected tool (name, sample site, default, address template)
// and Add, Remove, Save and Close. The rules (what Save refuses, the one default, what Remove
// selects, the renumbering on close) are TBlogToolEditor's; the dialog shows its rows and
// asks before a removal. Writes go to the store at once, with the SQL worker held back.
#pragma once

#include "sharing/blog_tools.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace tw {

class TDataModule;

class TBlogConfigForm : public QDialog {
    Q_OBJECT
public:
    TBlogConfigForm(QWidget* owner, TDataModule& dm);

    QTreeWidget* toolList() const { return toolList_; }
    QLineEdit* nameEdit() const { return nameEdit_; }
    QComboBox* sampleBox() const { return sampleBox_; }
    QCheckBox* defaultCheck() const { return defaultCheck_; }
    QLineEdit* commandEdit() const { return commandEdit_; }
    QPushButton* addButton() const { return addButton_; }
    QPushButton* saveButton() const { return saveButton_; }
    QPushButton* removeButton() const { return removeButton_; }
    QPushButton* closeButton() const { return closeButton_; }
    const TBlogToolEditor& Editor() const { return editor_; }

    // Closing is always allowed; the tools are renumbered in list order first.
    void done(int result) override;

private:
    void FillList();
    // The selected row's values in the boxes (cleared without one).
    void ShowSelected();
    void UpdateControls();
    void ListSelectionChanged();
    void BoxChanged();
    void SampleChosen(int index);
    void AddClicked();
    void RemoveClicked();
    void SaveClicked();
    // Runs a store write with the SQL worker held back; a store error is shown.
    template <typename Write> bool WriteToStore(Write write);

    TDataModule& dm_;
    TBlogToolEditor editor_;
    QTreeWidget* toolList_ = nullptr;
    QGroupBox* detailsBox_ = nullptr;
    QLineEdit* nameEdit_ = nullptr;
    QComboBox* sampleBox_ = nullptr;
    QCheckBox* defaultCheck_ = nullptr;
    QLineEdit* commandEdit_ = nullptr;
    QPushButton* addButton_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QPushButton* removeButton_ = nullptr;
    QPushButton* closeButton_ = nullptr;
    // Set while the dialog fills the boxes itself, so that only the user's changes count.
    bool showing_ = false;
    bool closed_ = false;
};

} // namespace tw
