// Reading and writing the desktop keys of the settings file and the expanded-nodes file.
#include "browse/desktop_state.h"

#include "app/text_helpers.h"
#include "browse/channel_tree_store.h"
#include "platform/paths.h"
#include "platform/profile_file.h"

#include <cctype>
#include <charconv>
#include <cstdio>

namespace tw {
namespace {

// Each history lives in up to 60 numbered keys, key0 to key59, and reading always scans all 60 of
// them.
constexpr int kHistoryKeys = 60;

// Appends the decimal number to the key, so "Words" and 7 give "Words7".
std::string Numbered(const char* key, int n) {
    return std::string(key) + std::to_string(n);
}

// Empty values are skipped and the gaps close up: entries only in Words0 and Words5 come back as a
// two-entry vector in that order.
std::vector<std::string> ReadHistory(const ProfileFile& file, const char* section,
                                     const char* key) {
    std::vector<std::string> history;
    for (int n = 0; n < kHistoryKeys; ++n) {
        std::string value = file.ReadString(section, Numbered(key, n), "");
        if (!value.empty())
            history.push_back(std::move(value));
    }
    return history;
}

// The first min(60, count) entries; keys beyond them are left as they are.
void WriteHistory(ProfileFile& file, const char* section, const char* key,
                  const std::vector<std::string>& history) {
    // Keys past the history's end keep whatever they held, so a later ReadHistory still returns
    // them; the address history is the one that WriteDesktopState clears key by key.
    for (std::size_t n = 0; n < history.size() && n < static_cast<std::size_t>(kHistoryKeys); ++n)
        file.WriteString(section, Numbered(key, static_cast<int>(n)), history[n]);
}

// The profile's integer is narrowed to int by a plain cast; the range is not checked here.
int ReadInt(const ProfileFile& file, const char* section, const char* key, int fallback) {
    return static_cast<int>(file.ReadInteger(section, key, fallback));
}

} // namespace

// Returns false before `state` is touched when the settings file is absent; every other key falls
// back to its default when missing.
bool ReadDesktopState(const std::string& settingsFile, TDesktopState& state, int builtTitleWidth,
                      int builtDateWidth, bool saveDesktop) {
    ProfileFile file(settingsFile);
    if (!file.Exists())
        return false;
    state.TreeWidth = ReadInt(file, "Main Style", "mTreeView.Width", 250);
    state.ListHeight = ReadInt(file, "Main Style", "mListView.Height", 270);
    state.MainStyle = ReadInt(file, "Main Style", "MainStyle", 3);
    state.WindowGeometry = file.ReadString("Main Style", "WindowGeometry", "");
    // Without saveDesktop both IDs become -1, which FindDesktopNode turns into "nothing to
    // reselect"; TreeItemIsChannel keeps its previous value.
    if (saveDesktop) {
        state.TreeItemID = file.ReadInteger("Main Style", "mTreeView.itemID", -1);
        state.TreeItemIsChannel = file.ReadBool("Main Style", "mTreeView.itemIDisChannel", true);
        state.ListItemID = file.ReadInteger("Main Style", "mListView.itemID", -1);
    } else {
        state.TreeItemID = -1;
        state.ListItemID = -1;
    }
    state.ShowChannelTree = file.ReadBool("Main Menu", "ShowChannelTree", true);
    state.ShowNewsList = file.ReadBool("Main Menu", "ShowNewsList", true);
    state.ShowStatusBar = file.ReadBool("Main Menu", "ShowStatusBar", true);
    state.ShowSearchTool = file.ReadBool("Main Menu", "ShowSearchTool", true);
    state.ShowFilterTool = file.ReadBool("Main Menu", "ShowFilterTool", true);
    // Column 0 is fixed at 22 and never read from the file.
    state.ColumnWidths[0] = 22;
    state.ColumnWidths[1] = ReadInt(file, "News Listview", "Title.width", builtTitleWidth);
    state.ColumnWidths[2] = ReadInt(file, "News Listview", "PubDate.width", builtDateWidth);
    state.ColumnWidths[3] = ReadInt(file, "News Listview", "Author.width", 0);
    state.ColumnWidths[4] = ReadInt(file, "News Listview", "Category.width", 0);
    state.SortColumn = ReadInt(file, "News Listview", "SortColumn", 2);
    // Only 0 to 4 are accepted, so -1 or 7 both become column 2.
    if (state.SortColumn > 4 || state.SortColumn < 0)
        state.SortColumn = 2;
    state.SortDescending = file.ReadBool("News Listview", "bDesc", true);
    state.CssIndex = file.ReadString("System", "CssIndex", "Default.css");
    // The current text sits in key "Words" and the history in "Words0" onwards, so the two never
    // collide.
    state.AddressText = file.ReadString("Internet Explorer", "Words", "");
    state.AddressHistory = ReadHistory(file, "Internet Explorer", "Words");
    state.LocalSearchState = ReadInt(file, "Local Search", "State", 1);
    state.LocalSearchWords = file.ReadString("Local Search", "Words", "");
    state.LocalSearchHistory = ReadHistory(file, "Local Search", "Words");
    state.WebSearchWords = file.ReadString("web Search", "Words", "");
    state.WebSearchHistory = ReadHistory(file, "web Search", "Words");
    state.WebSite = ReadInt(file, "web Search", "web site", 0);
    state.FilterTime = ReadInt(file, "News filter", "Time", 4);
    // Out-of-range indexes fall back to the last entry: a Time of 9 reads as 4, and a Label of -2
    // reads as 3.
    if (state.FilterTime < 0 || state.FilterTime > 4)
        state.FilterTime = 4;
    state.FilterLabel = ReadInt(file, "News filter", "Label", 3);
    if (state.FilterLabel < 0 || state.FilterLabel > 3)
        state.FilterLabel = 3;
    state.FilterWords = file.ReadString("News filter", "Words", "");
    // The filter's history uses the prefix "Title words", unlike its current text under "Words".
    state.FilterHistory = ReadHistory(file, "News filter", "Title words");
    return true;
}

// Opens the profile whether or not it exists, so the first save creates the keys.
void WriteDesktopState(const std::string& settingsFile, const TDesktopState& state,
                       bool saveDesktop) {
    ProfileFile file(settingsFile);
    file.WriteInteger("Main Style", "mTreeView.Width", state.TreeWidth);
    file.WriteInteger("Main Style", "mListView.Height", state.ListHeight);
    file.WriteInteger("Main Style", "MainStyle", state.MainStyle);
    // An empty geometry leaves the stored one untouched rather than erasing it.
    if (!state.WindowGeometry.empty())
        file.WriteString("Main Style", "WindowGeometry", state.WindowGeometry);
    if (saveDesktop) {
        file.WriteInteger("Main Style", "mListView.itemID", state.ListItemID);
        // The channel flag is written only when a tree item is stored, but the ID is always
        // written, so -1 keeps the earlier flag.
        if (state.TreeItemID != -1)
            file.WriteBool("Main Style", "mTreeView.itemIDisChannel", state.TreeItemIsChannel);
        file.WriteInteger("Main Style", "mTreeView.itemID", state.TreeItemID);
    }
    file.WriteBool("Main Menu", "ShowChannelTree", state.ShowChannelTree);
    file.WriteBool("Main Menu", "ShowNewsList", state.ShowNewsList);
    file.WriteBool("Main Menu", "ShowStatusBar", state.ShowStatusBar);
    file.WriteBool("Main Menu", "ShowSearchTool", state.ShowSearchTool);
    file.WriteBool("Main Menu", "ShowFilterTool", state.ShowFilterTool);
    file.WriteInteger("News Listview", "Title.width", state.ColumnWidths[1]);
    file.WriteInteger("News Listview", "PubDate.width", state.ColumnWidths[2]);
    file.WriteInteger("News Listview", "Author.width", state.ColumnWidths[3]);
    file.WriteInteger("News Listview", "Category.width", state.ColumnWidths[4]);
    file.WriteInteger("News Listview", "SortColumn", state.SortColumn);
    file.WriteBool("News Listview", "bDesc", state.SortDescending);
    file.WriteString("System", "CssIndex", state.CssIndex);
    // A text that is not a web address removes the key, so the next read gives "".
    if (IsHttpAddress(state.AddressText))
        file.WriteString("Internet Explorer", "Words", state.AddressText);
    else
        file.DeleteKey("Internet Explorer", "Words");
    // All 60 address keys are visited: entries beyond the history are deleted, so a shrunk history
    // leaves no stale entries behind.
    for (int n = 0; n < kHistoryKeys; ++n) {
        if (static_cast<std::size_t>(n) >= state.AddressHistory.size())
            file.DeleteKey("Internet Explorer", Numbered("Words", n));
        else
            file.WriteString("Internet Explorer", Numbered("Words", n), state.AddressHistory[n]);
    }
    file.WriteInteger("Local Search", "State", state.LocalSearchState);
    file.WriteString("Local Search", "Words", state.LocalSearchWords);
    WriteHistory(file, "Local Search", "Words", state.LocalSearchHistory);
    file.WriteString("web Search", "Words", state.WebSearchWords);
    WriteHistory(file, "web Search", "Words", state.WebSearchHistory);
    file.WriteInteger("web Search", "web site", state.WebSite);
    file.WriteInteger("News filter", "Time", state.FilterTime);
    file.WriteInteger("News filter", "Label", state.FilterLabel);
    file.WriteString("News filter", "Words", state.FilterWords);
    WriteHistory(file, "News filter", "Title words", state.FilterHistory);
}

std::string ExpandedNodesFileName(const std::string& homeFolder) {
    return homeFolder + "desktop.dsk";
}

std::vector<std::int64_t> ExpandedNodeIDs(const TChannelTree& tree) {
    std::vector<std::int64_t> ids;
    // Nodes without data are skipped; the kind is not stored, only the ID.
    tree.ForEach([&ids](TTreeNode& node) {
        if (node.Expanded() && node.Data())
            ids.push_back(node.Data()->ID);
    });
    return ids;
}

// Each ID is followed by a newline, so {3, 17} gives "3\n17\n" and an empty vector gives an empty
// file.
void WriteExpandedNodes(const std::string& homeFolder, const std::vector<std::int64_t>& ids) {
    std::string content;
    for (std::int64_t id : ids)
        content.append(std::to_string(id)).append("\n");
    WriteFileAtomically(ExpandedNodesFileName(homeFolder), content);
}

std::vector<std::int64_t> ReadExpandedNodes(const std::string& homeFolder) {
    std::vector<std::int64_t> ids;
    // A file that cannot be read yields an empty list, the same as having no file at all.
    const auto content = ReadWholeFile(ExpandedNodesFileName(homeFolder));
    if (!content)
        return ids;
    std::string_view rest = *content;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // With no newline left, the remaining text is the last line.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
            line.remove_suffix(1);
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front())))
            line.remove_prefix(1);
        // Only a blank final line is dropped; a blank line in the middle reads as -1. So "3\n\n7"
        // gives 3, -1, 7, and "3\n\n" gives just 3.
        if (line.empty() && rest.empty())
            break;
        std::int64_t id = -1;
        // The whole trimmed line must be consumed by the parse; "12a" or "+5" read as -1.
        const auto [ptr, error] = std::from_chars(line.data(), line.data() + line.size(), id);
        if (line.empty() || error != std::errc() || ptr != line.data() + line.size())
            id = -1;
        ids.push_back(id);
    }
    return ids;
}

