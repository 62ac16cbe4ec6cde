// Writing an imported outline tree to the store and the main channel tree.
#include "exchange/opml_import.h"

#include "platform/debug_log.h"
#include "app/text_helpers.h"
#include "store/data_module.h"
#include "store/lite_db.h"
#include "store/news_store.h"
#include "store/quote_sql.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

namespace tw {

namespace {

bool IsChannelRecord(const TNodeInfo& info) {
    return info.IsChannel || info.NodeKind == TNodeKind::Channel;
}

class Importer {
public:
    Importer(TDataModule& dm, const TTreeSettings& settings, TChannelTree& tree,
             const TImportOptions& options)
        : dm_(dm), settings_(settings), tree_(tree), options_(options) {}

    void Import(const TTreeNode& source, TTreeNode* parent) {
        if (summary_.Cancelled)
            return;
        if (options_.Cancelled && options_.Cancelled()) {
            summary_.Cancelled = true;
            return;
        }
        const TNodeInfo* info = source.Data();
        if (!info)
            return;
        if (IsChannelRecord(*info)) {
            ImportChannel(*info, parent);
            // A channel has no children; anything a file nests below one is not imported.
            for (int i = 0; i < source.Count(); ++i)
                CountSkipped(*source.Item(i));
            return;
        }
        switch (info->NodeKind) {
        case TNodeKind::Group:
        case TNodeKind::OutlineGroup:
        case TNodeKind::WebSearch:
            ImportGroup(source, *info, parent);
            break;
        default:
            CountSkipped(source);
            break;
        }
    }

    // Takes the rows out of the tree again after the transaction was rolled back.
    void RemoveAdded() {
        for (auto it = addedBranches_.rbegin(); it != addedBranches_.rend(); ++it)
            tree_.Delete(*it);
        addedBranches_.clear();
    }

    TImportSummary& Summary() { return summary_; }

private:
    void ImportGroup(const TTreeNode& source, const TNodeInfo& info, TTreeNode* parent) {
        TTreeNode* target = options_.MergeSameGroups ? SameGroup(parent, info) : nullptr;
        if (target) {
            ++summary_.GroupsSkipped;
        } else {
            target = AddTreeNode(dm_, settings_, tree_,
                                 {.kind = info.NodeKind,
                                  .parent = parent,
                                  .title = info.Title,
                                  .link = info.Link,
                                  .lineNo = NextLine(parent),
                                  .direct = true});
            if (!target) {
                ++summary_.Failed;
                for (int i = 0; i < source.Count(); ++i)
                    CountSkipped(*source.Item(i));
                return;
            }
            Added(target, parent);
            if (options_.MergeSameGroups)
                GroupsBelow(parent).try_emplace(GroupKey(info), target);
            ++summary_.GroupsAdded;
        }
        for (int i = 0; i < source.Count(); ++i)
            Import(*source.Item(i), target);
    }

    void ImportChannel(const TNodeInfo& info, TTreeNode* parent) {
        std::unordered_set<std::string>& links = LinksBelow(parent);
        std::string key = LowerAscii(info.Link);
        if (links.contains(key)) {
            ++summary_.ChannelsSkipped;
            return;
        }
        TTreeNode* node = AddTreeNode(dm_, settings_, tree_,
                                      {.kind = TNodeKind::Channel,
                                       .parent = parent,
                                       .title = info.Title,
                                       .link = info.Link,
                                       .description = info.Description,
                                       .lineNo = NextLine(parent),
                                       .direct = true});
        if (!node) {
            ++summary_.Failed;
            return;
        }
        links.insert(std::move(key));
        Added(node, parent);
        ++summary_.ChannelsAdded;
        summary_.NewChannels.push_back(node);
        if (info.StandInTitle) {
            try {
                TNewsStore(dm_.DB()).MarkTitlePending(node->Data()->ID);
            } catch (const std::exception&) {
                // The channel keeps its stand-in title until the user renames it.
                LogDroppedError("import", "a stand-in title not marked for " + info.Link);
            }
        }

        // AddTreeNode writes the defaults; a channel that brings its own interval or limit
        // keeps them. A record that is a channel by its kind word only has no flag of its
        // own, and a channel nobody updates would be a surprise.
        TNodeInfo& added = *node->Data();
        const int interval = info.Interval > 0 ? info.Interval : added.Interval;
        const int maxNews = info.MaxNews > 0 ? info.MaxNews : added.MaxNews;
        const bool autoUpdate = info.IsChannel ? info.AutoUpdate : true;
        if (interval == added.Interval && maxNews == added.MaxNews &&
            autoUpdate == added.AutoUpdate)
            return;
        try {
            dm_.DB().SQLExec(
                "Update Channel set Interval=?,maxnews=?,autoupdate=? where Channel_id=?",
                {interval, maxNews, autoUpdate ? 1 : 0, added.ID});
            added.Interval = interval;
            added.MaxNews = maxNews;
            added.AutoUpdate = autoUpdate;
        } catch (const std::exception&) {
            LogDroppedError("opml import", "row settings not written, the row keeps its defaults");
            // The row stands with the defaults, which its record shows.
            ++summary_.Failed;
        }
    }

