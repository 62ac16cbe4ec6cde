// Tiny Tiny RSS answers read with the checked field helpers of json_fields.h.
#include "sync/ttrss_answers.h"

#include "sync/json_fields.h"

namespace tw {

using namespace json_fields;

namespace {

// The content of an answer with status 0.
Json Content(std::string_view text) {
    // Every answer must be a JSON object with an integer "status". Anything else throws through
    // NotTheApi.
    const Json answer = Parse(text, "the answer");
    Object(answer, "the answer");
    const std::optional<std::int64_t> status = IntegerMember(answer, "status");
    if (!status)
        NotTheApi("no \"status\"");
    // A non-zero status is an API error. Callers that want its code use TtrssErrorCode instead.
    if (*status != 0)
        NotTheApi("an error answer where content was expected");
    const Json* content = Member(answer, "content");
    // A missing "content" becomes an empty object, which list readers then reject as not a list.
    return content ? *content : Json::object();
}

const Json& ListContent(const Json& content) {
    if (!content.is_array())
        NotTheApi("the content is not a list");
    return content;
}

TRemoteItem ItemOf(const Json& entry) {
    Object(entry, "a headline");
    TRemoteItem item;
    const std::optional<std::int64_t> id = IntegerMember(entry, "id");
    // The id is the only required field; missing text fields come from StringMember, and feed_id
    // and updated default to 0.
    if (!id)
        NotTheApi("a headline without \"id\"");
    item.id = *id;
    // A headline without feed_id gets subscription "0".
    item.subscriptionId = std::to_string(IntegerMember(entry, "feed_id").value_or(0));
    item.title = StringMember(entry, "title");
    item.link = StringMember(entry, "link");
    item.author = StringMember(entry, "author");
    item.content = StringMember(entry, "content");
    item.published = IntegerMember(entry, "updated").value_or(0);
    item.read = !BoolMember(entry, "unread", false);
    item.starred = BoolMember(entry, "marked", false);
    if (const Json* attachments = ArrayMember(entry, "attachments", false)) {
        // The first attachment with a non-empty content_url is the enclosure. A non-object
        // attachment anywhere before it fails the whole answer.
        for (const Json& attachment : *attachments) {
            if (!attachment.is_object())
                NotTheApi("an attachment is not an object");
            std::string url = StringMember(attachment, "content_url");
            if (!url.empty()) {
                item.enclosure = std::move(url);
                break;
            }
        }
    }
    if (const Json* tags = ArrayMember(entry, "tags", false)) {
        // Tags that are not strings, or are empty, are skipped rather than rejected.
        for (const Json& tag : *tags)
            if (tag.is_string() && !tag.get_ref<const std::string&>().empty())
                item.categories.push_back(tag.get<std::string>());
    }
    return item;
}

} // namespace

std::string TtrssErrorCode(std::string_view text) {
    const Json answer = Parse(text, "the answer");
    Object(answer, "the answer");
    const std::optional<std::int64_t> status = IntegerMember(answer, "status");
    if (!status)
        NotTheApi("no \"status\"");
    // An empty code means success, so callers can test the result with empty().
    if (*status == 0)
        return {};
    const Json* content = Member(answer, "content");
    if (content && content->is_object()) {
        std::string code = StringMember(*content, "error");
        if (!code.empty())
            return code;
    }
    // An error answer that gives no usable error code still returns a non-empty code.
    return "UNKNOWN";
}

std::string ParseTtrssSession(std::string_view text) {
    const Json content = Content(text);
    Object(content, "the login's content");
    std::string session = StringMember(content, "session_id");
    if (session.empty())
        NotTheApi("the login gave no session id");
    return session;
}

int ParseTtrssApiLevel(std::string_view text) {
    const Json content = Content(text);
    Object(content, "the API level");
    const std::optional<std::int64_t> level = IntegerMember(content, "level");
    // The bounds keep the cast to int below from overflowing; a negative level is refused.
    if (!level || *level < 0 || *level > 1000000)
        NotTheApi("no API level");
    return static_cast<int>(*level);
}

std::vector<TRemoteFolder> ParseTtrssCategories(std::string_view text) {
    const Json content = Content(text);
    std::vector<TRemoteFolder> folders;
    for (const Json& entry : ListContent(content)) {
        Object(entry, "a category");
        const std::optional<std::int64_t> id = IntegerMember(entry, "id");
        if (!id)
            NotTheApi("a category without \"id\"");
        // Ids of 0 or less are not real categories and are left out, as with cat_id in
        // ParseTtrssFeeds.
        if (*id <= 0)
            continue;
        folders.push_back({std::to_string(*id), StringMember(entry, "title")});
    }
    return folders;
}

std::vector<TRemoteSubscription> ParseTtrssFeeds(std::string_view text) {
    const Json content = Content(text);
    std::vector<TRemoteSubscription> feeds;
    for (const Json& entry : ListContent(content)) {
        Object(entry, "a feed");
        const std::optional<std::int64_t> id = IntegerMember(entry, "id");
        if (!id)
            NotTheApi("a feed without \"id\"");
        if (*id <= 0)
            continue; // a virtual feed (Starred, Fresh, a label)
        TRemoteSubscription feed;
        feed.id = std::to_string(*id);
        feed.title = StringMember(entry, "title");
        feed.url = StringMember(entry, "feed_url");
        feed.htmlUrl = StringMember(entry, "site_url");
        // A cat_id of 0 or less, or a missing one, leaves folderIds empty: the top level.
        if (const auto category = IntegerMember(entry, "cat_id"); category && *category > 0)
            feed.folderIds.push_back(std::to_string(*category));
        feeds.push_back(std::move(feed));
    }
    return feeds;
}

std::vector<TRemoteItem> ParseTtrssHeadlines(std::string_view text) {
    const Json content = Content(text);
    std::vector<TRemoteItem> items;
    for (const Json& entry : ListContent(content))
        items.push_back(ItemOf(entry));
    return items;
}

std::int64_t ParseTtrssSubscribe(std::string_view text) {
    const Json content = Content(text);
    Object(content, "the subscribe answer");
    const Json* status = Member(content, "status");
    if (!status || !status->is_object())
        NotTheApi("the subscribe answer has no status");
    const std::optional<std::int64_t> code = IntegerMember(*status, "code");
    if (!code)
        NotTheApi("the subscribe answer has no code");
    switch (*code) {
    // Both codes give the feed's id, so subscribing twice returns the same id instead of failing.
    case 0: // already subscribed
    case 1: {
        const std::optional<std::int64_t> feed = IntegerMember(*status, "feed_id");
        if (!feed || *feed <= 0)
            NotTheApi("the subscribe answer names no feed");
        return *feed;
    }
    case 2:
        throw TSyncError(TSyncError::Kind::Server, "the service finds the address invalid");
    case 3:
        throw TSyncError(TSyncError::Kind::Server, "the service found no feed at the address");
    case 4:
        throw TSyncError(TSyncError::Kind::Server,
                         "the service found several feeds at the address; give one of them");
    case 5: {
        std::string message = StringMember(*status, "message");
        throw TSyncError(TSyncError::Kind::Server,
                         "the service could not download the address" +
                             (message.empty() ? std::string() : ": " + message));
    }
    // Unknown codes are still Server errors, with the code in the message.
    default:
        throw TSyncError(TSyncError::Kind::Server, "the service did not subscribe (code " +
                                                       std::to_string(*code) + ")");
    }
}

} // namespace tw
