// The options dialog's tabs, their filling from the settings and Apply.
#include "options_form.h"

#include "app/global.h"
#include "app/message_box.h"
#include "app/reading_keys.h"
#include "app/settings_table.h"
#include "browse/options_apply.h"
#include "keyboard_page.h"
#include "qt_message_box.h"
#include "qt_text.h"
#include "ui_fonts.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFontComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace tw {

namespace {

// Language-table section that most captions here are looked up in; Check takes its section as an
// argument so captions from "System" and "fFeedProperties" can sit in the same tabs.
const char* const kSection = "fOptions";
// Shown in the password box while the keyring keeps a password; never the password itself.
const QString kKeptPassword = QStringLiteral("\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022");

// The settings file keeps colours as Windows values: red in the lowest byte, blue in the third.
QColor FromWindowsColor(int32_t value) {
    // Only the three low bytes count and the top byte is dropped: 0x00F0CAA6 gives red 0xA6 = 166,
    // green 0xCA = 202, blue 0xF0 = 240, which is QColor(166, 202, 240).
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}
int32_t ToWindowsColor(const QColor& color) {
    // The inverse of FromWindowsColor with the top byte left zero and alpha dropped: QColor(166,
    // 202, 240) gives 166 | 202 << 8 | 240 << 16 = 0x00F0CAA6.
    return color.red() | (color.green() << 8) | (color.blue() << 16);
}

// Builds a check box captioned from the language table under `section`/`key`, named `name` so it
// can be found by object name.
QCheckBox* Check(QWidget* parent, const char* name, const char* section, const char* key,
                 const char* text) {
    auto* box = new QCheckBox(Lang(section, key, text), parent);
    box->setObjectName(QLatin1String(name));
    return box;
}

// Same as Check for radio buttons, except the caption always comes from kSection; grouping is left
// to the caller.
QRadioButton* Radio(QWidget* parent, const char* name, const char* key, const char* text) {
    auto* button = new QRadioButton(Lang(kSection, key, text), parent);
    button->setObjectName(QLatin1String(name));
    return button;
}

// The alternate back colours offered: the standard colours, the usual light shades and the
// built-in default.
const QColor kOfferedColors[] = {
    QColor(234, 236, 238),
    QColor(238, 236, 234),
    Qt::white,
    QColor(240, 240, 240),
    QColor(255, 251, 240),
    QColor(192, 220, 192),
    QColor(166, 202, 240),
    QColor(255, 255, 225),
    QColor(255, 228, 225),
    QColor(230, 230, 250),
    QColor(224, 255, 255),
    QColor(240, 255, 240),
    Qt::lightGray,
    Qt::gray,
    Qt::yellow,
    Qt::cyan,
    Qt::green,
    Qt::magenta,
    Qt::red,
    Qt::blue,
};

// A 16×16 square of solid colour, used as the icon of each colour entry in the combo.
QIcon Swatch(const QColor& color) {
    QPixmap pixmap(16, 16);
    pixmap.fill(color);
    return QIcon(pixmap);
}

// The entry of `color`, added before the "Other colour..." entry when it is not offered yet.
int ColorIndex(QComboBox* combo, const QColor& color) {
    // Entries are matched on the QColor kept as item data, so the "Other colour..." entry, which
    // has no data, never matches a real colour.
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemData(i).value<QColor>() == color)
            return i;
    }
    // count() - 1 is the position of the trailing "Other colour..." entry, so a new colour goes
    // just before it; with the 20 offered colours plus that entry, a new colour lands at 20 and
    // the entry moves to 21. std::max keeps an empty combo from getting -1. A later call with the
    // same colour finds it, so it is never added twice.
    const int position = std::max(0, combo->count() - 1);
    combo->insertItem(position, Swatch(color), color.name(), color);
    return position;
}

// A line edit that accepts digits only and is named `name`; it does not limit the number of
// digits, so callers set a maximum length where they need one.
QLineEdit* DigitsEdit(QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    // Only digits can be typed; the range is checked on Apply with a message.
    edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    return edit;
}

// Turns a label caption into a field name for error messages by dropping mnemonic ampersands, then
// trailing colon characters, then blanks: "&Port:" gives "Port" and "Maximum news:" gives "Maximum
// news".
QString FieldName(const QLabel* label) {
    QString name = label->text();
    name.remove(QLatin1Char('&'));
    while (name.endsWith(QLatin1Char(':')) || name.endsWith(QChar(0xFF1A)))
        name.chop(1);
    return name.trimmed();
}

} // namespace

// A message and its reason: an ASCII colon is followed by a blank.
QString WithReason(QString text, const QString& reason) {
    // Trimming first means a lead that ends in ":" followed by a blank gets exactly one blank:
    // "cannot start: " plus "denied" gives "cannot start: denied". Any other ending has the reason
    // appended directly.
    text = text.trimmed();
    if (text.endsWith(QLatin1Char(':')))
        text += QLatin1Char(' ');
    return text + reason;
}

