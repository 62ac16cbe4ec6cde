// The news list widget and its item model over the core list model.
#include "news_list_view.h"

#include "qt_text.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <map>

namespace tw {
namespace {

// Draws a grey pole at x = 4 and a pennant with a notch in its free edge, filled with the colour
// and outlined in a darker shade of it. Coordinates are in a 16 by 16 square; the caller scales
// the painter for larger pixmaps.
void DrawFlag(QPainter& p, const QColor& color) {
    p.setPen(QPen(QColor(80, 80, 80), 1.0));
    p.drawLine(QPointF(4, 2), QPointF(4, 14.5));
    p.setPen(QPen(color.darker(130), 0.8));
    p.setBrush(color);
    QPainterPath flag;
    flag.moveTo(4.5, 2.5);
    flag.lineTo(13, 2.5);
    flag.lineTo(11, 5.5);
    flag.lineTo(13, 8.5);
    flag.lineTo(4.5, 8.5);
    flag.closeSubpath();
    p.drawPath(flag);
}

// Paints image `index` in 16-unit coordinates. An index with no case, such as 4 or 12, draws
// nothing, so its icon stays fully transparent.
void DrawNewsImage(QPainter& p, int index) {
    switch (index) {
    case 0: // unread: a filled dot
        p.setPen(QPen(QColor(0x1f, 0x5f, 0xb0), 1.0));
        p.setBrush(QColor(0x3c, 0x8d, 0xe8));
        p.drawEllipse(QPointF(8, 8), 4, 4);
        break;
    case 1: // read: an open dot
        p.setPen(QPen(QColor(150, 150, 150), 1.0));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(8, 8), 3.5, 3.5);
        break;
    case 2:   // sort descending
    case 3: { // sort ascending
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(90, 90, 90));
        QPainterPath arrow;
        if (index == 2) {
            arrow.moveTo(4, 6);
            arrow.lineTo(12, 6);
            arrow.lineTo(8, 11);
        } else {
            arrow.moveTo(4, 11);
            arrow.lineTo(12, 11);
            arrow.lineTo(8, 6);
        }
        arrow.closeSubpath();
        p.drawPath(arrow);
        break;
    }
    case 5:
        DrawFlag(p, QColor(0xe0, 0x30, 0x30));
        break;
    case 6:
        DrawFlag(p, QColor(0x30, 0x60, 0xe0));
        break;
    case 7:
        DrawFlag(p, QColor(0x30, 0xa0, 0x40));
        break;
    case 8: // check
        p.setPen(QPen(QColor(0x20, 0x90, 0x30), 2.0, Qt::SolidLine, Qt::RoundCap));
        p.drawPolyline(QPolygonF({QPointF(3.5, 8.5), QPointF(6.5, 11.5), QPointF(12.5, 4.5)}));
        break;
    case 10:   // starred: a filled star
    case 11: { // not starred: its outline, faint
        QPainterPath star;
        // The ten star points alternate between outer radius 6.5 and inner radius 2.8, 36 degrees
        // apart, starting straight up from the centre (8, 8.6). For example, i = 0 gives angle -90
        // degrees and the point (8, 2.1).
        for (int i = 0; i < 10; ++i) {
            const double angle = -M_PI / 2 + i * M_PI / 5;
            const double r = i % 2 == 0 ? 6.5 : 2.8;
            const QPointF point(8 + r * std::cos(angle), 8.6 + r * std::sin(angle));
            i == 0 ? star.moveTo(point) : star.lineTo(point);
        }
        star.closeSubpath();
        if (index == 10) {
            p.setPen(QPen(QColor(0xB0, 0x80, 0x00), 0.9));
            p.setBrush(QColor(0xFF, 0xC1, 0x07));
        } else {
            p.setPen(QPen(QColor(175, 175, 175), 0.9));
            p.setBrush(Qt::NoBrush);
        }
        p.drawPath(star);
        break;
    }
    case 9: // hidden: a cross
        p.setPen(QPen(QColor(150, 60, 60), 2.0, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(4.5, 4.5), QPointF(11.5, 11.5));
        p.drawLine(QPointF(11.5, 4.5), QPointF(4.5, 11.5));
        break;
    default:
        // Indexes 105 to 107 recurse to draw the plain flag of 5 to 7, then add a small unread dot
        // at the lower right. Any other unmatched index draws nothing.
        if (index >= kUnreadLabelImageOffset + 5 && index <= kUnreadLabelImageOffset + 7) {
            // A labelled item not yet read: its flag with the unread dot below it.
            DrawNewsImage(p, index - kUnreadLabelImageOffset);
            p.setPen(QPen(QColor(0x1f, 0x5f, 0xb0), 0.8));
            p.setBrush(QColor(0x3c, 0x8d, 0xe8));
            p.drawEllipse(QPointF(11.5, 12), 3, 3);
        }
        break;
    }
}

} // namespace

