// TSubscribeWizard: the one modal wizard through which channels enter the reader from
// outside, in three modes: subscribing to one address (with an optional check that it is a
// feed), importing an outline file or address or a pre-installed channel list, and
// importing the channel list of a Bloglines account. Imports pass through the two-tree page
// on which the user moves channels into a copy of the channel tree's groups; only Finish
// writes them (exchange/import_target.h). Slow work runs on a TValidateThread while the
// progress bar of the page is animated.
//
// At most one wizard exists at a time (OpenWizard). Not for the import of the command-line
// tool, which imports without asking.
#pragma once

#include "browse/channel_tree.h"
#include "exchange/subscribe_check.h"
#include "pane_hosts.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QTreeView>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTimer;

namespace tw {

class TChannelTreeModel;
class TDataModule;
class TGlobal;
class TValidateThread;

// Wizard modes.
inline constexpr int kWizardBloglines = 0;
inline constexpr int kWizardImport = 1;
inline constexpr int kWizardSubscribe = 2;

// The import page's target tree: takes drops from the source tree only.
class TImportTargetView : public QTreeView {
    Q_OBJECT
public:
    TImportTargetView(QWidget* parent, QTreeView* source);
    TTreeNode* NodeAt(const QPoint& point) const;
signals:
    // A node dragged from the source tree was dropped on `target` (null: empty space).
    void droppedFromSource(TTreeNode* target);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QTreeView* source_;
};

class TSubscribeWizard : public QDialog {
    Q_OBJECT
public:
    TSubscribeWizard(QWidget* owner, ISubscribeHost& main, TDataModule& dm, TGlobal& global,
                     int mode);
    ~TSubscribeWizard() override;

    // The wizard that is open now, nullptr when none is.
    static TSubscribeWizard* OpenWizard();

    int Mode() const { return mode_; }
    // The main-tree node the wizard was opened on (the context node).
    void SetStartNode(TTreeNode* node) { startNode_ = node; }
    TTreeNode* StartNode() const { return startNode_; }
    void SetOpenedFromOutside(bool outside) { openedFromOutside_ = outside; }
    bool OpenedFromOutside() const { return openedFromOutside_; }
    // True once Finish has closed the wizard with OK; the caller then does not show it.
    bool Completed() const { return completed_; }
    // What the subscribe check found: "Rss" before any check, "rss", "OPML" or empty.
    const std::string& Kind() const { return kind_; }
    bool ValidationRunning() const;

    // Page actions (the buttons call them).
    void SubscribeNextClick();
    void SubscribeFinishClick();
    // The page of feeds a web page announced: on with the checked ones.
    void FeedsNextClick();
    void ImportNextClick();
    void BloglinesNextClick();
    void MoveClick();
    void MoveAllClick();
    void CancelImportClick();
    void FinishClick();
    void BackClick();
    void OpenDiskFile();
    // Cancel: ignored while Finish writes.
    void reject() override;