// `tree` may be null and is only passed on to ApplyChannelDefaults. `apply` may be empty; Apply
// calls it after each successful save.
TOptionsForm::TOptionsForm(QWidget* owner, TGlobal& global, TStatementSink& sink,
                           TChannelTree* tree, std::function<void(const TSettingsChanges&)> apply)
    : QDialog(owner), global_(global), sink_(sink), tree_(tree), apply_(std::move(apply)) {
    // The dialog's object name matches kSection.
    setObjectName(QStringLiteral("fOptions"));
    setWindowTitle(Lang(kSection, "100", "Options"));
    ApplyUIFontTo(this);

    // The Reading and Connection pages are kept in members so FillControls can find their tab
    // indexes and hide them in browser mode.
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("tabs"));
    tabs_->addTab(BuildGeneralTab(), Lang(kSection, "1000", "General"));
    readingTab_ = BuildReadingTab();
    tabs_->addTab(readingTab_, Lang(kSection, "2000", "Reading"));
    tabs_->addTab(BuildUsabilityTab(), Lang(kSection, "5000", "Usability"));
    tabs_->addTab(BuildChoiceTab(), Lang(kSection, "6000", "Choice"));
    tabs_->addTab(BuildBrowserTab(), Lang(kSection, "3000", "Browser"));
    connectionTab_ = BuildConnectionTab();
    tabs_->addTab(connectionTab_, Lang(kSection, "4000", "Connection"));
    keyboardPage_ = new TKeyboardPage(tabs_);
    tabs_->addTab(keyboardPage_, Lang("Keyboard", "1000", "Keyboard"));
    // Reserved keys are gathered only when there is an owner window. findChildren searches all
    // descendants, so actions of menus and toolbars under the window are included.
    if (owner) {
        // The window's other keys; the list menu's Next Unread and Star show reading keys.
        // The news list's own letter keys (R marks read) work only while it has the focus,
        // where they win over a reading key of the same letter (reading_keys_controller.h).
        std::vector<std::pair<QKeySequence, QString>> reserved;
        for (const QAction* action : owner->findChildren<QAction*>()) {
            const QString name = action->objectName();
            // Skipped: actions without a shortcut, the reading actions this page edits itself, the
            // two list-menu entries that show reading keys, and widget-scoped shortcuts, which
            // cannot clash with window-wide keys.
            if (action->shortcut().isEmpty() || name.startsWith(QLatin1String("reading")) ||
                name == QLatin1String("mpNextUnread") || name == QLatin1String("mpStar") ||
                action->shortcutContext() == Qt::WidgetShortcut)
                continue;
            // Each alternate shortcut of an action is reserved separately under the action's text,
            // with its mnemonic ampersand stripped.
            for (const QKeySequence& key : action->shortcuts())
                reserved.emplace_back(key, action->text().remove(QLatin1Char('&')));
        }
        keyboardPage_->SetReservedKeys(std::move(reserved));
    }

    okButton_ = new QPushButton(Lang("System", "2000", "&Ok"), this);
    okButton_->setObjectName(QStringLiteral("okButton"));
    okButton_->setDefault(true);
    cancelButton_ = new QPushButton(Lang("System", "2001", "&Cancel"), this);
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));
    applyButton_ = new QPushButton(Lang("System", "2002", "&Apply"), this);
    applyButton_->setObjectName(QStringLiteral("applyButton"));
    // Not translated.
    defaultButton_ = new QPushButton(QStringLiteral("&Default"), this);
    defaultButton_->setObjectName(QStringLiteral("defaultButton"));
    // OK closes only when Apply succeeds, so a rejected field or a failed save leaves the dialog
    // open with the user's input still in it.
    connect(okButton_, &QPushButton::clicked, this, [this] {
        if (Apply())
            accept();
    });
    // Cancel does not undo an earlier Apply: those values are already in `global_` and already
    // saved.
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
    connect(applyButton_, &QPushButton::clicked, this, [this] { Apply(); });
    // The button ignores the result of RestoreDefaults.
    connect(defaultButton_, &QPushButton::clicked, this, [this] { RestoreDefaults(); });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(defaultButton_);
    buttons->addStretch(1);
    buttons->addWidget(okButton_);
    buttons->addWidget(cancelButton_);
    buttons->addWidget(applyButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    layout->addLayout(buttons);

    // Filling must come after all tabs are built, because it writes to every control, including
    // the keyboard page.
    FillControls();
}