namespace {

// Decodes with the view's explicit length, so the text needs no terminating null. Lower-casing
// makes every comparison ignore case.
QString LowerText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower();
}

} // namespace

// Returns negative, zero or positive, as localeAwareCompare does.
int CompareListTexts(std::string_view a, std::string_view b) {
    return QString::localeAwareCompare(LowerText(a), LowerText(b));
}

// Returns, for each input position, a dense rank: equal keys share a rank and the next distinct
// key gets one more. For example, {"b", "A", "a"} lowers to {"b", "a", "a"} and ranks as {1, 0,
// 0}. An empty input gives an empty result.
std::vector<int> RankListTexts(const std::vector<std::string_view>& texts) {
    // localeAwareCompare collates with the default locale's collator; its sort keys compare
    // as the texts do.
    const QCollator collator{QLocale()};
    std::vector<QCollatorSortKey> keys;
    keys.reserve(texts.size());
    for (std::string_view text : texts)
        keys.push_back(collator.sortKey(LowerText(text)));
    // Starts from the identity permutation and sorts positions by key. std::sort may order equal
    // keys either way, which is harmless because equal keys get the same rank.
    std::vector<int> order(texts.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<int>(i);
    std::sort(order.begin(), order.end(),
              [&keys](int a, int b) { return keys[a].compare(keys[b]) < 0; });
    std::vector<int> ranks(texts.size());
    int rank = 0;
    // A rank rises only when a key differs from the previous one in sorted order, so ties never
    // leave gaps.
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (i > 0 && keys[order[i - 1]].compare(keys[order[i]]) != 0)
            ++rank;
        ranks[order[i]] = rank;
    }
    return ranks;
}

// Both conditions must hold: a hidden item is drawn as read even when its read flag is unread.
bool ItemDrawnUnread(const TNewsListItem& item) {
    return item.Data()->ReadFlag == kUnread && item.Data()->Mark != kHiddenMark;
}

// Maps label images 5 to 7 on items drawn unread to the combined icons 105 to 107. For example,
// image 6 on an unread item becomes 106. Every other image is returned unchanged.
int NewsImageIndex(const TNewsListItem& item) {
    const int image = item.ImageIndex();
    if (image >= 5 && image <= 7 && ItemDrawnUnread(item))
        return kUnreadLabelImageOffset + image;
    return image;
}

// Each index is drawn once and kept in a function-static map. A negative index caches and returns
// an empty icon. Each icon carries 16, 32 and 48 pixel pixmaps, drawn at scale 1, 2 and 3.
QIcon NewsImage(int index) {
    static std::map<int, QIcon> cache;
    if (auto found = cache.find(index); found != cache.end())
        return found->second;
    QIcon icon;
    if (index >= 0) {
        for (int size : {16, 32, 48}) {
            QPixmap pixmap(size, size);
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.scale(size / 16.0, size / 16.0);
            DrawNewsImage(painter, index);
            // The painter is ended before the pixmap is added, so the drawing is complete when the
            // icon takes it.
            painter.end();
            icon.addPixmap(pixmap);
        }
    }
    cache.emplace(index, icon);
    return icon;
}

// ---------------------------------------------------------------------------------------
// Item model

TNewsListItemModel::TNewsListItemModel(TNewsListModel& model, QObject* parent)
    : QAbstractTableModel(parent), model_(model) {
    // Registers for the core model's change calls. The destructor unregisters, and model_ is a
    // reference, so the core model must outlive this object.
    model_.AddObserver(this);
}

TNewsListItemModel::~TNewsListItemModel() {
    model_.RemoveObserver(this);
}