// Looks only among non-channel nodes for each ID; IDs with no match are skipped, and only the
// found node is expanded, not its ancestors.
void RestoreExpandedNodes(TChannelTree& tree, const std::vector<std::int64_t>& ids) {
    for (std::int64_t id : ids)
        if (TTreeNode* node = FindNodeByID(tree, id, false))
            node->SetExpanded(true);
}

void DeleteExpandedNodes(const std::string& homeFolder) {
    // The result is ignored, so a missing file passes silently.
    std::remove(ExpandedNodesFileName(homeFolder).c_str());
}

TTreeNode* FindDesktopNode(const TChannelTree& tree, std::int64_t id, bool isChannel) {
    // -1 is the "nothing stored" value that ReadDesktopState and ExpandedNodeIDs' readers use.
    if (id == -1)
        return nullptr;
    if (TTreeNode* node = FindNodeByID(tree, id, isChannel))
        return node;
    // A stored non-channel ID that is not found has no fallback.
    if (!isChannel)
        return nullptr;
    TTreeNode* watch = nullptr;
    // The walk visits every node; `!watch` keeps the first watch in flat order with that ID.
    tree.ForEach([&](TTreeNode& node) {
        if (!watch && node.Data() && node.Data()->NodeKind == TNodeKind::Watch &&
            node.Data()->ID == id)
            watch = &node;
    });
    return watch;
}

} // namespace tw
