// tidewire-cli parse FILE|URL: reads a feed as an update would and prints its kind, encoding,
// channel and the items an update would store into an empty channel, in feed order. An
// address (http, https or feed:) is downloaded with the update engine's feed client.
#include "app/text_helpers.h"
#include "arguments.h"
#include "commands.h"
#include "feeds/feed_date.h"
#include "feeds/feed_encoding.h"
#include "feeds/feed_fetch.h"
#include "feeds/feed_parser.h"
#include "json_output.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>

namespace tw::cli {

namespace {

std::string ReadFeedFile(const std::string& path) {
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored))
        throw TCommandError{"cannot read " + path + ": it is a folder"};
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw TCommandError{"cannot read " + path + ": " + std::strerror(errno)};
    std::ostringstream content;
    content << file.rdbuf();
    if (file.bad())
        throw TCommandError{"cannot read " + path + ": " + std::strerror(errno)};
    return content.str();
}

// "feed://host/x" and "feed:https://host/x" name the web address of a feed.
std::string WebAddress(const std::string& address) {
    if (!StartsWithNoCase(address, "feed:"))
        return address;
    const std::string rest = address.substr(5);
    if (IsHttpAddress(rest))
        return rest;
    return "http:" + rest;
}

bool IsFeedRoot(std::string root) {
    const size_t colon = root.find(':');
    if (colon != std::string::npos)
        root.erase(0, colon + 1);
    return root == "rss" || root == "channel" || root == "feed" || root == "RDF" || root == "opml";
}

} // namespace

int RunParse(const TCommandContext& context) {
    const TArguments arguments("parse", context.arguments, {});
    if (arguments.Positionals().size() != 1)
        throw TCommandError{"parse needs exactly one argument, a feed file or address"};
    const std::string& source = arguments.Positionals()[0];
    DecodedFeedText decoded;
    std::string requestedAddress; // decides the web-search kinds
    std::string feedAddress;      // resolves relative links: where the feed came from
    if (IsFeedAddress(source)) {
        requestedAddress = WebAddress(source);
        TFeedDownload download = DownloadFeed(requestedAddress, false, false);
        if (!download.ok)
            throw TCommandError{"cannot fetch " + download.errorMessage};
        decoded.text = std::move(download.text);
        decoded.encoding = std::move(download.encoding);
        feedAddress = download.fetchedFrom;
    } else {
        decoded = DecodeFeedText(ReadFeedFile(source));
    }
    const TFeedDialect kind = ClassifyFeedText(requestedAddress, decoded.text, false);
    std::optional<TChannelFields> fields;
    if (kind == TFeedDialect::Json) {
        fields = ParseFeedChannel(kind, decoded.text, feedAddress);
        if (!fields)
            throw TCommandError{source + " is not a feed (a JSON document without a feed version)"};
    } else {
        const std::string root = RootElementName(decoded.text);
        if (!IsFeedRoot(root))
            throw TCommandError{
                source + " is not a feed (" +
                (root.empty() ? std::string("no root element") : "root element <" + root + ">") +
                ")"};
        fields = ParseFeedChannel(kind, decoded.text, feedAddress);
    }

    Json output;
    output["kind"] = std::string(FeedDialectName(kind));
    output["encoding"] = decoded.encoding;
    Json channel = {{"title", ""}, {"link", ""}, {"description", ""}};
    Json items = Json::array();
    if (fields) {
        channel["title"] = fields->title;
        channel["link"] = fields->link;
        channel["description"] = fields->description;
        // As an update into an empty channel: items without a title (which only those with
        // neither description nor link are) and items whose link was already met (ignoring
        // case) are skipped; items without a link are all kept.
        std::set<std::string> seenLinks;
        for (const TItemFields& item : ParseFeedItems(kind, decoded.text, feedAddress)) {
            if (item.title.empty())
                continue;
            if (!item.link.empty() && !seenLinks.insert(LowerAscii(item.link)).second)
                continue;
            const TDateTime pubtime = FeedDateOrNow(item.dateText);
            items.push_back(Json{{"title", item.title},
                                 {"link", item.link},
                                 {"author", item.author},
                                 {"category", item.category},
                                 {"description", item.description},
                                 {"enclosure", item.enclosure},
                                 {"date_text", item.dateText},
                                 {"pubtime", pubtime},
                                 {"pubtime_local", LocalTimeText(pubtime)}});
        }
    }
    output["channel"] = channel;
    output["items"] = items;
    PrintJson(output);
    return 0;
}

} // namespace tw::cli
