// tidewire-cli render --item ID | --channel ID [--page N] [--style FILE.css] OUT.html: writes
// the page the reading pane would show for a news item or for one page of a channel, through
// the same page renderer, without a window. Rendering only reads: the items a page would mark
// read stay as they are in the store.
#include "app/global.h"
#include "arguments.h"
#include "browse/channel_queries.h"
#include "browse/channel_tree_store.h"
#include "browse/news_list.h"
#include "commands.h"
#include "platform/paths.h"
#include "reader/page_renderer.h"
#include "store/data_module.h"

#include <algorithm>
#include <iostream>
#include <optional>

namespace tw::cli {

namespace {

// The number an option was given, if it was.
std::optional<std::int64_t> NumberOption(const TArguments& arguments, std::string_view option) {
    // Value gives nothing when the option is absent, so an absent option passes through as nullopt
    // rather than as an error. A value given but not a number, such as "--page two", is an error
    // that names the option.
    const std::optional<std::string> text = arguments.Value(option);
    if (!text)
        return std::nullopt;
    const std::optional<std::int64_t> number = WholeNumber(*text);
    if (!number)
        throw TCommandError{"render " + std::string(option) + " needs a number, not \"" + *text +
                            "\""};
    return number;
}

// Keeps the store as it is.
class TReadOnlyQueue : public TStatementSink {
public:
    // Every statement the news list queues while pages are built is dropped here, which is how
    // rendering leaves the store unchanged. The worker calls do nothing, and pausing reports
    // false.
    void QueueSQL(std::string, std::vector<SQLParam>, bool) override {}
    void StartSqlWorker() override {}
    bool PauseSqlWorker() override { return false; }
    void ResumeSqlWorker() override {}
};

// Takes the window's place for the renderer: it receives either the file name of the page that was
// made or the web address that would be opened. RunRender checks page afterwards to tell these two
// cases apart.
class TFileHost : public IPageHost {
public:
    // Both page kinds land in the one field, so page holds whichever page was delivered last.
    void DeliverListPage(const std::string& fileName) override { page = fileName; }
    void DeliverItemPage(const std::string& fileName) override { page = fileName; }
    // The two flags are ignored. Only the address is kept, for the error message when an item
    // opens a web page instead of a page.
    void OpenURL(const std::string& address, bool, bool) override { webPage = address; }
    std::string page;
    std::string webPage;
};

} // namespace

// Checks every argument before it touches the store. It then builds a headless tree, news list and
// renderer over the store and selects the channel to show: the one named, or the one that owns the
// item. It renders, then writes the renderer's last page to the output file.
int RunRender(const TCommandContext& context) {
    const TArguments arguments(
        "render", context.arguments,
        {{"--item", true}, {"--channel", true}, {"--page", true}, {"--style", true}});
    const std::optional<std::int64_t> item = NumberOption(arguments, "--item");
    const std::optional<std::int64_t> channel = NumberOption(arguments, "--channel");
    const std::optional<std::int64_t> pageNumber = NumberOption(arguments, "--page");
    std::string style = arguments.Value("--style").value_or("");
    std::string out;
    // Each positional word is checked here. A word starting with '-' is taken as an option this
    // command does not know, and a second plain word is refused because only one output file is
    // written.
    for (const std::string& word : arguments.Positionals()) {
        if (!word.empty() && word[0] == '-')
            throw TCommandError{"render does not know the option " + word};
        if (!out.empty())
            throw TCommandError{"render writes one file; \"" + word + "\" is one too many"};
        out = word;
    }
    // Exactly one of --item and --channel is needed. Giving both, or neither, makes the two
    // has_value results equal and fails.
    if (item.has_value() == channel.has_value())
        throw TCommandError{"render needs either --item ID or --channel ID"};
    if (out.empty())
        throw TCommandError{"render needs an output file"};
    if (item && (pageNumber || !style.empty()))
        throw TCommandError{"--page and --style belong to --channel"};

    const std::string homeFolder = ResolveHomeFolder(context.homeFolder);
    const std::string store = homeFolder + "Data/" + TDataModule::kDatabaseName;
    if (!FileExists(store))
        throw TCommandError{"no news store at " + store};
    TGlobal global(homeFolder, TGlobal::Mode::Headless);
    TDataModule dm(homeFolder);
    TTreeSettings settings = TreeSettingsOf(global);
    settings.UseCountsCache = false;
    TChannelTree tree;
    LoadChannelTree(tree, dm, settings, {.withCounts = true});
    TNewsListModel model;
    TReadOnlyQueue queue;
    TNewsList list(dm, tree, model, queue);
    TTempPages pages(homeFolder);
    TFileHost host;
    TPageRenderer renderer(tree, list, global, pages, host);

    // With --channel the id is used as given. With --item it is replaced by the channel that owns
    // the item, so the item is looked up in its own channel's list.
    std::int64_t channelId = channel.value_or(0);
    if (item) {
        const std::optional<std::int64_t> owner = ChannelOfNews(dm.DB(), *item);
        if (!owner)
            throw TCommandError{"no news item with the number " + std::to_string(*item)};
        channelId = *owner;
    }
    TTreeNode* node = FindNodeByID(tree, channelId, true);
    if (!node)
        throw TCommandError{"no channel with the number " + std::to_string(channelId)};

    if (channel) {
        // With no --style the default sheet name is used, and it too must be found among the menu
        // names.
        if (style.empty())
            style = "Default.css";
        bool known = false;
        // The style must be one of the names LoadStyleMenu lists; any other name is refused before
        // anything is rendered.
        for (const std::string& name : renderer.LoadStyleMenu())
            known = known || name == style;
        if (!known)
            throw TCommandError{"no style sheet \"" + style + "\" in the media folders"};
        renderer.SetStyleName(style);
    }
    tree.Select(node);
    // The list has to be filled for the selected node before an item can be found in it or a
    // channel page drawn.
    list.ShowNodeNews(node, true, false);

    if (item) {
        TNewsListItem* listItem = list.FindListItemByID(*item);
        // An item that is in the store but is not in the list shown for its channel gives this
        // error.
        if (!listItem)
            throw TCommandError{"news item " + std::to_string(*item) + " is hidden"};
        renderer.ShowItem(*listItem);
        // ShowItem delivered only a web address and no page, so there is nothing to write.
        if (host.page.empty())
            throw TCommandError{"the reading pane opens the web page of item " +
                                std::to_string(*item) + " (" + host.webPage +
                                ") instead of a page"};
    } else if (pageNumber) {
        // Items per page are clamped to 1..999, so a zero setting cannot divide by zero. For
        // example, 25 items at 10 per page give (25 + 9) / 10 = 3 pages.
        const int perPage = std::clamp<int>(global.PageCount, 1, 999);
        const int pageCount = (model.Count() + perPage - 1) / perPage;
        // An empty channel has 0 pages, yet page 1 is still accepted because of max(pageCount, 1).
        if (*pageNumber < 1 || *pageNumber > std::max(pageCount, 1))
            throw TCommandError{"channel " + std::to_string(channelId) + " has " +
                                std::to_string(pageCount) + " pages"};
        // The first page is drawn, then PageNo is set and Redraw draws the page that was asked
        // for. With "--page 1" the first page is drawn twice.
        renderer.ShowChannelPage(TPageStep::First);
        renderer.PageNo = static_cast<int>(*pageNumber);
        renderer.ShowChannelPage(TPageStep::Redraw);
    } else {
        renderer.ShowChannelPage(TPageStep::First);
    }
    // The page is written atomically, with CRLF appended to the renderer's last page.
    WriteFileAtomically(out, renderer.LastPage() + "\r\n");
    return 0;
}

} // namespace tw::cli
