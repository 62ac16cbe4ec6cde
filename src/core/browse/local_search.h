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
#include <functional>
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
// current.
//
// Making it never holds the store's write lock for long: StartNewsTextIndex makes the index
// and its triggers in one short transaction and notes the largest item id of that moment;
// FillNewsTextIndexStep then adds the older items a small batch at a time, each batch its own
// short transaction, with the progress kept in the store (table news_fts_fill), so a build
// that was interrupted goes on where it stopped. Items stored, changed or deleted meanwhile
// are kept right by the triggers: an item is in the index exactly when its id is outside the
// range still to be filled. The index narrows searches only once it is complete; until then
// searches read every row, which gives the same results.
enum class TTextIndexState { Missing, Filling, Ready };
TTextIndexState NewsTextIndexState(TliteDB& db);
// Whether the store has the complete text index (the only state searches use it in).
bool HasNewsTextIndex(TliteDB& db);
// Makes the index with its triggers when it is missing (one short transaction); false when the
// SQLite library offers no trigram index or the store refused it.
bool StartNewsTextIndex(TliteDB& db);

struct TTextIndexProgress {
    bool ready = false;     // the index is complete
    std::int64_t done = 0;  // older items already in the index
    std::int64_t total = 0; // older items to add in all
};
// Adds the next batch of older items (`rows` of them) in one transaction; completes the index
// after the last one.
// Nothing to do (and `ready` false) when the index is missing. Throws DatabaseError when the
// store refuses (busy): the progress made so far stays.
TTextIndexProgress FillNewsTextIndexStep(TliteDB& db, int rows = 200);

// Makes the whole index: start, then batches sized to take about `budgetMs` each (with the
// commit) until complete. `progress`
// hears after every batch and may return false to stop (the making goes on at the next call).
// True when the index is complete.
bool BuildNewsTextIndex(TliteDB& db,
                        const std::function<bool(const TTextIndexProgress&)>& progress = {},
                        double budgetMs = 50);
// Removes the index, its triggers and its progress (one short transaction).
void DropNewsTextIndex(TliteDB& db);

// The index condition ("New_ID in (...)" with its bound query) for items holding every text
// of `texts` (`matchAll`) or one of them, in one of `columns`; empty when the index cannot
// narrow (a text shorter than three characters). It only narrows: the LIKE or Equal test that
// decides stays beside it. The texts are in the store's form ("%" as "#1$;").
TNewsCondition NewsTextIndexCondition(const std::vector<std::string>& texts, bool matchAll,
                                      const std::vector<std::string>& columns);

// BuildSearchCondition narrowed by the text index when the store has it complete; otherwise
// the plain condition, which reads every row and finds the same items.
TNewsCondition IndexedSearchCondition(TliteDB& db, std::string_view text,
                                      const TSearchOptions& options);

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
