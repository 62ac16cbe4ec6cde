// TNewWatchForm: the keyword watch dialog, for a new watch or the properties of one. Title,
// keyword entry with Add, the keyword list with Remove, the two keyword places and the three
// options. OK checks the entries (the dialog stays open with a message when one is missing)
// and saves through the core watch operations.
#pragma once

#include "browse/watches.h"

#include <QDialog>
#include <optional>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace tw {

class TDataModule;

class TNewWatchForm : public QDialog {
    Q_OBJECT
public:
    TNewWatchForm(QWidget* owner, TDataModule& dm, const TTreeSettings& settings, TChannelTree& tree);

    // Fills the dialog from the watch `node`, or empties it for a new watch (nullptr).
    void LoadWatch(TTreeNode* node);
    // The node the dialog saved: the new watch, or the edited one; nullptr before OK.
    TTreeNode* SavedNode() const { return saved_; }

    // The widgets, for tests.
    QLineEdit* TitleEdit() const { return titleEdit_; }
    QLineEdit* KeywordEdit() const { return keywordEdit_; }
    QPushButton* AddButton() const { return addButton_; }
    QPushButton* RemoveButton() const { return removeButton_; }
    QListWidget* KeywordList() const { return keywordList_; }
    QCheckBox* TitleCheck() const { return titleCheck_; }
    QCheckBox* DescriptionCheck() const { return descriptionCheck_; }
    QCheckBox* CaseCheck() const { return caseCheck_; }
    QCheckBox* WholeWordCheck() const { return wholeWordCheck_; }
    QCheckBox* MatchAllCheck() const { return matchAllCheck_; }
    QPushButton* OkButton() const { return okButton_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void KeywordTextChanged();
    void AddKeyword();
    void RemoveKeyword();
    void OkClicked();
    bool ListHolds(const QString& text) const;
    std::vector<std::string> Keywords() const;
    TWatchOptions Options() const;

    TDataModule& dm_;
    TTreeSettings settings_;
    TChannelTree& tree_;
    TTreeNode* node_ = nullptr;
    std::optional<TWatchRecord> loaded_;
    TTreeNode* saved_ = nullptr;

    QLineEdit* titleEdit_ = nullptr;
    QLineEdit* keywordEdit_ = nullptr;
    QPushButton* addButton_ = nullptr;
    QPushButton* removeButton_ = nullptr;
    QListWidget* keywordList_ = nullptr;
    QCheckBox* titleCheck_ = nullptr;
    QCheckBox* descriptionCheck_ = nullptr;
    QCheckBox* caseCheck_ = nullptr;
    QCheckBox* wholeWordCheck_ = nullptr;
    QCheckBox* matchAllCheck_ = nullptr;
    QPushButton* okButton_ = nullptr;
};

} // namespace tw
