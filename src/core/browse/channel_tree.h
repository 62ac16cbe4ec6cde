// The channel tree as a plain model: nodes that own their children and their TNodeInfo
// record, with a caption, two image indexes and an expanded state, in the order a tree view
// shows them. Views observe it through TTreeObserver; the Qt tree view adapts those
// notifications later. Loading from the store and the counting rules live in
// channel_tree_store.h; this file knows nothing of the store.
//
// Threads: the tree belongs to the UI thread. The only exception is the new-item indicator
// (NewCount, images and expanded state), which update workers change through
// AddNewToAncestors under the new-item lock; image notifications caused on another thread
// reach the observers on the UI thread through the dispatcher when one is set. Removing and
// moving nodes take the same lock, so a worker walking a node's ancestors never sees a half
// relinked branch.
#pragma once

#include "browse/node_info.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tw {

class Dispatcher;
class TChannelTree;

// The process-wide lock of the new-item counters (NewCount) and of the images they drive.
// Recursive, so an observer that runs under it may call back into the tree.
std::recursive_mutex& NewItemLock();

class TTreeNode {
public:
    TTreeNode(const TTreeNode&) = delete;
    TTreeNode& operator=(const TTreeNode&) = delete;

    // The record; every node made through the tree has one.
    TNodeInfo* Data() { return data_.get(); }
    const TNodeInfo* Data() const { return data_.get(); }

    // The identity of this node for as long as it lives, unique within the process and
    // never reused: the "node reference" that the update queue and the working set hold.
    std::uint64_t Ref() const { return ref_; }
    std::string RefText() const { return std::to_string(ref_); }

    TChannelTree& Tree() const { return *tree_; }
    TTreeNode* Parent() const { return parent_; }
    int Count() const { return static_cast<int>(children_.size()); }
    bool HasChildren() const { return !children_.empty(); }
    // Child `index`, nullptr when out of range.
    TTreeNode* Item(int index) const;
    // Position among its siblings.
    int Index() const;
    // 0 for a top-level node.
    int Level() const;

    const std::string& Text() const { return text_; }
    void SetText(std::string text);

    int ImageIndex() const { return imageIndex_.load(); }
    int SelectedIndex() const { return selectedIndex_.load(); }
    // Sets the normal and the selected image; notifies only on a change.
    void SetImages(int image, int selectedImage);
    void SetImage(int image) { SetImages(image, image); }

    bool Expanded() const { return expanded_.load(); }
    // Expands or collapses this node only (not its branch). A node with children that is
    // expanded while it shows the new-items image gets its kind's image back; collapsed while
    // new items are below it, it shows the new-items image.
    void SetExpanded(bool expanded);

private:
    friend class TChannelTree;
    TTreeNode(TChannelTree& tree, std::unique_ptr<TNodeInfo> data, std::string text);

    TChannelTree* tree_;
    TTreeNode* parent_ = nullptr;
    std::vector<std::unique_ptr<TTreeNode>> children_;
    std::unique_ptr<TNodeInfo> data_;
    std::uint64_t ref_;
    std::string text_;
    std::atomic<int> imageIndex_{0};
    std::atomic<int> selectedIndex_{0};
    std::atomic<bool> expanded_{false};
};

// What a view hears. Structural notifications come in pairs around the change, as item
// models need them; all of them run on the UI thread.
class TTreeObserver {
public:
    virtual ~TTreeObserver() = default;
    // `parent` nullptr stands for the top level.
    virtual void NodeAboutToBeAdded(TTreeNode* /*parent*/, int /*index*/) {}
    virtual void NodeAdded(TTreeNode* /*node*/) {}
    // The node and its whole branch are about to go.
    virtual void NodeAboutToBeRemoved(TTreeNode* /*node*/) {}
    virtual void NodeRemoved(TTreeNode* /*parent*/, int /*index*/) {}
    // `newIndex` is the node's position below `newParent` once moved.
    virtual void NodeAboutToBeMoved(TTreeNode* /*node*/, TTreeNode* /*newParent*/,
                                    int /*newIndex*/) {}
    virtual void NodeMoved(TTreeNode* /*node*/, TTreeNode* /*oldParent*/, int /*oldIndex*/) {}
    virtual void CaptionChanged(TTreeNode* /*node*/) {}
    virtual void ImageChanged(TTreeNode* /*node*/) {}
    virtual void ExpandedChanged(TTreeNode* /*node*/) {}
    // `node` nullptr: nothing is selected.
    virtual void SelectionChanged(TTreeNode* /*node*/) {}
    virtual void TreeAboutToBeCleared() {}
    virtual void TreeCleared() {}
    // Between BeginUpdate and EndUpdate a view may hold back repainting.
    virtual void UpdatesSuspended(bool /*suspended*/) {}
};

