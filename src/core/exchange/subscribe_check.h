// The subscribe wizard's engine side: checking an address before subscribing to it (is it a
// feed with items, an outline document, or nothing usable), finding an address that is
// already a channel and wording the question about it. Subscribing itself is subscribe.h.
//
// The check runs on a worker thread of the wizard; it only downloads and reads, it touches
// neither the store nor any tree. Not for importing outline documents (import_target.h).
#pragma once

#include "browse/channel_tree.h"
#include "browse/channel_tree_store.h"
#include "feeds/feed_fetch.h"
#include "reader/feed_discovery.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tw {

// What the check of an address found.
inline constexpr std::string_view kKindFeed = "rss";
inline constexpr std::string_view kKindOutline = "OPML";

struct TAddressCheck {
    // 1: a feed with at least one item; 0: something came back but it is not a feed with
    // items; -1: the address could not be fetched (and is not a readable outline either).
    int Result = 0;
    // "rss" for a feed, "OPML" for an outline document, empty for nothing usable.
    std::string Kind;
    // The channel's title, or the outline's head title; entities decoded.
    std::string Title;
    // Why the download failed (Result -1), for people.
    std::string ErrorMessage;
    // The outline document itself (Kind "OPML"), so the import tree can be filled from it
    // without fetching it again.
    std::string OutlineText;
    // A web page came back (Result 0, no kind): true, and the feeds it announces with
    // <link rel="alternate"> elements, in page order (possibly none).
    bool WebPage = false;
    std::vector<TDiscoveredFeed> AnnouncedFeeds;
};

// The web address of a feed link as browsers hand it over: "feed://host/path" and
// "feeds://host/path" become http and https addresses, "feed:http://…" loses its prefix;
// any other text comes back unchanged.
std::string FeedLinkAddress(std::string_view link);

// Fetches `address` and classifies what came back. A feed (RSS, Atom, RDF) whose item
// pattern matches gives Result 1 and Kind "rss" with the channel title. When the fetch
// fails, or the answer is an outline document, the address is tried as an outline: a path
// (or a file: address) is read from disk, an http(s) address is what was downloaded. A
// document with at least one "outline" element gives Kind "OPML" with the head's title.
// A web page gives the feeds it announces (WebPage, AnnouncedFeeds), addresses resolved
// against where the page came from. Never throws; a failure is in the result.
TAddressCheck CheckSubscribeAddress(std::string_view address, const TDownloadOptions& options = {});

// True when the text holds a well-formed document with at least one "outline" element;
// `title` receives the text of head/title (trimmed, entities decoded) when it is not blank.
bool IsOutlineDocument(std::string_view text, std::string* title = nullptr);

// The channel of `tree` whose address equals `link` without regard to case, searching from
// the last node to the first; nullptr when there is none.
TTreeNode* FindChannelByLink(const TChannelTree& tree, std::string_view link);

// The question asked before subscribing to an address that is already a channel: the
// language text fSubscribe/T1010 with the channel's title, then a line break and
// "(" + the titles of its groups from the top, each followed by "\", + the title + ")". A
// top-level channel shows "(Root)\" as its path.
std::string DuplicateChannelQuestion(const TTreeNode& channel);

// The group of the wizard's group tree (loaded with a "(Root)" node, groups only) that
// belongs to the main-tree node the wizard was opened on: the group itself, or for a channel
// the group it lies in ("(Root)" for a top-level channel). nullptr when `start` is none or
// its group is not in the group tree.
TTreeNode* GroupForStartNode(const TChannelTree& groupTree, const TTreeNode* start);

} // namespace tw