// Bold, grey and background colour all depend on the drawing settings, so every cell is marked
// changed. With no rows, nothing is emitted, since index(-1, ...) would be invalid.
void TNewsListItemModel::SetDrawing(const TNewsListDrawing& drawing) {
    drawing_ = drawing;
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, kListColumnCount - 1));
}

void TNewsListItemModel::SetColumnCaptions(const QStringList& captions) {
    captions_ = captions;
    // Covers sections 0 to kNewsColumnCount - 1, where the captions appear.
    emit headerDataChanged(Qt::Horizontal, 0, kNewsColumnCount - 1);
}

// Reports 0 rows while a reset is under way, so a view that asks between beginResetModel and
// endResetModel never reads the core's half-changed list.
int TNewsListItemModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || resetting_ ? 0 : model_.Count();
}

int TNewsListItemModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kListColumnCount;
}

namespace {

// "also in: Channel B, Channel C" for a story the list shows once.
QString AlsoInText(const TNewsListItem& item) {
    QString text = Lang("NewsList", "1010", "also in: %s");
    return text.replace(QStringLiteral("%s"), Q(item.Data()->AlsoIn));
}

} // namespace

// A row the core has no item for, or any row during a reset, yields an empty value for every role.
QVariant TNewsListItemModel::data(const QModelIndex& index, int role) const {
    const TNewsListItem* item = model_.Item(index.row());
    if (!item || resetting_)
        return {};
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        // A story listed once for several channels names the others after its title.
        if (column == kTitleColumn && !item->Data()->AlsoIn.empty())
            return Q(item->Title()) + QStringLiteral("  \u2014  ") + AlsoInText(*item);
        // Column c shows core sub-item c - 1. The extra column at kNewsColumnCount and the columns
        // below kTitleColumn have no text.
        if (column >= kTitleColumn && column < kNewsColumnCount)
            return Q(item->SubItem(column - 1));
        return {};
    case Qt::DecorationRole:
        if (column == kImageColumn)
            return NewsImage(NewsImageIndex(*item));
        // Favorites items have no star.
        if (column == kStarColumn && item->Data()->Source == kNewsSource)
            return NewsImage(item->Data()->Starred ? kStarredImage : kNotStarredImage);
        return {};
    case Qt::ToolTipRole:
        if (column == kTitleColumn && !item->Data()->AlsoIn.empty())
            return Q(item->Title()) + QLatin1Char('\n') + AlsoInText(*item);
        if (column == kTitleColumn)
            return Q(item->Title());
        return {};
    case Qt::AccessibleTextRole:
        if (column == kStarColumn && item->Data()->Source == kNewsSource)
            return item->Data()->Starred ? QStringLiteral("Starred")
                                         : QStringLiteral("Not starred");
        return {};
    case Qt::FontRole:
        // Unread items, labelled ones too, stand out; the label shows in the image.
        if (ItemDrawnUnread(*item) && drawing_.boldUnread) {
            QFont font;
            font.setBold(true);
            return font;
        }
        return {};
    case Qt::ForegroundRole:
        // Read and hidden items are grey.
        if (!ItemDrawnUnread(*item))
            return QColor(128, 128, 128);
        return {};
    // Only even rows (0, 2, 4, ...) get the colour, which gives the alternating stripes. Odd rows
    // keep the view's default.
    case Qt::BackgroundRole:
        if (drawing_.useColor && index.row() % 2 == 0)
            return drawing_.color;
        return {};
    default:
        return {};
    }
}

QVariant TNewsListItemModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Only horizontal sections inside the Qt model's column range have header data.
    if (orientation != Qt::Horizontal || section < 0 || section >= kListColumnCount)
        return {};
    if (section == kStarColumn)
        return role == Qt::DecorationRole ? NewsImage(kStarredImage) : QVariant();
    // QStringList::value gives an empty caption when section - 1 is past the end of the list.
    if (role == Qt::DisplayRole && section >= kTitleColumn)
        return captions_.value(section - 1);
    if (role == Qt::DecorationRole) {
        // The core decides the header image per section; a negative value means no image.
        const int image = model_.HeaderImage(section);
        if (image >= 0)
            return NewsImage(image);
    }
    return {};
}

