// Web search: the search engines (built in, and the user's own from "SearchEngines.ini" in
// the home folder), the addresses a phrase gives with each engine, the engine menu's entries
// and tags, and the channel a search with feed output becomes below the "Web Search" group.
//
// A phrase is always percent-encoded before it goes into a template, so whatever it holds
// ("&", "#", "/", "%") stays inside the query value: it can neither add parameters nor
// change the host. Not for opening pages or starting updates: the window and the command
// line do that with the addresses and nodes given here.
#pragma once

#include "platform/date_time.h"

#include <string>
#include <string_view>
#include <vector>

namespace tw {

class TChannelTree;
class TDataModule;
class TTreeNode;
struct TTreeSettings;

// The placeholder that stands for the phrase in both templates.
inline constexpr std::string_view kSearchPlaceholder = "brantleword";
// The user's engines, in the home folder.
inline constexpr std::string_view kSearchEnginesFileName = "SearchEngines.ini";
// The line number of the "Web Search" group.
inline constexpr int kWebSearchGroupLineNo = 700;

struct TEngine {
    // Shown in the engine menu; a search channel's title starts with it.
    std::string EngineName;
    // Template of the result feed's address (used when RssOutput is set).
    std::string RssAddress;
    // Template of the result page's address.
    std::string SearchAddress;
    // The engine offers its results as a feed.
    bool RssOutput = false;
    // The phrase goes into the address as UTF-8; otherwise in `QueryCharset` (the engine's
    // own code page, GBK for the Chinese engine).
    bool Utf8Query = true;
    std::string QueryCharset;
    // The service is gone: the engine keeps its place in the list, so that saved menu tags
    // still name the same engines, but no menu offers it. A user's engine of the same name
    // replaces it and is offered.
    bool Retired = false;
};

// The built-in engines in menu order: Google, (Baidu in the Simplified Chinese interface),
// Yahoo, MSN, NewsIsFree.
std::vector<TEngine> BuiltInSearchEngines(bool simplifiedChinese);

// The engines a "SearchEngines.ini" describes, one section each, in file order; the section
// name is the engine's name:
//   [Example]
//   Search=https://example.org/find?q=brantleword   (required)
//   Feed=https://example.org/rss?q=brantleword      (optional: the engine has feed output)
//   Utf8=Y                                          (N: the phrase in Charset, default GBK)
//   Charset=GBK
// A section whose templates are not http(s) addresses, or that lack the placeholder, or hold
// it in the host, is skipped and described in `problems` (one line each, with the file name).
std::vector<TEngine> ReadUserSearchEngines(const std::string& fileName,
                                           std::vector<std::string>* problems = nullptr);

// The engine list: the built-in ones, then the user's from `homeFolder`. A user engine with
// a built-in engine's name (any case) replaces that engine's templates in its place.
std::vector<TEngine> LoadSearchEngines(const std::string& homeFolder, bool simplifiedChinese,
                                       std::vector<std::string>* problems = nullptr);

// `EngineByIndex`: the engine at `index`, or nullptr beyond the list.
const TEngine* EngineByIndex(const std::vector<TEngine>& engines, int index);
// The engine whose name equals `name` (any case); nullptr when none.
const TEngine* EngineByName(const std::vector<TEngine>& engines, std::string_view name,
                            int* index = nullptr);

// The phrase as it goes into the engine's templates: percent-encoded as UTF-8, or in the
// engine's code page for an engine without UTF-8 queries.
std::string SearchQueryText(const TEngine& engine, std::string_view phrase);
// The result page's address for the phrase.
std::string SearchPageAddress(const TEngine& engine, std::string_view phrase);
// The result feed's address for the phrase (empty for an engine without feed output).
std::string SearchFeedAddress(const TEngine& engine, std::string_view phrase);
// A search channel's title: engine name + "-" + the phrase as typed.
std::string SearchChannelTitle(const TEngine& engine, std::string_view phrase);

// The engine menu: an engine without feed output is one check entry with tag index × 10; an
// engine with feed output is a submenu (tag index) holding "Output Html" (index × 10) and
// "Output Rss" (index × 10 + 1). Every check entry belongs to one radio group.
struct TEngineMenuEntry {
    std::string caption;
    int tag = 0;
    bool submenu = false;
    std::vector<TEngineMenuEntry> entries; // a submenu's check entries
};
std::vector<TEngineMenuEntry> EngineMenuEntries(const std::vector<TEngine>& engines,
                                                std::string_view htmlCaption,
                                                std::string_view rssCaption);
// A check entry's tag: the engine's index and whether it means the result feed.
inline int EngineIndexOfTag(int tag) {
    return tag / 10;
}
inline bool FeedOutputTag(int tag) {
    return tag % 10 != 0;
}

// The channel of a search with feed output: below the first top-level web search group
// (made with `groupTitle`, line 700, when there is none), titled SearchChannelTitle. When
// the group already holds a channel of that title (any case), that channel is returned and
// nothing is written. `direct` writes rows at once, otherwise they are queued.
struct TSearchChannel {
    TTreeNode* node = nullptr; // nullptr when a row could not be written
    bool created = false;
};
TSearchChannel OpenSearchChannel(TDataModule& dm, const TTreeSettings& settings, TChannelTree& tree,
                                 const TEngine& engine, int engineIndex, std::string_view phrase,
                                 std::string_view groupTitle, TDateTime now, bool direct);

} // namespace tw
