// What the update engine knows of the channel tree, and how it asks for tree changes. The
// engine lives below the tree (feeds cannot include browse), so it sees channels only as
// value snapshots keyed by their node reference, and every change of nodes, counts, images,
// captions and window texts goes through TUpdateHost. The engine calls the host on the UI
// thread only (through the dispatcher); the host owns the tree and applies the change there.
// The one exception is NodeAlive, which workers may ask from any thread without waiting.
//
// browse/tree_update_host.h implements the host over TChannelTree; the window and tidewire-cli
// both use that one.
#pragma once

#include "platform/date_time.h"
#include "store/node_kind.h"
#include "store/sql_param.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

// A snapshot of one node as the update machinery needs it.
struct TChannelEntry {
    std::string Ref; // the node reference (stable for the node's life)
    std::int64_t ID = 0;
    TNodeKind NodeKind = TNodeKind::Group;
    std::string Link;
    std::string Title;
    TDateTime DownTime = 0;
    int Interval = 0;
    int MaxNews = 0;
    int Total = 0;
    int ReadCount = 0;
    int ContentLen = 0;
    // The channel is named by a stand-in title: its update reads the feed's own title too.
    bool StandInTitle = false;
    // The titles of the ancestors, outermost first, each followed by "\\".
    std::string AncestorTitles;
    // A folder fed by an outline: the addresses of its feed channels.
    std::vector<std::string> ChildChannelLinks;
    // The node is being updated or its batch waits to be stored.
    bool InExecSQL = false;
};

// One statement with its bound values.
struct TSQLStatement {
    std::string sql;
    std::vector<SQLParam> values;
};

// One new channel found in a folder's outline.
struct TOutlineEntry {
    std::string title;
    std::string link;
    std::string description;
};

// What the SQL worker made of one channel's batch, for the host to show.
struct TStoredBatch {
    int stored = 0; // items inserted
    // Counts recounted after retention removed items; std::nullopt when nothing was removed
    // (the host then adds `stored` to Total).
    std::optional<int> total;
    std::optional<int> readCount;
    // The batch ran to its end: the channel's new text length is kept. Otherwise (a failed
    // statement, a stop half-way) the length is reset so the next update parses again.
    bool complete = false;
    int contentLen = 0;
    // The feed's title, which replaced the channel's stand-in title; empty when the title
    // stays.
    std::string newTitle;
    // Rules labelled or starred some of the items: the label and Starred nodes count again.
    bool labelsMarked = false;
};

class TUpdateHost {
public:
    virtual ~TUpdateHost() = default;

    // The node's snapshot; std::nullopt when the node is gone.
    virtual std::optional<TChannelEntry> FindEntry(std::string_view ref) = 0;
    // True while the node lives. Any thread: the workers ask it before using a snapshot
    // taken when the node was queued.
    virtual bool NodeAlive(std::string_view ref) const = 0;
    // The references of every feed channel in tree order (Update All).
    virtual std::vector<std::string> FeedChannelRefs() = 0;

    // A channel's update starts: remember its image, show the updating image (feed
    // channels and outline folders) and raise the new-item count of its ancestors (feed
    // channels).
    virtual void BeginNodeUpdate(std::string_view ref) = 0;
    // The update ended without anything to store: undo BeginNodeUpdate.
    virtual void EndNodeUpdate(std::string_view ref) = 0;
    virtual void SetDownTime(std::string_view ref, TDateTime downTime) = 0;
    // A batch was stored: counts, caption (and title, when the feed named the channel),
    // ancestors' totals, the channel's text length, the image back and the ancestors'
    // new-item count lowered.
    virtual void ApplyStoredBatch(std::string_view ref, const TStoredBatch& result) = 0;
    // New entries of a folder's outline become channels below it; then the folder's
    // updating indication ends. Returns how many channels were added.
    virtual int AddOutlineChannels(std::string_view ref,
                                   const std::vector<TOutlineEntry>& entries) = 0;
    // Stop: the node's new-item count and updating image are reset.
    virtual void ResetNodeIndicators(std::string_view ref) = 0;
    // Stop all: every node's positive new-item count becomes 0 and updating images go back.
    virtual void ResetAllIndicators() = 0;

    // Window state.
    virtual void SetStatusText(const std::string& /*text*/) {}
    virtual void ShowUpdateBalloon(const std::string& /*title*/, const std::string& /*text*/) {}
    // A rule asked for a desktop notice of an item stored in the node (`title` in the
    // store's form).
    virtual void ShowRuleNotice(std::string_view /*ref*/, const std::string& /*rule*/,
                                const std::string& /*title*/) {}
    // The node is selected and the news list is empty: reload the list.
    virtual void RefreshIfShownEmpty(std::string_view /*ref*/) {}
    virtual void SetStopAllEnabled(bool /*enabled*/) {}
    virtual void SetTrayAnimation(bool /*on*/) {}

    // Progress of a run, for the command-line tool: a channel's update step ended
    // (`failure` holds the reason when the download failed), and a batch was stored.
    virtual void ChannelProcessed(const TChannelEntry& /*entry*/, const std::string& /*failure*/) {}
    virtual void BatchStored(std::string_view /*ref*/, int /*stored*/) {}
    // The store refused what a channel's update brought (StoreFailureText says why: a full
    // disk, a read-only store): the channel failed although its download went well.
    virtual void ChannelStoreFailed(const TChannelEntry& /*entry*/,
                                    const std::string& /*failure*/) {}
};

} // namespace tw
