// Google Reader API answers read with nlohmann::json, without its exceptions: a value of the
// wrong type is found by asking for the type first, so a hostile answer ends in TSyncError.
#include "sync/greader_answers.h"

#include <nlohmann/json.hpp>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace tw {

namespace {

using Json = nlohmann::json;

// Every reading failure ends here, as a TSyncError of kind NotTheApi whose text starts with
// "unreadable answer: ".
[[noreturn]] void NotTheApi(const std::string& what) {
    throw TSyncError(TSyncError::Kind::NotTheApi, "unreadable answer: " + what);
}

// With no callback and exceptions off, malformed text yields a discarded value instead of
// throwing. Only an object at the top is accepted; an array or scalar answer ends in NotTheApi as
// well.
Json ParseJson(std::string_view text, const char* what) {
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded())
        NotTheApi(std::string(what) + " is not JSON");
    if (!value.is_object())
        NotTheApi(std::string(what) + " is not a JSON object");
    return value;
}

// The member, or nullptr when it is missing or null.
const Json* Member(const Json& object, const char* key) {
    // A JSON null counts as missing, so "x": null and an absent "x" read the same in every helper
    // below.
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return nullptr;
    return &*found;
}

// The array member; nullptr when missing or null, NotTheApi when it is something else.
const Json* ArrayMember(const Json& object, const char* key, bool required) {
    // A required list throws only when the key is absent; a null one returns nullptr and is read
    // as empty. Example: {"tags": null} gives no folders, while {} throws "no \"tags\" list".
    const Json* value = Member(object, key);
    if (!value) {
        if (required && !object.contains(key))
            NotTheApi(std::string("no \"") + key + "\" list");
        return nullptr;
    }
    if (!value->is_array())
        NotTheApi(std::string("\"") + key + "\" is not a list");
    return value;
}

// A missing or null member gives empty text, so callers cannot tell it from "". A number, object
// or any other non-text value throws.
std::string StringMember(const Json& object, const char* key) {
    const Json* value = Member(object, key);
    if (!value)
        return {};
    if (!value->is_string())
        NotTheApi(std::string("\"") + key + "\" is not text");
    return value->get<std::string>();
}

const Json& ObjectElement(const Json& element, const char* list) {
    if (!element.is_object())
        NotTheApi(std::string("an entry of \"") + list + "\" is not an object");
    return element;
}

// The whole text must be a decimal integer: "12" gives 12, while "12a", "" and values past int64
// give nullopt. from_chars takes a leading '-' but no '+' or blanks.
std::optional<std::int64_t> IntegerText(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// A whole number given as a JSON number or as decimal text; std::nullopt when missing.
std::optional<std::int64_t> IntegerMember(const Json& object, const char* key) {
    const Json* value = Member(object, key);
    if (!value)
        return std::nullopt;
    // is_number_integer is true for signed and unsigned values alike. nlohmann::json stores parsed
    // non-negative integers as unsigned, so they go to the next branch, where values above
    // INT64_MAX are refused.
    if (value->is_number_integer() && !value->is_number_unsigned())
        return value->get<std::int64_t>();
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            NotTheApi(std::string("\"") + key + "\" is out of range");
        return static_cast<std::int64_t>(number);
    }
    if (value->is_number_float()) {
        // The range test keeps the cast defined; the cast then truncates toward zero. Example:
        // 1699999999.9 gives 1699999999, and -2.5 gives -2.
        const double number = value->get<double>();
        // 2^63 is the first double past the range.
        if (!std::isfinite(number) || number >= 9223372036854775808.0 ||
            number < -9223372036854775808.0)
            NotTheApi(std::string("\"") + key + "\" is out of range");
        return static_cast<std::int64_t>(number);
    }
    // Text that is not a whole number falls through to the error, as does a bool, object or array.
    if (value->is_string()) {
        if (const auto number = IntegerText(value->get_ref<const std::string&>()))
            return number;
    }
    NotTheApi(std::string("\"") + key + "\" is not a number");
}

// The first non-empty href (or url) of a list of links.
std::string FirstLink(const Json& object, const char* key) {
    // Every entry must be an object. "href" wins, and "url" is used only when href is missing,
    // null or empty; an entry with neither is skipped.
    const Json* list = ArrayMember(object, key, false);
    if (!list)
        return {};
    for (const Json& element : *list) {
        const Json& link = ObjectElement(element, key);
        std::string href = StringMember(link, "href");
        if (href.empty())
            href = StringMember(link, "url");
        if (!href.empty())
            return href;
    }
    return {};
}

