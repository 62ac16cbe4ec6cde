// The update engine's view of the channel tree (TUpdateHost over TChannelTree), and the
// tree-side entry points of updating: EnqueueUpdate and StopNodeUpdates take tree nodes and
// hand node references to the engine. The window and tidewire-cli both use this host; the
// window fills the callbacks for its status bar, tray and news list.
//
// Everything here runs on the UI thread; the engine calls the host through the dispatcher.
#pragma once

#include "browse/channel_tree.h"
#include "browse/channel_tree_store.h"
#include "feeds/update_engine.h"
#include "feeds/update_host.h"

#include <functional>
#include <map>
#include <set>
#include <string>

namespace tw {

class TDataModule;
class TFetchStateStore;

class TTreeUpdateHost : public TUpdateHost {
public:
    TTreeUpdateHost(TChannelTree& tree, TDataModule& dm, TTreeSettings settings);

    std::optional<TChannelEntry> FindEntry(std::string_view ref) override;
    bool NodeAlive(std::string_view ref) const override;
    std::vector<std::string> FeedChannelRefs() override;
    void BeginNodeUpdate(std::string_view ref) override;
    void EndNodeUpdate(std::string_view ref) override;
    void SetDownTime(std::string_view ref, TDateTime downTime) override;
    void ApplyStoredBatch(std::string_view ref, const TStoredBatch& result) override;
    int AddOutlineChannels(std::string_view ref,
                           const std::vector<TOutlineEntry>& entries) override;
    void ResetNodeIndicators(std::string_view ref) override;
    void ResetAllIndicators() override;

    void SetStatusText(const std::string& text) override;
    void ShowUpdateBalloon(const std::string& title, const std::string& text) override;
    void ShowRuleNotice(std::string_view ref, const std::string& rule,
                        const std::string& title) override;
    void RefreshIfShownEmpty(std::string_view ref) override;
    void SetStopAllEnabled(bool enabled) override;
    void SetTrayAnimation(bool on) override;
    void ChannelProcessed(const TChannelEntry& entry, const std::string& failure) override;
    void BatchStored(std::string_view ref, int stored) override;
    void ChannelStoreFailed(const TChannelEntry& entry, const std::string& failure) override;

    // What the window (or the command-line tool) does with the engine's requests.
    std::function<void(const std::string&)> onStatusText;
    std::function<void(const std::string& title, const std::string& text)> onBalloon;
    // A rule's notice of an item stored in the node (title in plain text).
    std::function<void(TTreeNode*, const std::string& rule, const std::string& title)> onRuleNotice;
    std::function<void(TTreeNode*)> onRefreshIfShownEmpty;
    std::function<void(bool)> onStopAllEnabled;
    std::function<void(bool)> onTrayAnimation;
    std::function<void(const TChannelEntry&, const std::string& failure)> onChannelProcessed;
    std::function<void(TTreeNode*, int stored)> onBatchStored;
    std::function<void(const TChannelEntry&, const std::string& failure)> onChannelStoreFailed;

    const std::string& StatusText() const { return statusText_; }

    // Where a failure's reason and time are kept between runs; none: only the tree and the
    // store's count hold them.
    TFetchStateStore* fetchState = nullptr;
    // How many channels failed since the last call (each channel once); the window asks when
    // the engine is idle.
    int TakeRunFailures();
    // How many channels were processed (updated or failed) since the last call.
    int TakeRunProcessed();
    // Why the store refused a channel's results since the last call (the first reason, as
    // StoreFailureText gives it); empty when it refused nothing.
    std::string TakeRunStoreFailure();
    // What the status line shows while no update says anything (the engine clears its text
    // when its workers end): the outcome of the last update.
    std::string idleStatusText;

private:
    TTreeNode* Node(std::string_view ref) const;
    // A failed update counts in the channel's errornum and marks the node; a successful one
    // clears both.
    void RecordOutcome(const TChannelEntry& entry, const std::string& failure);
    // Puts back the image the node had before its update.
    void RestoreImage(TTreeNode& node);

    TChannelTree& tree_;
    TDataModule& dm_;
    TTreeSettings settings_;
    std::set<std::string, std::less<>> updating_;
    // Images of folders while their outline is read (channels keep theirs in IconIndex).
    std::map<std::string, int, std::less<>> savedImages_;
    std::string statusText_;
    // The channels whose last attempt in this run failed: a channel tried twice counts once,
    // and one that succeeded on its later attempt not at all.
    std::set<std::int64_t> failedInRun_;
    int processedInRun_ = 0;
    std::string storeFailureInRun_;
};

// Gives the failing channels of a freshly loaded tree the reason and time of their last
// failure, as the fetch state kept them.
void ApplyStoredFailures(TChannelTree& tree, const TFetchStateStore& fetchState);

// Queues `node` for updating: a folder's channels (an outline folder also itself, so its
// outline is read), or the channel; nullptr queues every feed channel of the tree.
void EnqueueUpdate(TUpdateEngine& engine, TTreeNode* node, int flag);
// Stops the updates of the node and of every node below it without children.
void StopNodeUpdates(TUpdateEngine& engine, TTreeNode* node);

} // namespace tw
