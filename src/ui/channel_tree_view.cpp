// The tree model follows the core tree's notifications one to one; the view adds the tree's
// mouse, key and drag behaviour and keeps Qt's current index and expanded state in step with
// the core tree.
#include "channel_tree_view.h"

#include "browse/failing_channels.h"
#include "browse/node_info.h"
#include "feed_failure_text.h"
#include "qt_text.h"
#include "tree_images.h"

#include <QApplication>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFont>
#include <QKeyEvent>
#include <QMouseEvent>

namespace tw {

// Olive, as saved-search watches are drawn.
static const QColor kOlive(128, 128, 0);
// Dark red: a channel whose last update failed.
static const QColor kFailingText(0xB0, 0x1C, 0x1C);

// The model registers itself with the core tree here and unregisters in the destructor, so the
// tree never calls into a destroyed model.
TChannelTreeModel::TChannelTreeModel(TChannelTree& tree, QObject* parent)
    : QAbstractItemModel(parent), tree_(tree) {
    tree_.AddObserver(this);
}

TChannelTreeModel::~TChannelTreeModel() {
    tree_.RemoveObserver(this);
}

// The index's internal pointer carries the node itself; an invalid index stands for the invisible
// root and maps to null, which index() and rowCount() read as "the top level".
TTreeNode* TChannelTreeModel::NodeOf(const QModelIndex& index) const {
    return index.isValid() ? static_cast<TTreeNode*>(index.internalPointer()) : nullptr;
}

// The row is the node's own Index() among its siblings, so a node's index can be rebuilt at any
// time without a lookup; null yields Qt's invalid root index.
QModelIndex TChannelTreeModel::IndexOf(const TTreeNode* node) const {
    if (!node)
        return {};
    return createIndex(node->Index(), 0, const_cast<TTreeNode*>(node));
}

// Only column 0 exists; with no parent node the row is looked up among the tree's top items, and a
// row past the end gives a null child and so an invalid index.
QModelIndex TChannelTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0)
        return {};
    TTreeNode* parentNode = NodeOf(parent);
    TTreeNode* child = parentNode ? parentNode->Item(row) : tree_.TopItem(row);
    return child ? createIndex(row, 0, child) : QModelIndex();
}

// A top-level node has a null Parent(), which IndexOf() turns into the invalid root index Qt
// expects for top-level rows.
QModelIndex TChannelTreeModel::parent(const QModelIndex& child) const {
    TTreeNode* node = NodeOf(child);
    return node ? IndexOf(node->Parent()) : QModelIndex();
}

// Only column 0 has children; the invisible root's row count is the tree's own top-level Count().
int TChannelTreeModel::rowCount(const QModelIndex& parent) const {
    if (parent.column() > 0)
        return 0;
    TTreeNode* node = NodeOf(parent);
    return node ? node->Count() : tree_.Count();
}

int TChannelTreeModel::columnCount(const QModelIndex&) const {
    return 1;
}

// Bold state touches every row, so any real change resets the whole model; the view's modelReset
// handler then restores expansion and the current row from the core tree.
void TChannelTreeModel::SetDrawing(bool channelsBold, bool onlyChannelsBold) {
    if (channelsBold == channelsBold_ && onlyChannelsBold == onlyChannelsBold_)
        return;
    channelsBold_ = channelsBold;
    onlyChannelsBold_ = onlyChannelsBold;
    beginResetModel();
    endResetModel();
}

// Example: a channel with Total 10 and ReadCount 7 is bold, with ReadCount 10 it is not; with
// onlyChannelsBold_ set, a node of these kinds is bold only if IsChannel is also set. Labels and
// favourites are bold whenever they hold anything, read or not, and ignore onlyChannelsBold_.
bool TChannelTreeModel::NodeBold(const TTreeNode* node) const {
    if (!channelsBold_ || !node || !node->Data())
        return false;
    const TNodeInfo& info = *node->Data();
    switch (info.NodeKind) {
    case TNodeKind::Group:
    case TNodeKind::OutlineGroup:
    case TNodeKind::WebSearch:
    case TNodeKind::WatchGroup:
    case TNodeKind::Account:
    case TNodeKind::Channel:
    case TNodeKind::Watch:
    case TNodeKind::Starred:
        // Folders keep ReadCount 0, so a folder is bold while unread news lie below it.
        return info.ReadCount < info.Total && (!onlyChannelsBold_ || info.IsChannel);
    case TNodeKind::LabelGroup:
    case TNodeKind::Label:
    case TNodeKind::FavoriteRoot:
    case TNodeKind::FavoriteFolder:
        return info.Total > 0;
    default:
        return false;
    }
}