    // A folder of the same kind and title (ASCII letters in any case) directly below
    // `parent`; the first one in tree order when there are several.
    TTreeNode* SameGroup(TTreeNode* parent, const TNodeInfo& info) {
        const auto& groups = GroupsBelow(parent);
        const auto found = groups.find(GroupKey(info));
        return found != groups.end() ? found->second : nullptr;
    }

    static std::string GroupKey(const TNodeInfo& info) {
        return std::to_string(static_cast<int>(info.NodeKind)) + ' ' + LowerAscii(info.Title);
    }

    // The folders directly below `parent` by GroupKey; built on first use and kept up to
    // date as folders are added, so that a list of many folders is not searched once per
    // folder.
    std::unordered_map<std::string, TTreeNode*>& GroupsBelow(TTreeNode* parent) {
        auto [entry, inserted] = groupsBelow_.try_emplace(parent);
        if (inserted) {
            const int count = parent ? parent->Count() : tree_.Count();
            for (int i = 0; i < count; ++i) {
                TTreeNode* child = parent ? parent->Item(i) : tree_.TopItem(i);
                const TNodeInfo* existing = child->Data();
                if (existing && !existing->IsChannel)
                    entry->second.try_emplace(GroupKey(*existing), child);
            }
        }
        return entry->second;
    }

    // The line number the next node added below `parent` takes: one past the highest there,
    // as AddTreeNode would find by looking at every sibling, counted on from the first node
    // instead of searched again for each one.
    int NextLine(TTreeNode* parent) {
        auto [entry, inserted] = nextLine_.try_emplace(parent, 0);
        if (inserted)
            entry->second = NextLineNo(tree_, parent);
        return entry->second++;
    }

    // The addresses, in lower case, of the channels directly below `parent`; built on first
    // use and kept up to date as channels are added.
    std::unordered_set<std::string>& LinksBelow(TTreeNode* parent) {
        auto [entry, inserted] = linksBelow_.try_emplace(parent);
        if (inserted) {
            const int count = parent ? parent->Count() : tree_.Count();
            for (int i = 0; i < count; ++i) {
                const TTreeNode* child = parent ? parent->Item(i) : tree_.TopItem(i);
                if (child->Data() && child->Data()->NodeKind == TNodeKind::Channel)
                    entry->second.insert(LowerAscii(child->Data()->Link));
            }
        }
        return entry->second;
    }

    void Added(TTreeNode* node, TTreeNode* parent) {
        if (!addedNodes_.contains(parent))
            addedBranches_.push_back(node);
        addedNodes_.insert(node);
    }

    void CountSkipped(const TTreeNode& node) {
        if (const TNodeInfo* info = node.Data()) {
            if (IsChannelRecord(*info) || info->NodeKind == TNodeKind::Watch)
                ++summary_.ChannelsSkipped;
            else
                ++summary_.GroupsSkipped;
        }
        for (int i = 0; i < node.Count(); ++i)
            CountSkipped(*node.Item(i));
    }

    TDataModule& dm_;
    const TTreeSettings& settings_;
    TChannelTree& tree_;
    const TImportOptions& options_;
    TImportSummary summary_;
    std::unordered_map<TTreeNode*, std::unordered_set<std::string>> linksBelow_;
    std::unordered_map<TTreeNode*, std::unordered_map<std::string, TTreeNode*>> groupsBelow_;
    std::unordered_map<TTreeNode*, int> nextLine_;
    // Nodes added by this import, and those among them whose parent was there before: the
    // branches to take away if the transaction fails.
    std::unordered_set<TTreeNode*> addedNodes_;
    std::vector<TTreeNode*> addedBranches_;
};

} // namespace

TImportSummary ImportOutlines(TDataModule& dm, const TTreeSettings& settings, TChannelTree& tree,
                              TTreeNode* parent, const TChannelTree& source,
                              const TTreeNode* sourceNode, const TImportOptions& options) {
    Importer importer(dm, settings, tree, options);
    TTransaction transaction(dm.DB());
    tree.BeginUpdate();
    try {
        if (sourceNode) {
            importer.Import(*sourceNode, parent);
        } else {
            for (int i = 0; i < source.Count(); ++i)
                importer.Import(*source.TopItem(i), parent);
        }
        transaction.Commit();
    } catch (...) {
        // The transaction rolls back as it goes out of scope; the tree follows it.
        importer.RemoveAdded();
        tree.EndUpdate();
        throw;
    }
    tree.EndUpdate();
    return std::move(importer.Summary());
}

} // namespace tw