// Items can be selected but never edited, and no row has children.
Qt::ItemFlags TNewsListItemModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void TNewsListItemModel::ListAboutToChange() {
    // beginResetModel comes before the flag is set, so views finish their last queries on the old
    // counts first. ListChanged clears the flag before endResetModel, so the views reload the real
    // row count.
    beginResetModel();
    resetting_ = true;
}

void TNewsListItemModel::ListChanged() {
    resetting_ = false;
    endResetModel();
}

void TNewsListItemModel::ItemAboutToBeRemoved(int index) {
    // removing_ stays true between begin and end. Changing() is then true, so a current-row move
    // caused by the removal is not passed on to the core.
    removing_ = true;
    beginRemoveRows({}, index, index);
}

void TNewsListItemModel::ItemRemoved(int) {
    // The row is ignored here because beginRemoveRows has already fixed it.
    endRemoveRows();
    removing_ = false;
}

void TNewsListItemModel::ItemChanged(int row) {
    // Marks every column of the row changed, the star column included.
    emit dataChanged(index(row, 0), index(row, kListColumnCount - 1));
}

void TNewsListItemModel::AllItemsChanged() {
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, kListColumnCount - 1));
}

void TNewsListItemModel::SelectionChanged(int row) {
    // The view connects this signal to FollowCoreSelection.
    emit coreSelectionChanged(row);
}

void TNewsListItemModel::HeaderChanged() {
    emit headerDataChanged(Qt::Horizontal, 0, kListColumnCount - 1);
}

// ---------------------------------------------------------------------------------------
// View

TNewsListView::TNewsListView(QWidget* parent) : QTreeView(parent) {
    setObjectName("mListView");
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAllColumnsShowFocus(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(false);
    setAcceptDrops(false);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    setToolTip({});
    setWhatsThis(QStringLiteral("News Items Listview"));
    // The selection stays visible without focus, with white text on the highlight.
    QPalette colours = palette();
    colours.setColor(QPalette::Inactive, QPalette::Highlight,
                     colours.color(QPalette::Active, QPalette::Highlight));
    colours.setColor(QPalette::Active, QPalette::HighlightedText, Qt::white);
    colours.setColor(QPalette::Inactive, QPalette::HighlightedText, Qt::white);
    setPalette(colours);
    header()->setSectionsClickable(true);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    // Sections are clickable and not movable. A click is passed on as headerClicked with the
    // logical section.
    connect(header(), &QHeaderView::sectionClicked, this, &TNewsListView::headerClicked);
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        // Without a timer, clicks do nothing here. Without a last-opened test, every valid click
        // starts the timer. With a test, a click on the last opened row starts nothing.
        if (!index.isValid() || !clickTimer_)
            return;
        if (!isLastOpened_ || !isLastOpened_(index.row()))
            clickTimer_->start();
    });
}

void TNewsListView::SetItemModel(TNewsListItemModel* model) {
    itemModel_ = model;
    // The model must be set before the header is sized, because the header's sections come from
    // it. The fixed modes keep the image and star columns at their set widths.
    setModel(model);
    header()->setSectionResizeMode(kImageColumn, QHeaderView::Fixed);
    header()->resizeSection(kImageColumn, 25);
    // The star column stands beside the image, narrow, whatever the model's order.
    header()->setSectionResizeMode(kStarColumn, QHeaderView::Fixed);
    header()->resizeSection(kStarColumn, kStarColumnWidth);
    header()->moveSection(header()->visualIndex(kStarColumn), 1);
    // With a minimum section size of 1, the header lets fixed columns be narrower than the style's
    // minimum.
    header()->setMinimumSectionSize(1);
    connect(model, &TNewsListItemModel::coreSelectionChanged, this,
            &TNewsListView::FollowCoreSelection);
    // A reset clears the view's selection, so the core's selected row is chosen again afterwards.
    connect(model, &QAbstractItemModel::modelReset, this,
            [this] { FollowCoreSelection(itemModel_->Core().SelectedIndex()); });
}

void TNewsListView::SetClickTimer(QTimer* timer) {
    clickTimer_ = timer;
    // Stopping on timeout makes each start fire once. The owner of the timer sees clickTimerFired.
    connect(timer, &QTimer::timeout, this, [this] {
        clickTimer_->stop();
        emit clickTimerFired();
    });
}