    // Pages and controls, for the main window and tests.
    QStackedWidget* Pages() const { return pages_; }
    QWidget* CurrentPage() const;
    QWidget* subscribePage() const { return subscribePage_; }
    QWidget* titlePage() const { return titlePage_; }
    QWidget* feedsPage() const { return feedsPage_; }
    QListWidget* feedsList() const { return feedsList_; }
    QPushButton* feedsNextButton() const { return feedsNextButton_; }
    // The title page's note on where the address came from (a web page's announcement).
    QLabel* foundNote() const { return foundNote_; }
    // The feeds the title page subscribes to when several were chosen on the feeds page.
    const std::vector<TDiscoveredFeed>& ChosenFeeds() const { return chosenFeeds_; }
    QWidget* importPage() const { return importPage_; }
    QWidget* bloglinesPage() const { return bloglinesPage_; }
    QWidget* treesPage() const { return treesPage_; }
    QLineEdit* addressEdit() const { return addressEdit_; }
    QCheckBox* verifyCheck() const { return verifyCheck_; }
    QLineEdit* titleEdit() const { return titleEdit_; }
    QTreeView* groupView() const { return groupView_; }
    QRadioButton* preInstalledRadio() const { return preInstalledRadio_; }
    QRadioButton* importFileRadio() const { return importFileRadio_; }
    QLineEdit* sourceEdit() const { return sourceEdit_; }
    QPushButton* openFileButton() const { return openFileButton_; }
    QPushButton* openInBrowserButton() const { return openInBrowserButton_; }
    QLineEdit* bloglinesAccountEdit() const { return bloglinesAccountEdit_; }
    QLineEdit* bloglinesPasswordEdit() const { return bloglinesPasswordEdit_; }
    QCheckBox* saveAccountCheck() const { return saveAccountCheck_; }
    QTreeView* sourceView() const { return sourceView_; }
    TImportTargetView* targetView() const { return targetView_; }
    QPushButton* moveButton() const { return moveButton_; }
    QPushButton* moveAllButton() const { return moveAllButton_; }
    QPushButton* subscribeNextButton() const { return subscribeNextButton_; }
    QPushButton* subscribeFinishButton() const { return subscribeFinishButton_; }
    QPushButton* importNextButton() const { return importNextButton_; }
    QPushButton* bloglinesNextButton() const { return bloglinesNextButton_; }
    QPushButton* backButton() const { return backButton_; }
    QPushButton* finishButton() const { return finishButton_; }
    QPushButton* cancelImportButton() const { return cancelImportButton_; }
    QMenu* targetMenu() const { return targetMenu_; }
    QAction* cancelImportAction() const { return cancelImportAction_; }
    QLabel* StatusLabel(int mode) const;
    QProgressBar* ProgressBar(int mode) const;

    TChannelTree& NowTreeNodes() { return nowTree_; }
    TChannelTree& LeftTreeNodes() { return leftTree_; }
    TChannelTree& RightTreeNodes() { return rightTree_; }
    // Selects `node` (null: nothing) in one of the wizard's trees.
    void SelectNode(QTreeView* view, TTreeNode* node);
    TTreeNode* SelectedNode(QTreeView* view) const;

signals:
    // A validation thread's result was applied (the page changed or a message was shown).
    void validationDone();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class TValidateThread;
    QWidget* MakeSubscribePage();
    QWidget* MakeTitlePage();
    QWidget* MakeFeedsPage();
    QWidget* MakeImportPage();
    QWidget* MakeBloglinesPage();
    QWidget* MakeTreesPage();
    QLabel* MakeHelpLink(QWidget* parent, const char* section);
    QTreeView* MakeTreeView(QWidget* parent, TChannelTreeModel*& model, TChannelTree& tree);

    void ShowPage(QWidget* page);
    void ShowFirstPage();
    void TitlePageShow();
    void TreesPageShow();
    void StartWork(QWidget* button);
    void StopWork(bool enableNext);
    void AnimateProgress();
    void MoveSourceNode(TTreeNode* sourceNode, TTreeNode* targetNode, bool withProgress);
    void UpdateMoveButtons();
    void UpdateDeleteEntry();
    void OpenHelpPage();

    // Results of the validation thread, on the UI thread.
    void AddressChecked(const TAddressCheck& check, const std::string& address);
    // A web page came back instead of a feed: its announced feeds are offered.
    void WebPageChecked(const TAddressCheck& check, const std::string& address);
    // Checks the one feed taken from a page, as Next checks a typed address.
    void CheckFoundFeed(const TDiscoveredFeed& feed);
    void FoundFeedsChecked(const std::vector<TAddressCheck>& checks,
                           const std::vector<TDiscoveredFeed>& feeds);
    // Several feeds taken from a page go into the chosen group at Finish.
    void SubscribeChosenFeeds();
    void OutlineLoaded(const std::string& text, const std::string& error);
    void BloglinesAnswered(const std::string& text, const std::string& error, bool refused,
                           const std::string& account, const std::string& password);

