// The one notice of an update's new items: how many arrived in how many channels, with the
// channels' names while they are few ("12 new items in 3 channels: Alpha, Beta, Gamma"), and
// the channel a click on it shows. The window collects the channels as their batches are
// stored and sends the notice when the update ends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace tw {

// New items of one channel within one update.
struct TChannelNewItems {
    std::int64_t channelId = 0;
    std::string title;
    int count = 0;
};

// The channels of one update in the order their first items arrived.
class TNewItemsTally {
public:
    void Add(std::int64_t channelId, const std::string& title, int count);
    // Leaves out the channels switched off, then hands over and forgets what was collected.
    std::vector<TChannelNewItems> Take(const std::unordered_set<std::int64_t>& quiet);
    bool Empty() const { return channels_.empty(); }

private:
    std::vector<TChannelNewItems> channels_;
};

struct TNewItemsNotice {
    std::string title;
    std::string text;
    // The channel a click shows: the one channel, or the first.
    std::int64_t channelId = 0;
};

// Channels named in the text; more are counted only.
inline constexpr std::size_t kNamedChannelLimit = 3;

// nullopt when no channel brought an item.
std::optional<TNewItemsNotice> NewItemsNotice(const std::vector<TChannelNewItems>& channels);

} // namespace tw
