// The reader's small property windows: the properties of a channel or group
// (TChannelInfoForm), the read-only information of a news item (TNewsPropertyForm), the note
// shown when a web page offers feeds (TRssConfirmForm) and the About box (TAboutForm). Each
// is created for one use and shown modally by its caller. The one-line input box and the
// progress window live in their own files.
#pragma once

#include "browse/channel_tree.h"
#include "browse/options_apply.h"
#include "enclosures/download_store.h"
#include "store/channel_net.h"

#include <QDialog>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QGroupBox;
class QPushButton;
class QSpinBox;
class QStackedWidget;

namespace tw {

class TDataModule;
class TFetchStateStore;
class TGlobal;

class TChannelInfoForm : public QDialog {
    Q_OBJECT
public:
    // `fetchState`, when given, is the update engine's: the page shows how the channel's
    // fetching stands (back-off, permanent move) and resuming a gone feed starts it afresh.
    TChannelInfoForm(QWidget* owner, TDataModule& dm, TGlobal& global,
                     TFetchStateStore* fetchState = nullptr);

    // Binds the node and fills the page of its kind (a channel, or any kind of group).
    void BindNode(TTreeNode* node);
    // "&Update": writes the boxes to the node, refreshes its caption, stores it and closes.
    void UpdateClick();

