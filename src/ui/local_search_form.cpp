// The local search's options dialog.
#include "local_search_form.h"

#include "app/global.h"
#include "app/message_box.h"
#include "qt_text.h"
#include "ui_fonts.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

namespace tw {

TLocalSearchForm::TLocalSearchForm(QWidget* owner, TGlobal& global)
    : QDialog(owner), global_(global) {
    setObjectName("TLocalSearchForm");
    ApplyUIFontTo(this);
    // The text is trimmed because language texts may carry surrounding spaces, as the panel's "
    // News Search" caption does.
    setWindowTitle(Lang("fNewsSearch", "1000", "News Search").trimmed());
    auto* layout = new QVBoxLayout(this);

    auto* scopeBox = new QGroupBox(Lang("fNewsSearch", "1200", "Scope"), this);
    scopeBox->setObjectName("RadioGroup1");
    auto* scopeLayout = new QGridLayout(scopeBox);
    scope_ = new QButtonGroup(this);
    // Each entry is a language key and its default text. The array index becomes the button id, 0
    // (All) to 3 (Label), and that id is the value kept in SearchScope.
    const char* scopeTexts[][2] = {
        {"1201", "All"}, {"1202", "Read"}, {"1203", "UnRead"}, {"1204", "Label"}};
    for (int i = 0; i < 4; ++i) {
        auto* radio =
            new QRadioButton(Lang("fNewsSearch", scopeTexts[i][0], scopeTexts[i][1]), scopeBox);
        scope_->addButton(radio, i);
        // The buttons fill a two-column grid: ids 0 and 1 on the first row, 2 and 3 on the second;
        // i = 3 lands at row 1, column 1.
        scopeLayout->addWidget(radio, i / 2, i % 2);
    }
    auto* matchBox = new QGroupBox(Lang("fNewsSearch", "1300", "Options"), this);
    matchBox->setObjectName("RadioGroup2");
    auto* matchLayout = new QVBoxLayout(matchBox);
    match_ = new QButtonGroup(this);
    // The ids are 0 for Like and 1 for Equal; that id is what SearchOptions keeps.
    const char* matchTexts[][2] = {{"1301", "Like"}, {"1302", "Equal"}};
    for (int i = 0; i < 2; ++i) {
        auto* radio =
            new QRadioButton(Lang("fNewsSearch", matchTexts[i][0], matchTexts[i][1]), matchBox);
        match_->addButton(radio, i);
        matchLayout->addWidget(radio);
    }
    auto* groups = new QHBoxLayout;
    // Stretch factors of 2 and 1 give the scope box twice the match box's share of spare width.
    groups->addWidget(scopeBox, 2);
    groups->addWidget(matchBox, 1);
    layout->addLayout(groups);

    auto* location = new QGroupBox(Lang("fNewsSearch", "1400", "Keyword location"), this);
    auto* locationLayout = new QHBoxLayout(location);
    titleCheck_ = new QCheckBox(Lang("fNewsSearch", "1401", "Title"), location);
    titleCheck_->setObjectName("CheckBox1");
    authorCheck_ = new QCheckBox(Lang("fNewsSearch", "1403", "Author"), location);
    authorCheck_->setObjectName("CheckBox3");
    descriptionCheck_ = new QCheckBox(Lang("fNewsSearch", "1402", "Description"), location);
    descriptionCheck_->setObjectName("CheckBox2");
    locationLayout->addWidget(titleCheck_);
    locationLayout->addWidget(authorCheck_);
    locationLayout->addWidget(descriptionCheck_);
    layout->addWidget(location);

    createWatchCheck_ = new QCheckBox(Lang("fNewsSearch", "1405", "Create Watch"), this);
    createWatchCheck_->setObjectName("CheckBox5");
    layout->addWidget(createWatchCheck_);

    auto* buttons = new QDialogButtonBox(this);
    okButton_ = buttons->addButton(Lang("System", "2000", "&OK"), QDialogButtonBox::AcceptRole);
    okButton_->setObjectName("btnOK");
    okButton_->setDefault(true);
    QPushButton* cancel =
        buttons->addButton(Lang("System", "2001", "&Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName("btnCancel");
    layout->addWidget(buttons);

    // A stored value with no matching button, for example 7, leaves the group unchecked, and
    // OkClicked then stores 0.
    if (QAbstractButton* button = scope_->button(global_.SearchScope))
        button->setChecked(true);
    if (QAbstractButton* button = match_->button(global_.SearchOptions))
        button->setChecked(true);
    titleCheck_->setChecked(global_.SelectTitle);
    descriptionCheck_->setChecked(global_.SelectDescription);
    authorCheck_->setChecked(global_.SelectAuthor);
    createWatchCheck_->setChecked(global_.CreateWatch);

    // The watch choice is written to the settings on every toggle rather than on OK, so it
    // outlasts Cancel.
    connect(createWatchCheck_, &QCheckBox::toggled, this,
            [this](bool on) { global_.CreateWatch = on; });
    // OK goes to OkClicked rather than to accept(), so the dialog can refuse to close; the button
    // box's accepted signal is left unconnected.
    connect(okButton_, &QPushButton::clicked, this, &TLocalSearchForm::OkClicked);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The dialog is fixed to its layout's size hint and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TLocalSearchForm::OkClicked() {
    // At least one column has to be ticked; otherwise a message appears, the dialog stays open and
    // nothing is stored.
    if (!titleCheck_->isChecked() && !descriptionCheck_->isChecked() &&
        !authorCheck_->isChecked()) {
        ShowInfo(S(Lang("fNewsSearch", "T1000", "Please choose a \"Keyword location\".")));
        return;
    }
    // checkedId() is -1 when no button of the group is checked; std::max turns that into 0 (All,
    // or Like below) before the narrowing cast.
    global_.SearchScope = static_cast<uint8_t>(std::max(0, scope_->checkedId()));
    global_.SearchOptions = static_cast<uint8_t>(std::max(0, match_->checkedId()));
    global_.SelectTitle = titleCheck_->isChecked();
    global_.SelectDescription = descriptionCheck_->isChecked();
    global_.SelectAuthor = authorCheck_->isChecked();
    accept();
}

} // namespace tw
