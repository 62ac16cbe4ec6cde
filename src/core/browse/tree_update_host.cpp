// The update host over the channel tree.
#include "browse/tree_update_host.h"

#include "browse/channel_tree_store.h"
#include "feeds/fetch_state.h"
#include "store/quote_sql.h"
#include "platform/debug_log.h"
#include "store/data_module.h"

#include <mutex>

namespace tw {

// The settings are kept by value for the life of the host; AddOutlineChannels passes them to
// AddTreeNode for each channel it adds.
TTreeUpdateHost::TTreeUpdateHost(TChannelTree& tree, TDataModule& dm, TTreeSettings settings)
    : tree_(tree), dm_(dm), settings_(std::move(settings)) {}

// Resolves a reference to a node and returns null both when no node has that reference and when
// the node has no Data, so every caller may dereference Data() without checking again.
TTreeNode* TTreeUpdateHost::Node(std::string_view ref) const {
    TTreeNode* node = tree_.FindByRefText(ref);
    return node && node->Data() ? node : nullptr;
}

// Unlike Node, a node that has no Data still counts as alive here.
bool TTreeUpdateHost::NodeAlive(std::string_view ref) const {
    // The tree's reference index is the one part of it any thread may read.
    return tree_.FindByRefText(ref) != nullptr;
}

// Builds a copy of the node's fields for the engine. AncestorTitles runs from the root down, each
// title followed by a backslash: a channel in "News" inside "Tech" gets "Tech\News\". An ancestor
// without Data gives its caption instead.
std::optional<TChannelEntry> TTreeUpdateHost::FindEntry(std::string_view ref) {
    TTreeNode* node = Node(ref);
    // An account's channels are brought by its sync; fetching their feeds here would store
    // every item a second time, without the service's id.
    if (!node || AccountNodeOf(node))
        return std::nullopt;
    const TNodeInfo& info = *node->Data();
    TChannelEntry entry;
    entry.Ref = node->RefText();
    entry.ID = info.ID;
    entry.NodeKind = info.NodeKind;
    entry.Link = info.Link;
    entry.Title = info.Title;
    entry.DownTime = info.DownTime;
    entry.Interval = info.Interval;
    entry.MaxNews = info.MaxNews;
    entry.Total = info.Total;
    entry.ReadCount = info.ReadCount;
    entry.ContentLen = info.ContentLen;
    entry.StandInTitle = info.StandInTitle;
    std::vector<const TTreeNode*> ancestors;
    for (const TTreeNode* up = node->Parent(); up; up = up->Parent())
        ancestors.push_back(up);
    for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it)
        entry.AncestorTitles += ((*it)->Data() ? (*it)->Data()->Title : (*it)->Text()) + "\\";
    // Only the direct children of an outline folder are looked at, and of those only the channels;
    // their links are passed along with the entry.
    if (info.NodeKind == TNodeKind::OutlineGroup) {
        for (int i = 0; i < node->Count(); ++i) {
            const TNodeInfo* child = node->Item(i)->Data();
            if (child && child->NodeKind == TNodeKind::Channel)
                entry.ChildChannelLinks.push_back(child->Link);
        }
    }
    // True from BeginNodeUpdate until EndNodeUpdate, ApplyStoredBatch, AddOutlineChannels or a
    // reset removes the reference from updating_.
    entry.InExecSQL = updating_.count(ref) > 0;
    return entry;
}

// Returns the channel nodes in the tree's item order and skips account channels, by the same rule
// that makes FindEntry refuse them.
std::vector<std::string> TTreeUpdateHost::FeedChannelRefs() {
    std::vector<std::string> refs;
    for (TTreeNode* node : tree_.Items())
        if (node->Data() && node->Data()->NodeKind == TNodeKind::Channel && !AccountNodeOf(node))
            refs.push_back(node->RefText());
    return refs;
}

// The reference goes into updating_ for every kind, at most once because it is a set. A channel
// keeps its current image in IconIndex and adds one to its ancestors' new-items indication; an
// outline folder keeps its image in savedImages_ and adds nothing to its ancestors.
void TTreeUpdateHost::BeginNodeUpdate(std::string_view ref) {
    TTreeNode* node = Node(ref);
    if (!node)
        return;
    TNodeInfo& info = *node->Data();
    updating_.emplace(ref);
    if (info.NodeKind == TNodeKind::Channel) {
        info.IconIndex = node->ImageIndex();
        node->SetImage(kNewItemsImage);
        AddNewToAncestors(node, 1);
    } else if (info.NodeKind == TNodeKind::OutlineGroup) {
        savedImages_[std::string(ref)] = node->ImageIndex();
        node->SetImage(kNewItemsImage);
    }
}

