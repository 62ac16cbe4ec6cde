// tidewire-cli enclosures list --channel ID|--item ID [--json]: the enclosures of an item, or
// of a channel's items (newest first), with the downloaded file of each when there is one.
// JSON: an array of {"item","url","type","length","duration","file"} (null for an unknown
// length or duration and for no file); otherwise one aligned line each.
#include "arguments.h"
#include "commands.h"
#include "enclosures/download_store.h"
#include "json_output.h"
#include "platform/paths.h"
#include "reader/page_renderer.h"
#include "store/data_module.h"
#include "store/lite_db.h"
#include "store/news_enclosure.h"

#include <algorithm>
#include <iostream>

namespace tw::cli {

namespace {

// Runs a query with the id bound to its single "?" and reports whether it yielded at least one
// row.
bool RowExists(TliteDB& db, const char* sql, std::int64_t id) {
    bool found = false;
    db.SQLForEachRow(sql, {id}, [&found](const TRowView&) { found = true; });
    return found;
}

// Pads on the right with spaces up to width; a text that is already as wide or wider comes back
// unchanged.
std::string Padded(std::string text, size_t width) {
    if (text.size() < width)
        text.append(width - text.size(), ' ');
    return text;
}

} // namespace

int RunEnclosureList(const TCommandContext& context, const std::vector<std::string>& words) {
    const TArguments arguments("enclosures list", words,
                               {{"--channel", true}, {"--item", true}, {"--json", false}});
    arguments.AllowPositionals(0);
    const std::optional<std::string> channel = arguments.Value("--channel");
    const std::optional<std::string> item = arguments.Value("--item");
    // Exactly one of the two options is needed: giving both, or neither, is refused.
    if (channel.has_value() == item.has_value())
        throw TCommandError{"enclosures list takes either --channel ID or --item ID"};
    const std::string& idText = channel ? *channel : *item;
    const std::optional<std::int64_t> id = WholeNumber(idText);
    if (!id)
        throw TCommandError{std::string("enclosures list: not ") +
                            (channel ? "a channel" : "an item") + " number: " + idText};
    const std::string homeFolder = ResolveHomeFolder(context.homeFolder);
    // The store file is checked first, so a missing store is reported by its path before any data
    // module is opened on it.
    const std::string store = homeFolder + "Data/" + TDataModule::kDatabaseName;
    if (!FileExists(store))
        throw TCommandError{"no news store at " + store};
    TDataModule dm(homeFolder);
    TliteDB& db = dm.DB();
    // These checks tell an unknown number apart from a real channel or item without enclosures;
    // the latter lists nothing and exits with 0.
    if (channel && !RowExists(db, "select 1 from channel where Channel_id=?", *id))
        throw TCommandError{"no channel with the number " + idText};
    if (item && !RowExists(db, "select 1 from news where New_id=?", *id))
        throw TCommandError{"no news item with the number " + idText};
    const std::vector<TEnclosureRow> enclosures =
        channel ? LoadChannelEnclosures(db, *id) : LoadItemEnclosures(db, *id);

    // Points into enclosures, which must stay alive and unchanged while listed is in use.
    struct TListed {
        const TEnclosureRow* enclosure;
        std::optional<std::string> file;
    };
    std::vector<TListed> listed;
    for (const TEnclosureRow& enclosure : enclosures)
        listed.push_back({&enclosure, CompletedDownloadPath(db, enclosure.url)});

    if (arguments.Has("--json")) {
        Json list = Json::array();
        for (const TListed& entry : listed) {
            const TEnclosureRow& e = *entry.enclosure;
            Json object;
            object["item"] = e.itemId;
            object["url"] = e.url;
            object["type"] = e.type;
            // A negative length or duration means it is unknown and becomes JSON null.
            object["length"] = e.length >= 0 ? Json(e.length) : Json(nullptr);
            object["duration"] = e.duration >= 0 ? Json(e.duration) : Json(nullptr);
            object["file"] = entry.file ? Json(*entry.file) : Json(nullptr);
            list.push_back(std::move(object));
        }
        PrintJson(list);
        return 0;
    }
    // Item, type, size and duration in aligned columns, then the address and the file.
    std::vector<std::vector<std::string>> lines;
    for (const TListed& entry : listed) {
        const TEnclosureRow& e = *entry.enclosure;
        lines.push_back({std::to_string(e.itemId), e.type.empty() ? "-" : OneLine(e.type),
                         e.length >= 0 ? ReadableSize(e.length) : "-",
                         e.duration >= 0 ? FormatDuration(e.duration) : "-",
                         OneLine(e.url) + (entry.file ? "  -> " + OneLine(*entry.file) : "")});
    }
    // Only the first four columns are measured and padded. The fifth, the address and file, comes
    // last and is printed as it is. For example, items "7" and "1234" give width 4, so "7" becomes
    // "7   " before the two separating spaces.
    std::vector<size_t> widths(4, 0);
    for (const auto& line : lines)
        for (size_t column = 0; column < widths.size(); ++column)
            widths[column] = std::max(widths[column], line[column].size());
    for (const auto& line : lines) {
        std::string text;
        for (size_t column = 0; column < widths.size(); ++column)
            text += Padded(line[column], widths[column]) + "  ";
        std::cout << text << line[4] << '\n';
    }
    return 0;
}

} // namespace tw::cli