// The caption a node shows from its title and counts: channels and watches
// "Title(unread/total)", folders and labels "Title(total)", other kinds the plain title.
std::string NodeCaption(const TNodeInfo& info);

class TChannelTree {
public:
    TChannelTree() = default;
    ~TChannelTree();
    TChannelTree(const TChannelTree&) = delete;
    TChannelTree& operator=(const TChannelTree&) = delete;

    // Adds a node with its record as the last child of `parent` (nullptr: top level).
    TTreeNode* AddChild(TTreeNode* parent, std::unique_ptr<TNodeInfo> data, std::string text,
                        int image);
    // The same at position `index` among the parent's children (clamped to the list).
    TTreeNode* Insert(TTreeNode* parent, int index, std::unique_ptr<TNodeInfo> data,
                      std::string text, int image);
    // Removes the node with its branch; their records are freed.
    void Delete(TTreeNode* node);
    // Moves the node (with its branch) below `newParent` at `index` (clamped). Moving a node
    // below itself or one of its descendants is refused (returns false).
    bool Move(TTreeNode* node, TTreeNode* newParent, int index);
    // Removes every node.
    void Clear();

    // Top-level nodes.
    int Count() const { return static_cast<int>(roots_.size()); }
    TTreeNode* TopItem(int index) const;
    // Number of nodes at every depth.
    int NodeCount() const { return static_cast<int>(byRef_.size()); }
    bool Empty() const { return roots_.empty(); }
    // Every node in flat order: depth first, parents before their children, siblings by
    // position (the order of the counts cache and the expanded-nodes file).
    std::vector<TTreeNode*> Items() const;
    void ForEach(const std::function<void(TTreeNode&)>& visit) const;

    // The living node with that reference; nullptr once it is gone. Any thread.
    TTreeNode* FindByRef(std::uint64_t ref) const;
    TTreeNode* FindByRefText(std::string_view refText) const;

    // --- counts: the one place a node's Total and ReadCount change once it is in the tree.
    // Each sets the record, rebuilds the caption and tells the observers once
    // (CaptionChanged), also when only a count the caption does not show changed.
    void SetCounts(TTreeNode* node, int total, int readCount);
    // Adds to the node's counts.
    void AddCounts(TTreeNode* node, int totalChange, int readChange);
    // Adds `change` to the Total of every ancestor, nearest first. Unless forced, only
    // changes of folders (kinds 0-2), labels, channels and watches count.
    void AddToAncestorTotals(TTreeNode* node, int change, bool force);
    // Rebuilds the caption after the title changed.
    void RefreshCaption(TTreeNode* node);

    TTreeNode* Selected() const { return selected_; }
    void Select(TTreeNode* node);

    // Nested; observers hear the outermost pair.
    void BeginUpdate();
    void EndUpdate();
    bool Updating() const { return updateDepth_ > 0; }

    void AddObserver(TTreeObserver* observer);
    void RemoveObserver(TTreeObserver* observer);
    // Caption and image changes made on another thread are posted through it; without one
    // observers hear them on the thread that made the change.
    void SetDispatcher(Dispatcher* dispatcher) { dispatcher_ = dispatcher; }

private:
    friend class TTreeNode;
    std::vector<std::unique_ptr<TTreeNode>>& SiblingList(TTreeNode* parent);
    void Forget(TTreeNode& node);
    void NotifyCaption(TTreeNode& node);
    void NotifyImage(TTreeNode& node);
    void NotifyExpanded(TTreeNode& node);
    // Runs `notify` for every observer, on the UI thread.
    void Deliver(TTreeNode& node, void (TTreeObserver::*notify)(TTreeNode*));

    std::vector<std::unique_ptr<TTreeNode>> roots_;
    mutable std::mutex refMutex_;
    std::unordered_map<std::uint64_t, TTreeNode*> byRef_;
    std::vector<TTreeObserver*> observers_;
    TTreeNode* selected_ = nullptr;
    int updateDepth_ = 0;
    Dispatcher* dispatcher_ = nullptr;
    // Posted notifications hold it weakly, so one that arrives after the tree is gone does
    // nothing.
    std::shared_ptr<int> lifeToken_ = std::make_shared<int>(0);
};

} // namespace tw