// A channel is changed only while it still shows the new-items image: it goes back to IconIndex
// when that is positive and not the new-items image, else to kChannelImage, so an IconIndex of 0
// gives kChannelImage.
void TTreeUpdateHost::RestoreImage(TTreeNode& node) {
    const TNodeInfo& info = *node.Data();
    if (info.NodeKind == TNodeKind::Channel) {
        if (node.ImageIndex() == kNewItemsImage)
            node.SetImage(info.IconIndex > 0 && info.IconIndex != kNewItemsImage ? info.IconIndex
                                                                                 : kChannelImage);
        return;
    }
    auto saved = savedImages_.find(node.RefText());
    if (saved != savedImages_.end())
        savedImages_.erase(saved);
    if (node.ImageIndex() != kNewItemsImage)
        return;
    // A collapsed folder with new items below it keeps the new-items image.
    std::lock_guard guard(NewItemLock());
    // NewCount is read under NewItemLock; a folder that is expanded, has no children or has no new
    // items gets its kind's image.
    const bool newBelow = !node.Expanded() && node.HasChildren() && info.NewCount > 0;
    node.SetImage(newBelow ? kNewItemsImage : NodeKindImage(info.NodeKind));
}

void TTreeUpdateHost::EndNodeUpdate(std::string_view ref) {
    TTreeNode* node = Node(ref);
    // The reference is removed before the node lookup, so a reference whose node is gone does not
    // stay in updating_.
    const bool wasUpdating = updating_.erase(std::string(ref)) > 0;
    if (!node)
        return;
    RestoreImage(*node);
    // Takes back the one that BeginNodeUpdate added, and only when the channel was really marked
    // as updating, so a second end does not subtract twice.
    if (wasUpdating && node->Data()->NodeKind == TNodeKind::Channel)
        AddNewToAncestors(node, -1);
}

void TTreeUpdateHost::SetDownTime(std::string_view ref, TDateTime downTime) {
    if (TTreeNode* node = Node(ref))
        node->Data()->DownTime = downTime;
}

void TTreeUpdateHost::ApplyStoredBatch(std::string_view ref, const TStoredBatch& result) {
    TTreeNode* node = Node(ref);
    const bool wasUpdating = updating_.erase(std::string(ref)) > 0;
    if (!node)
        return;
    TNodeInfo& info = *node->Data();
    // Taken before the counts change so that the ancestors receive only the difference: 5 unread
    // before and 8 after adds 3 to each ancestor's total.
    const int unreadBefore = info.Unread();
    // A content length is kept only for a complete batch; an incomplete one stores 0.
    info.ContentLen = result.complete ? result.contentLen : 0;
    if (!result.newTitle.empty()) {
        info.Title = result.newTitle;
        info.StandInTitle = false;
        tree_.RefreshCaption(node);
    }
    // A known total replaces the counts outright, with a read count of 0 when none is given;
    // without one, the stored items are added to the existing total.
    if (result.total)
        tree_.SetCounts(node, *result.total, result.readCount.value_or(0));
    else
        tree_.AddCounts(node, result.stored, 0);
    tree_.AddToAncestorTotals(node, info.Unread() - unreadBefore, false);
    if (result.labelsMarked) {
        try {
            // A failed recount is logged and dropped, so the node's image and the ancestors'
            // new-items indication are still restored below.
            RecountMarkNodes(tree_, dm_);
        } catch (const std::exception&) {
            LogDroppedError("update host", "the counts of the label and Starred nodes");
        }
    }
    RestoreImage(*node);
    if (wasUpdating && info.NodeKind == TNodeKind::Channel)
        AddNewToAncestors(node, -1);
}