// Needs bold drawing on, a watch that has a link, and a node other than the tree's current
// selection.
bool TChannelTreeModel::NodeOlive(const TTreeNode* node) const {
    return channelsBold_ && node && node->Data() && node->Data()->NodeKind == TNodeKind::Watch &&
           !node->Data()->Link.empty() && tree_.Selected() != node;
}

bool TChannelTreeModel::NodeFailing(const TTreeNode* node) const {
    // An account whose last sync failed is marked as a failing channel is.
    return node && node->Data() &&
           (node->Data()->IsChannel || node->Data()->NodeKind == TNodeKind::Account) &&
           node->Data()->ErrorCount > 0;
}

// Only the display text of failing nodes changes, so just those rows get dataChanged instead of a
// full reset.
void TChannelTreeModel::SetFailureReasonsShown(bool shown) {
    if (failureReasonsShown_ == shown)
        return;
    failureReasonsShown_ = shown;
    tree_.ForEach([this](TTreeNode& node) {
        if (NodeFailing(&node))
            NodeChanged(&node);
    });
}

QVariant TChannelTreeModel::data(const QModelIndex& index, int role) const {
    const TTreeNode* node = NodeOf(index);
    if (!node)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        // The reason is appended only when a last error text exists; EditRole below always returns
        // the bare caption.
        if (failureReasonsShown_ && NodeFailing(node) && !node->Data()->LastError.empty())
            return Q(node->Text()) + QStringLiteral("  \u2014 ") + Q(FailureReasonOf(*node));
        return Q(node->Text());
    case Qt::EditRole:
        return Q(node->Text());
    case Qt::DecorationRole: {
        // The selected image is always the normal one; an expanded folder shows it open.
        int image = node->ImageIndex();
        // The open image is chosen only when the node is expanded and has children, so an expanded
        // empty node keeps its normal image.
        if (image == 1 && node->Expanded() && node->HasChildren())
            image = 2;
        // The failure image replaces every image except the new-items one.
        if (NodeFailing(node) && image != kNewItemsImage)
            return FailedChannelImage();
        return TreeImage(image);
    }
    case Qt::FontRole:
        if (NodeBold(node)) {
            QFont font;
            font.setBold(true);
            return font;
        }
        return {};
    case Qt::ForegroundRole:
        // Olive is tested first, so a failing watch that qualifies for olive is drawn olive rather
        // than dark red.
        if (NodeOlive(node))
            return kOlive;
        if (NodeFailing(node))
            return kFailingText;
        return {};
    case Qt::ToolTipRole:
        // A channel with a link shows the link, plus the failure text on a second line when there
        // is one; an account shows its last error; every other node has no tooltip.
        if (node->Data() && !node->Data()->Link.empty() && node->Data()->IsChannel) {
            const QString failure = ChannelFailureText(*node->Data());
            return failure.isEmpty() ? Q(node->Data()->Link)
                                     : Q(node->Data()->Link) + '\n' + failure;
        }
        if (node->Data() && node->Data()->NodeKind == TNodeKind::Account &&
            !node->Data()->LastError.empty())
            return Q(node->Data()->LastError);
        return {};
    default:
        return {};
    }
}

