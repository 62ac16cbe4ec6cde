// The main window's language and fonts (the language menu, translating the window's own
// texts and the list of them for checking the language files), and carrying the settings the
// options dialog stored to the parts, and the light or dark look of the window and its pages.
#include "app/global.h"
#include "app/message_box.h"
#include "browse/channel_tree_store.h"
#include "browser_pane.h"
#include "channel_tree_view.h"
#include "enclosure_player.h"
#include "favorites_commands.h"
#include "feeds/update_engine.h"
#include "full_text_commands.h"
#include "language_menu.h"
#include "local_search_panel.h"
#include "main_form.h"

#include "color_scheme.h"
#include "news_list_pane.h"
#include "news_list_view.h"
#include "options_form.h"
#include "qt_text.h"
#include "share_commands.h"
#include "tree_images.h"
#include "ui_fonts.h"
#include "update_commands.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <tuple>

namespace tw {

// ---------------------------------------------------------------------------------------
// Language and fonts

void TMainForm::BuildLanguageMenu() {
    // Hands the whole job to languageMenu_. ApplyAsBrowser calls this again after each mode
    // toggle, so the menu is rebuilt for the mode now in force.
    languageMenu_->Build();
}

// When the language menu's Switch returns false, nothing else happens and the window keeps its
// current texts. Otherwise the whole window is translated again, and then the browser's own
// program page.
void TMainForm::SwitchLanguage(const std::string& fileName) {
    if (!languageMenu_->Switch(fileName))
        return;
    TranslateMainWindow();
    // A program page on screen is written again in the new language.
    if (browser_)
        browser_->RefreshOwnPage();
}

void TMainForm::TranslateMainWindow() {
    // The message box captions come from two fixed pairs picked by the language check, not from
    // the language file.
    if (global_.IsSimplifiedChinese())
        SetMessageCaptions("信息", "确认");
    else
        SetMessageCaptions("Information", "Confirm");
    ApplyToolkitTranslation(global_.Language);
    // Fonts are set again on every translation, not only when the font setting changes.
    ApplyMainWindowFonts();
    texts_.Apply();
    newsPane_->Translate();
    panelChannel_->setText(Lang("System", "1200", " Channel List"));
    localSearch_->Translate();
    closeTreeButton_->setToolTip(Lang("System", "1201", "Close channel tree"));
    // The browser, share, favorites and full-text parts are checked for null before use. The news
    // pane, local search and enclosure player are called directly, so they must exist before the
    // first translation.
    if (browser_)
        browser_->Translate();
    // The default blog entry's caption is a language text while no default tool exists.
    if (share_)
        share_->BuildBlogMenu();
    if (favorites_)
        favorites_->Translate();
    if (fullText_)
        fullText_->Translate();
    enclosurePlayer_->Translate();
}

// Collects every section, key and default text that the main window reads. The order is the texts_
// keys first, then the news list pane, favorites and enclosure player keys from their class-level
// lists, then the fixed table below. Duplicates are kept.
std::vector<TTranslatedTexts::TKey> TMainForm::TranslationKeys() const {
    std::vector<TTranslatedTexts::TKey> keys = texts_.Keys();
    // Each part's list is a temporary vector, so its keys are moved out rather than copied.
    for (TTranslatedTexts::TKey& key : TNewsListPane::TranslationKeys())
        keys.push_back(std::move(key));
    for (TTranslatedTexts::TKey& key : TFavoritesCommands::TranslationKeys())
        keys.push_back(std::move(key));
    for (TTranslatedTexts::TKey& key : TEnclosurePlayer::TranslationKeys())
        keys.push_back(std::move(key));
    // Each row must match a Lang call elsewhere exactly in section, key and default text. For
    // example, "System"/"1200" is the channel panel caption set in TranslateMainWindow. A text
    // left out of this table is missing from the list used to check language files.
    for (const auto& [section, key, text] :
         {std::tuple{"System", "1200", " Channel List"},
          std::tuple{"System", "1201", "Close channel tree"},
          std::tuple{"System", "T2003", "Start update..."},
          std::tuple{"Message", "T2160", "%d channel(s) failed in the last update"},
          std::tuple{"Message", "T2161", "The last %d update(s) of this channel failed."},
          std::tuple{"Message", "T2162", "Last failure: %s"},
          std::tuple{"Message", "T2163", "New news"},
          std::tuple{"Message", "T2164", "%1 new item(s) in %2 channel(s)"},
          std::tuple{"Message", "T2165", "The address does not lead to a feed"},
          std::tuple{"fNewsSearch", "1000", "News Search"},
          std::tuple{"fNewsSearch", "1001", "Keywords: "},
          std::tuple{"fNewsSearch", "1005", "Expend"},
          std::tuple{"fNewsSearch", "1006", "Collapse"},
          std::tuple{"fNewsSearch", "1007", "Close news search"},
          std::tuple{"fNewsSearch", "1011", "&Options..."},
          std::tuple{"fNewsSearch", "1012", "Search"},
          std::tuple{"fNewsSearch", "2000", "Watches"},
          std::tuple{"Message", "T2040", "Add Channel Group..."},
          std::tuple{"Message", "T2041", "Please enter the group name:"},
          std::tuple{"Message", "T2050", "Rename..."},
          std::tuple{"Message", "T2051", "Please enter the new name:"},
          std::tuple{"Message", "T2060", "Are you sure delete group [%s]？"},
          std::tuple{"Message", "T2061", "Are you sure delete channel [%s]？"},
          std::tuple{"Message", "T2062", "Deleting..."},
          std::tuple{"webSearch", "1001", "Web Search"},
          std::tuple{"wSearch", "1010", "Output Html"},
          std::tuple{"wSearch", "1011", "Output Rss"}})
        keys.push_back({section, key, text});
    return keys;
}

// Reads UIFont() once and gives it to the window, both views, the menu bar, the bars, the web
// search box and the status bar. Null entries, such as bars not yet built, are skipped.
void TMainForm::ApplyMainWindowFonts() {
    const QFont font = UIFont();
    for (QWidget* widget : std::initializer_list<QWidget*>{
             this, listView_, treeView_, menuBar(), actions_->Bar(TBarId::Browser),
             actions_->WebSearchBox(), statusBar(), actions_->Bar(TBarId::Channel),
             actions_->Bar(TBarId::Filter), actions_->Bar(TBarId::Search)}) {
        if (widget)
            widget->setFont(font);
    }
    // Menus are separate windows, which by default do not take the parent's font, so each one is
    // set on its own.
    for (QMenu* menu : actions_->Menus())
        menu->setFont(font);
    // The two caption labels use the same font, only bold.
    QFont bold = font;
    bold.setBold(true);
    panelChannel_->setFont(bold);
    localSearchBar_->setFont(bold);
    // The address line keeps a font of its own, given by family and a size argument, whatever the
    // window font is.
    addressLine_->setFont(UIFont("Tahoma", -11));
}

// Stores the step in the global settings and then applies the fonts again right away.
void TMainForm::SetFontStep(int step) {
    global_.FontSizeStep = step;
    ApplyMainWindowFonts();
}

// ---------------------------------------------------------------------------------------
// Settings

void TMainForm::ApplySettings(const TSettingsChanges& changes) {
    // The engine keeps its own copy of the values it reads on its threads.
    Engine().SetSettings(UpdateSettingsOf(global_));
    // The tray, tree drawing and list drawing settings are applied every time. Column layout,
    // fonts and site icons change only when the changes record flags them.
    ApplyTraySettings();
    treeModel_->SetDrawing(global_.ChannelsBold, global_.OnlyChannelsBold);
    newsPane_->ApplyDrawingSettings();
    if (changes.newsBoldChanged)
        newsPane_->ArrangeColumns(global_.NewsBold);
    if (changes.fontChanged)
        ApplyMainWindowFonts();
    // Site icon changes are posted as sync codes rather than done here. If both flags are set, the
    // fetch is posted before the drop.
    if (changes.faviconsOn)
        PostSyncActive(TSyncCode::StartIconFetch);
    if (changes.faviconsOff)
        PostSyncActive(TSyncCode::DropSiteIcons);
    // Appliers added through AddSettingsApplier run after the built-in steps, in the order they
    // were added. One example is the look applier from CreateLook.
    for (const auto& applier : settingsAppliers_)
        applier(changes);
    // The tree viewport is repainted so the new bold settings show at once.
    treeView_->viewport()->update();
    // Page size, style and content settings show on the page of the selected node.
    ShowSelectedNodeLater();
}

// The order matters here. The scheme signal is connected and the applier added before the first
// ApplyLook, and Start comes last. That way an answer from the desktop arriving after Start
// already finds its handler in place.
void TMainForm::CreateLook() {
    // The scheme watcher takes the window as its parent, so Qt deletes it together with the
    // window.
    desktopScheme_ = new TDesktopColorScheme(QDBusConnection::sessionBus(), this);
    connect(desktopScheme_, &TDesktopColorScheme::schemeChanged, this, [this] { ApplyLook(); });
    AddSettingsApplier([this](const TSettingsChanges& changes) {
        if (changes.lookChanged)
            ApplyLook();
    });
    // The stored choice holds from the first page on; the desktop's answer follows.
    ApplyLook();
    desktopScheme_->Start();
}

void TMainForm::ApplyLook() {
    // Dark or light follows from the stored colour choice combined with the scheme the desktop
    // reports.
    const bool dark =
        IsDarkLook(LookChoiceOf(global_.ColorScheme), desktopScheme_->Scheme());
    ApplyWidgetLook(*qApp, dark);
    // In the dark look, the full screen icon is drawn in the palette's button text colour. In the
    // light look, the style's standard maximize icon is used.
    Act(TAct::FullScreen)
        ->setIcon(dark ? FullScreenImage(QApplication::palette().color(QPalette::ButtonText))
                       : style()->standardIcon(QStyle::SP_TitleBarMaxButton));
    actions_->WebSearchButton()->setIcon(SearchImage(dark));
    browser_->SetDarkLook(dark);
    // The interface style is read back from whichever style action is checked, and falls back to
    // Standard when neither Flat nor Office11 is checked. Applying it again switches the Office11
    // sheet between its light and dark form.
    const int style = Act(TAct::StyleFlat)->isChecked()       ? kStyleFlat
                      : Act(TAct::StyleOffice11)->isChecked() ? kStyleOffice11
                                                              : kStyleStandard;
    ApplyInterfaceStyle(style);
}

// Appliers are only ever added, never removed, and all of them run on each ApplySettings.
void TMainForm::AddSettingsApplier(std::function<void(const TSettingsChanges&)> applier) {
    settingsAppliers_.push_back(std::move(applier));
}

} // namespace tw