// Ends the folder's updating state before adding anything. Empty titles fall back to the link, and
// the result counts only the entries for which AddTreeNode returned a node.
int TTreeUpdateHost::AddOutlineChannels(std::string_view ref,
                                        const std::vector<TOutlineEntry>& entries) {
    TTreeNode* folder = Node(ref);
    updating_.erase(std::string(ref));
    if (!folder)
        return 0;
    int added = 0;
    for (const TOutlineEntry& entry : entries) {
        if (AddTreeNode(dm_, settings_, tree_,
                        {.kind = TNodeKind::Channel,
                         .parent = folder,
                         .title = entry.title.empty() ? entry.link : entry.title,
                         .link = entry.link,
                         .description = entry.description}))
            ++added;
    }
    // The folder's updating indication ends once its new channels are in the tree.
    RestoreImage(*folder);
    return added;
}

void TTreeUpdateHost::ResetNodeIndicators(std::string_view ref) {
    TTreeNode* node = Node(ref);
    updating_.erase(std::string(ref));
    if (!node)
        return;
    TNodeInfo& info = *node->Data();
    {
        // NewCount is cleared under the same lock that RestoreImage uses to read it.
        std::lock_guard guard(NewItemLock());
        if (info.NewCount > 0)
            info.NewCount = 0;
    }
    if (node->ImageIndex() == kNewItemsImage) {
        if (info.NodeKind == TNodeKind::Channel)
            node->SetImage(info.IconIndex > 0 && info.IconIndex != kNewItemsImage ? info.IconIndex
                                                                                  : kChannelImage);
        else
            node->SetImage(NodeKindImage(info.NodeKind));
    }
    savedImages_.erase(std::string(ref));
}

// The two sets are cleared after the walk so that references whose nodes have left the tree go
// too.
void TTreeUpdateHost::ResetAllIndicators() {
    for (TTreeNode* node : tree_.Items())
        ResetNodeIndicators(node->RefText());
    updating_.clear();
    savedImages_.clear();
}

void TTreeUpdateHost::SetStatusText(const std::string& text) {
    // An empty text shows the idle text instead, and the callback receives the stored value.
    statusText_ = text.empty() ? idleStatusText : text;
    if (onStatusText)
        onStatusText(statusText_);
}

void TTreeUpdateHost::ShowUpdateBalloon(const std::string& title, const std::string& text) {
    if (onBalloon)
        onBalloon(title, text);
}

void TTreeUpdateHost::ShowRuleNotice(std::string_view ref, const std::string& rule,
                                     const std::string& title) {
    if (onRuleNotice)
        if (TTreeNode* node = Node(ref))
            onRuleNotice(node, rule, RestorePercent(title));
}

void TTreeUpdateHost::RefreshIfShownEmpty(std::string_view ref) {
    if (onRefreshIfShownEmpty)
        if (TTreeNode* node = Node(ref))
            onRefreshIfShownEmpty(node);
}

void TTreeUpdateHost::SetStopAllEnabled(bool enabled) {
    if (onStopAllEnabled)
        onStopAllEnabled(enabled);
}

void TTreeUpdateHost::SetTrayAnimation(bool on) {
    if (onTrayAnimation)
        onTrayAnimation(on);
}

void TTreeUpdateHost::ChannelProcessed(const TChannelEntry& entry, const std::string& failure) {
    // Runs before the callback, so the callback already sees the node's updated error fields and
    // caption.
    RecordOutcome(entry, failure);
    if (onChannelProcessed)
        onChannelProcessed(entry, failure);
}

void TTreeUpdateHost::RecordOutcome(const TChannelEntry& entry, const std::string& failure) {
    if (entry.NodeKind != TNodeKind::Channel)
        return;
    // Counted for every channel entry, even when its node has left the tree or the store write
    // below throws.
    ++processedInRun_;
    TTreeNode* node = Node(entry.Ref);
    TNodeInfo* info = node ? node->Data() : nullptr;
    try {
        // Success removes the ID, so a channel that fails and then succeeds in the same run is not
        // counted as failed.
        if (failure.empty())
            failedInRun_.erase(entry.ID);
        if (!failure.empty()) {
            failedInRun_.insert(entry.ID);
            const TDateTime now = Now();
            if (fetchState)
                fetchState->RecordFailure(entry.ID, entry.Link, failure, now);
            dm_.Statements().QueueSQL("Update Channel set errornum=errornum+1 where Channel_id=?",
                                      {entry.ID}, true);
            if (info) {
                ++info->ErrorCount;
                info->LastError = failure;
                info->LastErrorTime = now;
                tree_.RefreshCaption(node); // the views redraw the failure mark
            }
        } else if ((info && info->ErrorCount != 0) || !info) {
            if (fetchState)
                fetchState->ClearFailure(entry.ID);
            dm_.Statements().QueueSQL("Update Channel set errornum=0 where Channel_id=? and "
                                      "errornum<>0",
                                      {entry.ID}, true);
            if (info) {
                info->ErrorCount = 0;
                info->LastError.clear();
                info->LastErrorTime = 0;
                tree_.RefreshCaption(node);
            }
        }
    } catch (const std::exception&) {
        LogDroppedError("update host", "the failure count of a channel not stored");
    }
}

