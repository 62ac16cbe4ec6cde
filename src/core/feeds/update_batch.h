// The batch list between the update workers and the SQL worker: one batch per channel
// update, in arrival order. An item batch holds the channel's insert statements with their
// bound values and, last, the statement that records the download; an outline batch holds
// the new entries of a folder's outline, which the tree turns into channels.
#pragma once

#include "feeds/update_host.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

struct TUpdateBatch {
    std::string ref; // line 0: the node reference
    bool outline = false;
    // Item batch: the inserts, then the channel update as the last statement.
    std::vector<TSQLStatement> statements;
    // Outline batch: the new entries.
    std::vector<TOutlineEntry> outlines;
    // The text length the channel keeps once the batch is stored.
    int contentLen = 0;
    // Validators of the download, recorded once the batch is stored in full.
    std::int64_t channelId = 0;
    std::string address;
    std::string etag;
    std::string lastModified;
};

class TupdThreadList {
public:
    void Add(std::unique_ptr<TUpdateBatch> batch);
    // Takes the first batch off the list; nullptr when there is none.
    std::unique_ptr<TUpdateBatch> TakeFirst();
    // True from the moment the node's batch is added until the SQL worker is done with it
    // (Done), or it is removed.
    bool InExecSQL(std::string_view ref) const;
    // The SQL worker has handled a batch it took.
    void Done(std::string_view ref);
    // Removes and frees the first batch of the node; returns whether there was one.
    bool RemoveNode(std::string_view ref);
    void ClearList();
    std::size_t Count() const;

private:
    mutable std::mutex lock_;
    std::deque<std::unique_ptr<TUpdateBatch>> batches_;
    // References of batches added and not yet done, taken ones included.
    std::multiset<std::string, std::less<>> active_;
};

} // namespace tw
