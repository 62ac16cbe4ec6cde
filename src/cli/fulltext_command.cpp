// tidewire-cli fulltext --item ID [--store] | --channel ID on|off: prints the article of a
// news item's web page as tidewire-extract finds it (JSON: title, byline, site, html, text,
// length), and with --store keeps it beside the item, where its page and local search use
// it; or switches a channel's "Fetch full text" on or off (its new items then get their
// article at the end of every update).
#include "arguments.h"
#include "commands.h"
#include "feeds/article_extract.h"
#include "platform/paths.h"
#include "store/data_module.h"
#include "store/full_text.h"
#include "store/lite_db.h"
#include "store/result_data.h"

#include <iostream>
#include <string>

namespace tw::cli {

namespace {

// Checks for the database file under the home's Data folder before any TDataModule is made, so a
// missing store gives a plain error; the name is appended directly, so homeFolder must already end
// in a separator.
void RequireStore(const std::string& homeFolder) {
    const std::string store = homeFolder + "Data/" + TDataModule::kDatabaseName;
    if (!FileExists(store))
        throw TCommandError{"no news store at " + store};
}

// The callback only sets the flag, so any number of rows above zero gives true and none gives
// false.
bool ChannelExists(TliteDB& db, std::int64_t channelId) {
    bool found = false;
    db.SQLForEachRow("select 1 from channel where Channel_id=?", {channelId},
                     [&found](const TRowView&) { found = true; });
    return found;
}

} // namespace

int RunFullText(const TCommandContext& context) {
    const TArguments arguments("fulltext", context.arguments,
                               {{"--item", true}, {"--channel", true}, {"--store", false}});
    const std::optional<std::string> item = arguments.Value("--item");
    const std::optional<std::string> channel = arguments.Value("--channel");
    // Exactly one of the two is required: "fulltext" alone, or "--item 5 --channel 3", makes both
    // has_value calls equal and is refused.
    if (item.has_value() == channel.has_value())
        throw TCommandError{"fulltext takes either --item ID or --channel ID on|off"};
    const std::string homeFolder = ResolveHomeFolder(context.homeFolder);

    // Channel mode takes exactly one positional word, on or off, and refuses --store, which only
    // item mode uses.
    if (channel) {
        arguments.AllowPositionals(1);
        const std::optional<std::int64_t> id = WholeNumber(*channel);
        if (!id)
            throw TCommandError{"fulltext --channel needs a channel number, not \"" + *channel +
                                "\""};
        const std::vector<std::string>& words = arguments.Positionals();
        if (words.size() != 1 || (words[0] != "on" && words[0] != "off"))
            throw TCommandError{"fulltext --channel ID takes on or off"};
        if (arguments.Has("--store"))
            throw TCommandError{"fulltext --store goes with --item"};
        RequireStore(homeFolder);
        TDataModule dm(homeFolder);
        // An unknown channel number is reported as an error before the statement runs.
        if (!ChannelExists(dm.DB(), *id))
            throw TCommandError{"no channel with the number " + *channel};
        // The SQL and its values come from ChannelFullTextStatement; running them is the only
        // change this mode makes to the store.
        const TFullTextStatement statement = ChannelFullTextStatement(*id, words[0] == "on");
        dm.DB().SQLExec(statement.sql, statement.values);
        std::cout << "full text " << words[0] << " for channel " << *id << '\n';
        return 0;
    }

    arguments.AllowPositionals(0);
    const std::optional<std::int64_t> id = WholeNumber(*item);
    if (!id)
        throw TCommandError{"fulltext --item needs an item number, not \"" + *item + "\""};
    RequireStore(homeFolder);
    TDataModule dm(homeFolder);
    // An empty link has two causes, and the extra query tells them apart: an item that exists but
    // has no address, or a number with no item.
    const std::string link = NewsLink(dm.DB(), *id);
    if (link.empty()) {
        bool exists = false;
        dm.DB().SQLForEachRow("select 1 from news where New_id=?", {*id},
                              [&exists](const TRowView&) { exists = true; });
        throw TCommandError{exists ? "news item " + *item + " has no web address"
                                   : "no news item with the number " + *item};
    }
    TExtractOptions options;
    options.home = homeFolder;
    const TExtractOutcome outcome = ExtractArticle(link, options);
    // Any result other than Article becomes an error whose prefix names the outcome: NoArticle,
    // TimedOut, or every other result as "could not extract".
    if (outcome.result != TExtractResult::Article) {
        const char* what = outcome.result == TExtractResult::NoArticle ? "no article at "
                           : outcome.result == TExtractResult::TimedOut ? "gave up on "
                                                                         : "could not extract ";
        throw TCommandError{std::string(what) + link + ": " + outcome.message};
    }
    // The JSON is printed before storing, so it appears even if storing then fails; the note about
    // storing goes to standard error, which leaves only the JSON on standard output.
    std::cout << outcome.json << '\n';
    if (arguments.Has("--store")) {
        // A false result from StoreFullText is reported as the item having left the store after
        // its link was read.
        if (!StoreFullText(dm.DB(), *id, outcome.article))
            throw TCommandError{"news item " + *item + " left the store; nothing was kept"};
        std::cerr << "kept the article for news item " << *id << '\n';
    }
    return 0;
}

} // namespace tw::cli