void TNewsListView::FollowCoreSelection(int row) {
    if (!itemModel_ || !selectionModel())
        return;
    // followingCore_ stops currentChanged from sending this selection back to the core. A row
    // outside 0 to rowCount() - 1, including -1, clears the selection.
    followingCore_ = true;
    if (row < 0 || row >= itemModel_->rowCount()) {
        selectionModel()->clear();
    } else {
        const QModelIndex index = itemModel_->index(row, kTitleColumn);
        // setCurrentIndex runs only when the row is not already current and selected, which avoids
        // a needless change signal. The row is still scrolled into view either way.
        if (selectionModel()->currentIndex().row() != row ||
            !selectionModel()->isRowSelected(row, {}))
            selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                         QItemSelectionModel::Rows);
        scrollTo(index);
    }
    followingCore_ = false;
}

void TNewsListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTreeView::currentChanged(current, previous);
    // Only changes made by the user reach the core: none while following the core, and none while
    // rows are reset or removed. An invalid current index is sent as -1.
    if (followingCore_ || !itemModel_ || itemModel_->Changing())
        return;
    const int row = current.isValid() ? current.row() : -1;
    itemModel_->Core().Select(row);
    emit rowSelected(row);
}

void TNewsListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                const QList<int>& roles) {
    // Every row has the first row's height (uniform row heights), so a change of many rows
    // (Mark All on a channel of 100,000 items) needs that height checked and a repaint.
    // QTreeView would ask each row of the range for its height: tens of milliseconds on the
    // UI thread.
    constexpr int kManyRows = 1000;
    // For example, rows 0 to 99,999 differ by 99,999, which is at least 1000, so the base view
    // gets row 0 only and the viewport is repainted. A range of 999 rows or fewer is passed on
    // whole.
    if (!topLeft.isValid() || !bottomRight.isValid() ||
        bottomRight.row() - topLeft.row() < kManyRows) {
        QTreeView::dataChanged(topLeft, bottomRight, roles);
        return;
    }
    QTreeView::dataChanged(topLeft, topLeft.siblingAtColumn(bottomRight.column()), roles);
    viewport()->update();
}

void TNewsListView::keyPressEvent(QKeyEvent* event) {
    // The keypad flag is dropped, so the keypad's Enter and arrow keys count as unmodified.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers == Qt::NoModifier) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            emit openWebPage();
            event->accept();
            return;
        // Up and Down do not move the current row here. They only emit a step, and whoever
        // receives it moves the selection. Modified keys and all other keys go to QTreeView.
        case Qt::Key_Up:
            emit stepPressed(-1);
            event->accept();
            return;
        case Qt::Key_Down:
            emit stepPressed(1);
            event->accept();
            return;
        default:
            break;
        }
    }
    QTreeView::keyPressEvent(event);
}

void TNewsListView::mousePressEvent(QMouseEvent* event) {
    // A left press on the star column is consumed, so the base view neither moves the selection
    // nor starts the click timer.
    if (event->button() == Qt::LeftButton && StarClick(event))
        return;
    QTreeView::mousePressEvent(event);
}

bool TNewsListView::StarClick(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid() || index.column() != kStarColumn)
        return false;
    event->accept();
    emit starClicked(index.row());
    return true;
}

void TNewsListView::mouseDoubleClickEvent(QMouseEvent* event) {
    // Buttons other than left are handled by the base view. A left double click never reaches it,
    // even over empty space.
    if (event->button() != Qt::LeftButton) {
        QTreeView::mouseDoubleClickEvent(event);
        return;
    }
    // The second click of a double click on a star toggles it again, as two clicks would.
    if (StarClick(event))
        return;
    // The pending single-click timer is stopped, so it cannot fire after the double click has
    // opened the page.
    if (clickTimer_)
        clickTimer_->stop();
    if (indexAt(event->position().toPoint()).isValid())
        emit openWebPage();
    event->accept();
}

void TNewsListView::contextMenuEvent(QContextMenuEvent* event) {
    // The base handler is skipped, so the receiver builds the menu at the global position.
    emit menuRequested(event->globalPos());
    event->accept();
}

void TNewsListView::resizeEvent(QResizeEvent* event) {
    // Emitted after the base view has laid itself out for the new size.
    QTreeView::resizeEvent(event);
    emit resized();
}

} // namespace tw