QWidget* TOptionsForm::BuildGeneralTab() {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("generalTab"));
    startUpdateCheck_ =
        Check(page, "startUpdateCheck", kSection, "1010", "Update all channels at start-up");
    checkVersionCheck_ =
        Check(page, "checkVersionCheck", kSection, "1011", "Check for program updates at start-up");
    saveDesktopCheck_ = Check(page, "saveDesktopCheck", kSection, "1014", "Save desktop state");
    minToTrayCheck_ =
        Check(page, "minToTrayCheck", kSection, "1020", "Minimize to the system tray");
    autoRunCheck_ =
        Check(page, "autoRunCheck", kSection, "1018", "Start Tidewire when the session starts");
    closeToTrayCheck_ = Check(page, "closeToTrayCheck", kSection, "1021",
                              "The close button minimizes to the system tray");

    auto* defaults = new QGroupBox(Lang(kSection, "1050", "Feed default options"), page);
    defaults->setObjectName(QStringLiteral("channelDefaultsBox"));
    // The interval and maximum controls below apply only while this box is checked; UpdateEnabling
    // greys them out otherwise, and Apply then neither checks nor uses them.
    applyAllCheck_ = Check(defaults, "applyAllCheck", kSection, "1051", "Apply all channle)");
    intervalLabel_ = new QLabel(Lang("fFeedProperties", "1031", "TTL:"), defaults);
    intervalCombo_ = new QComboBox(defaults);
    intervalCombo_->setObjectName(QStringLiteral("intervalCombo"));
    const char* intervalTexts[] = {"10 minute", "30 minute", "43 minute", "1 hour",
                                   "2 hour",    "5 hour",    "12 hour",   "1 day"};
    // The keys run from "2000" to "2007" in the order of intervalTexts; i = 3 asks for "2003" with
    // the fallback "1 hour". The combo index is exactly what IntervalChoiceIndex returns and
    // IntervalChoiceMinutes takes, so this order must not change.
    for (int i = 0; i < 8; ++i) {
        const std::string key = std::to_string(2000 + i);
        intervalCombo_->addItem(Lang("fFeedProperties", key.c_str(), intervalTexts[i]));
    }
    maximumLabel_ = new QLabel(Lang("fFeedProperties", "1020", "Maximum news:"), defaults);
    maximumEdit_ = DigitsEdit(defaults, "maximumEdit");
    autoCleanupCheck_ = Check(defaults, "autoCleanupCheck", kSection, "1040",
                              "Clean up automatically when a channel holds more than its maximum");
    // Toggling re-runs UpdateEnabling for the whole form, not only for this group.
    connect(applyAllCheck_, &QCheckBox::toggled, this, &TOptionsForm::UpdateEnabling);
    auto* grid = new QGridLayout(defaults);
    grid->addWidget(applyAllCheck_, 0, 0, 1, 4);
    grid->addWidget(intervalLabel_, 1, 0);
    grid->addWidget(intervalCombo_, 1, 1);
    grid->addWidget(maximumLabel_, 1, 2);
    grid->addWidget(maximumEdit_, 1, 3);
    grid->addWidget(autoCleanupCheck_, 2, 0, 1, 4);

    // Shown only for a Simplified Chinese setup; FillControls sets its visibility on every fill.
    performanceLabel_ = new QLabel(
        Lang(kSection, "1099",
             "Choicing options include \u201c\u203b\u201d will reduce performance of system."),
        page);
    performanceLabel_->setObjectName(QStringLiteral("performanceLabel"));
    performanceLabel_->setStyleSheet(QStringLiteral("color: red"));
    performanceLabel_->setWordWrap(true);

    auto* layout = new QGridLayout(page);
    layout->addWidget(startUpdateCheck_, 0, 0);
    layout->addWidget(checkVersionCheck_, 0, 1);
    layout->addWidget(saveDesktopCheck_, 1, 0);
    layout->addWidget(minToTrayCheck_, 1, 1);
    layout->addWidget(autoRunCheck_, 2, 0);
    layout->addWidget(closeToTrayCheck_, 2, 1);
    layout->addWidget(defaults, 3, 0, 1, 2);
    layout->addWidget(performanceLabel_, 4, 0, 1, 2);
    layout->setRowStretch(5, 1);
    return page;
}

QWidget* TOptionsForm::BuildReadingTab() {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("readingTab"));
    auto* show = new QGroupBox(Lang(kSection, "2010", "Show"), page);
    channelsBoldCheck_ = Check(show, "channelsBoldCheck", kSection, "2011",
                               "Show channels with unread news in bold");
    onlyChannelsCheck_ = Check(show, "onlyChannelsCheck", kSection, "2012", "Channels only");
    newsBoldCheck_ = Check(show, "newsBoldCheck", kSection, "2013", "Show unread news in bold");
    useColorCheck_ = Check(show, "useColorCheck", kSection, "2014",
                           "Use alternating background colours in the news list");
    colorCombo_ = new QComboBox(show);
    colorCombo_->setObjectName(QStringLiteral("colorCombo"));
    // Each offered colour gets its swatch, its "#rrggbb" name as text and the QColor itself as
    // item data. QColor(234, 236, 238), for example, is listed as "#eaecee".
    for (const QColor& color : kOfferedColors)
        colorCombo_->addItem(Swatch(color), color.name(), color);
    // The last entry asks for any other colour; choosing it adds that colour to the list.
    colorCombo_->addItem(Lang(kSection, "9020", "Other colour..."));
    // Only the last entry reacts. The colour dialog starts from the saved NewsColor, not from the
    // entry shown in the combo. A cancelled dialog returns an invalid colour, so the saved colour
    // is re-selected instead, and the combo never stays on the entry without colour data.
    connect(colorCombo_, &QComboBox::activated, this, [this](int index) {
        if (index != colorCombo_->count() - 1)
            return;
        const QColor current = FromWindowsColor(global_.NewsColor);
        const QColor chosen = QColorDialog::getColor(current, this);
        const QColor keep = chosen.isValid() ? chosen : current;
        colorCombo_->setCurrentIndex(ColorIndex(colorCombo_, keep));
    });
    // Both toggles only change which dependent control is enabled; nothing is written before
    // Apply.
    connect(channelsBoldCheck_, &QCheckBox::toggled, this, &TOptionsForm::UpdateEnabling);
    connect(useColorCheck_, &QCheckBox::toggled, this, &TOptionsForm::UpdateEnabling);
    auto* showLayout = new QGridLayout(show);
    showLayout->addWidget(channelsBoldCheck_, 0, 0, 1, 2);
    showLayout->addWidget(onlyChannelsCheck_, 1, 0, 1, 2);
    showLayout->setColumnMinimumWidth(0, 0);
    showLayout->addWidget(newsBoldCheck_, 2, 0, 1, 2);
    showLayout->addWidget(useColorCheck_, 3, 0);
    showLayout->addWidget(colorCombo_, 3, 1);

    auto* click = new QGroupBox(Lang(kSection, "2020", "Clicking an item in the news list"), page);
    click->setObjectName(QStringLiteral("clickBox"));
    // Button ids double as the stored value: id 0 shows the summary, and id 1 sets ClickOpenURL in
    // Apply.
    clickGroup_ = new QButtonGroup(page);
    auto* clickLayout = new QVBoxLayout(click);
    const char* clickTexts[][2] = {{"2021", "Shows its summary (its content when it has none)"},
                                   {"2022", "Opens its web page"}};
    for (int i = 0; i < 2; ++i) {
        auto* button = new QRadioButton(Lang(kSection, clickTexts[i][0], clickTexts[i][1]), click);
        clickGroup_->addButton(button, i);
        clickLayout->addWidget(button);
    }
    useDownloadCheck_ = Check(page, "useDownloadCheck", kSection, "2030",
                              "Show the saved copy when the page was downloaded");

    // Built on the Reading tab, but filled and applied together with the General settings.
    mergeStoriesCheck_ =
        Check(page, "mergeStoriesCheck", kSection, "2040",
              "Show a story that several channels carry once, and mark its copies together");
    externalPlayerCheck_ = Check(page, "externalPlayerCheck", kSection, "2050",
                                 "Play enclosures in the desktop's default player");

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(show);
    layout->addWidget(click);
    layout->addWidget(useDownloadCheck_);
    layout->addWidget(mergeStoriesCheck_);
    layout->addWidget(externalPlayerCheck_);
    layout->addStretch(1);
    return page;
}

