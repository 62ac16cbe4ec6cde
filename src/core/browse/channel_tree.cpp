// The channel tree model: node ownership, order, references and change notifications.
#include "browse/channel_tree.h"

#include "app/dispatcher.h"

#include <algorithm>
#include <cassert>
#include <charconv>

namespace tw {

namespace {

// The atomic increment gives each node a distinct value; counting from 1 leaves 0 unused as a
// reference.
std::atomic<std::uint64_t> nextNodeRef{1};

} // namespace

// A function-local static, so it is built once on first use and shared by every tree.
std::recursive_mutex& NewItemLock() {
    static std::recursive_mutex lock;
    return lock;
}

// ---- TTreeNode ----

TTreeNode::TTreeNode(TChannelTree& tree, std::unique_ptr<TNodeInfo> data, std::string text)
    : tree_(&tree), data_(std::move(data)), ref_(nextNodeRef++), text_(std::move(text)) {}

TTreeNode* TTreeNode::Item(int index) const {
    if (index < 0 || index >= Count())
        return nullptr;
    return children_[static_cast<size_t>(index)].get();
}

// A linear scan of the parent's (or the top level's) list; -1 only if the node is not in it.
int TTreeNode::Index() const {
    const auto& siblings = tree_->SiblingList(parent_);
    for (size_t i = 0; i < siblings.size(); ++i) {
        if (siblings[i].get() == this)
            return static_cast<int>(i);
    }
    return -1;
}

int TTreeNode::Level() const {
    int level = 0;
    for (const TTreeNode* up = parent_; up; up = up->parent_)
        ++level;
    return level;
}

// An unchanged caption sends no notification.
void TTreeNode::SetText(std::string text) {
    if (text == text_)
        return;
    text_ = std::move(text);
    tree_->NotifyCaption(*this);
}

// exchange returns the old values, so a change to either image sends a single notification.
void TTreeNode::SetImages(int image, int selectedImage) {
    const int oldImage = imageIndex_.exchange(image);
    const int oldSelected = selectedIndex_.exchange(selectedImage);
    if (oldImage != image || oldSelected != selectedImage)
        tree_->NotifyImage(*this);
}

void TTreeNode::SetExpanded(bool expanded) {
    // Held so that AddNewToAncestors on a worker cannot change NewCount or the image halfway
    // through this choice.
    std::lock_guard guard(NewItemLock());
    // Setting the state it already has notifies nothing.
    if (expanded_.exchange(expanded) == expanded)
        return;
    // Only nodes with children and a record swap images; a leaf keeps its image whatever its
    // expanded state.
    if (HasChildren() && data_) {
        if (expanded && ImageIndex() == kNewItemsImage)
            SetImage(NodeKindImage(data_->NodeKind));
        else if (!expanded && data_->NewCount > 0 && ImageIndex() != kNewItemsImage)
            SetImage(kNewItemsImage);
    }
    tree_->NotifyExpanded(*this);
}

// ---- TChannelTree ----

TChannelTree::~TChannelTree() {
    // Observers are dropped first, so the Clear run by the destructor notifies no one.
    observers_.clear();
    Clear();
}

std::vector<std::unique_ptr<TTreeNode>>& TChannelTree::SiblingList(TTreeNode* parent) {
    return parent ? parent->children_ : roots_;
}

TTreeNode* TChannelTree::AddChild(TTreeNode* parent, std::unique_ptr<TNodeInfo> data,
                                  std::string text, int image) {
    const int end = parent ? parent->Count() : Count();
    return Insert(parent, end, std::move(data), std::move(text), image);
}

TTreeNode* TChannelTree::Insert(TTreeNode* parent, int index, std::unique_ptr<TNodeInfo> data,
                                std::string text, int image) {
    auto& siblings = SiblingList(parent);
    // The index is clamped: -3 becomes 0, and 10 among 4 siblings becomes 4, the end.
    index = std::clamp(index, 0, static_cast<int>(siblings.size()));
    std::unique_ptr<TTreeNode> node(new TTreeNode(*this, std::move(data), std::move(text)));
    node->parent_ = parent;
    node->imageIndex_ = image;
    node->selectedIndex_ = image;
    TTreeNode* added = node.get();
    for (TTreeObserver* observer : observers_)
        observer->NodeAboutToBeAdded(parent, index);
    {
        // The sibling list changes under NewItemLock for workers walking ancestors, and byRef_
        // under refMutex_ for FindByRef on any thread; Clear takes the two in the same order.
        std::lock_guard guard(NewItemLock());
        siblings.insert(siblings.begin() + index, std::move(node));
        std::lock_guard refs(refMutex_);
        byRef_[added->ref_] = added;
    }
    for (TTreeObserver* observer : observers_)
        observer->NodeAdded(added);
    return added;
}

// Children first, so every reference in the branch leaves byRef_, and a selection anywhere in it
// is cleared.
void TChannelTree::Forget(TTreeNode& node) {
    for (auto& child : node.children_)
        Forget(*child);
    if (selected_ == &node)
        selected_ = nullptr;
    std::lock_guard refs(refMutex_);
    byRef_.erase(node.ref_);
}

void TChannelTree::Delete(TTreeNode* node) {
    if (!node || &node->Tree() != this)
        return;
    TTreeNode* parent = node->parent_;
    const int index = node->Index();
    // Recorded now because Forget may clear the selection; observers hear SelectionChanged only in
    // that case.
    const bool hadSelection = selected_ != nullptr;
    for (TTreeObserver* observer : observers_)
        observer->NodeAboutToBeRemoved(node);
    std::unique_ptr<TTreeNode> removed;
    {
        std::lock_guard guard(NewItemLock());
        auto& siblings = SiblingList(parent);
        // The branch is moved out before the erase so it outlives the locked block; reset destroys
        // it after the locks are released.
        removed = std::move(siblings[static_cast<size_t>(index)]);
        siblings.erase(siblings.begin() + index);
        Forget(*removed);
    }
    removed.reset();
    for (TTreeObserver* observer : observers_)
        observer->NodeRemoved(parent, index);
    if (hadSelection && !selected_) {
        for (TTreeObserver* observer : observers_)
            observer->SelectionChanged(nullptr);
    }
}

bool TChannelTree::Move(TTreeNode* node, TTreeNode* newParent, int index) {
    if (!node || &node->Tree() != this)
        return false;
    // Walks up from the new parent; meeting the node means the target lies in its own branch,
    // which would make a loop.
    for (const TTreeNode* up = newParent; up; up = up->parent_) {
        if (up == node)
            return false;
    }
    TTreeNode* oldParent = node->parent_;
    const int oldIndex = node->Index();
    auto& target = SiblingList(newParent);
    // Within the same list the node's own place does not count.
    const int limit = static_cast<int>(target.size()) - (oldParent == newParent ? 1 : 0);
    index = std::clamp(index, 0, limit);
    // A move to its current place returns true with no notifications.
    if (oldParent == newParent && oldIndex == index)
        return true;
    for (TTreeObserver* observer : observers_)
        observer->NodeAboutToBeMoved(node, newParent, index);
    {
        std::lock_guard guard(NewItemLock());
        auto& source = SiblingList(oldParent);
        // The source erase happens before the target insert, so the index counts positions after
        // removal; byRef_ is untouched and references survive the move.
        std::unique_ptr<TTreeNode> moving = std::move(source[static_cast<size_t>(oldIndex)]);
        source.erase(source.begin() + oldIndex);
        moving->parent_ = newParent;
        target.insert(target.begin() + index, std::move(moving));
    }
    for (TTreeObserver* observer : observers_)
        observer->NodeMoved(node, oldParent, oldIndex);
    return true;
}

void TChannelTree::Clear() {
    for (TTreeObserver* observer : observers_)
        observer->TreeAboutToBeCleared();
    // The roots are swapped out under the locks and freed after them; the selection is cleared
    // without a SelectionChanged.
    std::vector<std::unique_ptr<TTreeNode>> removed;
    {
        std::lock_guard guard(NewItemLock());
        removed.swap(roots_);
        std::lock_guard refs(refMutex_);
        byRef_.clear();
        selected_ = nullptr;
    }
    removed.clear();
    for (TTreeObserver* observer : observers_)
        observer->TreeCleared();
}

TTreeNode* TChannelTree::TopItem(int index) const {
    if (index < 0 || index >= Count())
        return nullptr;
    return roots_[static_cast<size_t>(index)].get();
}

void TChannelTree::ForEach(const std::function<void(TTreeNode&)>& visit) const {
    // An explicit stack keeps deep trees off the call stack.
    std::vector<TTreeNode*> pending;
    // Roots and then children are pushed in reverse so the first is popped first: parents before
    // children, siblings by position.
    for (auto it = roots_.rbegin(); it != roots_.rend(); ++it)
        pending.push_back(it->get());
    while (!pending.empty()) {
        TTreeNode* node = pending.back();
        pending.pop_back();
        visit(*node);
        for (auto it = node->children_.rbegin(); it != node->children_.rend(); ++it)
            pending.push_back(it->get());
    }
}

std::vector<TTreeNode*> TChannelTree::Items() const {
    std::vector<TTreeNode*> items;
    items.reserve(byRef_.size());
    ForEach([&](TTreeNode& node) { items.push_back(&node); });
    return items;
}

TTreeNode* TChannelTree::FindByRef(std::uint64_t ref) const {
    std::lock_guard refs(refMutex_);
    const auto found = byRef_.find(ref);
    return found == byRef_.end() ? nullptr : found->second;
}

TTreeNode* TChannelTree::FindByRefText(std::string_view refText) const {
    std::uint64_t ref = 0;
    // Empty text, a sign, blanks, trailing characters or overflow all give nullptr: "12x" finds
    // nothing.
    const auto [end, error] = std::from_chars(refText.data(), refText.data() + refText.size(), ref);
    if (error != std::errc() || end != refText.data() + refText.size())
        return nullptr;
    return FindByRef(ref);
}

void TChannelTree::Select(TTreeNode* node) {
    // A node of another tree is ignored; nullptr clears the selection.
    if (node && &node->Tree() != this)
        return;
    if (selected_ == node)
        return;
    selected_ = node;
    for (TTreeObserver* observer : observers_)
        observer->SelectionChanged(node);
}

void TChannelTree::BeginUpdate() {
    // Only the outermost pair notifies: Begin, Begin, End, End tells observers true once and false
    // once.
    if (updateDepth_++ == 0) {
        for (TTreeObserver* observer : observers_)
            observer->UpdatesSuspended(true);
    }
}

void TChannelTree::EndUpdate() {
    // An unmatched EndUpdate is ignored, so the depth never goes below 0.
    if (updateDepth_ == 0)
        return;
    if (--updateDepth_ == 0) {
        for (TTreeObserver* observer : observers_)
            observer->UpdatesSuspended(false);
    }
}

void TChannelTree::AddObserver(TTreeObserver* observer) {
    // Null and already registered observers are refused, so each observer hears an event once.
    if (observer && std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
        observers_.push_back(observer);
}

void TChannelTree::RemoveObserver(TTreeObserver* observer) {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void TChannelTree::Deliver(TTreeNode& node, void (TTreeObserver::*notify)(TTreeNode*)) {
    if (dispatcher_ && !dispatcher_->isUiThread()) {
        std::weak_ptr<int> alive = lifeToken_;
        const std::uint64_t ref = node.Ref();
        // The task captures the reference, not the node pointer, and looks the node up again, so a
        // node deleted before it runs is skipped; the weak token first checks that the tree still
        // exists.
        dispatcher_->post([this, alive, ref, notify] {
            if (alive.expired())
                return;
            if (TTreeNode* living = FindByRef(ref)) {
                for (TTreeObserver* observer : observers_)
                    (observer->*notify)(living);
            }
        });
        return;
    }
    // Without a dispatcher, or already on the UI thread, observers hear at once on the calling
    // thread.
    for (TTreeObserver* observer : observers_)
        (observer->*notify)(&node);
}

std::string NodeCaption(const TNodeInfo& info) {
    switch (info.NodeKind) {
    case TNodeKind::Channel:
    case TNodeKind::Watch:
    case TNodeKind::Starred:
        // A channel "News" with Total 10 shows "News(" + Unread() + "/10)".
        return info.Title + "(" + std::to_string(info.Unread()) + "/" + std::to_string(info.Total) +
               ")";
    case TNodeKind::Group:
    case TNodeKind::OutlineGroup:
    case TNodeKind::WebSearch:
    case TNodeKind::WatchGroup:
    case TNodeKind::Label:
    case TNodeKind::FavoriteFolder:
    case TNodeKind::Account:
        return info.Title + "(" + std::to_string(info.Total) + ")";
    default:
        return info.Title;
    }
}

void TChannelTree::SetCounts(TTreeNode* node, int total, int readCount) {
    // Counts belong to the UI thread; workers change only the new-item indicator.
    assert(!dispatcher_ || dispatcher_->isUiThread());
    if (!node || !node->Data())
        return;
    TNodeInfo& info = *node->Data();
    // Measured before the fields change, so a change in ReadCount alone still notifies even when a
    // folder's caption stays the same.
    const bool countsChanged = info.Total != total || info.ReadCount != readCount;
    info.Total = total;
    info.ReadCount = readCount;
    std::string caption = NodeCaption(info);
    // text_ is written directly rather than through SetText, so one change sends one notification.
    const bool captionChanged = caption != node->text_;
    node->text_ = std::move(caption);
    if (countsChanged || captionChanged)
        NotifyCaption(*node);
}

void TChannelTree::AddCounts(TTreeNode* node, int totalChange, int readChange) {
    if (!node || !node->Data())
        return;
    // A node at Total 10 and ReadCount 4 given (+2, +1) is set to (12, 5).
    SetCounts(node, node->Data()->Total + totalChange, node->Data()->ReadCount + readChange);
}

void TChannelTree::AddToAncestorTotals(TTreeNode* node, int change, bool force) {
    assert(!dispatcher_ || dispatcher_->isUiThread());
    if (change == 0 || !node || !node->Data())
        return;
    // Unless forced, a change of any kind not listed, such as Starred, stops here and reaches no
    // ancestor.
    if (!force) {
        switch (node->Data()->NodeKind) {
        case TNodeKind::Group:
        case TNodeKind::OutlineGroup:
        case TNodeKind::WebSearch:
        case TNodeKind::Label:
        case TNodeKind::Channel:
        case TNodeKind::Watch:
            break;
        default:
            return;
        }
    }
    // Starts at the parent; each ancestor's Total moves by `change` while its ReadCount stays.
    for (TTreeNode* up = node->Parent(); up; up = up->Parent())
        AddCounts(up, change, 0);
}

void TChannelTree::RefreshCaption(TTreeNode* node) {
    if (node && node->Data())
        node->SetText(NodeCaption(*node->Data()));
}

void TChannelTree::NotifyCaption(TTreeNode& node) {
    Deliver(node, &TTreeObserver::CaptionChanged);
}

void TChannelTree::NotifyImage(TTreeNode& node) {
    Deliver(node, &TTreeObserver::ImageChanged);
}

void TChannelTree::NotifyExpanded(TTreeNode& node) {
    Deliver(node, &TTreeObserver::ExpandedChanged);
}

} // namespace tw
