// The keyword watch dialog.
#include "watch_form.h"

#include "app/message_box.h"
#include "app/text_helpers.h"
#include "qt_text.h"
#include "store/data_module.h"
#include "ui_fonts.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace tw {

namespace {

// Builds a localized check box under parent and sets its object name so it can be found by name.
QCheckBox* MakeCheck(QWidget* parent, const char* name, const char* key, const char* text) {
    auto* check = new QCheckBox(Lang("fNewsWatch", key, text), parent);
    check->setObjectName(name);
    return check;
}

} // namespace

// settings is copied into the value member settings_, while dm and tree are held by reference and
// must outlive the dialog. Every widget is parented to the dialog and deleted with it.
TNewWatchForm::TNewWatchForm(QWidget* owner, TDataModule& dm, const TTreeSettings& settings,
                             TChannelTree& tree)
    : QDialog(owner), dm_(dm), settings_(settings), tree_(tree) {
    setObjectName("TNewWatchForm");
    ApplyUIFontTo(this);
    // The caption stays "New watch" also while a watch is edited.
    setWindowTitle(Lang("fNewsWatch", "1000", "New watch"));

    auto* layout = new QVBoxLayout(this);
    auto* titleLabel = new QLabel(Lang("fNewsWatch", "1100", "Title"), this);
    titleEdit_ = new QLineEdit(this);
    titleEdit_->setObjectName("Edit1");
    // Lets eventFilter see the title box's events, so it can react when the box loses focus.
    titleEdit_->installEventFilter(this);
    titleLabel->setBuddy(titleEdit_);
    layout->addWidget(titleLabel);
    layout->addWidget(titleEdit_);

    auto* keywordLabel =
        new QLabel(Lang("fNewsWatch", "1101", "Watch for items containing these keywords:"), this);
    layout->addWidget(keywordLabel);
    auto* entryRow = new QHBoxLayout;
    keywordEdit_ = new QLineEdit(this);
    keywordEdit_->setObjectName("Edit2");
    keywordLabel->setBuddy(keywordEdit_);
    addButton_ = new QPushButton(Lang("fNewsWatch", "1110", "&Add"), this);
    addButton_->setObjectName("Button1");
    // KeywordTextChanged enables Add once the entry holds new text. With autoDefault off on Add
    // and Remove, Enter does not press them, and OK stays the default button.
    addButton_->setEnabled(false);
    addButton_->setAutoDefault(false);
    entryRow->addWidget(keywordEdit_, 1);
    entryRow->addWidget(addButton_);
    layout->addLayout(entryRow);

    auto* listRow = new QHBoxLayout;
    keywordList_ = new QListWidget(this);
    keywordList_->setObjectName("ListBox1");
    keywordList_->setMinimumHeight(90);
    removeButton_ = new QPushButton(Lang("fNewsWatch", "1111", "&Remove"), this);
    removeButton_->setObjectName("Button2");
    // Enabled only while the list has a current row, through the currentRowChanged connection
    // below.
    removeButton_->setEnabled(false);
    removeButton_->setAutoDefault(false);
    auto* removeColumn = new QVBoxLayout;
    removeColumn->addWidget(removeButton_);
    removeColumn->addStretch(1);
    listRow->addWidget(keywordList_, 1);
    listRow->addLayout(removeColumn);
    layout->addLayout(listRow);

    auto* tipRow = new QHBoxLayout;
    auto* tipCaption = new QLabel(QStringLiteral("Tip:"), this);
    QFont bold = tipCaption->font();
    bold.setBold(true);
    tipCaption->setFont(bold);
    auto* tip = new QLabel(Lang("fNewsWatch", "1200",
                                "Place a minus sign before a keyword to exclude items containing "
                                "that keyword."),
                           this);
    tip->setWordWrap(true);
    tipRow->addWidget(tipCaption, 0, Qt::AlignTop);
    tipRow->addWidget(tip, 1);
    layout->addLayout(tipRow);

    auto* boxes = new QHBoxLayout;
    auto* location = new QGroupBox(Lang("fNewsWatch", "1300", "Keyword location"), this);
    auto* locationLayout = new QVBoxLayout(location);
    titleCheck_ = MakeCheck(location, "CheckBox1", "1301", "News item title");
    descriptionCheck_ = MakeCheck(location, "CheckBox2", "1302", "News item description");
    locationLayout->addWidget(titleCheck_);
    locationLayout->addWidget(descriptionCheck_);
    locationLayout->addStretch(1);
    auto* options = new QGroupBox(Lang("fNewsWatch", "1400", "Options"), this);
    auto* optionsLayout = new QVBoxLayout(options);
    caseCheck_ = MakeCheck(options, "CheckBox3", "1401", "&Case sensitive");
    wholeWordCheck_ = MakeCheck(options, "CheckBox4", "1402", "&Whole words only");
    matchAllCheck_ = MakeCheck(options, "CheckBox5", "1403", "&Match all keywords");
    optionsLayout->addWidget(caseCheck_);
    optionsLayout->addWidget(wholeWordCheck_);
    optionsLayout->addWidget(matchAllCheck_);
    boxes->addWidget(location);
    boxes->addWidget(options);
    layout->addLayout(boxes);

    auto* buttons = new QDialogButtonBox(this);
    okButton_ = buttons->addButton(Lang("System", "2000", "&OK"), QDialogButtonBox::AcceptRole);
    okButton_->setObjectName("btnOk");
    QPushButton* cancel =
        buttons->addButton(Lang("System", "2001", "&Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName("btnCancel");
    okButton_->setDefault(true);
    layout->addWidget(buttons);

    connect(keywordEdit_, &QLineEdit::textChanged, this, &TNewWatchForm::KeywordTextChanged);
    // Enter in the entry box adds the keyword instead of closing the dialog.
    connect(keywordEdit_, &QLineEdit::returnPressed, this, [this] {
        if (addButton_->isEnabled())
            AddKeyword();
    });
    connect(addButton_, &QPushButton::clicked, this, &TNewWatchForm::AddKeyword);
    connect(removeButton_, &QPushButton::clicked, this, &TNewWatchForm::RemoveKeyword);
    connect(keywordList_, &QListWidget::currentRowChanged, this,
            [this](int row) { removeButton_->setEnabled(row >= 0); });
    connect(okButton_, &QPushButton::clicked, this, &TNewWatchForm::OkClicked);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The dialog takes its layout's size hint and cannot be resized by the user.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Every field is reset first, so a form loaded again keeps nothing from the previous node. A
// nullptr node, a node without data, or a record ReadWatch does not find all leave the dialog
// empty. In the last case loaded_ stays empty while node_ is set.
void TNewWatchForm::LoadWatch(TTreeNode* node) {
    node_ = node;
    loaded_.reset();
    titleEdit_->clear();
    keywordEdit_->clear();
    keywordList_->clear();
    for (QCheckBox* check :
         {titleCheck_, descriptionCheck_, caseCheck_, wholeWordCheck_, matchAllCheck_})
        check->setChecked(false);
    if (!node || !node->Data())
        return;
    loaded_ = ReadWatch(dm_.DB(), node->Data()->ID);
    if (!loaded_)
        return;
    titleEdit_->setText(Q(node->Data()->Title));
    for (const std::string& keyword : loaded_->keywords)
        keywordList_->addItem(Q(keyword));
    // Selecting the first keyword also enables Remove through currentRowChanged.
    if (keywordList_->count() > 0)
        keywordList_->setCurrentRow(0);
    titleCheck_->setChecked(loaded_->options.inTitle);
    descriptionCheck_->setChecked(loaded_->options.inDescription);
    caseCheck_->setChecked(loaded_->options.caseSensitive);
    wholeWordCheck_->setChecked(loaded_->options.wholeWords);
    matchAllCheck_->setChecked(loaded_->options.matchAll);
}

// The comparison ignores case, so "News" and "news" count as one keyword and only the first one
// entered is kept. The text is not trimmed, so " news" differs from "news".
bool TNewWatchForm::ListHolds(const QString& text) const {
    for (int i = 0; i < keywordList_->count(); ++i)
        if (keywordList_->item(i)->text().compare(text, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

void TNewWatchForm::KeywordTextChanged() {
    const QString text = keywordEdit_->text();
    addButton_->setEnabled(!text.isEmpty() && !ListHolds(text));
}

// The check is repeated because the button's click reaches here too. The entry is cleared even
// when the text was refused.
void TNewWatchForm::AddKeyword() {
    const QString text = keywordEdit_->text();
    if (!text.isEmpty() && !ListHolds(text))
        keywordList_->addItem(text);
    keywordEdit_->clear();
    addButton_->setEnabled(false);
}

// takeItem hands the item to the caller, hence the delete. The selection stays on the same row, or
// on the new last row. For example, removing row 2 of 3 leaves 2 items and selects row 1.
void TNewWatchForm::RemoveKeyword() {
    const int row = keywordList_->currentRow();
    if (row < 0)
        return;
    delete keywordList_->takeItem(row);
    const int count = keywordList_->count();
    keywordList_->setCurrentRow(count == 0 ? -1 : std::min(row, count - 1));
    removeButton_->setEnabled(keywordList_->currentRow() >= 0);
}

// This only fills the entry, and the user still presses Add. setText raises textChanged, so Add
// becomes enabled for that text. The event is always passed on.
bool TNewWatchForm::eventFilter(QObject* watched, QEvent* event) {
    // Leaving the title box with nothing entered yet offers the title as the first keyword.
    if (watched == titleEdit_ && event->type() == QEvent::FocusOut &&
        keywordEdit_->text().isEmpty() && keywordList_->count() == 0)
        keywordEdit_->setText(titleEdit_->text());
    return QDialog::eventFilter(watched, event);
}

// Follows the list's order, which is the order the keywords were loaded or added.
std::vector<std::string> TNewWatchForm::Keywords() const {
    std::vector<std::string> keywords;
    for (int i = 0; i < keywordList_->count(); ++i)
        keywords.push_back(S(keywordList_->item(i)->text()));
    return keywords;
}

TWatchOptions TNewWatchForm::Options() const {
    return {.inTitle = titleCheck_->isChecked(),
            .inDescription = descriptionCheck_->isChecked(),
            .caseSensitive = caseCheck_->isChecked(),
            .wholeWords = wholeWordCheck_->isChecked(),
            .matchAll = matchAllCheck_->isChecked()};
}

// CheckWatch finds what is missing, and the dialog stays open with its message. Editing a node
// with a loaded record saves over that record and keeps the node. A new watch keeps the node
// AddKeywordWatch returns. With node_ set but no loaded record nothing is saved, saved_ stays
// nullptr, and the dialog still accepts.
void TNewWatchForm::OkClicked() {
    const std::string title = S(titleEdit_->text());
    const std::vector<std::string> keywords = Keywords();
    const TWatchOptions options = Options();
    const TWatchProblem problem = CheckWatch(title, keywords, options);
    if (problem != TWatchProblem::None) {
        ShowInfo(WatchProblemText(problem));
        return;
    }
    if (node_ && loaded_) {
        SaveKeywordWatch(dm_, node_, *loaded_, title, keywords, options);
        saved_ = node_;
    } else if (!node_) {
        saved_ = AddKeywordWatch(dm_, settings_, tree_, title, keywords, options);
    }
    accept();
}

} // namespace tw
