// TInputBoxForm: prompt, input line (its text selected), the optional "Root" box, OK as the
// default button (Enter) and Cancel (Escape).
#include "input_box.h"

#include "qt_text.h"
#include "ui_fonts.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tw {

TInputBoxForm::TInputBoxForm(QWidget* owner, const QString& text, const QString& prompt,
                             const QString& caption)
    : QDialog(owner) {
    setObjectName("TInputBoxForm");
    ApplyUIFontTo(this);
    setWindowTitle(caption);
    auto* layout = new QVBoxLayout(this);
    promptLabel_ = new QLabel(prompt, this);
    inputEdit_ = new QLineEdit(text, this);
    inputEdit_->setMinimumWidth(300);
    // Selecting the whole preset text lets the first keystroke replace it rather than add to it.
    inputEdit_->selectAll();
    // With the input line as buddy, a mnemonic in the prompt moves the focus to the input line.
    promptLabel_->setBuddy(inputEdit_);
    rootCheck_ = new QCheckBox(Lang("fInputBox", "1000", "Root"), this);
    rootCheck_->setObjectName("chkRoot");
    // The box starts hidden and is shown only through ShowRootCheck(true).
    rootCheck_->setVisible(false);
    auto* buttons = new QDialogButtonBox(this);
    okButton_ = buttons->addButton(Lang("System", "2000", "&OK"), QDialogButtonBox::AcceptRole);
    cancelButton_ =
        buttons->addButton(Lang("System", "2001", "&Cancel"), QDialogButtonBox::RejectRole);
    // As the default button, OK takes Enter anywhere in the dialog and runs accept(); Escape still
    // reaches reject() through QDialog.
    okButton_->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(promptLabel_);
    layout->addWidget(inputEdit_);
    layout->addWidget(rootCheck_);
    layout->addWidget(buttons);
    inputEdit_->setFocus();
}

QString TInputBoxForm::InputBoxText() const {
    // Leading and trailing blanks are dropped: "  News " comes back as "News", and an all-blank
    // entry as an empty string.
    return inputEdit_->text().trimmed();
}

void TInputBoxForm::ShowRootCheck(bool show) {
    rootShown_ = show;
    rootCheck_->setVisible(show);
}

bool TInputBoxForm::RootChecked() const {
    // rootShown_ makes a hidden box read as unticked, even if it was ticked while shown.
    return rootShown_ && rootCheck_->isChecked();
}

} // namespace tw