    ISubscribeHost& main_;
    TDataModule& dm_;
    TGlobal& global_;
    const int mode_;
    TTreeNode* startNode_ = nullptr;
    bool openedFromOutside_ = false;
    bool completed_ = false;
    bool finishing_ = false;
    std::string kind_ = "Rss";

    TChannelTree nowTree_;
    TChannelTree leftTree_;
    TChannelTree rightTree_;
    TChannelTreeModel* nowModel_ = nullptr;
    TChannelTreeModel* leftModel_ = nullptr;
    TChannelTreeModel* rightModel_ = nullptr;

    // The pages and controls. Their object names are these role names (nothing outside the
    // program looks them up); each comment gives the control's name in the form description.
    QStackedWidget* pages_ = nullptr;
    QWidget* subscribePage_ = nullptr;             // TabNew1
    QWidget* titlePage_ = nullptr;                 // TabNew2
    QWidget* importPage_ = nullptr;                // TabImport1
    QWidget* bloglinesPage_ = nullptr;             // TabBlogLines1
    QWidget* treesPage_ = nullptr;                 // TabImport2
    QLineEdit* addressEdit_ = nullptr;             // EdtNewURL
    QCheckBox* verifyCheck_ = nullptr;             // CheckBox1
    QLineEdit* titleEdit_ = nullptr;               // EdtTitle
    QTreeView* groupView_ = nullptr;               // NowTree
    QRadioButton* preInstalledRadio_ = nullptr;    // rbPreInstall
    QRadioButton* importFileRadio_ = nullptr;      // rbImportFile
    QLineEdit* sourceEdit_ = nullptr;              // EdtURL
    QPushButton* openFileButton_ = nullptr;        // btnOpenFile
    QPushButton* openInBrowserButton_ = nullptr;   // btnOpenInIE
    QLineEdit* bloglinesAccountEdit_ = nullptr;    // EdtBlogAccount
    QLineEdit* bloglinesPasswordEdit_ = nullptr;   // EdtBlogPass
    QCheckBox* saveAccountCheck_ = nullptr;        // CheckBox2
    QTreeView* sourceView_ = nullptr;              // LeftTree
    TImportTargetView* targetView_ = nullptr;      // RightTree
    QPushButton* moveButton_ = nullptr;            // BtnMove
    QPushButton* moveAllButton_ = nullptr;         // BtnMoveAll
    QPushButton* subscribeNextButton_ = nullptr;   // BtnNewNext
    QPushButton* subscribeFinishButton_ = nullptr; // btnNewFinish
    QPushButton* importNextButton_ = nullptr;      // btnNext
    QPushButton* bloglinesNextButton_ = nullptr;   // BtnBlogLinesNext
    QPushButton* backButton_ = nullptr;            // butBack
    QPushButton* finishButton_ = nullptr;          // btnFinish
    QPushButton* cancelImportButton_ = nullptr;    // btnImportCancel
    QMenu* targetMenu_ = nullptr;                  // RightTreeMenu
    QAction* cancelImportAction_ = nullptr;        // mmDelete
    QLabel* statusLabels_[3] = {};
    QProgressBar* progressBars_[3] = {};
    QLabel* sourceTreeLabel_ = nullptr;
    QTimer* animation_ = nullptr;
    std::unique_ptr<TValidateThread> thread_;

    // The page of feeds a web page announced, and the title page's note on them.
    QWidget* feedsPage_ = nullptr;
    QLabel* feedsPrompt_ = nullptr;
    QListWidget* feedsList_ = nullptr;
    QPushButton* feedsNextButton_ = nullptr;
    QLabel* foundNote_ = nullptr;
    // The page whose announced feeds are offered now (empty: the address was typed), so that
    // a feed address answering with a page again is not followed further.
    std::string foundOnPage_;
    std::vector<TDiscoveredFeed> offeredFeeds_;
    // Set while Next runs for a feed taken from a page rather than for a typed address.
    bool checkingFound_ = false;
    // Several feeds chosen on the feeds page, checked and titled; empty for one address.
    std::vector<TDiscoveredFeed> chosenFeeds_;
};

} // namespace tw
