// The export choice dialog, the "Export Channels" command and the "Export News" command.
#include "export_form.h"

#include "app/global.h"
#include "app/message_box.h"
#include "browse/node_info.h"
#include "exchange/exchange_folders.h"
#include "exchange/news_export.h"
#include "exchange/opml.h"
#include "pane_hosts.h"
#include "qt_text.h"
#include "ui_fonts.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tw {

namespace {

SaveFileAsker& SaveAsker() {
    static SaveFileAsker asker;
    return asker;
}

ExportChoiceAsker& ChoiceAsker() {
    static ExportChoiceAsker asker;
    return asker;
}

// Asks where an export goes, starting in the remembered export folder with `fileName`
// proposed; an empty result means the user cancelled.
// `filter` lists the file types in the "name|pattern|..." form of the language files.
QString AskExportFile(QWidget* owner, const TGlobal& global, QString fileName,
                      const QString& caption, const QString& typeList) {
    // A title may hold characters a file name cannot.
    fileName.replace('/', '_');
    const QString folder = Q(ExportFolder(global));
    const QString filter = QtFileFilter(typeList);
    if (SaveAsker())
        return SaveAsker()(owner, folder, fileName, filter);
    return QFileDialog::getSaveFileName(owner, caption, folder + "/" + fileName, filter);
}

} // namespace

TExportForm::TExportForm(QWidget* owner) : QDialog(owner) {
    setObjectName("TExportForm");
    ApplyUIFontTo(this);
    setWindowTitle(Lang("Export", "1000", "Export channel..."));
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(Lang("Export", "1000", "Export..."), this);
    auto* groupLayout = new QVBoxLayout(group);
    currentItemRadio_ =
        new QRadioButton(Lang("Export", "1010", "The selected group or channel"), group);
    allItemsRadio_ = new QRadioButton(Lang("Export", "1011", "All groups and channels"), group);
    currentItemRadio_->setChecked(true);
    groupLayout->addWidget(currentItemRadio_);
    groupLayout->addWidget(allItemsRadio_);
    layout->addWidget(group);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok =
        buttons->addButton(Lang("System", "2000", "&Ok"), QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    buttons->addButton(Lang("System", "2001", "&Cancel"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

int TExportForm::ItemIndex() const {
    return allItemsRadio_->isChecked() ? 1 : 0;
}

void TExportForm::SetItemIndex(int index) {
    (index == 1 ? allItemsRadio_ : currentItemRadio_)->setChecked(true);
}

void SetSaveFileAsker(SaveFileAsker asker) {
    SaveAsker() = std::move(asker);
}

void SetExportChoiceAsker(ExportChoiceAsker asker) {
    ChoiceAsker() = std::move(asker);
}

QString QtFileFilter(const QString& windowsFilter) {
    const QStringList parts = windowsFilter.split('|');
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString pattern = parts[i + 1].trimmed();
        pattern.replace(';', ' ');
        // A name that shows its patterns already ("OPML files (*.opml)") keeps them once.
        const QString name = parts[i].trimmed();
        filters << (name.endsWith(')') ? name : name + " (" + pattern + ")");
    }
    if (parts.size() % 2 == 1 && !parts.last().trimmed().isEmpty())
        filters << parts.last().trimmed() + " (*)";
    return filters.join(";;");
}

void ExportChannelsExecute(ITreeHost& main, QWidget* owner, TGlobal& global) {
    int choice = -1;
    {
        TExportForm form(owner);
        if (ChoiceAsker())
            choice = ChoiceAsker()(form);
        else if (form.exec() == QDialog::Accepted)
            choice = form.ItemIndex();
    }
    if (choice < 0)
        return;
    const TTreeNode* start = choice == 0 ? main.ContextNode() : nullptr;
    if (start && !start->Data())
        start = nullptr;
    QString fileName;
    if (start)
        fileName = Q(start->Data()->Title) + ".opml";
    else
        fileName = global.IsSimplifiedChinese() ? QStringLiteral("频道列表.opml")
                                                : QStringLiteral("Channel.opml");
    const QString chosen = AskExportFile(
        owner, global, fileName, Lang("MainMenu", "M1051", "&Export Channels..."),
        Lang("System", "1000",
             "OPML files (*.opml)|*.opml|XML files (*.xml)|*.xml|All files (*.*)|*.*"));
    if (chosen.isEmpty())
        return; // the folder chosen before stays
    try {
        WriteOpml(main.Tree(), start, S(chosen));
    } catch (const std::exception& error) {
        ShowInfo(error.what());
    }
    const int slash = chosen.lastIndexOf('/');
    StoreExportFolder(global, slash < 0 ? std::string() : S(chosen.left(slash + 1)));
}

void ExportNewsExecute(const TTreeNode* node, const TNewsListModel& list, QWidget* owner,
                       TGlobal& global) {
    const TNodeInfo* info = node ? node->Data() : nullptr;
    // The news go out as an RSS 2.0 document: no outline file type is offered for them.
    const QString chosen =
        AskExportFile(owner, global, info ? Q(info->Title) + ".xml" : QString(),
                      Lang("MainMenu", "M4040", "Export News to &XML File..."),
                      Lang("Export", "1020", "RSS files|*.xml;*.rss|All files|*"));
    if (chosen.isEmpty())
        return;
    try {
        // Without a selected node the channel part of the document stays empty.
        const int count =
            ExportNews(info ? *info : TNodeInfo{}, ListedNewsForExport(list), S(chosen));
        ShowInfo(NewsExportMessage(count, S(chosen)));
    } catch (const std::exception& error) {
        // The file could not be written: the error instead of a count.
        ShowInfo(error.what());
    }
}

} // namespace tw
