// tidewire-cli export-news ID FILE: writes the news of one channel, as its news list shows
// them without a filter, to an RSS 2.0 file, as the window's news export does.
#include "arguments.h"
#include "commands.h"
#include "exchange/news_export.h"
#include "platform/paths.h"
#include "store/data_module.h"

#include <iostream>

namespace tw::cli {

int RunExportNews(const TCommandContext& context) {
    const TArguments arguments("export-news", context.arguments, {});
    const std::vector<std::string>& words = arguments.Positionals();
    if (words.size() != 2)
        throw TCommandError{"export-news needs a channel number and an output file"};
    const std::string& text = words[0];
    const std::optional<std::int64_t> key = WholeNumber(text);
    if (!key)
        throw TCommandError{"export-news needs a channel number, not \"" + text + "\""};
    const std::string& file = words[1];

    const std::string homeFolder = ResolveHomeFolder(context.homeFolder);
    const std::string store = homeFolder + "Data/" + TDataModule::kDatabaseName;
    if (!FileExists(store))
        throw TCommandError{"no news store at " + store};
    // Reading only: a store that cannot be written is read as it is.
    TDataModule dm(homeFolder, TStoreAccess::ReadIfNeeded);
    const std::optional<TNodeInfo> node = LoadChannelForExport(dm.DB(), *key);
    if (!node)
        throw TCommandError{"no channel with the number " + std::to_string(*key)};
    const int count = ExportNews(*node, LoadChannelNewsForExport(dm.DB(), *key), file);
    std::cout << NewsExportMessage(count, file) << '\n';
    return 0;
}

} // namespace tw::cli
