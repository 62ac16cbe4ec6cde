// Moving nodes into the import wizard's target tree and writing them on Finish.
#include "exchange/import_target.h"

#include "app/text_helpers.h"
#include "platform/debug_log.h"
#include "store/data_module.h"
#include "store/lite_db.h"
#include "store/news_store.h"
#include "store/quote_sql.h"

#include <algorithm>
#include <string>

namespace tw {

namespace {

// A channel read from an outline entry without a title takes the feed's at its first update;
// without the mark it keeps its stand-in until the user renames it.
void MarkStandInTitle(TDataModule& dm, std::int64_t channelId, const std::string& link) {
    try {
        TNewsStore(dm.DB()).MarkTitlePending(channelId);
    } catch (const std::exception&) {
        LogDroppedError("import", "a stand-in title not marked for " + link);
    }
}

// ImportRef value of a branch to be placed at the top level of the main tree; otherwise ImportRef
// holds the decimal id of the main-tree group the branch goes under.
constexpr std::string_view kTopLevelMark = "nil";

bool IsChannelKind(TNodeKind kind) {
    return kind == TNodeKind::Channel || kind == TNodeKind::Watch;
}

// A node counts as a channel by its kind or by its IsChannel flag; both tests are repeated
// throughout this file.
int NodeImage(const TNodeInfo& info) {
    return IsChannelKind(info.NodeKind) || info.IsChannel ? kChannelImage
                                                          : NodeKindImage(info.NodeKind);
}

// Copies one source branch depth-first into the target tree as pending import nodes and counts
// what it did. Copies that repeat a channel already under the same parent are added like the rest
// and collected in discards_, and DeleteDiscarded removes them once the whole branch is copied.
class TargetCopier {
public:
    TargetCopier(TChannelTree& target, const TImportProgress& progress, bool checkDuplicates)
        : target_(target), progress_(progress), checkDuplicates_(checkDuplicates) {}

    TTreeNode* Copy(const TTreeNode& source, TTreeNode* parent) {
        // After a cancel every further call, including those for the remaining siblings in the
        // recursion, returns at once.
        if (summary_.Cancelled)
            return nullptr;
        if (progress_.Cancelled && progress_.Cancelled()) {
            summary_.Cancelled = true;
            return nullptr;
        }
        // A node without data is skipped together with its whole subtree.
        if (!source.Data())
            return nullptr;
        auto info = std::make_unique<TNodeInfo>(*source.Data());
        // The copy is marked pending and its counters and icon are reset; ImportRef is cleared so
        // only the top of a moved branch gets one, set by MoveToImportTarget.
        info->ID = kNewImportNode;
        info->Total = 0;
        info->ReadCount = 0;
        info->NewCount = 0;
        info->IconIndex = -1;
        info->ImportRef.clear();
        const bool channel = info->IsChannel || IsChannelKind(info->NodeKind);
        // The check runs before AddChild, so the copy is never compared with itself; when checks
        // are on, a second channel of the same address inside the source branch is caught by the
        // first copy.
        const bool duplicate = checkDuplicates_ && channel && HasSameChannel(parent, info->Link);
        std::string caption = info->Title;
        const int image = NodeImage(*info);
        TTreeNode* copy = target_.AddChild(parent, std::move(info), std::move(caption), image);
        // Copied counts discarded copies too, so Copied minus Discarded is what stays.
        ++summary_.Copied;
        if (progress_.Step)
            progress_.Step();
        if (duplicate) {
            discards_.push_back(copy);
            ++summary_.Discarded;
        }
        // Children are copied under the copy even when it is to be discarded.
        for (int i = 0; i < source.Count(); ++i)
            Copy(*source.Item(i), copy);
        return copy;
    }

    void DeleteDiscarded() {
        // Depth-first copying puts descendants after their ancestors in discards_, so walking
        // backwards deletes any discarded descendant before a discarded ancestor.
        for (auto it = discards_.rbegin(); it != discards_.rend(); ++it)
            target_.Delete(*it);
        discards_.clear();
    }

