// The local news search: the condition a search text gives with the search settings (scope,
// Like or Equal, the searched columns), the search history, and the list of matching items
// for callers without a news list (tidewire-cli). The window fills its news list through
// TNewsList::LoadNewsList with the bound condition; "Create Watch" keeps the condition as
// text in a saved-search watch's link instead.
//
// The search text reaches a statement only as a bound value or, in the kept text, as a
// quoted literal (quotes doubled, LIKE wildcards and the escape character escaped), so a
// text such as "O'Brien" or "50%_off" finds exactly that text and nothing typed can change
// the statement.
#pragma once

#include "browse/news_list.h"
#include "platform/date_time.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

class TGlobal;
class TliteDB;

// Scope indexes of the options dialog.
inline constexpr int kSearchScopeAll = 0;
inline constexpr int kSearchScopeRead = 1;
inline constexpr int kSearchScopeUnread = 2;
inline constexpr int kSearchScopeLabelled = 3;

struct TSearchOptions {
    int scope = kSearchScopeAll;
    // False "Like": the column contains the text; true "Equal": it equals the text.
    bool equal = false;
    bool inTitle = true;
    bool inDescription = true;
    bool inAuthor = true;
};
TSearchOptions SearchOptionsOf(const TGlobal& global);

// The condition with the text as bound values; empty when no column is searched or the text
// is empty.
TNewsCondition BuildSearchCondition(std::string_view text, const TSearchOptions& options);
// The same condition as self-contained statement text, for a saved-search watch's link.
std::string BuildSavedSearchCondition(std::string_view text, const TSearchOptions& options);

// The trigram index of the news texts (title, description, author) that finds the items
// containing a text without reading every description. It is kept beside the news table by
// triggers on every insert, delete and text change, so any program writing the store keeps it
// current. Made (and filled from the stored news) on first use; false when the SQLite library
// offers no trigram index or the store refused it: searches then read every row.
bool EnsureNewsTextIndex(TliteDB& db);
// Whether the store has the text index.
bool HasNewsTextIndex(TliteDB& db);

// The index condition ("New_ID in (...)" with its bound query) for items holding every text
// of `allOf` (`matchAll`) or one of them, in one of `columns`; empty when the index cannot
// narrow (a text shorter than three characters). It only narrows: the LIKE or Equal test that
// decides stays beside it. The texts are in the store's form ("%" as "#1$;").
TNewsCondition NewsTextIndexCondition(const std::vector<std::string>& texts, bool matchAll,
                                      const std::vector<std::string>& columns);

// BuildSearchCondition narrowed by the text index when the store has it. With `makeIndex`
// a missing index is made first; making it reads every stored item once (seconds for a large
// store, holding the store's write lock), so the window's thread never asks for it: a window
// search without the index reads every row, and a watch run or tidewire-cli makes it.
TNewsCondition IndexedSearchCondition(TliteDB& db, std::string_view text,
                                      const TSearchOptions& options, bool makeIndex);

// Puts `text` at the top of the search history: an entry equal to it without regard to
// letter case goes first, and the history keeps at most kHistoryLimit entries. Empty texts
// are not kept.
void PushSearchHistory(std::vector<std::string>& history, const std::string& text);

// One found item as a listing shows it.
struct TSearchHit {
    std::int64_t id = 0;
    std::string channel; // the channel's title
    // The publication time, or the download time for an item that gave none.
    TDateTime when = 0;
    std::string title;
};
// The items matching the condition, hidden ones included, newest first.
std::vector<TSearchHit> SearchNews(TliteDB& db, const TNewsCondition& condition);

} // namespace tw