QWidget* TOptionsForm::BuildUsabilityTab() {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("usabilityTab"));
    auto* appearance = new QGroupBox(Lang(kSection, "5001", "Appearance"), page);
    autoCloseCheck_ = Check(appearance, "autoCloseCheck", kSection, "1016",
                            "Collapse the other folders when a folder opens");
    faviconsCheck_ = Check(appearance, "faviconsCheck", kSection, "1015",
                           "Show the web site's icon for each channel  ※※");
    trayTooltipCheck_ = Check(appearance, "trayTooltipCheck", kSection, "1013",
                              "Show a tray notification when an update has finished");
    rssConfirmCheck_ = Check(appearance, "rssConfirmCheck", kSection, "1017",
                             "Show a message when a web page announces feeds");
    auto* fontLabel = new QLabel(Lang(kSection, "5106", "Font"), appearance);
    fontCombo_ = new QFontComboBox(appearance);
    fontCombo_->setObjectName(QStringLiteral("fontCombo"));
    fontSample_ = new QLabel(Lang(kSection, "5107", "[AaBbYyZz]"), appearance);
    fontSample_->setObjectName(QStringLiteral("fontSample"));
    // Follows every change of the selected face, so the sample always shows what Apply would save.
    connect(fontCombo_, &QFontComboBox::currentFontChanged, this, [this] { ShowFontSample(); });
    auto* lookLabel = new QLabel(Lang(kSection, "5110", "Look"), appearance);
    lookCombo_ = new QComboBox(appearance);
    lookCombo_->setObjectName(QStringLiteral("lookCombo"));
    // In the order of the stored numbers: 0 as the desktop, 1 light, 2 dark.
    lookCombo_->addItem(Lang(kSection, "5111", "As the desktop"));
    lookCombo_->addItem(Lang(kSection, "5112", "Light"));
    lookCombo_->addItem(Lang(kSection, "5113", "Dark"));
    // Lets the label's mnemonic, if its caption has one, move the focus to the look combo.
    lookLabel->setBuddy(lookCombo_);
    auto* grid = new QGridLayout(appearance);
    grid->addWidget(autoCloseCheck_, 0, 0, 1, 3);
    grid->addWidget(faviconsCheck_, 1, 0, 1, 3);
    grid->addWidget(trayTooltipCheck_, 2, 0, 1, 3);
    grid->addWidget(rssConfirmCheck_, 3, 0, 1, 3);
    grid->addWidget(fontLabel, 4, 0);
    grid->addWidget(fontCombo_, 4, 1);
    grid->addWidget(fontSample_, 4, 2);
    grid->addWidget(lookLabel, 5, 0);
    grid->addWidget(lookCombo_, 5, 1);
    grid->setColumnStretch(1, 1);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(appearance);
    layout->addStretch(1);
    return page;
}

QWidget* TOptionsForm::BuildChoiceTab() {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("choiceTab"));
    auto* intro = new QLabel(Lang(kSection, "6100", "Show selected features..."), page);
    // The service's caption already reads "Post to …".
    bookmarkCheck_ = Check(page, "bookmarkCheck", "System", "3005", "Post to Bookmarks");
    furlCheck_ = Check(page, "furlCheck", "System", "3009", "Post to furl");
    blogCheck_ = Check(page, "blogCheck", "System", "3011", "Blog publish");
    auto* favorites = new QGroupBox(Lang(kSection, "5100", "Favorites"), page);
    favorites->setObjectName(QStringLiteral("favoritesBox"));
    favoritesGroup_ = new QButtonGroup(page);
    auto* favoritesLayout = new QHBoxLayout(favorites);
    const char* favoriteTexts[][2] = {
        {"5101", "IE Favorites"}, {"5102", "RSS Favorites"}, {"5103", "All"}};
    // Ids 0 to 2 are the stored Favorites values.
    for (int i = 0; i < 3; ++i) {
        auto* button =
            new QRadioButton(Lang(kSection, favoriteTexts[i][0], favoriteTexts[i][1]), favorites);
        favoritesGroup_->addButton(button, i);
        favoritesLayout->addWidget(button);
    }
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(intro);
    layout->addWidget(bookmarkCheck_);
    layout->addWidget(furlCheck_);
    // Posting to furl needs an address to post to (the settings file's FurlAddress).
    furlCheck_->setVisible(!global_.FurlAddress.empty());
    layout->addWidget(blogCheck_);
    layout->addWidget(favorites);
    layout->addStretch(1);
    return page;
}

