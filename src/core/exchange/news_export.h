// Writing news items as an RSS 2.0 file that this reader's feed parser, and any other feed
// reader, reads back with the same titles, links, descriptions and dates.
#pragma once

#include "browse/node_info.h"
#include "platform/date_time.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tw {

class TliteDB;
class TNewsListModel;

// One exported item: the texts as the news list holds them (the store's "#1$;" already
// turned back into "%").
struct TExportNewsItem {
    std::string Title;
    std::string Link;
    std::string Description;
    std::string Author;
    // Publication time; times before 2000.0 (mid-1905) count as none.
    TDateTime PubTime = 0;
};

// The export document: a fixed RSS 2.0 frame whose channel carries the node's title and
// link (in CDATA sections; a "]]>" in them splits the section), a creation time and the
// generator, followed by one "item" per news item in the given order with title, link,
// description, author and pubDate. Titles and authors are escaped XML text; links and
// descriptions are CDATA sections, since the feed parser takes those as written. The
// publication date is written as an RFC 822 date with the local offset, empty when the item
// has none. Lines end with CR LF. Characters XML does not allow are left out.
std::string NewsExportText(const TNodeInfo& node, const std::vector<TExportNewsItem>& items);

// Writes NewsExportText to `fileName`, replacing it, and returns the number of items.
// Throws tw::Error when the file cannot be written.
int ExportNews(const TNodeInfo& node, const std::vector<TExportNewsItem>& items,
               const std::string& fileName);

// The record of the feed channel with that key (title, address and kind as the tree would
// load them); nullopt when the key belongs to no feed channel (watches included).
std::optional<TNodeInfo> LoadChannelForExport(TliteDB& db, std::int64_t channelId);

// The news of one channel as its news list shows them without a filter: not hidden by the
// user, newest first.
std::vector<TExportNewsItem> LoadChannelNewsForExport(TliteDB& db, std::int64_t channelId);

// The items a news list shows, in its order: hidden and filtered-out news are not in it.
std::vector<TExportNewsItem> ListedNewsForExport(const TNewsListModel& list);

// The message shown after an export: Message/T2036 ("%d news items exported to file ") with
// the count, then " " + file name + " !"; for no items only " " + file name + " !".
std::string NewsExportMessage(int count, const std::string& fileName);

// An RFC 822 date with the local offset ("Sat, 13 Dec 2026 09:30:00 +0100") for a local
// date-time; seconds are rounded.
std::string Rfc822LocalDate(TDateTime value);

} // namespace tw