// The member must be an object, and its "content" text is returned; a missing or null member, or
// missing content, gives "".
std::string ContentOf(const Json& object, const char* key) {
    const Json* value = Member(object, key);
    if (!value)
        return {};
    if (!value->is_object())
        NotTheApi(std::string("\"") + key + "\" is not an object");
    return StringMember(*value, "content");
}

// After NormalizedStreamId, every state id of the user starts this way, whatever user segment the
// service sent.
bool IsStateOrList(std::string_view normalized) {
    return normalized.starts_with("user/-/state/");
}

// Accepts text (an item tag or decimal, through ParseItemId), a signed number, or an unsigned
// number reinterpreted bit for bit. Example: 18446744073709551615 becomes -1. Anything else,
// including text ParseItemId refuses, throws.
std::int64_t ItemIdOf(const Json& value) {
    if (value.is_string()) {
        if (const auto id = ParseItemId(value.get_ref<const std::string&>()))
            return *id;
    } else if (value.is_number_unsigned()) {
        return std::bit_cast<std::int64_t>(value.get<std::uint64_t>());
    } else if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    NotTheApi("an item id is neither a number nor an item tag");
}

} // namespace

// Splits at '\n', drops a trailing '\r' from each line, and keeps the value of the last "Auth="
// line. Example: "SID=x\nAuth=abc\r\n" gives "abc".
std::string ParseClientLogin(std::string_view text) {
    std::string auth;
    bool found = false;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.starts_with("Auth=")) {
            auth = std::string(line.substr(5));
            found = true;
        }
    }
    // A present but empty Auth value throws too. Only bytes 0x21–0x7e and bytes of 0x80 and above
    // pass, so space, tab, CR, LF and DEL are refused.
    if (!found || auth.empty())
        NotTheApi("the login answer has no Auth value");
    // The value goes into a header line: nothing that could end or break it.
    for (const char c : auth)
        if (static_cast<unsigned char>(c) < 0x21 || c == 0x7f)
            NotTheApi("the login answer's Auth value holds blanks or control characters");
    return auth;
}

std::string ParseEditToken(std::string_view text) {
    // Only space, CR and LF are trimmed from the ends; a tab stays and then fails the check below.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.remove_suffix(1);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\n' || text.front() == '\r'))
        text.remove_prefix(1);
    if (text.empty())
        NotTheApi("the edit token is empty");
    if (text.size() > 4096)
        NotTheApi("the edit token is too long");
    // '<' is refused along with blanks and control bytes, so markup such as an HTML page never
    // passes as a token.
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x21 || c == 0x7f || c == '<')
            NotTheApi("the edit token is not one word");
    return std::string(text);
}

std::vector<TRemoteSubscription> ParseSubscriptionList(std::string_view json) {
    const Json root = ParseJson(json, "the subscription list");
    std::vector<TRemoteSubscription> subscriptions;
    // A missing "subscriptions" key throws, while a null one gives an empty list.
    const Json* list = ArrayMember(root, "subscriptions", true);
    if (!list)
        return subscriptions;
    subscriptions.reserve(list->size());
    for (const Json& element : *list) {
        const Json& entry = ObjectElement(element, "subscriptions");
        TRemoteSubscription subscription;
        subscription.id = StringMember(entry, "id");
        // An entry whose id is missing, null or empty fails the whole list rather than being
        // skipped.
        if (subscription.id.empty())
            NotTheApi("a subscription has no id");
        subscription.title = StringMember(entry, "title");
        subscription.url = StringMember(entry, "url");
        subscription.htmlUrl = StringMember(entry, "htmlUrl");
        // Services that name a feed by its address leave out "url".
        if (subscription.url.empty() && subscription.id.starts_with("feed/") &&
            subscription.id.find("://") != std::string::npos)
            subscription.url = subscription.id.substr(5);
        // Only categories whose normalized id starts with kGReaderLabelPrefix and has something
        // after it become folder ids. Example: "user/1005/label/Tech" is kept as
        // "user/-/label/Tech"; the bare prefix and state ids are dropped.
        if (const Json* categories = ArrayMember(entry, "categories", false)) {
            for (const Json& categoryElement : *categories) {
                const Json& category = ObjectElement(categoryElement, "categories");
                const std::string id = NormalizedStreamId(StringMember(category, "id"));
                if (id.starts_with(kGReaderLabelPrefix) && id.size() > kGReaderLabelPrefix.size())
                    subscription.folderIds.push_back(id);
            }
        }
        subscriptions.push_back(std::move(subscription));
    }
    return subscriptions;
}