QWidget* TOptionsForm::BuildBrowserTab() {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("browserTab"));
    auto* startup = new QGroupBox(Lang(kSection, "3001", "At start-up show"), page);
    startup->setObjectName(QStringLiteral("startupBox"));
    startupGroup_ = new QButtonGroup(page);
    auto* startupLayout = new QGridLayout(startup);
    const char* startupTexts[][2] = {
        {"3002", "Blank screen"}, {"3003", "Home page"}, {"3004", "Remember last page"}};
    // Ids 0 to 2 are the stored BrowserState values; the home page edit is enabled only for id 1.
    for (int i = 0; i < 3; ++i) {
        auto* button =
            new QRadioButton(Lang(kSection, startupTexts[i][0], startupTexts[i][1]), startup);
        startupGroup_->addButton(button, i);
        startupLayout->addWidget(button, 0, i);
    }
    auto* homeLabel = new QLabel(Lang(kSection, "3006", "Home page:"), startup);
    homepageEdit_ = new QLineEdit(startup);
    homepageEdit_->setObjectName(QStringLiteral("homepageEdit"));
    startupLayout->addWidget(homeLabel, 1, 0);
    startupLayout->addWidget(homepageEdit_, 1, 1, 1, 2);
    // idToggled fires for the button turned off and for the one turned on, so UpdateEnabling runs
    // twice per change; it only reads the final state, so the result is the same.
    connect(startupGroup_, &QButtonGroup::idToggled, this, &TOptionsForm::UpdateEnabling);

    auto* style = new QGroupBox(Lang(kSection, "3100", "Style"), page);
    auto* styleLayout = new QVBoxLayout(style);
    styleLayout->addWidget(new QLabel(
        Lang(kSection, "3101", "When clicking the \"Next>\" link on the last page"), style));
    // These two radios share a parent and no button group, so Qt's automatic exclusivity keeps
    // only one of them checked.
    stayLastRadio_ = Radio(style, "stayLastRadio", "3102", "Stay on the last page");
    nextChannelRadio_ = Radio(style, "nextChannelRadio", "3103", "Open next channel or group");
    styleLayout->addWidget(stayLastRadio_);
    styleLayout->addWidget(nextChannelRadio_);

    pageCountLabel_ = new QLabel(Lang(kSection, "3200", "News items per page (1–999)"), page);
    pageCountEdit_ = DigitsEdit(page, "pageCountEdit");
    // Four digits let a value such as 1000 be typed, so CheckFields can report it as out of range
    // instead of the edit silently cutting it off.
    pageCountEdit_->setMaxLength(4);
    activeNewPageCheck_ = Check(page, "activeNewPageCheck", kSection, "3400", "Switch to new tabs");

    // Tabbed browsing is always on and the news pages always show their content: both
    // controls stay hidden, their settings pass through unchanged.
    auto* browserPage = new QGroupBox(Lang(kSection, "3300", "Browser page"), page);
    browserPage->setObjectName(QStringLiteral("browserPageBox"));
    browserPageGroup_ = new QButtonGroup(page);
    auto* browserPageLayout = new QHBoxLayout(browserPage);
    const char* pageTexts[][2] = {{"3301", "Single page"}, {"3302", "Multi-page"}};
    // Ids 0 (single) and 1 (multi) map to TabbedBrowsing. UpdateEnabling enables "Switch to new
    // tabs" for any id but 0, including -1 when no button is checked.
    for (int i = 0; i < 2; ++i) {
        auto* button =
            new QRadioButton(Lang(kSection, pageTexts[i][0], pageTexts[i][1]), browserPage);
        browserPageGroup_->addButton(button, i);
        browserPageLayout->addWidget(button);
    }
    browserPage->hide();
    noContentCheck_ =
        Check(page, "noContentCheck", kSection, "3204", "style page no show news content");
    // The check box shows the inverse of HasContent, and Apply inverts it back.
    noContentCheck_->hide();

    auto* countRow = new QHBoxLayout;
    countRow->addWidget(pageCountLabel_);
    countRow->addWidget(pageCountEdit_);
    countRow->addStretch(1);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(startup);
    layout->addWidget(style);
    layout->addLayout(countRow);
    layout->addWidget(activeNewPageCheck_);
    layout->addWidget(browserPage);
    layout->addWidget(noContentCheck_);
    layout->addStretch(1);
    return page;
}

