// tidewire-cli search TEXT [--equal] [--scope all|read|unread|labelled]
// [--in title,description,author]: the stored items whose title, description or author
// contains (or, with --equal, equals) TEXT, hidden items included, newest first, one a line:
// id, channel, date, title. Nothing matching prints nothing. The text reaches the store only
// as a bound value.
//
// tidewire-cli search --text-index on|off [TEXT ...]: keeps a text index of the stored news
// (on) that answers searches and watch runs without reading every description, or removes it
// (off), and keeps the choice in the reader's setting. The index costs every stored item some
// time, so it is off until asked for. Making it goes in small batches, each its own short
// transaction, with a progress line on stderr; an interrupted making goes on at the next "on"
// (or in the reader).
#include "app/global.h"
#include "app/text_helpers.h"
#include "arguments.h"
#include "browse/local_search.h"
#include "commands.h"
#include "json_output.h"
#include "platform/paths.h"
#include "platform/profile_file.h"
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
    const TArguments arguments(
        "search", context.arguments,
        {{"--equal", false}, {"--scope", true}, {"--in", true}, {"--text-index", true}});
    arguments.AllowPositionals(1);
    const std::string text = arguments.Positionals().empty()
                                 ? std::string()
                                 : std::string(TrimBlanks(arguments.Positionals()[0]));
    const auto textIndex = arguments.Value("--text-index");
    if (textIndex && *textIndex != "on" && *textIndex != "off")
        throw TCommandError{"search --text-index takes on or off, not \"" + *textIndex + "\""};
    if (text.empty() && !textIndex)
        throw TCommandError{"search needs a text to search for"};
    TSearchOptions options;
    options.equal = arguments.Has("--equal");
    if (const auto scope = arguments.Value("--scope"))
        options.scope = ScopeOf(*scope);
    if (const auto places = arguments.Value("--in"))
        ReadPlaces(*places, options);

    const std::string homeFolder = ResolveHomeFolder(context.homeFolder);
    const std::string store = homeFolder + "Data/" + TDataModule::kDatabaseName;
    if (!FileExists(store))
        throw TCommandError{"no news store at " + store};
    TDataModule dm(homeFolder);
    if (textIndex) {
        // The setting too, so the reader keeps (or leaves out) the index from its next start.
        ProfileFile settings(homeFolder + TGlobal::kSettingsFileName);
        settings.WriteBool("Local Search", "TextIndex", *textIndex == "on");
    }
    if (textIndex == "off") {
        DropNewsTextIndex(dm.DB());
    } else if (textIndex && !HasNewsTextIndex(dm.DB())) {
        int shown = -1;
        const bool made = BuildNewsTextIndex(dm.DB(), [&shown](const TTextIndexProgress& step) {
            const int percent =
                step.total > 0 ? static_cast<int>(step.done * 100 / step.total) : 100;
            if (percent != shown) {
                shown = percent;
                std::cerr << "\rtext index: " << percent << "% (" << step.done << " of "
                          << step.total << " items)" << std::flush;
            }
            return true;
        });
        if (shown >= 0)
            std::cerr << '\n';
        if (!made)
            throw TCommandError{"the text index could not be made; searches read every item"};
    }
    if (text.empty())
        return 0;
    for (const TSearchHit& hit :
         SearchNews(dm.DB(), IndexedSearchCondition(dm.DB(), text, options))) {
        const std::string date = LocalTimeText(hit.when);
        std::cout << hit.id << "  " << OneLine(hit.channel) << "  "
                  << (date.empty() ? std::string_view("-") : std::string_view(date)) << "  "
                  << OneLine(hit.title) << '\n';
    }
    return 0;
}

} // namespace tw::cli
