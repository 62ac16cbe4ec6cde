// The main window's working state between runs, as data: pane sizes, interface style, view
// switches, list columns and sort, the selected node and item, the histories and texts of
// the address box, the local search, the web search and the title filter, the chosen engine
// and filter entries, the page style, and the expanded tree nodes ("desktop.dsk"). Reading
// and writing the settings file's keys and the expanded-nodes file live here; applying the
// state to widgets is the window's.
#pragma once

#include "browse/channel_tree.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tw {

// Entries of the address box list that is never stored.
inline constexpr const char* kClearThisList = "[Clear this list]";

struct TDesktopState {
    // [Main Style]
    int TreeWidth = 250;
    int ListHeight = 270;
    int MainStyle = 3;
    // The main window's size, place and state as the toolkit saves them (base64); empty
    // until a window closed, and then the window starts maximised.
    std::string WindowGeometry;
    std::int64_t TreeItemID = -1;
    bool TreeItemIsChannel = true;
    std::int64_t ListItemID = -1;
    // [Main Menu]
    bool ShowChannelTree = true;
    bool ShowNewsList = true;
    bool ShowStatusBar = true;
    bool ShowSearchTool = true;
    bool ShowFilterTool = true;
    // [News Listview]: widths of columns 1 to 4 (index 0 unused), sort column and order.
    std::array<int, 5> ColumnWidths{22, 0, 0, 0, 0};
    int SortColumn = 2;
    bool SortDescending = true;
    // [System]
    std::string CssIndex = "Default.css";
    // [Internet Explorer]: the address box text and its history (without the
    // "[Clear this list]" entry).
    std::string AddressText;
    std::vector<std::string> AddressHistory;
    // [Local Search]: 0 hidden, 1 collapsed to its caption bar, 2 expanded.
    int LocalSearchState = 1;
    std::string LocalSearchWords;
    std::vector<std::string> LocalSearchHistory;
    // [web Search]
    std::string WebSearchWords;
    std::vector<std::string> WebSearchHistory;
    int WebSite = 0;
    // [News filter]
    int FilterTime = 4;
    int FilterLabel = 3;
    std::string FilterWords;
    std::vector<std::string> FilterHistory;
};

// Reads the state from the settings file. False, leaving `state` as it was, when the file
// does not exist. `builtTitleWidth` and `builtDateWidth` are the widths of the title and date
// columns as built (their defaults). The selection keys are read only with `saveDesktop`.
// Invalid filter indexes read as 4 and 3, a sort column above 4 as 2.
bool ReadDesktopState(const std::string& settingsFile, TDesktopState& state, int builtTitleWidth,
                      int builtDateWidth, bool saveDesktop);
// Writes the state to the settings file. The selection keys are written only with
// `saveDesktop` (with TreeItemID -1 the channel flag is left as it was). An address box text
// is kept only when it is a web address; address history keys beyond the history are
// deleted, other histories' surplus keys are left.
void WriteDesktopState(const std::string& settingsFile, const TDesktopState& state,
                       bool saveDesktop);

// Home folder + "desktop.dsk".
std::string ExpandedNodesFileName(const std::string& homeFolder);
// The IDs of the expanded nodes in flat order.
std::vector<std::int64_t> ExpandedNodeIDs(const TChannelTree& tree);
// Writes the file with one decimal ID per line, replacing it. Throws tw::Error.
void WriteExpandedNodes(const std::string& homeFolder, const std::vector<std::int64_t>& ids);
// The IDs of the file (a line that is no number reads -1); empty without a file.
std::vector<std::int64_t> ReadExpandedNodes(const std::string& homeFolder);
// Expands the first non-channel node of each ID (its own branch only).
void RestoreExpandedNodes(TChannelTree& tree, const std::vector<std::int64_t>& ids);
void DeleteExpandedNodes(const std::string& homeFolder);

// The node to reselect: FindNodeByID with the stored channel flag. A watch was stored with
// the flag set but is no channel; it is found among the watches.
TTreeNode* FindDesktopNode(const TChannelTree& tree, std::int64_t id, bool isChannel);

} // namespace tw
