// TLocalSearchForm: the local search's options dialog: scope, Like or Equal, the searched
// columns and "Create Watch". OK keeps the choices in the settings (refusing to close with no
// column ticked); "Create Watch" takes effect as soon as it is ticked, even when the dialog is
// then cancelled.
#pragma once

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QPushButton;

namespace tw {

class TGlobal;

class TLocalSearchForm : public QDialog {
    Q_OBJECT
public:
    TLocalSearchForm(QWidget* owner, TGlobal& global);

    QButtonGroup* ScopeGroup() const { return scope_; }
    QButtonGroup* MatchGroup() const { return match_; }
    QCheckBox* TitleCheck() const { return titleCheck_; }
    QCheckBox* DescriptionCheck() const { return descriptionCheck_; }
    QCheckBox* AuthorCheck() const { return authorCheck_; }
    QCheckBox* CreateWatchCheck() const { return createWatchCheck_; }
    QPushButton* OkButton() const { return okButton_; }

private:
    void OkClicked();

    TGlobal& global_;
    QButtonGroup* scope_ = nullptr;
    QButtonGroup* match_ = nullptr;
    QCheckBox* titleCheck_ = nullptr;
    QCheckBox* descriptionCheck_ = nullptr;
    QCheckBox* authorCheck_ = nullptr;
    QCheckBox* createWatchCheck_ = nullptr;
    QPushButton* okButton_ = nullptr;
};

} // namespace tw