std::vector<TRemoteFolder> ParseTagList(std::string_view json) {
    const Json root = ParseJson(json, "the tag list");
    std::vector<TRemoteFolder> folders;
    const Json* list = ArrayMember(root, "tags", true);
    if (!list)
        return folders;
    for (const Json& element : *list) {
        const Json& entry = ObjectElement(element, "tags");
        const std::string rawId = StringMember(entry, "id");
        if (rawId.empty())
            NotTheApi("a tag has no id");
        // Labels put on items rather than feeds are not folders.
        if (StringMember(entry, "type") == "tag")
            continue;
        // Entries with "type" "tag" were already skipped. LabelTitle returns empty for ids outside
        // the label prefix and for the bare prefix, so those entries are dropped here too.
        std::string id = NormalizedStreamId(rawId);
        std::string title = LabelTitle(id);
        if (title.empty())
            continue;
        folders.push_back({std::move(id), std::move(title)});
    }
    return folders;
}

TItemIdPage ParseItemIds(std::string_view json) {
    const Json root = ParseJson(json, "the item id list");
    TItemIdPage page;
    // "itemRefs" is optional: a page without it, or with null, has no ids.
    if (const Json* refs = ArrayMember(root, "itemRefs", false)) {
        page.ids.reserve(refs->size());
        for (const Json& element : *refs) {
            const Json& ref = ObjectElement(element, "itemRefs");
            const Json* id = Member(ref, "id");
            if (!id)
                NotTheApi("an item reference has no id");
            page.ids.push_back(ItemIdOf(*id));
        }
    }
    // A continuation may be text or an integer, and an integer is kept as its decimal text. A
    // float, bool or other value throws; a missing or null one leaves the continuation empty.
    if (const Json* continuation = Member(root, "continuation")) {
        if (continuation->is_string())
            page.continuation = continuation->get<std::string>();
        else if (continuation->is_number_integer())
            page.continuation = continuation->dump();
        else
            NotTheApi("\"continuation\" is neither text nor a number");
    }
    return page;
}

std::vector<TRemoteItem> ParseItemContents(std::string_view json) {
    const Json root = ParseJson(json, "the item contents");
    std::vector<TRemoteItem> items;
    const Json* list = ArrayMember(root, "items", true);
    if (!list)
        return items;
    items.reserve(list->size());
    for (const Json& element : *list) {
        const Json& entry = ObjectElement(element, "items");
        TRemoteItem item;
        // "items" is required; each entry needs an id, and one missing id fails the whole answer.
        const Json* id = Member(entry, "id");
        if (!id)
            NotTheApi("an item has no id");
        item.id = ItemIdOf(*id);
        // An absent or null "origin" leaves subscriptionId empty; if present, it must be an
        // object.
        if (const Json* origin = Member(entry, "origin")) {
            if (!origin->is_object())
                NotTheApi("\"origin\" is not an object");
            item.subscriptionId = StringMember(*origin, "streamId");
        }
        item.title = StringMember(entry, "title");
        item.link = FirstLink(entry, "alternate");
        // The link comes from "alternate", else from "canonical". Content falls back to the
        // summary when empty.
        if (item.link.empty())
            item.link = FirstLink(entry, "canonical");
        item.author = StringMember(entry, "author");
        item.summary = ContentOf(entry, "summary");
        item.content = ContentOf(entry, "content");
        if (item.content.empty())
            item.content = item.summary;
        item.enclosure = FirstLink(entry, "enclosure");
        // The time is taken in seconds from the first member present: "published", then
        // "timestampUsec" divided by 1000000, then "crawlTimeMsec" divided by 1000. Example:
        // timestampUsec "1700000000123456" gives 1700000000. With none present, published keeps
        // its default.
        if (const auto published = IntegerMember(entry, "published"))
            item.published = *published;
        else if (const auto usec = IntegerMember(entry, "timestampUsec"))
            item.published = *usec / 1000000;
        else if (const auto msec = IntegerMember(entry, "crawlTimeMsec"))
            item.published = *msec / 1000;
        if (const Json* categories = ArrayMember(entry, "categories", false)) {
            // Each category must be text. The read and starred states set flags, other state ids
            // are dropped, and everything else is kept in normalized form.
            for (const Json& category : *categories) {
                if (!category.is_string())
                    NotTheApi("a category is not text");
                std::string name = NormalizedStreamId(category.get_ref<const std::string&>());
                if (name == kGReaderReadState)
                    item.read = true;
                else if (name == kGReaderStarredState)
                    item.starred = true;
                else if (!IsStateOrList(name))
                    item.categories.push_back(std::move(name));
            }
        }
        items.push_back(std::move(item));
    }
    return items;
}

