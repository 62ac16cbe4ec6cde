// Reading the answers of the Nextcloud News API (v1-3): the folder list, the feed list, item
// lists. Pure functions over the answer's text; no network (nextcloud_service.h sends the
// requests).
//
// Every function throws TSyncError of kind NotTheApi when the text is not what the API sends,
// and nothing else: the text comes from a server and may be anything.
#pragma once

#include "sync/sync_service.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace tw {

// {"folders":[{"id":4,"name":"Media"}]}: the folder list, and the answer to making one.
std::vector<TRemoteFolder> ParseNextcloudFolders(std::string_view json);
// {"feeds":[{"id":39,"url":…,"title":…,"link":…,"folderId":4|0|null}], "starredCount",
// "newestItemId"}: the feed list, and the answer to subscribing.
std::vector<TRemoteSubscription> ParseNextcloudFeeds(std::string_view json);
// {"items":[{"id","guidHash","feedId","title","url","author","pubDate","body",
// "enclosureLink","unread","starred","lastModified",…}]}.
std::vector<TRemoteItem> ParseNextcloudItems(std::string_view json);

} // namespace tw
