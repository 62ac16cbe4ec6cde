// Nextcloud News answers read with the checked field helpers of json_fields.h.
#include "sync/nextcloud_answers.h"

#include "sync/json_fields.h"

namespace tw {

using namespace json_fields;

namespace {

// Checks that the answer is an object. ArrayMember with required set throws instead of returning
// nullptr, so the dereference always has a list.
const Json& ListOf(const Json& answer, const char* key) {
    Object(answer, "the answer");
    return *ArrayMember(answer, key, true);
}

// The id may arrive as a JSON number or as decimal text. A missing or null id throws, naming the
// kind of entry.
std::int64_t RequiredId(const Json& entry, const char* what) {
    const std::optional<std::int64_t> id = IntegerMember(entry, "id");
    if (!id)
        NotTheApi(std::string(what) + " without \"id\"");
    return *id;
}

} // namespace

std::vector<TRemoteFolder> ParseNextcloudFolders(std::string_view json) {
    const Json answer = Parse(json, "the folder list");
    std::vector<TRemoteFolder> folders;
    for (const Json& entry : ListOf(answer, "folders")) {
        Object(entry, "a folder");
        // Folder ids become decimal text, so 7 becomes "7", matching the string ids of the other
        // services.
        folders.push_back({std::to_string(RequiredId(entry, "a folder")),
                           StringMember(entry, "name")});
    }
    return folders;
}

std::vector<TRemoteSubscription> ParseNextcloudFeeds(std::string_view json) {
    const Json answer = Parse(json, "the feed list");
    std::vector<TRemoteSubscription> feeds;
    for (const Json& entry : ListOf(answer, "feeds")) {
        Object(entry, "a feed");
        TRemoteSubscription feed;
        feed.id = std::to_string(RequiredId(entry, "a feed"));
        feed.url = StringMember(entry, "url");
        feed.title = StringMember(entry, "title");
        feed.htmlUrl = StringMember(entry, "link");
        // 0 and null both stand for the top level.
        if (const auto folder = IntegerMember(entry, "folderId"); folder && *folder > 0)
            feed.folderIds.push_back(std::to_string(*folder));
        feeds.push_back(std::move(feed));
    }
    return feeds;
}

std::vector<TRemoteItem> ParseNextcloudItems(std::string_view json) {
    const Json answer = Parse(json, "the item list");
    std::vector<TRemoteItem> items;
    for (const Json& entry : ListOf(answer, "items")) {
        Object(entry, "an item");
        TRemoteItem item;
        item.id = RequiredId(entry, "an item");
        // An item without a feed cannot be placed, so a missing "feedId" is treated like a missing
        // id.
        const std::optional<std::int64_t> feed = IntegerMember(entry, "feedId");
        if (!feed)
            NotTheApi("an item without \"feedId\"");
        item.subscriptionId = std::to_string(*feed);
        item.title = StringMember(entry, "title");
        item.link = StringMember(entry, "url");
        item.author = StringMember(entry, "author");
        item.content = StringMember(entry, "body");
        item.enclosure = StringMember(entry, "enclosureLink");
        // A missing or null publication date becomes 0.
        item.published = IntegerMember(entry, "pubDate").value_or(0);
        // A missing "unread" counts as unread, so read is false. An answer of false, 0, "f", "0"
        // or "" marks the item as read.
        item.read = !BoolMember(entry, "unread", true);
        item.starred = BoolMember(entry, "starred", false);
        items.push_back(std::move(item));
    }
    return items;
}

} // namespace tw
