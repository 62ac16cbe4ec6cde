// The new-items notice and its texts.
#include "browse/new_items_notice.h"

#include "app/lang_text.h"

#include <algorithm>

namespace tw {

namespace {

// Only the first occurrence of `name` is replaced, and a text without the marker comes back
// unchanged.
std::string Replaced(std::string text, std::string_view name, const std::string& value) {
    // A translated text is never a format: its markers are replaced where they stand, and a
    // value that holds a marker is not read again.
    if (const std::size_t at = text.find(name); at != std::string::npos)
        text.replace(at, name.size(), value);
    return text;
}

} // namespace

// Counts of zero or less are dropped. A channel seen before keeps its place in the order and adds
// to its count, and its title becomes the latest one given.
void TNewItemsTally::Add(std::int64_t channelId, const std::string& title, int count) {
    if (count <= 0)
        return;
    const auto known = std::find_if(channels_.begin(), channels_.end(), [channelId](const auto& c) {
        return c.channelId == channelId;
    });
    if (known != channels_.end()) {
        known->count += count;
        known->title = title;
        return;
    }
    channels_.push_back({channelId, title, count});
}

// The kept channels are moved out and then all are cleared. Channels in `quiet` are dropped rather
// than held for a later call, so the tally is always empty afterwards.
std::vector<TChannelNewItems> TNewItemsTally::Take(const std::unordered_set<std::int64_t>& quiet) {
    std::vector<TChannelNewItems> taken;
    for (TChannelNewItems& channel : channels_)
        if (!quiet.contains(channel.channelId))
            taken.push_back(std::move(channel));
    channels_.clear();
    return taken;
}

// Negative counts add nothing. Example: Alpha 5, Beta 0, Gamma 7 gives 12 items in 2 channels, the
// text "12 new items in 2 channels: Alpha, Gamma", and Alpha's id for the click.
std::optional<TNewItemsNotice> NewItemsNotice(const std::vector<TChannelNewItems>& channels) {
    int items = 0;
    for (const TChannelNewItems& channel : channels)
        items += std::max(0, channel.count);
    if (items == 0)
        return std::nullopt;
    TNewItemsNotice notice;
    notice.title = LangText("Notify", "1000", "New items");
    const auto first =
        std::find_if(channels.begin(), channels.end(), [](const auto& c) { return c.count > 0; });
    // `first` always points at a channel here, because a positive total needs at least one
    // positive count.
    notice.channelId = first->channelId;
    const std::size_t channelCount = static_cast<std::size_t>(
        std::count_if(channels.begin(), channels.end(), [](const auto& c) { return c.count > 0; }));
    const std::string count = std::to_string(items);
    if (channelCount == 1) {
        notice.text =
            Replaced(Replaced(items == 1 ? LangText("Notify", "1001", "1 new item in %2")
                                         : LangText("Notify", "1002", "%1 new items in %2"),
                              "%1", count),
                     "%2", first->title);
        return notice;
    }
    // Only channels with items are named, at most kNamedChannelLimit of them. With five such
    // channels, A to E, the names are "A, B, C", `named` is 3, and the text ends ": A, B, C and 2
    // more".
    std::string names;
    std::size_t named = 0;
    for (const TChannelNewItems& channel : channels) {
        if (channel.count <= 0)
            continue;
        if (named == kNamedChannelLimit)
            break;
        if (named > 0)
            names += ", ";
        names += channel.title;
        ++named;
    }
    std::string text =
        Replaced(Replaced(items == 1 ? LangText("Notify", "1003", "1 new item in %2 channels")
                                     : LangText("Notify", "1004", "%1 new items in %2 channels"),
                          "%1", count),
                 "%2", std::to_string(channelCount));
    if (channelCount <= kNamedChannelLimit)
        text += Replaced(LangText("Notify", "1005", ": %1"), "%1", names);
    else
        // The number first: a channel's name may hold a marker.
        text += Replaced(Replaced(LangText("Notify", "1006", ": %1 and %2 more"), "%2",
                                  std::to_string(channelCount - named)),
                         "%1", names);
    notice.text = std::move(text);
    return notice;
}

} // namespace tw