int TTreeUpdateHost::TakeRunProcessed() {
    const int processed = processedInRun_;
    processedInRun_ = 0;
    return processed;
}

int TTreeUpdateHost::TakeRunFailures() {
    // Each ID counts once however often it failed; taking the count empties the set for the next
    // run.
    const int failed = static_cast<int>(failedInRun_.size());
    failedInRun_.clear();
    return failed;
}

// Only channels whose stored ErrorCount is nonzero are looked up, by ID and link; a channel the
// fetch state has no record of keeps its fields as they are.
void ApplyStoredFailures(TChannelTree& tree, const TFetchStateStore& fetchState) {
    for (TTreeNode* node : tree.Items()) {
        TNodeInfo* info = node->Data();
        if (!info || info->NodeKind != TNodeKind::Channel || info->ErrorCount == 0)
            continue;
        if (const auto state = fetchState.Find(info->ID, info->Link)) {
            info->LastError = state->lastError;
            info->LastErrorTime = state->lastErrorTime;
        }
    }
}

void TTreeUpdateHost::BatchStored(std::string_view ref, int stored) {
    if (onBatchStored)
        onBatchStored(Node(ref), stored);
}

void TTreeUpdateHost::ChannelStoreFailed(const TChannelEntry& entry, const std::string& failure) {
    // Not the feed's fault: the channel's failure record (errornum, the failure mark) stays as
    // its download left it, but the run counts the channel as failed and says why.
    failedInRun_.insert(entry.ID);
    // Only the first reason in a run is kept; later reasons are dropped until TakeRunStoreFailure
    // empties it.
    if (storeFailureInRun_.empty())
        storeFailureInRun_ = failure;
    if (onChannelStoreFailed)
        onChannelStoreFailed(entry, failure);
}

std::string TTreeUpdateHost::TakeRunStoreFailure() {
    std::string failure;
    // The swap hands over the text and leaves the member empty for the next run.
    failure.swap(storeFailureInRun_);
    return failure;
}

// An outline folder queues itself and then goes into its children; any node with children queues
// only what is below it. An outline folder with two channels gives three requests, the folder and
// then each channel, while an empty plain folder gives none.
void EnqueueUpdate(TUpdateEngine& engine, TTreeNode* node, int flag) {
    if (!node) {
        engine.EnqueueAll(flag);
        return;
    }
    const TNodeInfo* info = node->Data();
    if (info && info->NodeKind == TNodeKind::OutlineGroup)
        engine.EnqueueChannel(node->RefText(), flag);
    if (node->HasChildren()) {
        for (int i = 0; i < node->Count(); ++i)
            EnqueueUpdate(engine, node->Item(i), flag);
        return;
    }
    if (info && info->NodeKind == TNodeKind::Channel)
        engine.EnqueueChannel(node->RefText(), flag);
}

namespace {

// Walks depth first and collects only the childless descendants; a child that has children is not
// collected, but its leaves are.
void CollectStopRefs(TTreeNode* node, std::vector<std::string>& refs) {
    for (int i = 0; i < node->Count(); ++i) {
        TTreeNode* child = node->Item(i);
        if (!child->HasChildren())
            refs.push_back(child->RefText());
        CollectStopRefs(child, refs);
    }
}

} // namespace

void StopNodeUpdates(TUpdateEngine& engine, TTreeNode* node) {
    if (!node)
        return;
    // The node's own reference always comes first, even when it has children.
    std::vector<std::string> refs{node->RefText()};
    CollectStopRefs(node, refs);
    engine.StopNodeUpdates(refs);
}

} // namespace tw