Qt::ItemFlags TChannelTreeModel::flags(const QModelIndex& index) const {
    // The invalid index is the empty area below the rows: it only accepts drops, which lets a drop
    // on empty space reach the view.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

Qt::DropActions TChannelTreeModel::supportedDropActions() const {
    return Qt::MoveAction | Qt::CopyAction;
}

Qt::DropActions TChannelTreeModel::supportedDragActions() const {
    return Qt::MoveAction | Qt::CopyAction;
}

void TChannelTreeModel::NodeAboutToBeAdded(TTreeNode* parent, int index) {
    // Each About-to call opens a Qt insert, remove or move that the matching completed call
    // closes, so the core tree must send them in pairs.
    beginInsertRows(IndexOf(parent), index, index);
}

void TChannelTreeModel::NodeAdded(TTreeNode* node) {
    endInsertRows();
    // The parent is refreshed after the insert so its bold state and folder image follow its new
    // child.
    if (node->Parent())
        NodeChanged(node->Parent());
}

void TChannelTreeModel::NodeAboutToBeRemoved(TTreeNode* node) {
    // The row is read here, while the node still sits in its parent.
    beginRemoveRows(IndexOf(node->Parent()), node->Index(), node->Index());
}

void TChannelTreeModel::NodeRemoved(TTreeNode*, int) {
    endRemoveRows();
}

void TChannelTreeModel::NodeAboutToBeMoved(TTreeNode* node, TTreeNode* newParent, int newIndex) {
    const int oldIndex = node->Index();
    int destination = newIndex;
    // Qt counts the destination in the list before the move.
    if (newParent == node->Parent() && newIndex > oldIndex)
        destination = newIndex + 1;
    // beginMoveRows refuses a move Qt thinks invalid; moving_ remembers that so NodeMoved calls
    // endMoveRows only for a move that was begun.
    moving_ =
        beginMoveRows(IndexOf(node->Parent()), oldIndex, oldIndex, IndexOf(newParent), destination);
}

void TChannelTreeModel::NodeMoved(TTreeNode*, TTreeNode*, int) {
    if (moving_)
        endMoveRows();
    moving_ = false;
}

void TChannelTreeModel::NodeChanged(TTreeNode* node) {
    const QModelIndex index = IndexOf(node);
    emit dataChanged(index, index);
}

void TChannelTreeModel::CaptionChanged(TTreeNode* node) {
    NodeChanged(node);
}

void TChannelTreeModel::ImageChanged(TTreeNode* node) {
    NodeChanged(node);
}

void TChannelTreeModel::ExpandedChanged(TTreeNode* node) {
    // The view follows this signal; its handler compares the current state first, so a change that
    // came from the view itself does not loop.
    emit nodeExpandedChanged(IndexOf(node), node->Expanded());
    NodeChanged(node);
}

void TChannelTreeModel::SelectionChanged(TTreeNode* node) {
    emit nodeSelected(IndexOf(node));
}

void TChannelTreeModel::TreeAboutToBeCleared() {
    // Clearing the core tree is a full model reset: begun here and ended in TreeCleared().
    beginResetModel();
}

void TChannelTreeModel::TreeCleared() {
    endResetModel();
}

void TChannelTreeModel::UpdatesSuspended(bool suspended) {
    emit updatesSuspended(suspended);
}

TChannelTreeView::TChannelTreeView(QWidget* parent) : QTreeView(parent) {
    setObjectName("mTreeView");
    setHeaderHidden(true);
    // No edit triggers and no expand on double click, so a double click only reaches the
    // doubleClicked signal.
    setEditTriggers(NoEditTriggers);
    setRootIsDecorated(true);
    setIndentation(21);
    setUniformRowHeights(true);
    setSelectionMode(SingleSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setToolTip(QString());
    setWhatsThis(QStringLiteral("Channel treeview"));
    setExpandsOnDoubleClick(false);
    setAnimated(false);
}

void TChannelTreeView::setChannelModel(TChannelTreeModel* model) {
    model_ = model;
    setModel(model);
    connect(model, &TChannelTreeModel::nodeExpandedChanged, this,
            [this](const QModelIndex& index, bool expanded) {
                if (index.isValid() && isExpanded(index) != expanded)
                    setExpanded(index, expanded);
            });
    // syncing_ marks index changes that come from the core tree, so currentChanged does not report
    // them back as a user's choice.
    connect(model, &TChannelTreeModel::nodeSelected, this, [this](const QModelIndex& index) {
        syncing_ = true;
        if (index.isValid())
            setCurrentIndex(index);
        else
            clearSelection();
        syncing_ = false;
    });
    connect(model, &TChannelTreeModel::updatesSuspended, this,
            [this](bool suspended) { setUpdatesEnabled(!suspended); });
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        // Expanded states live in the core tree; a rebuilt model takes them over.
        model_->Tree().ForEach([this](TTreeNode& node) {
            // Qt collapses everything on a reset; each node the core tree holds expanded is opened
            // again.
            if (node.Expanded())
                setExpanded(model_->IndexOf(&node), true);
        });
        if (TTreeNode* selected = model_->Tree().Selected()) {
            syncing_ = true;
            setCurrentIndex(model_->IndexOf(selected));
            syncing_ = false;
        }
    });
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex& parent, int first, int last) {
                // New rows start collapsed in Qt; rows whose core node is expanded are opened at
                // once.
                for (int row = first; row <= last; ++row) {
                    const QModelIndex index = model_->index(row, 0, parent);
                    if (TTreeNode* node = model_->NodeOf(index); node && node->Expanded())
                        setExpanded(index, true);
                }
            });
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        // The user's expand and collapse go back to the core tree, whose ExpandedChanged
        // notification then finds the view already in that state.
        if (TTreeNode* node = model_->NodeOf(index))
            node->SetExpanded(true);
    });
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        if (TTreeNode* node = model_->NodeOf(index))
            node->SetExpanded(false);
    });
}