QWidget* TOptionsForm::BuildConnectionTab() {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("connectionTab"));
    auto* proxy = new QGroupBox(Lang(kSection, "4001", "Proxy setting"), page);
    proxyGroup_ = new QButtonGroup(page);
    auto* none = Radio(proxy, "noProxyRadio", "4002", "No proxy");
    auto* system = Radio(proxy, "systemProxyRadio", "4003", "Use Internet Explorer's settting");
    auto* given = Radio(proxy, "givenProxyRadio", "4004", "Use this proxy server:");
    // Ids 0 to 2 are the stored UseProxy values; SetProxyMode enables the server fields only for
    // id 2.
    proxyGroup_->addButton(none, 0);
    proxyGroup_->addButton(system, 1);
    proxyGroup_->addButton(given, 2);
    // idClicked is emitted only for user clicks, so filling the form through SetProxyMode does not
    // trigger it again.
    connect(proxyGroup_, &QButtonGroup::idClicked, this, [this](int id) { SetProxyMode(id); });
    serverEdit_ = new QLineEdit(proxy);
    serverEdit_->setObjectName(QStringLiteral("serverEdit"));
    portEdit_ = DigitsEdit(proxy, "portEdit");
    // Five digits cover every port up to 65535; CheckPortField judges the value itself.
    portEdit_->setMaxLength(5);
    userEdit_ = new QLineEdit(proxy);
    userEdit_->setObjectName(QStringLiteral("userEdit"));
    passwordEdit_ = new QLineEdit(proxy);
    passwordEdit_->setObjectName(QStringLiteral("passwordEdit"));
    passwordEdit_->setEchoMode(QLineEdit::Password);
    // textEdited is emitted only for typing, not for setText, so the placeholder written by
    // FillControls never counts as a new password.
    connect(passwordEdit_, &QLineEdit::textEdited, this, [this] { passwordEdited_ = true; });
    portLabel_ = new QLabel(Lang(kSection, "4011", "Port:"), proxy);
    auto* form = new QFormLayout;
    form->addRow(Lang(kSection, "4010", "Server:"), serverEdit_);
    form->addRow(portLabel_, portEdit_);
    form->addRow(Lang(kSection, "4012", "User Name:"), userEdit_);
    form->addRow(Lang(kSection, "4013", "Password:"), passwordEdit_);
    auto* proxyLayout = new QVBoxLayout(proxy);
    proxyLayout->addWidget(none);
    proxyLayout->addWidget(system);
    proxyLayout->addWidget(given);
    proxyLayout->addLayout(form);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(proxy);
    layout->addStretch(1);
    return page;
}

// Snapshots of the font, look and favourites as filled; Apply compares against them to report only
// real changes.
void TOptionsForm::FillControls() {
    filledFontName_ = global_.FontName;
    filledColorScheme_ = global_.ColorScheme;
    filledFavorites_ = global_.Favorites;
    // Browser mode has no news list and no downloads of its own.
    tabs_->setTabVisible(tabs_->indexOf(readingTab_), !global_.AsIE);
    tabs_->setTabVisible(tabs_->indexOf(connectionTab_), !global_.AsIE);
    tabs_->setCurrentIndex(0);
    performanceLabel_->setVisible(global_.IsSimplifiedChinese());

    keyboardPage_->Fill(ReadingKeysOf(global_));
    startUpdateCheck_->setChecked(global_.StartRunUpdate);
    checkVersionCheck_->setChecked(global_.StartCheckVersion);
    saveDesktopCheck_->setChecked(global_.SaveDesktop);
    minToTrayCheck_->setChecked(global_.MinToTray);
    autoRunCheck_->setChecked(global_.AutoRun);
    closeToTrayCheck_->setChecked(global_.CloseToTray);
    applyAllCheck_->setChecked(global_.ApplyAllChannel);
    // IntervalChoiceIndex maps the stored TTL to a combo entry.
    intervalCombo_->setCurrentIndex(IntervalChoiceIndex(global_.TTL));
    maximumEdit_->setText(QString::number(global_.MaximumItems));
    autoCleanupCheck_->setChecked(global_.AutoCleanup);
    mergeStoriesCheck_->setChecked(global_.MergeStories);
    externalPlayerCheck_->setChecked(global_.ExternalPlayer);

    channelsBoldCheck_->setChecked(global_.ChannelsBold);
    onlyChannelsCheck_->setChecked(global_.OnlyChannelsBold);
    newsBoldCheck_->setChecked(global_.NewsBold);
    useColorCheck_->setChecked(global_.NewsUseColor);
    colorCombo_->setCurrentIndex(ColorIndex(colorCombo_, FromWindowsColor(global_.NewsColor)));
    // Both ids exist, so button() cannot be null here.
    clickGroup_->button(global_.ClickOpenURL ? 1 : 0)->setChecked(true);
    useDownloadCheck_->setChecked(global_.UseDownLoad);

    autoCloseCheck_->setChecked(global_.ChannelAutoClose);
    faviconsCheck_->setChecked(global_.UseFavicons);
    trayTooltipCheck_->setChecked(global_.ShowTrayTooltip);
    rssConfirmCheck_->setChecked(global_.ShowRssConfirm);
    fontCombo_->setCurrentFont(QFont(Q(global_.FontName)));
    // A face that is not installed stays named in the box.
    fontCombo_->setEditText(Q(global_.FontName));
    // A stored scheme outside 0 to 2 is shown as the nearest end: 5 shows Dark.
    lookCombo_->setCurrentIndex(std::clamp<int>(global_.ColorScheme, 0, 2));
    ShowFontSample();

    bookmarkCheck_->setChecked(global_.DelIcio);
    furlCheck_->setChecked(global_.FurlSite);
    blogCheck_->setChecked(global_.Blogger);
    // An unknown stored value has no button and leaves the group unchanged. On the first fill
    // nothing is checked, checkedId() is -1, and Apply then stores max(0, -1) = 0.
    if (QAbstractButton* button = favoritesGroup_->button(global_.Favorites))
        button->setChecked(true);

    if (QAbstractButton* button = startupGroup_->button(global_.BrowserState))
        button->setChecked(true);
    homepageEdit_->setText(Q(global_.Homepage));
    stayLastRadio_->setChecked(!global_.CssNextChannel);
    nextChannelRadio_->setChecked(global_.CssNextChannel);
    pageCountEdit_->setText(QString::number(global_.PageCount));
    activeNewPageCheck_->setChecked(global_.ActiveNewPage);
    // Both ids exist, so button() cannot be null here.
    browserPageGroup_->button(global_.TabbedBrowsing ? 1 : 0)->setChecked(true);
    noContentCheck_->setChecked(!global_.HasContent);

    serverEdit_->setText(Q(global_.ProxyServer));
    portEdit_->setText(Q(global_.ProxyPort));
    userEdit_->setText(Q(global_.ProxyUserName));
    // The real password is never loaded into the box: it is empty when none is kept and shows the
    // placeholder otherwise.
    passwordEdit_->setText(global_.ProxyPass.empty() ? QString() : kKeptPassword);
    // Cleared after setText, so a Default reload also starts with the password untouched.
    passwordEdited_ = false;
    // A stored mode above 2 is shown as 0, "No proxy".
    SetProxyMode(global_.UseProxy <= 2 ? global_.UseProxy : 0);
    // Runs last, after every control it reads has its final value.
    UpdateEnabling();
}

