// The reader's small property windows: the properties of a channel or group
// (TChannleInfoForm), the read-only information of a news item (TNewsPropertyForm), the note
// shown when a web page offers feeds (TRssConfirmForm) and the About box (TAboutForm). Each
// is created for one use and shown modally by its caller. The one-line input box and the
// progress window live in their own files.
#pragma once

#include "browse/channel_tree.h"

#include <QDialog>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace tw {

class TDM;
class TGlobal;

// The update interval choices of the channel properties, in minutes.
inline constexpr int kIntervalChoices[8] = {10, 30, 45, 60, 120, 300, 720, 1440};
// The choice of `minutes`; the "1 hour" choice when it is not one of them.
int IntervalChoiceIndex(int minutes);

class TChannleInfoForm : public QDialog {
    Q_OBJECT
public:
    TChannleInfoForm(QWidget* owner, TDM& dm, TGlobal& global);

    // Binds the node and fills the page of its kind (a channel, or any kind of group).
    void BindNode(TTreeNode* node);
    // "&Update": writes the boxes to the node, refreshes its caption, stores it and closes.
    void btnOkClick();

    QLineEdit* EdtTitle = nullptr;
    QLineEdit* EdtURL = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QLineEdit* EdtCount = nullptr;
    QLabel* Lable8 = nullptr;   // last modified
    QLabel* Lable9 = nullptr;   // next modified
    QLineEdit* Edit1 = nullptr; // group title
    QLineEdit* Edit2 = nullptr; // group link
    QPushButton* btnOk = nullptr;
    QStackedWidget* Pages = nullptr;
    QWidget* ChannelPage = nullptr;
    QWidget* GroupPage = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TDM& dm_;
    TGlobal& global_;
    TTreeNode* node_ = nullptr;
    QLabel* labels_[8] = {};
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
    QLineEdit* EdtTitle = nullptr;
    QLineEdit* EdtBrief = nullptr;
    QLineEdit* EdtURL = nullptr;
    QLineEdit* EdtAuthor = nullptr;
    QLineEdit* EdtCategory = nullptr;
    QLineEdit* EdtDate = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

class TRssConfirmForm : public QDialog {
    Q_OBJECT
public:
    TRssConfirmForm(QWidget* owner, TGlobal& global);
    QCheckBox* CheckBox1 = nullptr;

protected:
    void done(int result) override;

private:
    TGlobal& global_;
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
    QLabel* Picture = nullptr;
    QLabel* NameLabel = nullptr;
    QLabel* VersionLabel = nullptr;
    QLabel* HomePageLabel = nullptr;
    QLabel* ContactLabel = nullptr;
    // The address the contact label opens: a new e-mail with the subject filled in.
    static QString ContactAddress();
};

} // namespace tw
