// tidewire-cli discover URL|FILE.html [--base URL] [--json]: prints the feeds a web page
// announces, the way the window's feed indicator offers them: one "title<TAB>address" line
// each (addresses resolved against the page, or for a saved page against --base), or one
// JSON object with --json. A page that announces none
// prints nothing (JSON: an empty list); a document that is not a web page says so.
#include "app/text_helpers.h"
#include "arguments.h"
#include "commands.h"
#include "feeds/http_client.h"
#include "json_output.h"
#include "platform/errors.h"
#include "reader/feed_discovery.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace tw::cli {

namespace {

struct TPage {
    std::string html;
    std::string address;     // what relative links resolve against
    std::string contentType; // as the server sent it; empty for a file
};

TPage ReadPage(const std::string& source) {
    if (IsHttpAddress(source)) {
        std::unique_ptr<THttpClient> client = NewHttpClient("");
        try {
            THttpResponse response = client->Get(source);
            return {std::move(response.body), response.url.empty() ? source : response.url,
                    response.contentType};
        } catch (const std::exception& error) {
            throw TCommandError{"cannot fetch " + source + ": " + error.what()};
        }
    }
    std::error_code ignored;
    if (std::filesystem::is_directory(source, ignored))
        throw TCommandError{"cannot read " + source + ": it is a folder"};
    std::ifstream file(source, std::ios::binary);
    if (!file)
        throw TCommandError{"cannot read " + source + ": " + std::strerror(errno)};
    std::ostringstream content;
    content << file.rdbuf();
    // A saved page's relative links name files beside it.
    const std::string absolute = std::filesystem::absolute(source, ignored).string();
    return {content.str(), "file://" + absolute, {}};
}

} // namespace

int RunDiscover(const TCommandContext& context) {
    const TArguments arguments("discover", context.arguments,
                               {{"--json", false}, {"--base", true}});
    arguments.AllowPositionals(1);
    if (arguments.Positionals().empty() || arguments.Positionals()[0].empty())
        throw TCommandError{"discover needs a web address or an HTML file"};
    const std::string& source = arguments.Positionals()[0];
    TPage page = ReadPage(source);
    if (const auto base = arguments.Value("--base")) {
        if (!IsHttpAddress(*base))
            throw TCommandError{"discover --base needs an http(s) address"};
        page.address = *base;
    }
    if (!LooksLikeHtml(page.html, page.contentType))
        throw TCommandError{
            "not a web page: " + source +
            (page.contentType.empty() ? std::string() : " (" + page.contentType + ")")};
    const std::vector<TDiscoveredFeed> feeds = DiscoverFeedsInHtml(page.html, page.address);
    if (arguments.Has("--json")) {
        Json list = Json::array();
        for (const TDiscoveredFeed& feed : feeds)
            list.push_back({{"title", feed.title}, {"address", feed.address}});
        PrintJson({{"page", source}, {"feeds", std::move(list)}});
        return 0;
    }
    for (const TDiscoveredFeed& feed : feeds)
        std::cout << OneLine(feed.title) << '\t' << OneLine(feed.address) << '\n';
    return 0;
}

} // namespace tw::cli
