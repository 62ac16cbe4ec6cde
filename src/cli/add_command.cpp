// tidewire-cli add URL [--group NAME]: subscribes to one feed. The feed is fetched once to
// take its title and description, as the subscribe wizard does; an address that does not
// answer with a feed is refused with the reason. The channel goes to the top level, or into
// the top-level folder NAME (made when missing).
#include "arguments.h"
#include "browse/channel_tree_store.h"
#include "commands.h"
#include "exchange/subscribe.h"
#include "platform/paths.h"
#include "store/data_module.h"

#include <iostream>
#include <string>

namespace tw::cli {

namespace {

// The refusal as the command reports it.
std::string RefusalText(const TSubscribeResult& result, const std::string& address,
                        const std::string& group) {
    switch (result.refusal) {
    case TSubscribeRefusal::AlreadySubscribed:
        return "already subscribed: [" + std::to_string(result.existing->Data()->ID) + "] " +
               result.existing->Data()->Title;
    case TSubscribeRefusal::FetchFailed:
        return "cannot fetch " + address + ": " + result.detail;
    case TSubscribeRefusal::SubscriptionList:
        return "not a feed: " + address + " is a subscription list (OPML)";
    case TSubscribeRefusal::NotAFeed:
        return "not a feed: " + address + " answers with no RSS, RDF, Atom or JSON feed document";
    case TSubscribeRefusal::FolderNotStored:
        return "cannot make the folder " + group;
    case TSubscribeRefusal::NoAddress:
        return "add needs the address of a feed";
    case TSubscribeRefusal::NotStored:
    case TSubscribeRefusal::None:
        break;
    }
    return "cannot store the channel " + address;
}

} // namespace

int RunAdd(const TCommandContext& context) {
    const TArguments arguments("add", context.arguments, {{"--group", true}});
    arguments.AllowPositionals(1);
    const std::string group = arguments.Value("--group").value_or("");
    if (arguments.Has("--group") && group.empty())
        throw TCommandError{"add --group needs a folder name"};
    if (arguments.Positionals().empty() || arguments.Positionals()[0].empty())
        throw TCommandError{"add needs the address of a feed"};
    const std::string& address = arguments.Positionals()[0];

    const std::string homeFolder = ResolveHomeFolder(context.homeFolder);
    TDataModule dm(homeFolder);
    const TTreeSettings settings = CommandTreeSettings(homeFolder);
    TChannelTree tree;
    // Channels too: the duplicate check looks at them, and a new node takes the line number
    // after all its siblings, so the reader shows it last.
    LoadChannelTree(tree, dm, settings, {});
    const TSubscribeResult result = SubscribeToFeed(
        dm, settings, tree, {.address = address, .folder = {.name = group}}, {.fetch = true});
    if (!result)
        throw TCommandError{RefusalText(result, address, group)};
    InvalidateTreeCounts(homeFolder);
    std::cout << "added [" << result.channel->Data()->ID << "] " << result.channel->Data()->Title;
    if (result.folder)
        std::cout << " in " << result.folder->Data()->Title;
    std::cout << '\n';
    if (result.loginNeeded)
        std::cerr << "tidewire-cli: the feed asks for a login: set it with tidewire-cli channel set "
                  << result.channel->Data()->ID << " --user NAME --password-stdin\n";
    return 0;
}

} // namespace tw::cli