// Recomputes every dependent enabled state from scratch; it is safe to call at any time and in any
// order.
void TOptionsForm::UpdateEnabling() {
    const bool applyAll = applyAllCheck_->isChecked();
    intervalCombo_->setEnabled(applyAll);
    maximumEdit_->setEnabled(applyAll);
    onlyChannelsCheck_->setEnabled(channelsBoldCheck_->isChecked());
    colorCombo_->setEnabled(useColorCheck_->isChecked());
    activeNewPageCheck_->setEnabled(browserPageGroup_->checkedId() != 0);
    homepageEdit_->setEnabled(startupGroup_->checkedId() == 1);
}

// Used both by filling and by user clicks. Disabled fields keep their text, and Apply still saves
// it.
void TOptionsForm::SetProxyMode(int mode) {
    if (QAbstractButton* button = proxyGroup_->button(mode))
        button->setChecked(true);
    const bool given = mode == 2;
    for (QLineEdit* edit : {serverEdit_, portEdit_, userEdit_, passwordEdit_})
        edit->setEnabled(given);
}

// Uses the typed text rather than currentFont(), so a face that is not installed still gets a
// sample through UIFont.
void TOptionsForm::ShowFontSample() {
    QFont sample = UIFont(S(fontCombo_->currentText()));
    fontSample_->setFont(sample);
}

// Returns the first problem found, or an empty string when every field is acceptable. The keyboard
// page is checked first; the maximum is checked only while the channel defaults apply, the page
// count is always checked (1 to 999), and the port only with a given proxy.
QString TOptionsForm::CheckFields() const {
    if (const QString problem = keyboardPage_->Problem(); !problem.isEmpty())
        return problem;
    if (applyAllCheck_->isChecked()) {
        if (auto problem =
                CheckNumberField(S(maximumEdit_->text()), 1, 32767, S(FieldName(maximumLabel_))))
            return Q(*problem);
    }
    if (auto problem =
            CheckNumberField(S(pageCountEdit_->text()), 1, 999, S(FieldName(pageCountLabel_))))
        return Q(*problem);
    if (proxyGroup_->checkedId() == 2) {
        if (auto problem = CheckPortField(S(portEdit_->text()), S(FieldName(portLabel_))))
            return Q(*problem);
    }
    return {};
}