TTreeNode* TChannelTreeView::NodeAt(const QPoint& point) const {
    return model_ ? model_->NodeOf(indexAt(point)) : nullptr;
}

// Null means empty space and is accepted; a node without data is refused; otherwise only Group,
// OutlineGroup and Channel kinds take drops.
bool TChannelTreeView::AcceptsDropOn(const TTreeNode* target) {
    if (!target)
        return true;
    if (!target->Data())
        return false;
    const TNodeKind kind = target->Data()->NodeKind;
    return kind == TNodeKind::Group || kind == TNodeKind::OutlineGroup ||
           kind == TNodeKind::Channel;
}

void TChannelTreeView::mousePressEvent(QMouseEvent* event) {
    TTreeNode* node = NodeAt(event->position().toPoint());
    // This setCurrentIndex runs with syncing_ off, so a right click also emits currentNodeChanged.
    if (event->button() == Qt::RightButton && node) {
        // Right click selects, as the tree always did.
        setCurrentIndex(model_->IndexOf(node));
    }
    // The base handler is skipped for the right button, so a right click starts no drag or
    // selection of its own.
    if (event->button() != Qt::RightButton)
        QTreeView::mousePressEvent(event);
    if (event->button() != Qt::MiddleButton)
        emit pressed(node, event->button(), event->globalPosition().toPoint());
}

void TChannelTreeView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The base handler runs first; the signal carries the node under the point, null over empty
    // space.
    QTreeView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        emit doubleClicked(NodeAt(event->position().toPoint()));
}

void TChannelTreeView::keyPressEvent(QKeyEvent* event) {
    // Only Shift, Control and Alt count, so keypad Enter, which carries the keypad modifier, still
    // counts as plain Enter.
    const Qt::KeyboardModifiers modifiers =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && modifiers == 0) {
        emit enterPressed();
        return;
    }
    if (modifiers == Qt::ControlModifier && event->key() == Qt::Key_Up) {
        emit moveUpPressed();
        return;
    }
    if (modifiers == Qt::ControlModifier && event->key() == Qt::Key_Down) {
        emit moveDownPressed();
        return;
    }
    if (event->key() == Qt::Key_Delete && modifiers == 0) {
        emit deletePressed();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void TChannelTreeView::dragEnterEvent(QDragEnterEvent* event) {
    // Drags from other widgets or applications are turned away at once.
    if (event->source() != this) {
        event->ignore();
        return;
    }
    QTreeView::dragEnterEvent(event);
}

void TChannelTreeView::dragMoveEvent(QDragMoveEvent* event) {
    // The target is checked at every move, so the drop indicator only appears over acceptable
    // places.
    if (event->source() != this || !AcceptsDropOn(NodeAt(event->position().toPoint()))) {
        event->ignore();
        return;
    }
    QTreeView::dragMoveEvent(event);
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void TChannelTreeView::dropEvent(QDropEvent* event) {
    TTreeNode* target = NodeAt(event->position().toPoint());
    if (event->source() != this || !AcceptsDropOn(target)) {
        event->ignore();
        return;
    }
    // The window moves the node itself; answering with a copy keeps the view from removing
    // the dragged rows as it would after a move.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // The base dropEvent is not called, so the drag state and the drop indicator are cleared here
    // by hand.
    setState(NoState);
    viewport()->update();
    emit dropped(target);
}

void TChannelTreeView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTreeView::currentChanged(current, previous);
    // Only index changes made outside the core-tree sync are reported.
    if (!syncing_ && model_)
        emit currentNodeChanged(model_->NodeOf(current));
}

} // namespace tw
