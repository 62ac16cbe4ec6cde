// The channel tree on screen: TChannelTreeModel adapts the core tree (TChannelTree) to Qt's
// item model and follows it through TTreeObserver; TChannelTreeView (`mTreeView`) is the
// view with the tree's own mouse, key and drag behaviour. What the commands do is the main
// window's; the view only reports through its signals.
#pragma once

#include "browse/channel_tree.h"

#include <QAbstractItemModel>
#include <QTreeView>

namespace tw {

class TChannelTreeModel : public QAbstractItemModel, public TTreeObserver {
    Q_OBJECT
public:
    explicit TChannelTreeModel(TChannelTree& tree, QObject* parent = nullptr);
    ~TChannelTreeModel() override;

    TChannelTree& Tree() const { return tree_; }
    TTreeNode* NodeOf(const QModelIndex& index) const;
    QModelIndex IndexOf(const TTreeNode* node) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;

    // Bold and olive drawing follow these settings (ChannelsBold, OnlyChannelsBold).
    void SetDrawing(bool channelsBold, bool onlyChannelsBold);
    bool NodeBold(const TTreeNode* node) const;
    // Olive for a saved-search watch, unless it is selected.
    bool NodeOlive(const TTreeNode* node) const;
    // A channel whose last update failed: dark red, with the failure image and its reason in
    // the tooltip.
    bool NodeFailing(const TTreeNode* node) const;
    // While only the failing channels are shown, each row also says why it failed.
    void SetFailureReasonsShown(bool shown);
    bool FailureReasonsShown() const { return failureReasonsShown_; }

    // TTreeObserver
    void NodeAboutToBeAdded(TTreeNode* parent, int index) override;
    void NodeAdded(TTreeNode* node) override;
    void NodeAboutToBeRemoved(TTreeNode* node) override;
    void NodeRemoved(TTreeNode* parent, int index) override;
    void NodeAboutToBeMoved(TTreeNode* node, TTreeNode* newParent, int newIndex) override;
    void NodeMoved(TTreeNode* node, TTreeNode* oldParent, int oldIndex) override;
    void CaptionChanged(TTreeNode* node) override;
    void ImageChanged(TTreeNode* node) override;
    void ExpandedChanged(TTreeNode* node) override;
    void SelectionChanged(TTreeNode* node) override;
    void TreeAboutToBeCleared() override;
    void TreeCleared() override;
    void UpdatesSuspended(bool suspended) override;

signals:
    void nodeExpandedChanged(const QModelIndex& index, bool expanded);
    void nodeSelected(const QModelIndex& index);
    void updatesSuspended(bool suspended);

private:
    void NodeChanged(TTreeNode* node);

    TChannelTree& tree_;
    bool channelsBold_ = true;
    bool onlyChannelsBold_ = false;
    bool moving_ = false;
    bool failureReasonsShown_ = false;
};

class TChannelTreeView : public QTreeView {
    Q_OBJECT
public:
    explicit TChannelTreeView(QWidget* parent = nullptr);
    void setChannelModel(TChannelTreeModel* model);
    TChannelTreeModel* channelModel() const { return model_; }
    TTreeNode* NodeAt(const QPoint& point) const;

    // The drop rule: from this tree only, onto empty space, a folder (kinds 0, 1) or a
    // feed channel.
    static bool AcceptsDropOn(const TTreeNode* target);

signals:
    // A button other than the middle one was pressed; `node` is under the point or null.
    void pressed(TTreeNode* node, Qt::MouseButton button, const QPoint& globalPos);
    void doubleClicked(TTreeNode* node);
    void enterPressed();
    void moveUpPressed();
    void moveDownPressed();
    void deletePressed();
    // A drag from this tree was dropped on `target` (null: empty space).
    void dropped(TTreeNode* target);
    // The user changed the current node.
    void currentNodeChanged(TTreeNode* node);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    TChannelTreeModel* model_ = nullptr;
    bool syncing_ = false;
};

} // namespace tw
