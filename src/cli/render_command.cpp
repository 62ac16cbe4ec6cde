// tidewire-cli render --item ID | --channel ID [--page N] [--style FILE.css] OUT.html: writes
// the page the reading pane would show for a news item or for one page of a channel, through
// the same page renderer, without a window. Rendering only reads: the items a page would mark
// read stay as they are in the store.
#include "app/global.h"
#include "browse/channel_tree_store.h"
#include "browse/news_list.h"
#include "commands.h"
#include "platform/paths.h"
#include "reader/page_renderer.h"
#include "store/data_module.h"
#include "store/lite_db.h"

#include <algorithm>
#include <charconv>
#include <iostream>
#include <optional>

namespace tw::cli {

namespace {

std::int64_t ParseNumber(const std::string& option, const std::string& text) {
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        throw CommandError{"render " + option + " needs a number, not \"" + text + "\""};
    return number;
}

// Keeps the store as it is.
class TReadOnlyQueue : public TStatementSink {
public:
    void QueueSQL(std::string, std::vector<SQLParam>, bool) override {}
    void StartSqlWorker() override {}
    bool PauseSqlWorker() override { return false; }
    void ResumeSqlWorker() override {}
};

class TFileHost : public IPageHost {
public:
    void DeliverListPage(const std::string& fileName) override { page = fileName; }
    void DeliverItemPage(const std::string& fileName) override { page = fileName; }
    void OpenURL(const std::string& address, bool, bool) override { webPage = address; }
    std::string page;
    std::string webPage;
};

} // namespace

int RunRender(const CommandContext& context) {
    std::optional<std::int64_t> item, channel, pageNumber;
    std::string style, out;
    const auto& arguments = context.arguments;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        auto value = [&]() -> const std::string& {
            if (i + 1 >= arguments.size())
                throw CommandError{"render " + argument + " needs a value"};
            return arguments[++i];
        };
        if (argument == "--item")
            item = ParseNumber(argument, value());
        else if (argument == "--channel")
            channel = ParseNumber(argument, value());
        else if (argument == "--page")
            pageNumber = ParseNumber(argument, value());
        else if (argument == "--style")
            style = value();
        else if (!argument.empty() && argument[0] == '-')
            throw CommandError{"render does not know the option " + argument};
        else if (out.empty())
            out = argument;
        else
            throw CommandError{"render writes one file; \"" + argument + "\" is one too many"};
    }
    if (item.has_value() == channel.has_value())
        throw CommandError{"render needs either --item ID or --channel ID"};
    if (out.empty())
        throw CommandError{"render needs an output file"};
    if (item && (pageNumber || !style.empty()))
        throw CommandError{"--page and --style belong to --channel"};

    const std::string homeFolder = ResolveHomeFolder(context.homeFolder);
    const std::string store = homeFolder + "Data/" + TDM::kDatabaseName;
    if (!FileExists(store))
        throw CommandError{"no news store at " + store};
    TGlobal global(homeFolder, TGlobal::Mode::Headless);
    TDM dm(homeFolder);
    TTreeSettings settings = TreeSettingsOf(global);
    settings.UseCountsCache = false;
    TChannelTree tree;
    LoadChannelTree(tree, dm, settings, true, false, false, false);
    TNewsListModel model;
    TReadOnlyQueue queue;
    TNewsList list(dm, tree, model, queue);
    TTempPages pages(homeFolder);
    TFileHost host;
    TPageRenderer renderer(tree, list, global, pages, host);

    std::int64_t channelId = channel.value_or(0);
    if (item) {
        const auto rows = dm.DB().SQLQuery("select Channel_id from News where New_id=?", {*item});
        if (rows->RecordCount() == 0)
            throw CommandError{"no news item with the number " + std::to_string(*item)};
        channelId = rows->Row(0)->AsInteger(0);
    }
    TTreeNode* node = FindNodeByID(tree, channelId, true);
    if (!node)
        throw CommandError{"no channel with the number " + std::to_string(channelId)};

    if (channel) {
        if (style.empty())
            style = "Default.css";
        bool known = false;
        for (const std::string& name : renderer.LoadStyleMenu())
            known = known || name == style;
        if (!known)
            throw CommandError{"no style sheet \"" + style + "\" in the media folders"};
        renderer.SetStyleName(style);
    }
    tree.Select(node);
    list.ShowNodeNews(node, true, false);

    if (item) {
        TNewsListItem* listItem = list.FindListItemByID(*item);
        if (!listItem)
            throw CommandError{"news item " + std::to_string(*item) + " is hidden"};
        renderer.ShowItem(*listItem);
        if (host.page.empty())
            throw CommandError{"the reading pane opens the web page of item " +
                               std::to_string(*item) + " (" + host.webPage + ") instead of a page"};
    } else if (pageNumber) {
        const int perPage = std::clamp<int>(global.PageCount, 1, 999);
        const int pageCount = (model.Count() + perPage - 1) / perPage;
        if (*pageNumber < 1 || *pageNumber > std::max(pageCount, 1))
            throw CommandError{"channel " + std::to_string(channelId) + " has " +
                               std::to_string(pageCount) + " pages"};
        renderer.ShowChannelPage(0);
        renderer.PageNo = static_cast<int>(*pageNumber);
        renderer.ShowChannelPage(100);
    } else {
        renderer.ShowChannelPage(0);
    }
    WriteFileAtomically(out, renderer.LastPage() + "\r\n");
    return 0;
}

} // namespace tw::cli