    QStackedWidget* Pages() const { return pages_; }
    QWidget* channelPage() const { return channelPage_; }
    QWidget* groupPage() const { return groupPage_; }
    QLineEdit* titleEdit() const { return titleEdit_; }
    QLineEdit* linkEdit() const { return linkEdit_; }
    QComboBox* intervalCombo() const { return intervalCombo_; }
    QLineEdit* maxNewsEdit() const { return maxNewsEdit_; }
    QLabel* lastModifiedLabel() const { return lastModifiedLabel_; }
    QLabel* nextModifiedLabel() const { return nextModifiedLabel_; }
    QLabel* lastErrorLabel() const { return lastErrorLabel_; }
    QCheckBox* notifyCheck() const { return notifyCheck_; }
    QCheckBox* fullTextCheck() const { return fullTextCheck_; }
    QCheckBox* groupFullTextCheck() const { return groupFullTextCheck_; }
    QCheckBox* autoEnclosureCheck() const { return autoEnclosureCheck_; }
    QSpinBox* autoEnclosureLimit() const { return autoEnclosureLimit_; }
    QCheckBox* autoEnclosureKind(int kind) const { return autoEnclosureKinds_[kind]; }
    QLineEdit* groupTitleEdit() const { return groupTitleEdit_; }
    QLineEdit* groupLinkEdit() const { return groupLinkEdit_; }
    QPushButton* updateButton() const { return updateButton_; }
    // The channel's own network settings.
    QGroupBox* netGroup() const { return netGroup_; }
    QLineEdit* userEdit() const { return userEdit_; }
    QLineEdit* passwordEdit() const { return passwordEdit_; }
    QCheckBox* allowHttpCheck() const { return allowHttpCheck_; }
    QLabel* httpWarningLabel() const { return httpWarning_; }
    QLineEdit* agentEdit() const { return agentEdit_; }
    QLineEdit* cookieEdit() const { return cookieEdit_; }
    QComboBox* proxyCombo() const { return proxyCombo_; }
    QLineEdit* proxyEdit() const { return proxyEdit_; }
    QCheckBox* ownIntervalCheck() const { return ownIntervalCheck_; }
    QSpinBox* ownIntervalSpin() const { return ownIntervalSpin_; }
    QCheckBox* ignoreCacheCheck() const { return ignoreCacheCheck_; }
    QLabel* fetchStatusLabel() const { return fetchStatus_; }
    QPushButton* resumeButton() const { return resumeButton_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TDataModule& dm_;
    TGlobal& global_;
    TTreeNode* node_ = nullptr;
    QLabel* labels_[8] = {};
    // Each comment gives the control's name in the form description.
    QStackedWidget* pages_ = nullptr;     // Pages
    QWidget* channelPage_ = nullptr;      // ChannelPage
    QWidget* groupPage_ = nullptr;        // GroupPage
    QLineEdit* titleEdit_ = nullptr;      // EdtTitle
    QLineEdit* linkEdit_ = nullptr;       // EdtURL
    QComboBox* intervalCombo_ = nullptr;  // ComboBox1
    QLineEdit* maxNewsEdit_ = nullptr;    // EdtCount
    QLabel* lastModifiedLabel_ = nullptr; // Label8
    QLabel* nextModifiedLabel_ = nullptr; // Label9
    QLabel* lastErrorLabel_ = nullptr;
    // "Notify about new items": the channel's new items are announced on the desktop.
    QCheckBox* notifyCheck_ = nullptr;
    bool notifyFilled_ = true;
    // The channel's own network settings, as loaded; what the boxes change is written on
    // Update.
    void BuildNetGroup();
    void FillNetGroup(const TNodeInfo& info, bool ofAccount);
    void ShowFetchStatus(const TNodeInfo& info);
    // Checks the boxes; the first problem for a message, or empty.
    QString NetProblem() const;
    void SaveNet(const TNodeInfo& info);

    TFetchStateStore* fetchState_ = nullptr;
    TChannelNet net_;
    bool passwordKept_ = false;
    bool resumed_ = false;
    QGroupBox* netGroup_ = nullptr;
    QLineEdit* userEdit_ = nullptr;
    QLineEdit* passwordEdit_ = nullptr;
    QCheckBox* allowHttpCheck_ = nullptr;
    QLabel* httpWarning_ = nullptr;
    QLineEdit* agentEdit_ = nullptr;
    QLineEdit* cookieEdit_ = nullptr;
    QComboBox* proxyCombo_ = nullptr;
    QLineEdit* proxyEdit_ = nullptr;
    QCheckBox* ownIntervalCheck_ = nullptr;
    QSpinBox* ownIntervalSpin_ = nullptr;
    QCheckBox* ignoreCacheCheck_ = nullptr;
    QLabel* fetchStatus_ = nullptr;
    QPushButton* resumeButton_ = nullptr;
    QLabel* netLabels_[5] = {};
    // "Fetch full text": the articles of the channel's new items come from their web pages.
    // A folder's box sets it for every channel below; half checked while they differ, and
    // left so, it changes nothing.
    QCheckBox* fullTextCheck_ = nullptr;
    QCheckBox* groupFullTextCheck_ = nullptr;
    Qt::CheckState fullTextFilled_ = Qt::Unchecked;
    // "Download new enclosures automatically": how many of an update's newest items, and
    // which kinds (audio, video, other files).
    QCheckBox* autoEnclosureCheck_ = nullptr;
    QSpinBox* autoEnclosureLimit_ = nullptr;
    QCheckBox* autoEnclosureKinds_[3] = {};
    TChannelEnclosureAuto autoEnclosureFilled_;
    QLineEdit* groupTitleEdit_ = nullptr; // Edit1
    QLineEdit* groupLinkEdit_ = nullptr;  // Edit2
    QPushButton* updateButton_ = nullptr; // btnOk
};

// What the news information shows: the list item's texts.
struct TNewsInformation {
    std::string Title;
    std::string Brief;
    std::string Link;
    std::string Author;
    std::string Category;
    std::string Date;
};

class TNewsPropertyForm : public QDialog {
    Q_OBJECT
public:
    TNewsPropertyForm(QWidget* owner, const TNewsInformation& item);
    QLineEdit* titleEdit() const { return titleEdit_; }
    QLineEdit* briefEdit() const { return briefEdit_; }
    QLineEdit* linkEdit() const { return linkEdit_; }
    QLineEdit* authorEdit() const { return authorEdit_; }
    QLineEdit* categoryEdit() const { return categoryEdit_; }
    QLineEdit* dateEdit() const { return dateEdit_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* titleEdit_ = nullptr;    // EdtTitle
    QLineEdit* briefEdit_ = nullptr;    // EdtBrief
    QLineEdit* linkEdit_ = nullptr;     // EdtURL
    QLineEdit* authorEdit_ = nullptr;   // EdtAuthor
    QLineEdit* categoryEdit_ = nullptr; // EdtCategory
    QLineEdit* dateEdit_ = nullptr;     // EdtDate
};

class TRssConfirmForm : public QDialog {
    Q_OBJECT
public:
    TRssConfirmForm(QWidget* owner, TGlobal& global);
    QCheckBox* dontShowAgainCheck() const { return dontShowAgainCheck_; }

protected:
    void done(int result) override;

private:
    TGlobal& global_;
    QCheckBox* dontShowAgainCheck_ = nullptr; // CheckBox1
};

// The version the About box shows.
inline constexpr const char* kAboutVersion = "1.62";
inline constexpr const char* kAboutBuild = " (build 1928)";
inline constexpr const char* kMakerHomePage = "https://www.tidewire.org/";
inline constexpr const char* kMakerContactAddress = "support@tidewire.org";

class TAboutForm : public QDialog {
    Q_OBJECT
public:
    TAboutForm(QWidget* owner, TGlobal& global);
    QLabel* pictureLabel() const { return pictureLabel_; }
    QLabel* nameLabel() const { return nameLabel_; }
    QLabel* versionLabel() const { return versionLabel_; }
    QLabel* homePageLabel() const { return homePageLabel_; }
    QLabel* contactLabel() const { return contactLabel_; }
    // The address the contact label opens: a new e-mail with the subject filled in.
    static QString ContactAddress();

private:
    QLabel* pictureLabel_ = nullptr; // Picture
    QLabel* nameLabel_ = nullptr;
    QLabel* versionLabel_ = nullptr;
    QLabel* homePageLabel_ = nullptr;
    QLabel* contactLabel_ = nullptr;
};

} // namespace tw
