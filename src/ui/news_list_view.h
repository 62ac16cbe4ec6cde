// The news list widget (mListView): a Qt item model over the core news list model, and the
// tree view that shows it with the five columns, bold unread and grey read items, the
// alternate colour, whole-row selection, header sort images, the single-click delay and
// double click, and the list's keys. What a click, key or header click means for the news is
// TNewsListPane's; this file is widget behaviour only.
#pragma once

#include "browse/news_list_model.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QIcon>
#include <QTreeView>

class QTimer;

namespace tw {

// The news list images by index: 0 unread, 1 read, 2 sort descending, 3 sort ascending,
// 5 red, 6 blue, 7 green label, 8 check, 9 hidden, 10 starred, 11 not starred (the outline
// the star column shows, so the place to click is seen). Drawn at run time.
QIcon NewsImage(int index);
inline constexpr int kStarredImage = 10;
inline constexpr int kNotStarredImage = 11;
// Columns of the Qt model: the core list's columns and the star column.
inline constexpr int kListColumnCount = kNewsColumnCount + 1;
// Width of the star column in pixels.
inline constexpr int kStarColumnWidth = 22;
// Labelled items that are unread show their flag with the unread dot: image index
// kUnreadLabelImageOffset + the label's image.
inline constexpr int kUnreadLabelImageOffset = 100;
// Unread and not hidden: drawn as unread (normal colour, bold when so set), labelled or not.
bool ItemDrawnUnread(const TNewsListItem& item);
// The image the list shows for the item.
int NewsImageIndex(const TNewsListItem& item);

// The order of the list's text columns: the system's collation of the texts in lower case.
int CompareListTexts(std::string_view a, std::string_view b);
// The same order as ranks (TTextRanks): every text is turned into a sort key once, so a
// long list sorts by comparing keys.
std::vector<int> RankListTexts(const std::vector<std::string_view>& texts);

// Drawing settings of the list.
struct TNewsListDrawing {
    bool boldUnread = true;      // "NewfsBold"
    bool useColor = false;       // "NewsUseColor"
    QColor color{238, 236, 234}; // "NewsColor"
};

class TNewsListItemModel : public QAbstractTableModel, private TNewsListObserver {
    Q_OBJECT
public:
    explicit TNewsListItemModel(TNewsListModel& model, QObject* parent = nullptr);
    ~TNewsListItemModel() override;

    TNewsListModel& Core() const { return model_; }
    void SetDrawing(const TNewsListDrawing& drawing);
    const TNewsListDrawing& Drawing() const { return drawing_; }
    // Captions of columns 1 to 4.
    void SetColumnCaptions(const QStringList& captions);
    // True while rows are being reset or removed: the view's own selection moves then are
    // not the user's.
    bool Changing() const { return resetting_ || removing_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    // The core model's selection changed (-1: none).
    void coreSelectionChanged(int row);

private:
    void ListAboutToChange() override;
    void ListChanged() override;
    void ItemAboutToBeRemoved(int index) override;
    void ItemRemoved(int index) override;
    void ItemChanged(int index) override;
    void AllItemsChanged() override;
    void SelectionChanged(int index) override;
    void HeaderChanged() override;

    TNewsListModel& model_;
    TNewsListDrawing drawing_;
    QStringList captions_{QStringLiteral("Title"), QStringLiteral("Date"), QStringLiteral("Author"),
                          QStringLiteral("Category")};
    bool resetting_ = false;
    bool removing_ = false;
};

class TNewsListView : public QTreeView {
    Q_OBJECT
public:
    explicit TNewsListView(QWidget* parent = nullptr);

    void SetItemModel(TNewsListItemModel* model);
    TNewsListItemModel* ItemModel() const { return itemModel_; }
    // The single-click delay timer (TimerListView of the window).
    void SetClickTimer(QTimer* timer);
    // The item that the last open showed; a click on another item starts the timer.
    void SetLastOpenedTest(std::function<bool(int row)> isLastOpened) {
        isLastOpened_ = std::move(isLastOpened);
    }

signals:
    // The click delay ran out: open the selected item if it changed.
    void clickTimerFired();
    // Double click, or Enter without Shift, Ctrl or Alt.
    void openWebPage();
    // Up or Down without modifiers: step by -1 or +1.
    void stepPressed(int step);
    // A left click on the star column of a row: toggle that item's star (the selection stays).
    void starClicked(int row);
    void menuRequested(const QPoint& globalPos);
    void headerClicked(int column);
    // The user chose another row (-1: none).
    void rowSelected(int row);
    void resized();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;

private:
    void FollowCoreSelection(int row);
    // A click on the star column: tells starClicked and returns true.
    bool StarClick(QMouseEvent* event);

    TNewsListItemModel* itemModel_ = nullptr;
    QTimer* clickTimer_ = nullptr;
    std::function<bool(int)> isLastOpened_;
    bool followingCore_ = false;
};

} // namespace tw