    TMoveSummary& Summary() { return summary_; }

private:
    // A channel of that address among the children already below `parent` (the top level for
    // nullptr), leaving out copies that are going to be dropped.
    bool HasSameChannel(TTreeNode* parent, const std::string& link) const {
        const int count = parent ? parent->Count() : target_.Count();
        for (int i = 0; i < count; ++i) {
            const TTreeNode* sibling = parent ? parent->Item(i) : target_.TopItem(i);
            const TNodeInfo* info = sibling->Data();
            if (!info || !(info->IsChannel || IsChannelKind(info->NodeKind)))
                continue;
            // Copies waiting to be deleted don't count, so only copies that stay can make another
            // one a duplicate.
            if (std::find(discards_.begin(), discards_.end(), sibling) != discards_.end())
                continue;
            if (EqualsNoCase(info->Link, link))
                return true;
        }
        return false;
    }

    TChannelTree& target_;
    // Held by reference: the progress callbacks must outlive the copier.
    const TImportProgress& progress_;
    bool checkDuplicates_;
    TMoveSummary summary_;
    std::vector<TTreeNode*> discards_;
};

void Advance(const TImportProgress& progress) {
    if (progress.Step)
        progress.Step();
}

} // namespace

// Only groups are loaded, with a root node and without special or account nodes, and nothing is
// left selected.
void LoadImportTargetTree(TChannelTree& target, TDataModule& dm, const TTreeSettings& settings) {
    LoadChannelTree(target, dm, settings,
                    {.groupsOnly = true, .addRoot = true, .excludeSpecial = true,
                     .excludeAccounts = true});
    target.Select(nullptr);
}

// A chosen channel stands for its parent group; a group, or nullptr for the top level, is used as
// it is.
TTreeNode* ImportTargetGroup(TTreeNode* chosen) {
    if (chosen && chosen->Data() &&
        (chosen->Data()->IsChannel || IsChannelKind(chosen->Data()->NodeKind)))
        return chosen->Parent();
    return chosen;
}

TMoveSummary MoveToImportTarget(TChannelTree& source, TTreeNode* sourceNode, TChannelTree& target,
                                TTreeNode* chosen, const TImportProgress& progress) {
    if (!sourceNode)
        return {};
    TTreeNode* group = ImportTargetGroup(chosen);
    // Duplicate checks are decided once, before anything is copied: into an empty group (or an
    // empty tree at the top level) both copies of a repeated address are kept.
    const bool checkDuplicates = group ? group->HasChildren() : !target.Empty();
    TargetCopier copier(target, progress, checkDuplicates);
    target.BeginUpdate();
    TTreeNode* top = copier.Copy(*sourceNode, group);
    if (top) {
        // No group or a group with id 0 gives "nil"; a positive id is written as text, so group 42
        // gives "42". Any other id leaves ImportRef empty, and FinishImport then places the branch
        // only as part of an ancestor's branch that has one.
        const std::int64_t parentId = group && group->Data() ? group->Data()->ID : 0;
        if (parentId == 0)
            top->Data()->ImportRef = std::string(kTopLevelMark);
        else if (parentId > 0)
            top->Data()->ImportRef = std::to_string(parentId);
    }
    // Discards are deleted only after the whole branch is copied, so the pointers HasSameChannel
    // compares stay valid during the copy.
    copier.DeleteDiscarded();
    target.EndUpdate();
    // The branch leaves the source tree only after the copy and the cleanup.
    source.Delete(sourceNode);
    return copier.Summary();
}

// Only pending nodes moved in by the user can be taken back; nodes loaded from the store cannot.
bool CanCancelImport(const TTreeNode* targetNode) {
    return targetNode && targetNode->Data() && targetNode->Data()->ID == kNewImportNode;
}

int CountNewImportNodes(const TChannelTree& target) {
    int count = 0;
    target.ForEach([&count](TTreeNode& node) {
        if (node.Data() && node.Data()->ID == kNewImportNode)
            ++count;
    });
    return count;
}

// True when no node is present but a top-level node of id 0 (the root); a tree with no nodes at
// all is empty too.
bool ImportTargetEmpty(const TChannelTree& target) {
    bool empty = true;
    target.ForEach([&empty](TTreeNode& node) {
        const bool root = !node.Parent() && node.Data() && node.Data()->ID == 0;
        if (!root)
            empty = false;
    });
    return empty;
}

namespace {

// Copies the stored nodes of a target branch into the main tree, each as the last child of its
// parent with the next line number there (`lineNo`), so that the next start shows them in the
// same place.
TTreeNode* PlaceBranch(TChannelTree& mainTree, const TTreeNode& node, TTreeNode* parent,
                       int lineNo, TFinishSummary& summary, std::vector<TTreeNode*>& placed) {
    // Data() is not null here: FinishImport passes nodes with a stored id, and the recursion skips
    // children without data or still pending.
    const TNodeInfo& source = *node.Data();
    auto info = std::make_unique<TNodeInfo>(source);
    // The main tree's copy carries no import mark; the id written by FinishImport comes along with
    // the rest of the data.
    info->ImportRef.clear();
    info->LineNo = lineNo;
    const int image = NodeImage(*info);
    const bool channel = info->IsChannel || IsChannelKind(info->NodeKind);
    const int index = AppendIndex(mainTree, parent, info->NodeKind);
    std::string caption = info->Title;
    TTreeNode* copy = mainTree.Insert(parent, index, std::move(info), std::move(caption), image);
    mainTree.RefreshCaption(copy);
    placed.push_back(copy);
    if (channel)
        summary.NewChannels.push_back(copy);
    // The copy is new, so its children number 1, 2, 3 … in the order they are placed (what
    // NextLineNo would find, without searching the siblings placed so far for each one).
    int childLineNo = 1;
    for (int i = 0; i < node.Count(); ++i) {
        const TTreeNode* child = node.Item(i);
        // Children still pending, whose write failed or was never reached after a cancel, are left
        // out with their subtrees.
        if (child->Data() && child->Data()->ID != kNewImportNode)
            PlaceBranch(mainTree, *child, copy, childLineNo++, summary, placed);
    }
    return copy;
}

// Stores the line numbers the placed nodes took. A failure leaves the rows with their first
// numbers: the nodes are stored, only their order after a restart may differ.
void StorePlacedLineNumbers(TDataModule& dm, const std::vector<TTreeNode*>& placed) {
    // One transaction for all updates: they are committed together only when every one succeeds.
    try {
        TTransaction transaction(dm.DB());
        for (const TTreeNode* node : placed) {
            const TNodeInfo& info = *node->Data();
            // Only channel and group rows take a line number; other kinds in `placed` are passed
            // over.
            if (NodeKindRow(info.NodeKind) == TNodeRow::Channel)
                dm.DB().SQLExec("Update Channel set Line_No=? where Channel_id=?",
                                {info.LineNo, info.ID});
            else if (NodeKindRow(info.NodeKind) == TNodeRow::ChannelGroup)
                dm.DB().SQLExec("Update ChannelGroup set Line_No=? where Group_ID=?",
                                {info.LineNo, info.ID});
        }
        transaction.Commit();
    } catch (const std::exception&) {
        LogDroppedError("import", "line numbers of the imported nodes not stored");
    }
}

} // namespace

// Works in two passes: first every pending target node gets a row inside one transaction and takes
// its real id, then each written branch top with an ImportRef is copied into the main tree, and
// last the line numbers of the placed nodes are stored.
TFinishSummary FinishImport(TDataModule& dm, const TTreeSettings& settings, TChannelTree& target,
                            TChannelTree& mainTree, const TImportProgress& progress) {
    TFinishSummary summary;
    {
        TTransaction transaction(dm.DB());
        // A parent must come before its children in Items(): a child reads its parent's id after
        // the parent's row was written, and a parent still pending means its write failed.
        for (TTreeNode* node : target.Items()) {
            TNodeInfo* info = node->Data();
            if (!info || info->ID != kNewImportNode)
                continue;
            // A cancel stops the loop, but the rows written so far are still committed below and
            // placed in the main tree.
            if (progress.Cancelled && progress.Cancelled()) {
                summary.Cancelled = true;
                break;
            }
            const TTreeNode* parent = node->Parent();
            const std::int64_t parentId = parent && parent->Data() ? parent->Data()->ID : 0;
            if (parentId == kNewImportNode) {
                // The group above was refused: the node has nowhere to go.
                ++summary.Failed;
                Advance(progress);
                continue;
            }
            const bool channel = info->IsChannel || IsChannelKind(info->NodeKind);
            try {
                if (channel) {
                    // Each node takes a fresh id from the data module, and info takes it
                    // afterwards so children written later use it as their parent id.
                    const std::int64_t id = dm.NextChannelId();
                    const TNodeKind kind =
                        info->NodeKind == TNodeKind::Watch ? TNodeKind::Watch : TNodeKind::Channel;
                    // Missing values take defaults: MaxNews 0 gives 500; Interval 0 gives
                    // settings.TTL when ApplyAllChannel is set, otherwise 120.
                    const int maxNews = info->MaxNews > 0 ? info->MaxNews : 500;
                    const int interval = info->Interval > 0
                                             ? info->Interval
                                             : (settings.ApplyAllChannel ? settings.TTL : 120);
                    dm.DB().SQLExec("Insert into Channel(Channel_id,Group_ID,Title,Link,autoupdate,"
                                    "maxNews,Interval,downtime,Description,Kind,Content) "
                                    "values(?,?,?,?,?,?,?,0,?,?,0)",
                                    {id, parentId, QuoteSQL(info->Title, false),
                                     QuoteSQL(info->Link, false), info->AutoUpdate ? 1 : 0, maxNews,
                                     interval, QuoteSQL(info->Description, false),
                                     StoredNumber(kind)});
                    if (info->StandInTitle)
                        MarkStandInTitle(dm, id, info->Link);
                    info->ID = id;
                    info->NodeKind = kind;
                    // A Watch stays a Watch with IsChannel false; any other channel kind becomes a
                    // plain Channel.
                    info->IsChannel = kind == TNodeKind::Channel;
                    info->MaxNews = maxNews;
                    info->Interval = interval;
                    info->DownTime = 0;
                    ++summary.ChannelsAdded;
                } else {
                    const std::int64_t id = dm.NextGroupId();
                    const int lineNo = info->NodeKind == TNodeKind::WebSearch    ? 700
                                       : info->NodeKind == TNodeKind::WatchGroup ? 800
                                       : info->NodeKind == TNodeKind::Label      ? 900
                                                                                 : 100;
                    dm.DB().SQLExec("Insert into ChannelGroup(Group_ID,Parent_id,Title,Line_No,"
                                    "Kind,Link) values(?,?,?,?,?,?)",
                                    {id, parentId, QuoteSQL(info->Title, false), lineNo,
                                     StoredNumber(info->NodeKind), QuoteSQL(info->Link, false)});
                    info->ID = id;
                    info->LineNo = lineNo;
                    ++summary.GroupsAdded;
                }
            } catch (const std::exception&) {
                // A failed write keeps the node pending: it isn't placed, and its children count
                // as failed.
                LogDroppedError("import", "node not written, counted as failed");
                ++summary.Failed;
            }
            Advance(progress);
        }
        transaction.Commit();
    }

    std::vector<TTreeNode*> placed;
    mainTree.BeginUpdate();
    for (TTreeNode* node : target.Items()) {
        const TNodeInfo* info = node->Data();
        // Only branch tops that were written are placed; their written descendants follow through
        // PlaceBranch, so a node without ImportRef is never placed twice.
        if (!info || info->ImportRef.empty() || info->ID == kNewImportNode)
            continue;
        TTreeNode* parent = nullptr;
        if (info->ImportRef != kTopLevelMark) {
            // ImportRef is only ever "nil" or a decimal id set by MoveToImportTarget, so
            // std::stoll gets digits.
            parent = FindNodeByID(mainTree, std::stoll(info->ImportRef), false);
        }
        // The top takes the next line number under its main-tree parent, and its children are
        // numbered from 1 inside PlaceBranch.
        summary.NewTopNodes.push_back(PlaceBranch(mainTree, *node, parent,
                                                  NextLineNo(mainTree, parent), summary, placed));
    }
    mainTree.EndUpdate();
    // Line numbers are stored after all branches are placed, in a transaction of their own, so a
    // failure there doesn't undo the rows written above.
    StorePlacedLineNumbers(dm, placed);
    return summary;
}

} // namespace tw
