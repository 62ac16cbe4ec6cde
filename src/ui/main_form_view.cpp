// The main window's view switches and modes: showing and hiding the tree and the list, full
// screen, the interface styles, the pane button's picture, "As Browser" with its own bar
// layout, and the bar layout files.
#include "app/global.h"
#include "color_scheme.h"
#include "favorites_commands.h"
#include "main_form.h"
#include "main_status_bar.h"
#include "news_list_view.h"
#include "platform/debug_log.h"
#include "platform/paths.h"
#include "update_commands.h"

#include <QAction>
#include <QPainter>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>

namespace tw {

namespace {

// Style sheets of the three interface styles. Standard keeps the desktop's own look.
const char* const kFlatStyle =
    "QToolBar { border: none; background: palette(window); spacing: 2px; }"
    "QToolBar QToolButton { border: 1px solid transparent; border-radius: 0; padding: 2px; }"
    // A style sheet sizes a button with a menu arrow without the arrow unless told.
    "QToolBar QToolButton[popupMode=\"1\"] { padding-right: 14px; }"
    "QToolBar QToolButton:hover { border: 1px solid palette(mid); background: palette(button); }"
    "QMenuBar { border: none; }"
    "QStatusBar::item { border: none; }"
    "QTreeView, QTreeWidget { border: 1px solid palette(mid); }";
// The light Office11 sheet puts gradients on the menu bar, bars and status bar. The two caption
// labels are styled through their object names, PanelChannel and LocalSearchBar.
const char* const kOffice11Style =
    "QMainWindow { background: #dbe7f7; }"
    "QMenuBar { background: qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 #e3effe, stop:1 #c4daf7); }"
    "QToolBar { border: 1px solid #7f9db9; border-radius: 3px; margin: 1px;"
    "  background: qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 #f5f9fe, stop:1 #a7c4ec); }"
    "QToolBar QToolButton { border: 1px solid transparent; padding: 2px; }"
    "QToolBar QToolButton[popupMode=\"1\"] { padding-right: 14px; }"
    "QToolBar QToolButton:hover { border: 1px solid #000080; background: #ffeec2; }"
    "QToolBar QToolButton:pressed, QToolBar QToolButton:checked { border: 1px solid #000080; "
    "background: #fe8e4b; }"
    "QStatusBar { background: qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 #c4daf7, stop:1 "
    "#9ebfeb); }"
    "QLabel#PanelChannel, QLabel#LocalSearchBar { background: qlineargradient(x1:0,y1:0,x2:0,y2:1,"
    "  stop:0 #e3effe, stop:1 #9ebfeb); color: #15428b; }";

// Office 2003's blues for the dark look: the same layout in dark tones, so light text never
// stands on the light gradients.
const char* const kOffice11DarkStyle =
    "QMainWindow { background: #1f2a38; }"
    "QMenuBar { background: qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 #2c3a4d, stop:1 #223044); }"
    "QToolBar { border: 1px solid #3d5270; border-radius: 3px; margin: 1px;"
    "  background: qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 #2f3e52, stop:1 #233246); }"
    "QToolBar QToolButton { border: 1px solid transparent; padding: 2px; }"
    "QToolBar QToolButton[popupMode=\"1\"] { padding-right: 14px; }"
    "QToolBar QToolButton:hover { border: 1px solid #7fb0ff; background: #3a4f6b; }"
    "QToolBar QToolButton:pressed, QToolBar QToolButton:checked { border: 1px solid #7fb0ff; "
    "background: #4a6285; }"
    "QStatusBar { background: qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 #223044, stop:1 "
    "#1b2636); }"
    "QLabel#PanelChannel, QLabel#LocalSearchBar { background: qlineargradient(x1:0,y1:0,x2:0,y2:1,"
    "  stop:0 #2c3a4d, stop:1 #223044); color: #cfe0ff; }";

} // namespace

// Shows or hides the channel tree and keeps the status bar's first panel, the splitter and the
// full screen state in step with it.
void TMainForm::ShowTreePane(bool show) {
    // When a hidden tree is shown again, the status panel is first capped at kTreeWidth if it was
    // wider.
    if (show && !treePanel_->isVisible() && status_->TreePanelWidth() > kTreeWidth)
        status_->SetTreePanelWidth(kTreeWidth);
    treePanel_->setVisible(show);
    if (show) {
        QList<int> sizes = splitterLeft_->sizes();
        // A tree that would come back narrower than 50 pixels gets kTreeWidth, and the other pane
        // takes the rest, never below 1. For example, sizes {0, 800} become {kTreeWidth, 800 -
        // kTreeWidth}.
        if (sizes.value(0) < 50) {
            const int total = sizes.value(0) + sizes.value(1);
            splitterLeft_->setSizes({kTreeWidth, std::max(1, total - kTreeWidth)});
        }
        // The status panel first takes the tree's widget width, at least kTreeWidth. The
        // splitter's size then replaces that value whenever it is at least 50.
        status_->SetTreePanelWidth(std::max(treePanel_->width(), kTreeWidth));
        if (splitterLeft_->sizes().value(0) >= 50)
            status_->SetTreePanelWidth(splitterLeft_->sizes().value(0));
        Act(TAct::FullScreen)->setChecked(false);
        global_.FullScreen = false;
    }
    // With the list hidden as well, hiding the tree leaves no pane, so the full screen action and
    // flag are both switched on.
    if (!show && !listView_->isVisible()) {
        Act(TAct::FullScreen)->setChecked(true);
        global_.FullScreen = true;
    }
    if (!show)
        status_->SetTreePanelWidth(kTreeWidth);
    // Called after every width change, so the middle panel fills whatever room is left.
    status_->FitPanels();
    UpdatePaneButton();
}

// Follows the same rules as ShowTreePane, except the splitter fallback is kListHeight and the
// status panel is left alone. The address bar edges are refreshed because they depend on whether
// the list is shown.
void TMainForm::ShowListPane(bool show) {
    listView_->setVisible(show);
    if (show) {
        QList<int> sizes = splitterTop_->sizes();
        if (sizes.value(0) < 50) {
            const int total = sizes.value(0) + sizes.value(1);
            splitterTop_->setSizes({kListHeight, std::max(1, total - kListHeight)});
        }
        Act(TAct::FullScreen)->setChecked(false);
        global_.FullScreen = false;
    }
    if (!show && !treePanel_->isVisible()) {
        Act(TAct::FullScreen)->setChecked(true);
        global_.FullScreen = true;
    }
    UpdatePaneButton();
    UpdateAddressBarEdges();
}

// Only toggles both panes and the three actions. global_.FullScreen and the pane button are left
// for the caller to update.
void TMainForm::SetFullScreen(bool on) {
    treePanel_->setVisible(!on);
    listView_->setVisible(!on);
    Act(TAct::ShowChannelTree)->setChecked(!on);
    Act(TAct::ShowNewsList)->setChecked(!on);
    Act(TAct::FullScreen)->setChecked(on);
}

// The new state is worked out from global_.FullScreen, not from the action. While the window is
// still being built, the panes change but the global flag keeps its value.
void TMainForm::FullScreenExecute() {
    const bool wasOn = global_.FullScreen;
    SetFullScreen(!wasOn);
    if (!creating_)
        global_.FullScreen = !wasOn;
    UpdatePaneButton();
    UpdateAddressBarEdges();
}

// The tag picks the sheet. An unknown tag, or kStyleStandard, sets an empty sheet. For example,
// kStyleOffice11 with a dark look picks kOffice11DarkStyle.
void TMainForm::ApplyInterfaceStyle(int tag) {
    // Decided here too: the style is first applied while the window is built, before the
    // look is applied to its parts.
    const bool dark = IsDarkLook(LookChoiceOf(global_.ColorScheme),
                                 desktopScheme_ ? desktopScheme_->Scheme()
                                                : TDesktopScheme::NoPreference);
    const char* sheet = tag == kStyleFlat       ? kFlatStyle
                        : tag == kStyleOffice11 ? (dark ? kOffice11DarkStyle : kOffice11Style)
                                                : "";
    // Set anew even when unchanged: the widgets below a style sheet take a new palette (the
    // light or dark look) only when they are polished again.
    setStyleSheet(QString());
    setStyleSheet(QString::fromUtf8(sheet));
    // The list frame changes only when the checked state of the Standard action differs from the
    // remembered one. Repeated calls therefore leave the frame alone.
    const bool standard = Act(TAct::StyleStandard)->isChecked();
    if (standard != standardStyle_) {
        standardStyle_ = standard;
        listView_->setFrameShape(standard ? QFrame::StyledPanel : QFrame::Box);
    }
    UpdateAddressBarEdges();
}

// Does nothing when there is no pane button or it is hidden in the window.
void TMainForm::UpdatePaneButton() {
    QToolButton* button = actions_->PaneButton();
    if (!button || !button->isVisibleTo(this))
        return;
    const bool treeShown = Act(TAct::ShowChannelTree)->isChecked();
    const bool listShown = Act(TAct::ShowNewsList)->isChecked();
    // The "paneImage" property takes one of four values: 32 when neither pane is shown, 35 for the
    // tree only, 38 for both, and 41 for the list only.
    int base = 32;
    if (treeShown && !listShown)
        base = 35;
    else if (treeShown && listShown)
        base = 38;
    else if (!treeShown && listShown)
        base = 41;
    button->setProperty("paneImage", base);
    // The picture: a frame with the open panes filled.
    QPixmap pixmap(18, 18);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    // The colours come from the palette at the time of the call, so the picture matches the look
    // that is current when it is drawn.
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawRect(1, 1, 16, 15);
    const QColor open = palette().color(QPalette::Highlight);
    if (treeShown)
        painter.fillRect(2, 2, 5, 14, open);
    if (listShown)
        painter.fillRect(treeShown ? 8 : 2, 2, treeShown ? 9 : 15, 5, open);
    painter.end();
    button->setIcon(QIcon(pixmap));
}

void TMainForm::UpdateAddressBarEdges() {
    // Both borders are drawn when the style is not Standard, or when the list is shown outside As
    // Browser mode. In every other case only the top border is drawn.
    const bool both = !Act(TAct::StyleStandard)->isChecked() ||
                      (Act(TAct::ShowNewsList)->isChecked() && !global_.AsIE);
    addressBar_->setProperty("edges", both ? 10 : 8);
    addressBar_->setStyleSheet(
        both ? QStringLiteral("#IEBar { border-top: 1px solid palette(mid); "
                              "border-bottom: 1px solid palette(mid); }")
             : QStringLiteral("#IEBar { border-top: 1px solid palette(mid); }"));
}

// With toggle true the mode flips first, and the bar layouts, search bar and menus are switched
// too. With toggle false the current mode is only applied again, and no layout file is touched.
void TMainForm::ApplyAsBrowser(bool toggle) {
    if (toggle)
        global_.AsIE = !global_.AsIE;
    const bool asIE = global_.AsIE;
    if (asIE) {
        if (toggle) {
            // The reader layout is saved before the browser layout is loaded, so the loaded layout
            // is not what gets saved. If the browser layout file cannot be loaded, menuie.dsk in
            // the home folder is tried instead.
            SaveBarLayout(LayoutFile(false));
            if (!LoadBarLayout(LayoutFile(true)))
                LoadBarLayout(global_.HomeFolder + "menuie.dsk");
        }
        treePanel_->setVisible(false);
        listView_->setVisible(false);
        // In browser mode the panes are hidden, the status panel shrinks to 0, automatic updates
        // are held, and Ctrl+N moves to the new page tab action.
        status_->SetTreePanelWidth(0);
        updates_->HoldAutoUpdate(true);
        Act(TAct::NewCurrentPageTab)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
        Act(TAct::NewChannel)->setShortcut({});
    } else {
        if (toggle) {
            SaveBarLayout(LayoutFile(true));
            // The panes come back as their actions say before the reader layout is loaded.
            treePanel_->setVisible(Act(TAct::ShowChannelTree)->isChecked());
            listView_->setVisible(Act(TAct::ShowNewsList)->isChecked());
            LoadBarLayout(LayoutFile(false));
        }
        // A visible tree sets the status panel to its width, at least 1. A hidden tree leaves
        // kTreeWidth.
        status_->SetTreePanelWidth(treePanel_->isVisible() ? std::max(treePanel_->width(), 1)
                                                           : kTreeWidth);
        // Automatic updates are released only when the setting is on and the window is built and
        // already shown. In every other case the hold stays.
        if (!global_.AutoUpdate)
            updates_->HoldAutoUpdate(true);
        else if (!firstShowPending_ && !creating_)
            updates_->HoldAutoUpdate(false);
        Act(TAct::NewCurrentPageTab)->setShortcut({});
        Act(TAct::NewChannel)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    }
    Act(TAct::AsBrowser)->setChecked(asIE);
    if (toggle)
        BuildLanguageMenu();
    status_->FitPanels();
    actions_->ShowReaderBrowserEntries(!asIE);
    QToolBar* channelBar = actions_->Bar(TBarId::Channel);
    QToolBar* filterBar = actions_->Bar(TBarId::Filter);
    QToolBar* searchBar = actions_->Bar(TBarId::Search);
    // Browser mode hides the channel and filter bars on every call. The search bar is forced on
    // only when the mode was toggled.
    if (asIE) {
        channelBar->setVisible(false);
        filterBar->setVisible(false);
        if (toggle) {
            Act(TAct::SearchBar)->setChecked(true);
            searchBar->setVisible(true);
        }
    } else if (toggle) {
        Act(TAct::SearchBar)->setChecked(true);
        channelBar->setVisible(Act(TAct::ChannelBar)->isChecked());
        filterBar->setVisible(Act(TAct::FilterBar)->isChecked());
        searchBar->setVisible(true);
    }
    actions_->ApplyBrowserModeVisibility(asIE);
    if (favorites_) {
        // The favorites import is hidden in browser mode and while the own favorites are off.
        Act(TAct::ImportFavorites)->setVisible(!asIE && global_.Favorites != 0);
        if (toggle)
            favorites_->BuildFavoritesMenu();
    }
    UpdateAddressBarEdges();
}

// The browser and reader modes each keep their bar layout in their own file in the home folder.
std::string TMainForm::LayoutFile(bool browserLayout) const {
    return global_.HomeFolder + (browserLayout ? "mainmenuie.dsk" : "mainmenu.dsk");
}

void TMainForm::SaveBarLayout(const std::string& file) {
    try {
        // Saved with version 1, the same value LoadBarLayout passes, because restoreState returns
        // false when the versions differ.
        const QByteArray state = saveState(1);
        WriteFileAtomically(file,
                            std::string(state.constData(), static_cast<size_t>(state.size())));
    } catch (...) {
        // A layout that cannot be written leaves the bars as built next time.
        LogDroppedError("main window", "writing the bar layout " + file);
    }
}

// Returns false when the file cannot be read, and otherwise whatever restoreState returns.
// ApplyAsBrowser uses a false result to try its fallback file.
bool TMainForm::LoadBarLayout(const std::string& file) {
    const std::optional<std::string> content = ReadWholeFile(file);
    if (!content)
        return false;
    return restoreState(QByteArray(content->data(), static_cast<qsizetype>(content->size())), 1);
}

} // namespace tw
