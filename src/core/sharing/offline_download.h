// Offline copies of item pages: "Download News" fetches the web page of every news item of a
// channel and saves the server's bytes as an HTML file in the channel's folder below
// "DownLoad/" (one folder level per ancestor, named by the cleaned titles, see NodePath).
// The reading pane shows such a copy instead of the live page when UseDownLoad is on.
//
// File names come from item titles and are cleaned so that no title can leave the folder.
// Two items whose cleaned titles are the same do not overwrite each other: the first in
// store order gets "<title>.html", every later one "<title> [<8 hex digits of its link>]
// .html"; OfflinePagePath finds either.
//
// Not for showing the copy (the reading pane) or for choosing which node to download (the
// window's command).
#pragma once

#include "sharing/background_downloads.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

class THttpClient;
class TliteDB;

// "<cleaned title>.html": the title without " * / : < > ? \ | and control characters, no
// leading dot, cut to a length every file system takes.
std::string OfflineFileName(std::string_view title);
// The name an item takes when an earlier item of the channel already has OfflineFileName of
// the same title: "<cleaned title> [<hash of link>].html".
std::string OfflineCollisionName(std::string_view title, std::string_view link);
// Where the item's saved copy is in `folder` (with '/'): the collision name when such a
// file exists, else the plain name. No file is created or checked beyond that.
std::string OfflinePagePath(const std::string& folder, std::string_view title,
                            std::string_view link);

// One item of the channel, in store order.
struct TOfflineItem {
    std::string title;
    std::string link;
};
// The items of a channel, oldest first (the order names are handed out in).
std::vector<TOfflineItem> ReadOfflineItems(TliteDB& db, std::int64_t channelId);

// What happened to one item.
struct TOfflineResult {
    std::string title;
    std::string link;
    std::string file;  // the saved copy; empty when the item was skipped
    std::string error; // why it was skipped; empty when saved
};

struct TOfflineDownloadOptions {
    // Seen between items, while waiting for a download slot and during transfers.
    TStopFlag stop = NewStopFlag();
    // Makes the client of one download; the default is NewHttpClient("download").
    std::function<std::unique_ptr<THttpClient>()> newClient;
};

// Saves the page of every item with a link into `folder` (created with its parents when
// missing; tw::Error "Can't create <folder>" when that fails). Up to four pages are fetched
// at once; an item that cannot be fetched or saved is skipped with its reason, a file of
// the same name from an earlier run is replaced. Returns one result per item, in order.
std::vector<TOfflineResult> DownloadOfflinePages(const std::vector<TOfflineItem>& items,
                                                 const std::string& folder,
                                                 const TOfflineDownloadOptions& options = {});

} // namespace tw
