// The batch list between the update workers and the SQL worker: one batch per channel
// update, in arrival order. Every result of a download reaches the store this way: new items,
// a download that brought nothing new, and the new entries of a folder's outline.
#pragma once

#include "feeds/update_host.h"
#include "store/news_store.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

// Validators of a download, remembered for the next conditional request once the batch
// is stored.
struct TBatchValidators {
    std::string address; // the address the channel was fetched from
    std::string etag;
    std::string lastModified;
};

// One channel's result for the SQL worker. It is data only: the worker that made it never
// writes to the store, and the SQL worker never asks the tree for the channel again.
struct TUpdateBatch {
    enum class Kind {
        Items,      // new items to store, then the channel's download time and text length
        Downloaded, // nothing new: only the download time (and perhaps the text length)
        Outline,    // new entries of a folder's outline, which the tree turns into channels
    };
    Kind kind = Kind::Items;
    // The channel as it was when its queue entry was made; Ref keys the batch list.
    TChannelEntry channel;
    TDateTime downTime = 0;
    // Items: new items not yet stored for the channel, in feed order.
    std::vector<TNewsRow> items;
    // Items: the text length the channel keeps once stored in full (0 when the parse was cut
    // short, so the next update parses again). Downloaded: the length to record, or none to
    // record only the time.
    std::optional<int> contentLen;
    // Recorded once the batch is stored; none when a stop cut the parse short or the server
    // answered "not modified".
    std::optional<TBatchValidators> validators;
    // Outline: the new entries.
    std::vector<TOutlineEntry> outlines;
    // Items: the feed's own title (plain text), which names a channel that has only a
    // stand-in title; empty when the feed has none.
    std::string feedTitle;

    const std::string& Ref() const { return channel.Ref; }
};

// Batches waiting for the SQL worker at most, before the workers that made more wait for it:
// downloads are faster than storing, and without a bound a large subscription would hold
// every downloaded feed in memory at once.
inline constexpr std::size_t kMaxWaitingBatches = 32;

class TBatchList {
public:
    // Appends the batch. While kMaxWaitingBatches or more are waiting, first waits until the
    // SQL worker takes one, or `stop` holds (checked at least every 100 ms; the batch is then
    // added anyway, so that what a stop keeps is handled as before).
    void Add(std::unique_ptr<TUpdateBatch> batch, const std::function<bool()>& stop = {});
    // Takes the first batch off the list; nullptr when there is none.
    std::unique_ptr<TUpdateBatch> TakeFirst();
    // Takes the first batch when it is of `kind`; nullptr otherwise.
    std::unique_ptr<TUpdateBatch> TakeFirstOfKind(TUpdateBatch::Kind kind);
    // TakeFirst, waiting up to `wait` for a batch when there is none; returns earlier with
    // nullptr when Wake was called since Wakes() gave `wakesSeen` (read it before checking
    // whether to wait, so that a Wake in between is not missed).
    std::unique_ptr<TUpdateBatch> TakeFirstWaiting(std::chrono::milliseconds wait,
                                                   std::uint64_t wakesSeen);
    std::uint64_t Wakes() const;
    // Ends every wait of TakeFirstWaiting: something else needs the SQL worker's attention
    // (statements, a stop, the last download ended).
    void Wake();
    // True from the moment the node's batch is added until the SQL worker is done with it
    // (Done), or it is removed.
    bool InExecSQL(std::string_view ref) const;
    // The SQL worker has handled a batch it took.
    void Done(std::string_view ref);
    // Removes and frees the first batch of the node; returns whether there was one. A stop
    // takes back work not yet stored, but not the record of a finished download that
    // brought nothing new (Kind::Downloaded): those stay, as statements of the interface do.
    bool RemoveNode(std::string_view ref);
    // Removes every batch except those of Kind::Downloaded (see RemoveNode).
    void ClearList();
    // Takes every batch off the list (closing).
    std::vector<std::unique_ptr<TUpdateBatch>> TakeAll();
    std::size_t Count() const;

private:
    // Takes the first batch off the list and lets a waiting Add go on; the caller holds
    // lock_ and has seen the list is not empty.
    std::unique_ptr<TUpdateBatch> PopFrontLocked();

    mutable std::mutex lock_;
    std::condition_variable added_; // a batch was added, or Wake
    std::condition_variable taken_; // a batch left the list
    std::uint64_t wakes_ = 0;       // counts Wake calls
    std::deque<std::unique_ptr<TUpdateBatch>> batches_;
    // References of batches added and not yet done, taken ones included.
    std::multiset<std::string, std::less<>> active_;
};

} // namespace tw
