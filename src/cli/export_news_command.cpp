// tidewire-cli export-news ID FILE: writes the news of one channel, as its news list shows
// them without a filter, to an RSS 2.0 file, as the window's news export does.
#include "commands.h"
#include "exchange/news_export.h"
#include "platform/paths.h"
#include "store/data_module.h"
#include "store/quote_sql.h"

#include <charconv>
#include <iostream>

namespace tw::cli {

int RunExportNews(const CommandContext& context) {
    const auto& arguments = context.arguments;
    if (arguments.size() != 2)
        throw CommandError{"export-news needs a channel number and an output file"};
    const std::string& text = arguments[0];
    std::int64_t key = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), key);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        throw CommandError{"export-news needs a channel number, not \"" + text + "\""};
    const std::string& file = arguments[1];

    const std::string homeFolder = ResolveHomeFolder(context.homeFolder);
    const std::string store = homeFolder + "Data/" + TDM::kDatabaseName;
    if (!FileExists(store))
        throw CommandError{"no news store at " + store};
    TDM dm(homeFolder);
    const auto rows =
        dm.DB().SQLQuery("select title,link,kind from Channel where Channel_id=?", {key});
    if (rows->RecordCount() == 0 || rows->Row(0)->AsInteger(2) != nkChannel)
        throw CommandError{"no channel with the number " + std::to_string(key)};
    TNodeInfo node;
    node.ID = key;
    node.IsChannel = true;
    node.NodeKind = nkChannel;
    node.Title = RestorePercent(rows->Row(0)->Text(0));
    node.Link = RestorePercent(rows->Row(0)->Text(1));
    const int count = ExportNews(node, LoadChannelNewsForExport(dm.DB(), key), file);
    std::cout << NewsExportMessage(count, file) << '\n';
    return 0;
}

} // namespace tw::cli
