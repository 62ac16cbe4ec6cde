// The blog publishing tools dialog.
#include "blog_config_form.h"

#include "app/message_box.h"
#include "platform/debug_log.h"
#include "qt_text.h"
#include "store/data_module.h"
#include "ui_fonts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tw {

namespace {

// The mark of the default tool in the list's first column.
QIcon DefaultToolIcon() {
    // Draws a 16x16 green check mark on a transparent pixmap. A new icon is made on every call.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(30, 130, 60), 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(QPolygonF() << QPointF(3, 8.5) << QPointF(6.5, 12) << QPointF(13, 4));
    return QIcon(pixmap);
}

// Returns the edit's text with surrounding spaces removed, as UTF-8 through S, for the editor's
// Save.
std::string Trimmed(const QLineEdit* edit) {
    return S(edit->text().trimmed());
}

} // namespace

// editor_ holds the tool rows and the selection; the form only mirrors it. If Load throws, the
// error is logged and the list shows whatever editor_ holds.
TBlogConfigForm::TBlogConfigForm(QWidget* owner, TDataModule& dm)
    : QDialog(owner), dm_(dm), editor_(dm.DB()) {
    setObjectName("TBlogConfigForm");
    ApplyUIFontTo(this);
    setWindowTitle(Lang("BlogConfig", "1000", "Blog Publishing Tools"));
    // The fixed-size hint is added and the context-help button removed from the window's frame.
    setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint) &
                   ~Qt::WindowContextHelpButtonHint);

    auto* layout = new QVBoxLayout(this);
    // With SetFixedSize the dialog takes its layout's size and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto* top = new QHBoxLayout;
    layout->addLayout(top);

    toolList_ = new QTreeWidget(this);
    toolList_->setObjectName("mListView");
    toolList_->setColumnCount(3);
    toolList_->setHeaderLabels({QString(), Lang("BlogConfig", "1001", "Blog Tools name"),
                                Lang("BlogConfig", "1010", "Command Link")});
    toolList_->setRootIsDecorated(false);
    toolList_->setSelectionMode(QAbstractItemView::SingleSelection);
    toolList_->setSelectionBehavior(QAbstractItemView::SelectRows);
    toolList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    toolList_->header()->setStretchLastSection(false);
    toolList_->header()->setSectionsMovable(false);
    toolList_->setColumnWidth(0, 25);
    toolList_->setColumnWidth(1, 130);
    toolList_->setColumnWidth(2, 340);
    // The width is the three column widths plus 6, so all three columns fit without scrolling.
    toolList_->setFixedSize(25 + 130 + 340 + 6, 170);
    top->addWidget(toolList_);

    auto* buttons = new QVBoxLayout;
    top->addLayout(buttons);
    // With autoDefault off, none of these buttons becomes the default button when it gets focus.
    auto makeButton = [this, buttons](const char* name, const QString& text) {
        auto* button = new QPushButton(text, this);
        button->setObjectName(QLatin1String(name));
        button->setAutoDefault(false);
        buttons->addWidget(button);
        return button;
    };
    addButton_ = makeButton("Button1", Lang("BlogConfig", "1200", "&Add"));
    removeButton_ = makeButton("Button2", Lang("BlogConfig", "1201", "&Remove"));
    saveButton_ = makeButton("Button3", Lang("BlogConfig", "1202", "&Save"));
    buttons->addStretch();
    closeButton_ = makeButton("Button4", Lang("System", "2007", "&Close"));

    detailsBox_ = new QGroupBox(Lang("BlogConfig", "1100", "Details:"), this);
    detailsBox_->setObjectName("GroupBox1");
    layout->addWidget(detailsBox_);
    auto* details = new QGridLayout(detailsBox_);
    nameEdit_ = new QLineEdit(detailsBox_);
    nameEdit_->setObjectName("Edit1");
    nameEdit_->setMaxLength(50);
    sampleBox_ = new QComboBox(detailsBox_);
    sampleBox_->setObjectName("ComboBox1");
    for (const TBlogSample& sample : BlogSamples())
        sampleBox_->addItem(Q(sample.name));
    // Index -1 shows no sample. SampleChosen is tied to activated, which fires only on the user's
    // choice, so setting the index here or in ShowSelected never rewrites the command line.
    sampleBox_->setCurrentIndex(-1);
    defaultCheck_ = new QCheckBox(Lang("BlogConfig", "1104", "Set as default"), detailsBox_);
    defaultCheck_->setObjectName("CheckBox1");
    commandEdit_ = new QLineEdit(detailsBox_);
    commandEdit_->setObjectName("Edit2");
    commandEdit_->setMaxLength(500);
    details->addWidget(new QLabel(Lang("BlogConfig", "1101", "Name:"), detailsBox_), 0, 0);
    details->addWidget(nameEdit_, 0, 1);
    details->addWidget(new QLabel(Lang("BlogConfig", "1102", "Blog Site:"), detailsBox_), 0, 2);
    details->addWidget(sampleBox_, 0, 3);
    details->addWidget(defaultCheck_, 0, 4);
    details->addWidget(new QLabel(Lang("BlogConfig", "1103", "Command Line:"), detailsBox_), 1, 0);
    details->addWidget(commandEdit_, 1, 1, 1, 4);
    // "Tip:" is not translated; the variables' text is.
    auto* tipLabel = new QLabel(QStringLiteral("Tip:"), detailsBox_);
    QFont bold = tipLabel->font();
    bold.setBold(true);
    tipLabel->setFont(bold);
    details->addWidget(tipLabel, 2, 0, Qt::AlignTop);
    auto* tipText = new QLabel(Lang("BlogConfig", "1105",
                                    "you can use the following variables in Command "
                                    "Line:%TITLE%,%LINK%,%TEXT%,%AUTHOR%."),
                               detailsBox_);
    tipText->setObjectName("tipLabel");
    tipText->setWordWrap(true);
    details->addWidget(tipText, 2, 1, 1, 4);
    details->setColumnStretch(1, 1);

    connect(toolList_, &QTreeWidget::itemSelectionChanged, this,
            &TBlogConfigForm::ListSelectionChanged);
    connect(nameEdit_, &QLineEdit::textChanged, this, &TBlogConfigForm::BoxChanged);
    connect(commandEdit_, &QLineEdit::textChanged, this, &TBlogConfigForm::BoxChanged);
    // clicked rather than toggled: setChecked in ShowSelected does not emit clicked, so only the
    // user's click marks the tool modified.
    connect(defaultCheck_, &QCheckBox::clicked, this, &TBlogConfigForm::BoxChanged);
    connect(sampleBox_, &QComboBox::activated, this, &TBlogConfigForm::SampleChosen);
    connect(addButton_, &QPushButton::clicked, this, &TBlogConfigForm::AddClicked);
    connect(removeButton_, &QPushButton::clicked, this, &TBlogConfigForm::RemoveClicked);
    connect(saveButton_, &QPushButton::clicked, this, &TBlogConfigForm::SaveClicked);
    connect(closeButton_, &QPushButton::clicked, this, &QDialog::reject);

    try {
        editor_.Load();
    } catch (const std::exception& error) {
        LogDroppedError("blog tools", std::string("the tools were not read: ") + error.what());
    }
    FillList();
}

