// tidewire-cli list: the channel tree with its captions, one node a line, indented by depth;
// channels and watches end with their key in brackets. list --news ID [--unread]: the items
// of one channel or watch, newest first, one a line: read flag, date, title.
//
// The counts are always taken from the store: the counts cache belongs to the window, and
// an update run from here may have changed the news since the window wrote it.
#include "browse/channel_tree_store.h"
#include "commands.h"
#include "json_output.h"
#include "platform/paths.h"
#include "store/data_module.h"
#include "store/lite_db.h"
#include "store/quote_sql.h"

#include <charconv>
#include <iostream>
#include <string>

namespace tw::cli {

namespace {

// Feed text goes to a terminal: control characters (escape sequences, line breaks) become
// spaces so that a title can neither split a line nor drive the terminal.
std::string OneLine(std::string_view text) {
    std::string line(text);
    for (char& ch : line) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte < 0x20 || byte == 0x7f)
            ch = ' ';
    }
    return line;
}

std::int64_t ParseKey(const std::string& text) {
    std::int64_t key = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), key);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        throw CommandError{"list --news needs a channel number, not \"" + text + "\""};
    return key;
}

void PrintTree(TDM& dm, const std::string& homeFolder) {
    TTreeSettings settings;
    settings.HomeFolder = homeFolder;
    settings.UseCountsCache = false;
    TChannelTree tree;
    LoadChannelTree(tree, dm, settings, true, false, false, false);
    for (TTreeNode* node : tree.Items()) {
        std::cout << std::string(static_cast<size_t>(node->Level()) * 2, ' ')
                  << OneLine(node->Text());
        const TNodeInfo* info = node->Data();
        if (info && NodeKindRow(info->NodeKind) == NodeRow::Channel)
            std::cout << " [" << info->ID << ']';
        std::cout << '\n';
    }
}

void PrintNews(TDM& dm, std::int64_t key, bool unreadOnly) {
    TliteDB& db = dm.DB();
    const auto channel = db.SQLQuery("select kind,link from Channel where Channel_id=?", {key});
    if (channel->RecordCount() == 0)
        throw CommandError{"no channel with the number " + std::to_string(key)};
    const TRowData& row = *channel->Row(0);
    const int kind = static_cast<int>(row.AsInteger(0));
    const std::string condition = RestorePercent(row.Text(1));

    // A watch lists the items it matches, by the same rules that count them in the tree.
    std::string sql = "select ifread,pubtime,downtime,title from News where ";
    std::vector<SQLParam> values;
    if (kind == nkWatch && !condition.empty()) {
        sql += "(" + condition + ")";
    } else if (kind == nkWatch) {
        sql += "watches like ?";
        values.emplace_back("%;" + std::to_string(key) + ";%");
    } else {
        sql += "Channel_id=? and mark<>'H'";
        values.emplace_back(key);
    }
    if (unreadOnly)
        sql += " and ifread<>'Y'";
    sql += " order by pubtime desc, New_id desc";
    const auto news = db.SQLQuery(sql, values);
    for (const TRowData& item : *news) {
        const bool read = item.Text(0) == "Y";
        const TDateTime when = item.AsFloat(1) != 0 ? item.AsFloat(1) : item.AsFloat(2);
        std::string date = LocalTimeText(when);
        if (date.empty())
            date = "-";
        std::cout << (read ? 'Y' : 'N') << "  " << date << "  "
                  << OneLine(RestorePercent(item.Text(3))) << '\n';
    }
}

} // namespace

int RunList(const CommandContext& context) {
    std::int64_t newsOf = -1;
    bool wantNews = false;
    bool unreadOnly = false;
    const auto& arguments = context.arguments;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "--news") {
            if (i + 1 >= arguments.size())
                throw CommandError{"list --news needs a channel number"};
            newsOf = ParseKey(arguments[++i]);
            wantNews = true;
        } else if (arguments[i] == "--unread") {
            unreadOnly = true;
        } else {
            throw CommandError{"list: unknown argument " + arguments[i]};
        }
    }
    if (unreadOnly && !wantNews)
        throw CommandError{"list --unread goes with --news ID"};

    const std::string homeFolder = ResolveHomeFolder(context.homeFolder);
    const std::string store = homeFolder + "Data/" + TDM::kDatabaseName;
    if (!FileExists(store))
        throw CommandError{"no news store at " + store};
    TDM dm(homeFolder);
    if (wantNews)
        PrintNews(dm, newsOf, unreadOnly);
    else
        PrintTree(dm, homeFolder);
    return 0;
}

} // namespace tw::cli