// A non-empty streamId is success. numResults 0 is the service's refusal, reported as a Server
// error with its error text cut to 200 bytes; anything else is NotTheApi.
std::string ParseQuickAdd(std::string_view json) {
    const Json root = ParseJson(json, "the quick-add answer");
    std::string streamId = StringMember(root, "streamId");
    if (!streamId.empty())
        return streamId;
    const auto results = IntegerMember(root, "numResults");
    if (results && *results == 0) {
        std::string reason = StringMember(root, "error");
        if (reason.size() > 200)
            reason.resize(200);
        throw TSyncError(TSyncError::Kind::Server,
                         reason.empty() ? "the service found no feed at that address"
                                        : "the service found no feed at that address: " + reason);
    }
    NotTheApi("the quick-add answer has no stream id");
}

// A tag is the prefix followed by 1 to 16 hex digits, read as 64 bits and reinterpreted as signed.
// Example: an ending of "ffffffffffffffff" gives -1, and "2a" gives 42.
std::optional<std::int64_t> ParseItemId(std::string_view text) {
    if (text.starts_with(kGReaderItemTagPrefix)) {
        const std::string_view hex = text.substr(kGReaderItemTagPrefix.size());
        if (hex.empty() || hex.size() > 16)
            return std::nullopt;
        std::uint64_t bits = 0;
        const auto [end, error] = std::from_chars(hex.data(), hex.data() + hex.size(), bits, 16);
        if (error != std::errc() || end != hex.data() + hex.size())
            return std::nullopt;
        return std::bit_cast<std::int64_t>(bits);
    }
    // 20 characters is the length of both "-9223372036854775808" and "18446744073709551615";
    // anything longer is refused before parsing.
    if (text.empty() || text.size() > 20)
        return std::nullopt;
    if (text.front() == '-')
        return IntegerText(text);
    if (text.front() < '0' || text.front() > '9')
        return std::nullopt; // from_chars would take no "+" but be explicit about it
    // A positive decimal is read as uint64 and reinterpreted, so "18446744073709551615" gives -1,
    // matching the tag form.
    std::uint64_t bits = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), bits);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return std::bit_cast<std::int64_t>(bits);
}

// Writes ParseItemId's tag form: 16 lowercase hex digits, zero-padded. Example: 42 gives the
// prefix plus "000000000000002a", and -1 gives the prefix plus "ffffffffffffffff". hex[17] leaves
// room for the terminator.
std::string ItemIdTagForm(std::int64_t id) {
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx",
                  static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(id)));
    return std::string(kGReaderItemTagPrefix) + hex;
}

// Replaces the segment after "user/" with "-" only for label and state ids. Example:
// "user/1005/label/Tech" becomes "user/-/label/Tech"; "user/1005/other", "user/1005" and "feed/…"
// come back unchanged.
std::string NormalizedStreamId(std::string_view id) {
    if (!id.starts_with("user/"))
        return std::string(id);
    const size_t slash = id.find('/', 5);
    if (slash == std::string_view::npos)
        return std::string(id);
    const std::string_view rest = id.substr(slash + 1);
    if (!rest.starts_with("label/") && !rest.starts_with("state/"))
        return std::string(id);
    return "user/-/" + std::string(rest);
}

// Example: "user/1005/label/Tech" normalizes and yields "Tech"; an id outside the label prefix
// yields "".
std::string LabelTitle(std::string_view id) {
    const std::string normalized = NormalizedStreamId(id);
    if (!std::string_view(normalized).starts_with(kGReaderLabelPrefix))
        return {};
    return normalized.substr(kGReaderLabelPrefix.size());
}

} // namespace tw
