// tidewire-cli mark ITEM_ID... --read|--unread|--star|--unstar: marks news items read or
// unread, or stars or unstars them, local items and sync account items alike (the store
// queues the changes of account items for their service by itself). Ids that name no item
// are an error that names them, and then nothing is changed: a mistyped id never leaves
// half of a list marked. Marking read or unread also marks the other copies of the items'
// stories in other channels (store/news_story.h), unless [Channel] MergeStories is off.
#include "arguments.h"
#include "browse/channel_tree_store.h"
#include "commands.h"
#include "platform/date_time.h"
#include "platform/paths.h"
#include "app/global.h"
#include "store/data_module.h"
#include "store/news_story.h"
#include "store/item_marks.h"
#include "store/lite_db.h"
#include "store/starred_items.h"

#include <iostream>
#include <string>
#include <vector>

namespace tw::cli {

int RunMark(const TCommandContext& context) {
    const TArguments arguments(
        "mark", context.arguments,
        {{"--read", false}, {"--unread", false}, {"--star", false}, {"--unstar", false}});
    int chosen = 0;
    for (const char* option : {"--read", "--unread", "--star", "--unstar"})
        chosen += arguments.Has(option) ? 1 : 0;
    if (chosen != 1)
        throw TCommandError{"mark takes exactly one of --read, --unread, --star, --unstar"};
    const std::vector<std::string>& words = arguments.Positionals();
    if (words.empty())
        throw TCommandError{"mark needs at least one item number"};
    std::vector<std::int64_t> ids;
    for (const std::string& word : words) {
        const std::optional<std::int64_t> id = WholeNumber(word);
        if (!id)
            throw TCommandError{"mark needs item numbers, not \"" + word + "\""};
        ids.push_back(*id);
    }

    const std::string homeFolder = ResolveHomeFolder(context.homeFolder);
    const std::string store = homeFolder + "Data/" + TDataModule::kDatabaseName;
    if (!FileExists(store))
        throw TCommandError{"no news store at " + store};
    TDataModule dm(homeFolder);
    TliteDB& db = dm.DB();
    // The check and the change in one transaction, so no item goes in between.
    TTransaction transaction(db);
    const std::vector<std::int64_t> unknown = UnknownItems(db, ids);
    if (!unknown.empty()) {
        std::string list;
        for (std::int64_t id : unknown)
            list += (list.empty() ? "" : ", ") + std::to_string(id);
        throw TCommandError{(unknown.size() == 1 ? "no news item with the number "
                                                 : "no news items with the numbers ") +
                            list + "; nothing was changed"};
    }
    int changed = 0;
    const char* what = "";
    // Marking one copy of a story marks the others: the same story read in one channel is
    // read in all of them (account items among them are queued for their service).
    const bool spread = !GlobalExists() || Global().MergeStories;
    int copies = 0;
    if (arguments.Has("--read")) {
        changed = SetItemsRead(db, ids, true);
        if (spread)
            copies = SpreadItemsRead(db, ids, true);
        what = "marked read";
    } else if (arguments.Has("--unread")) {
        changed = SetItemsRead(db, ids, false);
        if (spread)
            copies = SpreadItemsRead(db, ids, false);
        what = "marked unread";
    } else if (arguments.Has("--star")) {
        changed = StarItems(db, ids, Now());
        what = "starred";
    } else {
        changed = UnstarItems(db, ids);
        what = "unstarred";
    }
    transaction.Commit();
    // The window's counts cache no longer matches the store.
    if (changed + copies > 0)
        InvalidateTreeCounts(homeFolder);
    std::cout << changed << (changed == 1 ? " news item " : " news items ") << what;
    if (copies > 0)
        std::cout << ", and " << copies << (copies == 1 ? " copy" : " copies")
                  << " in other channels";
    std::cout << '\n';
    return 0;
}

} // namespace tw::cli
