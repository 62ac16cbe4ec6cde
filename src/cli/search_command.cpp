// tidewire-cli search TEXT [--equal] [--scope all|read|unread|labelled]
// [--in title,description,author]: the stored items whose title, description or author
// contains (or, with --equal, equals) TEXT, hidden items included, newest first, one a line:
// id, channel, date, title. Nothing matching prints nothing. The text reaches the store only
// as a bound value.
#include "app/text_helpers.h"
#include "arguments.h"
#include "browse/local_search.h"
#include "commands.h"
#include "json_output.h"
#include "platform/paths.h"
#include "store/data_module.h"

#include <iostream>
#include <string>

namespace tw::cli {

namespace {

int ScopeOf(const std::string& word) {
    if (word == "all")
        return kSearchScopeAll;
    if (word == "read")
        return kSearchScopeRead;
    if (word == "unread")
        return kSearchScopeUnread;
    if (word == "labelled" || word == "labeled")
        return kSearchScopeLabelled;
    throw TCommandError{"search --scope takes all, read, unread or labelled, not \"" + word + "\""};
}

void ReadPlaces(const std::string& list, TSearchOptions& options) {
    options.inTitle = options.inDescription = options.inAuthor = false;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(',', start);
        if (end == std::string::npos)
            end = list.size();
        const std::string place(TrimBlanks(std::string_view(list).substr(start, end - start)));
        if (place == "title")
            options.inTitle = true;
        else if (place == "description")
            options.inDescription = true;
        else if (place == "author")
            options.inAuthor = true;
        else if (!place.empty())
            throw TCommandError{"search --in takes title, description and author, not \"" + place +
                                "\""};
        start = end + 1;
    }
    if (!options.inTitle && !options.inDescription && !options.inAuthor)
        throw TCommandError{"search --in names no place to search"};
}

} // namespace

int RunSearch(const TCommandContext& context) {
    const TArguments arguments("search", context.arguments,
                               {{"--equal", false}, {"--scope", true}, {"--in", true}});
    arguments.AllowPositionals(1);
    const std::string text = arguments.Positionals().empty()
                                 ? std::string()
                                 : std::string(TrimBlanks(arguments.Positionals()[0]));
    if (text.empty())
        throw TCommandError{"search needs a text to search for"};
    TSearchOptions options;
    options.equal = arguments.Has("--equal");
    if (const auto scope = arguments.Value("--scope"))
        options.scope = ScopeOf(*scope);
    if (const auto places = arguments.Value("--in"))
        ReadPlaces(*places, options);

    const std::string homeFolder = ResolveHomeFolder(context.homeFolder);
    const std::string store = homeFolder + "Data/" + TDM::kDatabaseName;
    if (!FileExists(store))
        throw TCommandError{"no news store at " + store};
    TDM dm(homeFolder);
    for (const TSearchHit& hit :
         SearchNews(dm.DB(), IndexedSearchCondition(dm.DB(), text, options, true))) {
        const std::string date = LocalTimeText(hit.when);
        std::cout << hit.id << "  " << TerminalText(hit.channel) << "  "
                  << (date.empty() ? std::string_view("-") : std::string_view(date)) << "  "
                  << TerminalText(hit.title) << '\n';
    }
    return 0;
}

} // namespace tw::cli