// Rows are rebuilt from editor_.Rows() in order, so a row's index in the list equals its index in
// editor_. showing_ keeps the selection changes caused by clear() and setCurrentItem from reaching
// editor_.Select.
void TBlogConfigForm::FillList() {
    showing_ = true;
    toolList_->clear();
    for (const TBlogInfo& tool : editor_.Rows()) {
        auto* row = new QTreeWidgetItem(toolList_, {QString(), Q(tool.Name), Q(tool.Command)});
        if (tool.IsDefault)
            row->setIcon(0, DefaultToolIcon());
    }
    if (editor_.Selected() >= 0)
        toolList_->setCurrentItem(toolList_->topLevelItem(editor_.Selected()));
    showing_ = false;
    ShowSelected();
}

// ShowSelected fills the boxes from editor_'s selected row, or clears them when nothing is
// selected. showing_ keeps the textChanged signals from calling Modified. A SiteID past the sample
// list shows no sample; for example, with 3 samples, a SiteID of 5 gives -1.
void TBlogConfigForm::ShowSelected() {
    showing_ = true;
    const int selected = editor_.Selected();
    if (selected >= 0) {
        const TBlogInfo& tool = editor_.Rows()[static_cast<std::size_t>(selected)];
        nameEdit_->setText(Q(tool.Name));
        commandEdit_->setText(Q(tool.Command));
        sampleBox_->setCurrentIndex(tool.SiteID < sampleBox_->count() ? tool.SiteID : -1);
        defaultCheck_->setChecked(tool.IsDefault);
    } else {
        nameEdit_->clear();
        commandEdit_->clear();
        sampleBox_->setCurrentIndex(-1);
        defaultCheck_->setChecked(false);
    }
    showing_ = false;
    UpdateControls();
}

// Add and Save follow editor_'s own checks. Remove and all detail boxes are enabled only while
// editor_ allows editing.
void TBlogConfigForm::UpdateControls() {
    addButton_->setEnabled(editor_.CanAdd());
    saveButton_->setEnabled(editor_.CanSave());
    const bool editable = editor_.CanEdit();
    for (QWidget* widget : std::initializer_list<QWidget*>{removeButton_, nameEdit_, commandEdit_,
                                                           defaultCheck_, sampleBox_})
        widget->setEnabled(editable);
}

// The row index of the first selected item goes to editor_, or -1 when nothing is selected.
void TBlogConfigForm::ListSelectionChanged() {
    if (showing_)
        return;
    const QList<QTreeWidgetItem*> chosen = toolList_->selectedItems();
    editor_.Select(chosen.isEmpty() ? -1 : toolList_->indexOfTopLevelItem(chosen.first()));
    ShowSelected();
}