bool TOptionsForm::Apply() {
    // Nothing is written when a field is rejected; the message is shown and the form keeps the
    // user's input.
    if (const QString problem = CheckFields(); !problem.isEmpty()) {
        ShowInfo(S(problem));
        return false;
    }
    TSettingsChanges changes;
    // The reading keys are stored before any other field and are not part of the change flags
    // passed to `apply_`.
    SetReadingKeys(global_, keyboardPage_->Keys());
    global_.StartRunUpdate = startUpdateCheck_->isChecked();
    global_.StartCheckVersion = checkVersionCheck_->isChecked();
    global_.MinToTray = minToTrayCheck_->isChecked();
    global_.CloseToTray = closeToTrayCheck_->isChecked();
    global_.ShowTrayTooltip = trayTooltipCheck_->isChecked();
    global_.SaveDesktop = saveDesktopCheck_->isChecked();
    // With no button checked, checkedId() is -1 and the stored value becomes 0.
    global_.BrowserState = static_cast<int16_t>(std::max(0, startupGroup_->checkedId()));
    global_.AutoCleanup = autoCleanupCheck_->isChecked();

    std::string autoRunProblem;
    const bool autoRunWanted = autoRunCheck_->isChecked();
    // ApplyAutoRun leaves global_.AutoRun at the state that actually holds, and the check box is
    // synced back to it. Any failure text is shown only after the settings are saved and applied.
    ApplyAutoRun(global_, autoRunWanted, &autoRunProblem);
    autoRunCheck_->setChecked(global_.AutoRun);

    // The maximum was validated as 1 to 32767 in CheckFields, so toInt() cannot fail here. When
    // unchecked, only the flag is cleared and the interval and maximum are ignored.
    if (applyAllCheck_->isChecked()) {
        ApplyChannelDefaults(global_, sink_, tree_, true,
                             IntervalChoiceMinutes(intervalCombo_->currentIndex()),
                             maximumEdit_->text().trimmed().toInt());
    } else {
        global_.ApplyAllChannel = false;
    }

    // The previous value is kept so that newsBoldChanged is set only when the box was actually
    // flipped.
    const bool oldNewsBold = global_.NewsBold;
    global_.ChannelsBold = channelsBoldCheck_->isChecked();
    global_.OnlyChannelsBold = onlyChannelsCheck_->isChecked();
    global_.NewsBold = newsBoldCheck_->isChecked();
    changes.newsBoldChanged = oldNewsBold != global_.NewsBold;
    global_.NewsUseColor = useColorCheck_->isChecked();
    global_.NewsColor = ToWindowsColor(colorCombo_->currentData().value<QColor>());
    global_.ChannelAutoClose = autoCloseCheck_->isChecked();
    global_.ClickOpenURL = clickGroup_->checkedId() == 1;
    global_.UseDownLoad = useDownloadCheck_->isChecked();
    global_.MergeStories = mergeStoriesCheck_->isChecked();
    global_.ExternalPlayer = externalPlayerCheck_->isChecked();
    global_.ShowRssConfirm = rssConfirmCheck_->isChecked();
    global_.Favorites = static_cast<uint8_t>(std::max(0, favoritesGroup_->checkedId()));
    global_.FontName = S(fontCombo_->currentText().trimmed());
    global_.ColorScheme = static_cast<uint8_t>(std::clamp(lookCombo_->currentIndex(), 0, 2));
    global_.TabbedBrowsing = browserPageGroup_->checkedId() == 1;
    global_.Homepage = S(homepageEdit_->text().trimmed());
    // CheckFields has limited the count to 1 to 999, so the int16 cast cannot overflow.
    global_.PageCount = static_cast<int16_t>(pageCountEdit_->text().trimmed().toInt());
    global_.CssNextChannel = nextChannelRadio_->isChecked();
    global_.HasContent = !noContentCheck_->isChecked();
    global_.ActiveNewPage = activeNewPageCheck_->isChecked();
    global_.UseProxy = static_cast<uint8_t>(std::max(0, proxyGroup_->checkedId()));
    global_.ProxyServer = S(serverEdit_->text().trimmed());
    global_.ProxyPort = S(portEdit_->text().trimmed());
    global_.ProxyUserName = S(userEdit_->text());
    // An untouched box keeps the stored password, so the placeholder is never saved as a password.
    if (passwordEdited_)
        global_.ProxyPass = S(passwordEdit_->text());
    global_.DelIcio = bookmarkCheck_->isChecked();
    global_.FurlSite = furlCheck_->isChecked();
    global_.Blogger = blogCheck_->isChecked();
    // The system proxy is read now, not at the next start.
    global_.ApplyIEProxy();
    // Both favicon flags stay false unless the setting was flipped, and exactly one of them is
    // true when it was.
    if (faviconsCheck_->isChecked() != global_.UseFavicons) {
        global_.UseFavicons = faviconsCheck_->isChecked();
        changes.faviconsOn = global_.UseFavicons;
        changes.faviconsOff = !global_.UseFavicons;
    }
    // When saving throws, `apply_` is not called and the dialog stays open, but the in-memory
    // settings already hold the new values.
    try {
        global_.SaveSettings();
    } catch (const std::exception& error) {
        ShowInfo(error.what());
        return false;
    }
    // The password box now stands for what the keyring keeps.
    passwordEdit_->setText(global_.ProxyPass.empty() ? QString() : kKeptPassword);
    passwordEdited_ = false;

    // Each snapshot is updated right after its comparison, so every Apply reports only the changes
    // since the last fill or Apply: after fill with font A and Apply with B, fontChanged is true;
    // a second Apply with B gives false.
    changes.fontChanged = global_.FontName != filledFontName_;
    changes.lookChanged = global_.ColorScheme != filledColorScheme_;
    filledColorScheme_ = global_.ColorScheme;
    changes.favoritesChanged = global_.Favorites != filledFavorites_;
    filledFontName_ = global_.FontName;
    filledFavorites_ = global_.Favorites;
    // `apply_` may be empty, for example when the form is used without a settings host.
    if (apply_)
        apply_(changes);
    if (!autoRunProblem.empty()) {
        // Say what holds now: an entry that could not be removed still starts the program.
        const QString lead =
            !autoRunWanted && global_.AutoRun
                ? Lang(kSection, "9011", "Tidewire will still start with the session:")
                : Lang(kSection, "9010", "Tidewire cannot start with the session:");
        ShowInfo(S(WithReason(lead, Q(autoRunProblem))));
    }
    return true;
}

// Reloads `global_` through LoadSettings, shows the reloaded values and immediately applies and
// saves them, so "Default" takes effect without pressing Apply. The result is that of Apply.
bool TOptionsForm::RestoreDefaults() {
    global_.LoadSettings();
    FillControls();
    return Apply();
}

} // namespace tw
