#include "feeds/json_feed.h"

#include "app/text_helpers.h"

#include <nlohmann/json.hpp>

namespace tw {

namespace {

using Json = nlohmann::json;

constexpr std::string_view kVersionPrefix = "https://jsonfeed.org/version/1";

// A member that is a string, else empty: feeds in the wild put numbers or nulls anywhere.
std::string StringMember(const Json& object, const char* name) {
    const auto found = object.find(name);
    if (found == object.end() || !found->is_string())
        return {};
    return found->get<std::string>();
}

// Version 1.1 has an "authors" list; 1.0 had one "author". Names are joined.
std::string AuthorNames(const Json& item) {
    std::string names;
    const auto addName = [&names](const Json& author) {
        if (!author.is_object())
            return;
        const std::string name(TrimBlanks(StringMember(author, "name")));
        if (name.empty())
            return;
        if (!names.empty())
            names += ", ";
        names += name;
    };
    const auto authors = item.find("authors");
    if (authors != item.end() && authors->is_array())
        for (const Json& author : *authors)
            addName(author);
    if (names.empty()) {
        const auto author = item.find("author");
        if (author != item.end())
            addName(*author);
    }
    return names;
}

std::string Tags(const Json& item) {
    std::string tags;
    const auto found = item.find("tags");
    if (found == item.end() || !found->is_array())
        return tags;
    for (const Json& tag : *found) {
        if (!tag.is_string() || tag.get<std::string>().empty())
            continue;
        if (!tags.empty())
            tags += ", ";
        tags += tag.get<std::string>();
    }
    return tags;
}

// Every attachment with an http(s) address, in order.
std::vector<TEnclosureRow> Enclosures(const Json& item, std::string_view feedAddress) {
    std::vector<TEnclosureRow> enclosures;
    const auto found = item.find("attachments");
    if (found == item.end() || !found->is_array())
        return enclosures;
    for (const Json& attachment : *found) {
        if (!attachment.is_object())
            continue;
        // JSON text carries no entities: the address is taken as written.
        const std::string written(TrimBlanks(StringMember(attachment, "url")));
        std::string url = written.empty() ? std::string() : ResolveAddress(feedAddress, written);
        if (!IsHttpAddress(url))
            continue;
        TEnclosureRow enclosure;
        enclosure.url = std::move(url);
        enclosure.type = TrimBlanks(StringMember(attachment, "mime_type"));
        const auto size = attachment.find("size_in_bytes");
        if (size != attachment.end() && size->is_number_unsigned())
            enclosure.length = EnclosureLengthOf(std::to_string(size->get<std::uint64_t>()));
        const auto duration = attachment.find("duration_in_seconds");
        if (duration != attachment.end() && duration->is_number() && duration->get<double>() >= 0 &&
            duration->get<double>() < 2147483647.0)
            enclosure.duration = static_cast<int>(duration->get<double>());
        AddEnclosure(enclosures, std::move(enclosure));
    }
    return enclosures;
}

// The item's full text: its HTML content, else its plain text content as HTML.
std::string FullText(const Json& item) {
    std::string html = StringMember(item, "content_html");
    if (!TrimBlanks(html).empty())
        return html;
    const std::string text = StringMember(item, "content_text");
    if (!TrimBlanks(text).empty())
        return ReplaceAll(EscapeXmlText(text), "\n", "<br>\n");
    return {};
}

std::string Link(const Json& item, std::string_view feedAddress) {
    std::string link(TrimBlanks(StringMember(item, "url")));
    if (link.empty())
        link = TrimBlanks(StringMember(item, "external_url"));
    // The id is often the item's permanent address; only then does it serve as the link.
    if (link.empty() && IsHttpAddress(TrimBlanks(StringMember(item, "id"))))
        link = TrimBlanks(StringMember(item, "id"));
    return ResolveAddress(feedAddress, link);
}

TItemFields ReadItem(const Json& item, std::string_view feedAddress) {
    TItemFields fields;
    // Titles are plain text in JSON Feed, yet markup in them is removed as in the other
    // dialects: what a list cell or page title shows must not depend on the dialect.
    fields.title = PlainTitle(StringMember(item, "title"));
    fields.link = Link(item, feedAddress);
    fields.author = AuthorNames(item);
    SetItemTexts(fields, StringMember(item, "summary"), FullText(item));
    fields.dateText = StringMember(item, "date_published");
    if (TrimBlanks(fields.dateText).empty())
        fields.dateText = StringMember(item, "date_modified");
    fields.category = Tags(item);
    fields.enclosures = Enclosures(item, feedAddress);
    SetFirstEnclosureTag(fields);
    fields.guid = std::string(TrimBlanks(StringMember(item, "id")));
    FillMissingTitle(fields);
    return fields;
}

} // namespace

std::optional<TJsonFeed> ParseJsonFeed(std::string_view text, std::string_view feedAddress) {
    const Json document = Json::parse(text.begin(), text.end(), nullptr, false);
    if (document.is_discarded() || !document.is_object())
        return std::nullopt;
    const std::string version = StringMember(document, "version");
    if (version.compare(0, kVersionPrefix.size(), kVersionPrefix) != 0)
        return std::nullopt;
    TJsonFeed feed;
    feed.channel.title = PlainTitle(StringMember(document, "title"));
    feed.channel.link =
        ResolveAddress(feedAddress, TrimBlanks(StringMember(document, "home_page_url")));
    feed.channel.description = StringMember(document, "description");
    const auto items = document.find("items");
    if (items != document.end() && items->is_array())
        for (const Json& item : *items)
            if (item.is_object())
                feed.items.push_back(ReadItem(item, feedAddress));
    return feed;
}

} // namespace tw