void TBlogConfigForm::BoxChanged() {
    if (showing_)
        return;
    editor_.Modified();
    UpdateControls();
}

// The command line is replaced by the sample's command, or emptied for an index outside the sample
// list. The name is replaced only when SampleName returns one. The setText calls already reach
// BoxChanged through textChanged; the explicit call covers a choice that leaves both texts as they
// were.
void TBlogConfigForm::SampleChosen(int index) {
    const auto& samples = BlogSamples();
    commandEdit_->setText(index >= 0 && index < static_cast<int>(samples.size())
                              ? Q(samples[static_cast<std::size_t>(index)].command)
                              : QString());
    if (const auto name = TBlogToolEditor::SampleName(S(nameEdit_->text()), index))
        nameEdit_->setText(Q(*name));
    BoxChanged();
}

// A placeholder row "New" is appended and made current under showing_, so editor_.Select is not
// called. ShowSelected then fills the boxes from what editor_ now reports as selected. The row
// keeps the text "New" until FillList rebuilds the list.
void TBlogConfigForm::AddClicked() {
    editor_.Add(-1);
    showing_ = true;
    auto* row = new QTreeWidgetItem(toolList_, {QString(), QStringLiteral("New"), QString()});
    toolList_->setCurrentItem(row);
    showing_ = false;
    ShowSelected();
    nameEdit_->setFocus();
    nameEdit_->selectAll();
}

// The SQL worker is paused while the store is written. It is resumed only if this call paused it,
// and it is resumed whether or not write() threw. A thrown error is shown, and false tells the
// caller that nothing was written.
template <typename Write> bool TBlogConfigForm::WriteToStore(Write write) {
    TStatementSink& sink = dm_.Statements();
    const bool paused = sink.PauseSqlWorker();
    bool written = false;
    try {
        write();
        written = true;
    } catch (const std::exception& error) {
        ShowInfo(error.what());
    }
    if (paused)
        sink.ResumeSqlWorker();
    return written;
}

// If the user declines, the selection is set back in editor_ before FillList rebuilds the list.
// Otherwise the list is rebuilt without the removed tool.
void TBlogConfigForm::RemoveClicked() {
    const int selected = editor_.Selected();
    if (selected < 0)
        return;
    const std::string name = editor_.Rows()[static_cast<std::size_t>(selected)].Name;
    const std::string question = FormatText(
        LangText("BlogConfig", "3001", "Are you sure to remove '%s'?").c_str(), name.c_str());
    if (AskYesNo(question))
        WriteToStore([this] { editor_.Remove(); });
    else
        editor_.Select(selected);
    FillList();
}

// result starts as NothingSelected; a failed write returns before the switch. Each validation case
// shows its message and leaves the list and boxes as typed, so the user can correct them. Only
// Saved refills the list.
void TBlogConfigForm::SaveClicked() {
    TBlogSaveResult result = TBlogSaveResult::NothingSelected;
    const bool written = WriteToStore([&] {
        result = editor_.Save(Trimmed(nameEdit_), Trimmed(commandEdit_), defaultCheck_->isChecked(),
                              static_cast<std::int16_t>(sampleBox_->currentIndex()));
    });
    if (!written)
        return;
    switch (result) {
    case TBlogSaveResult::NameMissing:
        ShowInfo(LangText("BlogConfig", "3002", "Please enter Blog tool name."));
        return;
    case TBlogSaveResult::CommandMissing:
        ShowInfo(LangText("BlogConfig", "3003", "Please enter Blog tool Command line."));
        return;
    case TBlogSaveResult::PlaceholderLeft:
        ShowInfo(LangText("BlogConfig", "3004",
                          "Please replace <your-site> tag with the URL of your bolgger site."));
        return;
    case TBlogSaveResult::NameHasControl:
        ShowInfo(LangText("BlogConfig", "3005",
                          "The blog tool's name holds a control character (such as a line "
                          "break or a tab). Please use printable characters only."));
        return;
    case TBlogSaveResult::CommandHasControl:
        ShowInfo(LangText("BlogConfig", "3006",
                          "The blog tool's command line holds a control character (such as a "
                          "line break or a tab). Please use printable characters only."));
        return;
    case TBlogSaveResult::NothingSelected:
        return;
    case TBlogSaveResult::Saved:
        break;
    }
    FillList();
}

// Every way of closing passes through done(). closed_ makes editor_.Close run once even if done is
// called twice. A failure there is logged, and the dialog still closes.
void TBlogConfigForm::done(int result) {
    if (!closed_) {
        closed_ = true;
        try {
            editor_.Close(dm_.Statements());
        } catch (const std::exception& error) {
            LogDroppedError("blog tools", std::string("renumbering: ") + error.what());
        }
    }
    QDialog::done(result);
}

} // namespace tw
