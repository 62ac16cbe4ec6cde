// The news list side of the main window: owns the core list (TNewsList over its model, its
// writes queued for the SQL worker), connects the list widget, the filter bar's boxes and
// the no-filter button, the list menu (labels, star, refresh, clear, delete) and the star
// column, the Previous/Next news commands, the Mark All and Clear News commands of the tree
// and Channel menus, the News Columns switches, and arranges the columns. The page renderer and the browser tabs
// plug in through IReadingPane and OpenURL when they exist.
#pragma once

#include "browse/desktop_state.h"
#include "browse/news_list.h"
#include "news_list_view.h"
#include "pane_hosts.h"
#include "translated_texts.h"

#include <QObject>
#include <QPointer>
#include <array>
#include <functional>
#include <memory>

class QAction;
class QKeySequence;
class QComboBox;
class QMenu;
class QTimer;
class QWidget;

namespace tw {

class TDataModule;
class TGlobal;
class TMainActions;
class TUpdateEngine;

class TNewsListPane : public QObject {
    Q_OBJECT
public:
    // `window` owns the pane and parents its dialogs; the list's writes go to `engine`.
    TNewsListPane(QWidget& window, TDataModule& dm, TGlobal& global, TMainActions& actions,
                  IStatusLine& status, ITreeHost& host, TUpdateEngine& engine, TNewsListView* view);
    ~TNewsListPane() override;

    TNewsList& List() { return *list_; }
    TNewsListModel& Model() { return model_; }
    TNewsListView* View() const { return view_; }
    TNewsListItemModel* ItemModel() const { return itemModel_; }
    QMenu* ListMenu() const { return ppmView_; }
    QComboBox* FilterTime() const { return filterTime_; }
    QComboBox* FilterState() const { return filterState_; }
    QComboBox* FilterTitle() const { return filterTitle_; }
    // The single-click delay of the list (TimerListView of the window).
    QTimer* ClickTimer() const { return clickTimer_; }

    // Shows an address in the browser: (address, reuse flag, new-tab flag). Installed by the
    // browser tabs; without it, opening an item's web page does nothing.
    std::function<void(const std::string&, bool, bool)> OpenURL;
    // The desktop as last read or written; keeps the values of boxes that later parts of the
    // window build (address box history, local search, page style) from run to run.
    TDesktopState Desktop;

    // Number of open browser tabs (for the reuse rule of opening a web page).
    std::function<int()> TabCount;

    // Widths of columns 0-4 (0 for a switched-off column).
    std::array<int, kNewsColumnCount> ColumnWidths() const;
    // Sets the column widths and ticks the column switches of the columns wider than 0.
    void SetColumnWidths(const std::array<int, kNewsColumnCount>& widths);
    // Column widths from the switches and the list's width; `adjustForBold` widens the
    // date column for bold text (or narrows it without).
    void ArrangeColumns(bool adjustForBold);
    void ApplyDrawingSettings();
    // "Clear News item": asks, then deletes the news of `node` (no node: all news).
    void ClearNodeNews(TTreeNode* node);

    // The filter bar's boxes follow the filter (no load while they do).
    void ShowFilterInBoxes();
    // The list menu's enabling, as when it opens.
    void EnableListMenu();
    // The Star/Unstar command's text for the selected item.
    void UpdateStarText();
    // Enables Previous/Next news for the current selection.
    void UpdateStepActions();

    // The reading commands on the selected item, as the keys and the list menu run them.
    void NextUnread();
    void PriorUnread();
    void ToggleRead();
    void ToggleStar();
    // The item's link in the desktop's web browser (a web or ftp address only).
    void OpenInExternalBrowser();
    // The list menu shows the keys of Next Unread and Star (the window binds them).
    void ShowReadingKeys(const QKeySequence& nextUnread, const QKeySequence& star);
    // Translates the list menu, the filter boxes' items and the column captions.
    void Translate();
    // Every (section, key) Translate uses beside the list menu's.
    static std::vector<TTranslatedTexts::TKey> TranslationKeys();

private:
    void ConnectView();
    void ConnectFilterBar();
    void ConnectActions();
    void BuildListMenu();
    void OpenItemWebPage();
    // Shows the status message for a refused link; true when `page` was refused.
    bool RefuseLink(const TItemWebPage& page);
    void TitleBoxLeft();
    bool eventFilter(QObject* watched, QEvent* event) override;

    QWidget& window_;
    TDataModule& dm_;
    TChannelTree& tree_;
    TGlobal& global_;
    TMainActions& actions_;
    IStatusLine& status_;
    ITreeHost& host_;
    QTimer* clickTimer_ = nullptr;
    TNewsListModel model_;
    std::unique_ptr<TNewsList> list_;
    TNewsListView* view_;
    TNewsListItemModel* itemModel_ = nullptr;
    QComboBox* filterTime_ = nullptr;
    QComboBox* filterState_ = nullptr;
    QComboBox* filterTitle_ = nullptr;
    QMenu* ppmView_ = nullptr;
    QMenu* mpLabel_ = nullptr;
    std::array<QAction*, 4> labelActions_{}; // red, green, blue, cancel
    QAction* mpOpenNew_ = nullptr;
    QAction* mpOpenInIE_ = nullptr;
    QAction* mpCopyURL_ = nullptr;
    QAction* mpNewsBrief_ = nullptr;
    QAction* mpRefresh_ = nullptr;
    QAction* mpClearNews_ = nullptr;
    QAction* acDeleteNew_ = nullptr;
    QAction* mpMarkRead_ = nullptr;
    QAction* mpMarkUnread_ = nullptr;
    QAction* mpNextUnread_ = nullptr;
    // Star or Unstar, by the selected item's star.
    QAction* mpStar_ = nullptr;
    // Widths of switched-off columns, for when they are switched on again.
    std::array<int, kNewsColumnCount> hiddenWidths_{25, 0, 0, 0, 0};
    bool arranging_ = false;
};

} // namespace tw
