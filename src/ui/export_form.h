// TExportForm: the small choice dialog of "Export Channels" (the chosen group or channel, or
// all of them), and the command itself: the save dialog in the export folder, writing the
// outline document, and remembering the folder. Also the "Export News" command, which shares
// the save dialog.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>

class QRadioButton;

namespace tw {

class TGlobal;
class ITreeHost;
class TNewsListModel;
class TTreeNode;

class TExportForm : public QDialog {
    Q_OBJECT
public:
    explicit TExportForm(QWidget* owner);
    // 0 "The groups/channel", 1 "All groups/channel".
    int ItemIndex() const;
    void SetItemIndex(int index);

private:
    QRadioButton* currentItemRadio_ = nullptr; // rbCurrent
    QRadioButton* allItemsRadio_ = nullptr;    // rbAll
};

// Asks where to save (folder, proposed file name, filter in Qt's form); empty for Cancel.
// Tests replace the file dialog with their own answer.
using SaveFileAsker = std::function<QString(QWidget* parent, const QString& folder,
                                            const QString& fileName, const QString& filter)>;
void SetSaveFileAsker(SaveFileAsker asker);
// Shows the export choice (answered by `choice` when given instead: -1 for Cancel).
using ExportChoiceAsker = std::function<int(TExportForm& form)>;
void SetExportChoiceAsker(ExportChoiceAsker asker);

// The file filter of the language file ("name|pattern|name|pattern") in Qt's form.
QString QtFileFilter(const QString& windowsFilter);

// The "Export Channels" command of the main window.
void ExportChannelsExecute(ITreeHost& main, QWidget* owner, TGlobal& global);

// The "Export News to XML File" command: the news `list` shows for `node` (the selected node;
// may be null) go to an RSS 2.0 file chosen in the save dialog; the count is reported.
void ExportNewsExecute(const TTreeNode* node, const TNewsListModel& list, QWidget* owner,
                       TGlobal& global);

} // namespace tw
