// The Keyboard page of the options dialog.
#include "keyboard_page.h"

#include "qt_text.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace tw {

namespace {
// The language file section under which every text of this page is looked up.
const char* const kSection = "Keyboard";

// Native text is the platform's own way of writing the key, used only for display; keys are stored
// in portable text.
QString KeyText(const QKeySequence& key) {
    return key.toString(QKeySequence::NativeText);
}
} // namespace

TKeyboardPage::TKeyboardPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("keyboardPage"));
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(
        Lang(kSection, "1100",
             "These keys work wherever the focus is in the main window, except while you type "
             "in a text box or in a web page's form."),
        this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    // There is one row per reading command, in ReadingKeyTable order, so a row index is also the
    // command's index into edits_ and TReadingKeys.
    table_ = new QTableWidget(static_cast<int>(kReadingCommandCount), 2, this);
    table_->setObjectName(QStringLiteral("keyboardTable"));
    table_->setHorizontalHeaderLabels(
        {Lang(kSection, "1101", "Action"), Lang(kSection, "1102", "Key")});
    table_->verticalHeader()->hide();
    // The table itself cannot be selected or edited; keys change only through the key boxes placed
    // in column 1.
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Fixed);
    table_->setColumnWidth(1, 170);
    for (std::size_t row = 0; row < kReadingCommandCount; ++row) {
        const TReadingKeyInfo& info = ReadingKeyTable()[row];
        auto* name = new QTableWidgetItem(Lang(kSection, info.langKey.data(), info.name.data()));
        name->setFlags(Qt::ItemIsEnabled);
        table_->setItem(static_cast<int>(row), 0, name);
        auto* edit = new QKeySequenceEdit(table_);
        edit->setObjectName(QStringLiteral("key") + Q(info.settingKey));
        edit->setClearButtonEnabled(true);
        // row is captured by value, so each box's lambda trims and checks its own row.
        connect(edit, &QKeySequenceEdit::editingFinished, this, [this, row] { KeyEdited(row); });
        // Every change, even while the box is still recording, re-checks for clashes so the note
        // updates at once.
        connect(edit, &QKeySequenceEdit::keySequenceChanged, this, [this] { ShowProblem(); });
        table_->setCellWidget(static_cast<int>(row), 1, edit);
        edits_[row] = edit;
    }
    // Every row as high as a key box, and all of them in sight without scrolling.
    const int rowHeight = edits_[0]->sizeHint().height() + 2;
    // With fixed rows of rowHeight and no vertical scroll bar, the minimum height set below has to
    // hold every row.
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(rowHeight);
    table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The header, one row height per command, the frame at top and bottom, and 2 spare pixels. For
    // example, a 24-pixel header, 10 rows of 26 and a 1-pixel frame give 24 + 260 + 2 + 2 = 288.
    table_->setMinimumHeight(table_->horizontalHeader()->sizeHint().height() +
                             rowHeight * static_cast<int>(kReadingCommandCount) +
                             2 * table_->frameWidth() + 2);
    layout->addWidget(table_, 1);
    // Wide enough for the dialog's tabs to stand side by side with this one.
    setMinimumWidth(720);

    noteLabel_ = new QLabel(this);
    noteLabel_->setObjectName(QStringLiteral("keyboardNote"));
    noteLabel_->setWordWrap(true);
    // The note is red and hidden; ShowProblem shows it only while there is a problem to report.
    noteLabel_->setStyleSheet(QStringLiteral("color: #b01c1c"));
    noteLabel_->hide();
    layout->addWidget(noteLabel_);

    auto* buttons = new QHBoxLayout;
    resetButton_ = new QPushButton(Lang(kSection, "1103", "Reset to defaults"), this);
    resetButton_->setObjectName(QStringLiteral("resetKeysButton"));
    // Reset only refills the boxes with the defaults; the caller stores nothing until it reads
    // Keys().
    connect(resetButton_, &QPushButton::clicked, this, [this] { Fill(DefaultReadingKeys()); });
    buttons->addStretch(1);
    buttons->addWidget(resetButton_);
    layout->addLayout(buttons);
}

void TKeyboardPage::Fill(const TReadingKeys& keys) {
    // Keys are held as portable-text strings and parsed back here; an empty string gives an empty
    // sequence, which means the command has no key.
    for (std::size_t row = 0; row < kReadingCommandCount; ++row)
        edits_[row]->setKeySequence(
            QKeySequence::fromString(Q(keys[row]), QKeySequence::PortableText));
    // The check runs once, after every row is set, so the note reflects the whole new set of keys.
    ShowProblem();
}

TReadingKeys TKeyboardPage::Keys() const {
    TReadingKeys keys;
    for (std::size_t row = 0; row < kReadingCommandCount; ++row)
        keys[row] = S(edits_[row]->keySequence().toString(QKeySequence::PortableText));
    return keys;
}

void TKeyboardPage::SetReservedKeys(std::vector<std::pair<QKeySequence, QString>> reserved) {
    // The check runs at once, so a clash with a menu key shows without any further edit.
    reserved_ = std::move(reserved);
    ShowProblem();
}

void TKeyboardPage::KeyEdited(std::size_t row) {
    // A reading key is one key combination; the box would take up to four in a row.
    const QKeySequence key = edits_[row]->keySequence();
    // For example, Ctrl+K followed by G has a count of 2, and only Ctrl+K is kept.
    if (key.count() > 1)
        edits_[row]->setKeySequence(QKeySequence(key[0]));
    ShowProblem();
}

QString TKeyboardPage::Problem() const {
    auto name = [](std::size_t row) {
        const TReadingKeyInfo& info = ReadingKeyTable()[row];
        return Lang(kSection, info.langKey.data(), info.name.data());
    };
    // A clash between two reading commands is reported before any clash with a reserved key, and
    // only the first one found; the key shown is the one in clash->first's row.
    if (const auto clash = FindReadingKeyClash(Keys())) {
        return Lang(kSection, "1104", "The key %1 is given to both \"%2\" and \"%3\".")
            .replace(QStringLiteral("%1"), KeyText(edits_[clash->first]->keySequence()))
            .replace(QStringLiteral("%2"), name(clash->first))
            .replace(QStringLiteral("%3"), name(clash->second));
    }
    for (std::size_t row = 0; row < kReadingCommandCount; ++row) {
        const QKeySequence key = edits_[row]->keySequence();
        // An empty box means no key, so it can never clash.
        if (key.isEmpty())
            continue;
        for (const auto& [used, command] : reserved_)
            if (used.matches(key) == QKeySequence::ExactMatch)
                return Lang(kSection, "1105",
                            "The key %1 of \"%2\" is already used by the command \"%3\".")
                    .replace(QStringLiteral("%1"), KeyText(key))
                    .replace(QStringLiteral("%2"), name(row))
                    .replace(QStringLiteral("%3"), command);
    }
    // An empty result means nothing is wrong, and ShowProblem then hides the note.
    return {};
}

void TKeyboardPage::ShowProblem() {
    const QString problem = Problem();
    noteLabel_->setText(problem);
    noteLabel_->setVisible(!problem.isEmpty());
}

} // namespace tw
