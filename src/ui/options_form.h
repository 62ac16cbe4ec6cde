// TOptionsForm: the options dialog. Seven tabs show the settings of TGlobal; Apply checks what
// was typed (a message names the field at fault and nothing is stored), writes the settings
// back, saves them, writes the channel defaults to every channel while they apply to all,
// sets the autostart entry, and hands the window what changed (TSettingsChanges) so it can
// re-apply the settings to its parts. Default reads the settings file again (the values of
// the last Apply), fills the tabs and applies them.
//
// The proxy password is kept in the keyring: the box never shows it, only that one is kept.
#pragma once

#include "browse/channel_tree.h"

#include <QDialog>
#include <functional>
#include <string>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFontComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace tw {

class TGlobal;
class TKeyboardPage;
class TStatementSink;

// What an Apply changed that the window must carry to its parts beyond reading the settings
// again.
struct TSettingsChanges {
    bool fontChanged = false;
    bool lookChanged = false; // the light or dark look (ColorScheme)
    bool favoritesChanged = false;
    bool newsBoldChanged = false;
    // Site icons were switched on (fetch them) or off (drop them).
    bool faviconsOn = false;
    bool faviconsOff = false;
};

// A message and its reason, with a blank after an ASCII colon.
QString WithReason(QString text, const QString& reason);

class TOptionsForm : public QDialog {
    Q_OBJECT
public:
    // `apply` is the window's entry point that re-applies the settings; `tree` (may be null)
    // gets the channel defaults in memory as the store gets them through `sink`.
    TOptionsForm(QWidget* owner, TGlobal& global, TStatementSink& sink, TChannelTree* tree,
                  std::function<void(const TSettingsChanges&)> apply);

    // Fills every control from the settings.
    void FillControls();
    // Checks, stores and applies; false (nothing stored) when a field is refused, after a
    // message naming it.
    bool Apply();
    // Reads the settings file again, fills the controls and applies.
    bool RestoreDefaults();

    QTabWidget* tabs() const { return tabs_; }
    // Controls by their role. Every control's objectName is its role name as well
    // ("minToTrayCheck", "startupBox"); nothing outside the program reads them.
    QCheckBox* applyAllCheck() const { return applyAllCheck_; }
    QComboBox* intervalCombo() const { return intervalCombo_; }
    QLineEdit* maximumEdit() const { return maximumEdit_; }
    QLineEdit* pageCountEdit() const { return pageCountEdit_; }
    QLineEdit* portEdit() const { return portEdit_; }
    QLineEdit* passwordEdit() const { return passwordEdit_; }
    QFontComboBox* fontCombo() const { return fontCombo_; }
    QComboBox* colorCombo() const { return colorCombo_; }
    QComboBox* lookCombo() const { return lookCombo_; }
    QLabel* performanceLabel() const { return performanceLabel_; }
    QPushButton* okButton() const { return okButton_; }
    QPushButton* applyButton() const { return applyButton_; }
    QPushButton* defaultButton() const { return defaultButton_; }
    TKeyboardPage* keyboardPage() const { return keyboardPage_; }

private:
    QWidget* BuildGeneralTab();
    QWidget* BuildReadingTab();
    QWidget* BuildUsabilityTab();
    QWidget* BuildChoiceTab();
    QWidget* BuildBrowserTab();
    QWidget* BuildConnectionTab();
    void UpdateEnabling();
    void SetProxyMode(int mode);
    // The first refused field's message, or empty.
    QString CheckFields() const;
    void ShowFontSample();

    TGlobal& global_;
    TStatementSink& sink_;
    TChannelTree* tree_;
    std::function<void(const TSettingsChanges&)> apply_;
    // Remembered when the controls were filled, to tell a change on Apply.
    std::string filledFontName_;
    int filledColorScheme_ = 0;
    int filledFavorites_ = 0;
    bool passwordEdited_ = false;

    QTabWidget* tabs_ = nullptr;
    QWidget* readingTab_ = nullptr;
    QWidget* connectionTab_ = nullptr;
    // General
    QCheckBox* startUpdateCheck_ = nullptr;
    QCheckBox* checkVersionCheck_ = nullptr;
    QCheckBox* saveDesktopCheck_ = nullptr;
    QCheckBox* minToTrayCheck_ = nullptr;
    QCheckBox* autoRunCheck_ = nullptr;
    QCheckBox* closeToTrayCheck_ = nullptr;
    QCheckBox* applyAllCheck_ = nullptr;
    QComboBox* intervalCombo_ = nullptr;
    QLineEdit* maximumEdit_ = nullptr;
    QCheckBox* autoCleanupCheck_ = nullptr;
    QLabel* performanceLabel_ = nullptr;
    QLabel* intervalLabel_ = nullptr;
    QLabel* maximumLabel_ = nullptr;
    // Reading
    QCheckBox* channelsBoldCheck_ = nullptr;
    QCheckBox* onlyChannelsCheck_ = nullptr;
    QCheckBox* newsBoldCheck_ = nullptr;
    QCheckBox* useColorCheck_ = nullptr;
    QComboBox* colorCombo_ = nullptr;
    QButtonGroup* clickGroup_ = nullptr;
    QCheckBox* useDownloadCheck_ = nullptr;
    QCheckBox* mergeStoriesCheck_ = nullptr;
    QCheckBox* externalPlayerCheck_ = nullptr;
    // Usability
    QCheckBox* autoCloseCheck_ = nullptr;
    QCheckBox* faviconsCheck_ = nullptr;
    QCheckBox* trayTooltipCheck_ = nullptr;
    QCheckBox* rssConfirmCheck_ = nullptr;
    QFontComboBox* fontCombo_ = nullptr;
    QComboBox* lookCombo_ = nullptr;
    QLabel* fontSample_ = nullptr;
    // Choice
    QCheckBox* bookmarkCheck_ = nullptr;
    QCheckBox* furlCheck_ = nullptr;
    QCheckBox* blogCheck_ = nullptr;
    QButtonGroup* favoritesGroup_ = nullptr;
    // Browser
    QButtonGroup* startupGroup_ = nullptr;
    QLineEdit* homepageEdit_ = nullptr;
    QRadioButton* stayLastRadio_ = nullptr;
    QRadioButton* nextChannelRadio_ = nullptr;
    QLineEdit* pageCountEdit_ = nullptr;
    QLabel* pageCountLabel_ = nullptr;
    QCheckBox* activeNewPageCheck_ = nullptr;
    QButtonGroup* browserPageGroup_ = nullptr;
    QCheckBox* noContentCheck_ = nullptr;
    // Connection
    QButtonGroup* proxyGroup_ = nullptr;
    QLineEdit* serverEdit_ = nullptr;
    QLineEdit* portEdit_ = nullptr;
    QLineEdit* userEdit_ = nullptr;
    QLineEdit* passwordEdit_ = nullptr;
    QLabel* portLabel_ = nullptr;

    // Keyboard
    TKeyboardPage* keyboardPage_ = nullptr;

    QPushButton* okButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QPushButton* applyButton_ = nullptr;
    QPushButton* defaultButton_ = nullptr;
};

} // namespace tw
