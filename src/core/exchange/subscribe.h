// Subscribing to one feed address: the one operation through which a single channel enters
// the reader, whoever asks (the subscribe wizard's Finish, and through it a feed found in a
// page or a link handed over from outside; tidewire-cli add). It checks the address (not a
// channel yet; with `fetch`, that it answers with a feed), finds or makes the folder, writes
// the channel's row at once and adds the channel to the tree.
//
// Not for asking the user anything: a front end that wants to ask about an address that is a
// channel already asks first (DuplicateChannelQuestion) and then passes `allowDuplicate`.
// Not for subscription lists (import_target.h, opml_import.h). Runs on the thread that owns
// the tree; with `fetch` it waits for the download.
#pragma once

#include "browse/channel_tree.h"
#include "browse/channel_tree_store.h"
#include "feeds/feed_fetch.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tw {

class TDataModule;

// The folder a new channel goes into.
struct TSubscribeFolder {
    // The folder of the tree with this ID; 0, or an ID that is no folder of the tree, is the
    // top level.
    std::int64_t id = 0;
    // When not empty: the top-level folder with this title (without regard to case), made
    // when there is none; `id` is then not looked at.
    std::string_view name = {};
};

struct TSubscribeRequest {
    // The feed's address, as the channel keeps it (a front end turns feed: links into web
    // addresses first, FeedLinkAddress).
    std::string_view address;
    // The channel's title, blanks around it dropped. Empty: the feed's own title when it was
    // fetched, else the address.
    std::string_view title = {};
    TSubscribeFolder folder = {};
};

struct TSubscribeOptions {
    // Subscribe also when a channel of the tree already has this address (the user said so).
    bool allowDuplicate = false;
    // Fetch the address once first: refuse what does not answer with a feed (RSS, RDF, Atom
    // or JSON Feed), and take the channel's description, and its title when none is given,
    // from the feed.
    bool fetch = false;
    // For that download: the stop check, the proxy.
    TDownloadOptions download = {};
};

// Why nothing was subscribed.
enum class TSubscribeRefusal {
    None,
    NoAddress,         // the address is empty
    AlreadySubscribed, // a channel of the tree has the address (TSubscribeResult::existing)
    FetchFailed,       // the download failed (TSubscribeResult::detail says why)
    SubscriptionList,  // the address answers with an outline document, not a feed
    NotAFeed,          // the address answers with no feed document
    FolderNotStored,   // the named folder was missing and its row could not be written
    NotStored,         // the channel's row could not be written
};

struct TSubscribeResult {
    // The new channel; nullptr when the subscription was refused.
    TTreeNode* channel = nullptr;
    // The folder the channel went into; nullptr for the top level.
    TTreeNode* folder = nullptr;
    TSubscribeRefusal refusal = TSubscribeRefusal::None;
    // AlreadySubscribed: the channel that has the address (the last one in tree order).
    TTreeNode* existing = nullptr;
    // FetchFailed: the download's failure text, for people.
    std::string detail;
    // The check's download was answered with 401: the channel was added, and needs a login
    // (its properties, or tidewire-cli channel set) before its updates get through.
    bool loginNeeded = false;

    explicit operator bool() const { return channel != nullptr; }
};

// Subscribes `tree` (the program's channel tree, loaded with its channels) to the feed at
// `request.address`. Refusals come in this order, each before anything is written:
// NoAddress, AlreadySubscribed (unless allowed), then with `fetch` FetchFailed,
// SubscriptionList and NotAFeed. Then the folder is found (or made: FolderNotStored when it
// cannot be) and the channel is added as its folder's last child with AddTreeNode's interval
// and news limit; a folder made for it stays when the channel's row then fails (NotStored).
// Never throws for a refusal; a store that cannot be read throws as it does elsewhere.
TSubscribeResult SubscribeToFeed(TDataModule& dm, const TTreeSettings& settings, TChannelTree& tree,
                                 const TSubscribeRequest& request,
                                 const TSubscribeOptions& options = {});

} // namespace tw
