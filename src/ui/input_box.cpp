// TInputBoxForm: prompt, input line (its text selected), the optional "Root" box, OK as the
// default button (Enter) and Cancel (Escape).
#include "input_box.h"

#include "app/lang_text.h"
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
    lblPrompt = new QLabel(prompt, this);
    edtInput = new QLineEdit(text, this);
    edtInput->setMinimumWidth(300);
    edtInput->selectAll();
    lblPrompt->setBuddy(edtInput);
    chkRoot = new QCheckBox(QStringLiteral("Root"), this);
    chkRoot->setObjectName("chkRoot");
    chkRoot->setVisible(false);
    auto* buttons = new QDialogButtonBox(this);
    btnOk = buttons->addButton(QString::fromStdString(LangText("System", "2000", "&OK")),
                               QDialogButtonBox::AcceptRole);
    btnCancel = buttons->addButton(QString::fromStdString(LangText("System", "2001", "&Cancel")),
                                   QDialogButtonBox::RejectRole);
    btnOk->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(lblPrompt);
    layout->addWidget(edtInput);
    layout->addWidget(chkRoot);
    layout->addWidget(buttons);
    edtInput->setFocus();
}

QString TInputBoxForm::InputBoxText() const {
    return edtInput->text().trimmed();
}

void TInputBoxForm::ShowRootCheck(bool show) {
    rootShown_ = show;
    chkRoot->setVisible(show);
}

bool TInputBoxForm::RootChecked() const {
    return rootShown_ && chkRoot->isChecked();
}

} // namespace tw
