// News watches as whole operations over the store and the channel tree: reading a keyword
// watch, adding, editing and deleting watches with their rows, the Watches folder that
// appears with the first watch, the match lists (";5;15;") of news rows, and running a
// keyword watch. A keyword watch lists the news whose match list holds its key; a
// saved-search watch keeps a search condition in its Link instead (local_search.h) and is
// never run. Feed updates never run watches.
//
// Writes that may wait go through the data module's statement sink; a run writes its matches
// itself, in one transaction, on the connection it is given.
#pragma once

#include "browse/channel_tree.h"
#include "browse/channel_tree_store.h"
#include "browse/news_list.h"
#include "browse/watch_match.h"
#include "platform/date_time.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

class TDataModule;
class TliteDB;

// A keyword watch as its row in the watches table holds it.
struct TWatchRecord {
    std::int64_t key = 0;
    std::string title;
    std::vector<std::string> keywords; // in list order, exclusions with their "-"
    TWatchOptions options;
    // The keywords or options changed since the last run: the next run first removes every
    // earlier match of the watch.
    bool mustRefresh = false;
};

// The watch's row; nullopt when there is none (a saved-search watch, or no watch at all).
std::optional<TWatchRecord> ReadWatch(TliteDB& db, std::int64_t key);
// Every keyword watch, by key.
std::vector<TWatchRecord> ReadWatches(TliteDB& db);

// What is wrong with a watch before it is saved, in the order the dialog checks it.
enum class TWatchProblem { None, NoTitle, NoKeywords, NoLocation };
TWatchProblem CheckWatch(std::string_view title, const std::vector<std::string>& keywords,
                         const TWatchOptions& options);
// The message the user is shown for a problem ("Please enter a title for the watch." ...).
std::string WatchProblemText(TWatchProblem problem);

// Adds a watch node below the Watches folder, making the folder (key 10, line 800) when the
// tree has none. With `key` -1 and an existing folder, a child whose title equals `title`
// without regard to letter case is reused: it takes `link` as its new condition (this turns
// a keyword watch into a saved search). Otherwise a new node (its Channel row written through
// the sink) with `key`, or a new key when it is -1, starting at now minus 720 days. Selects
// the node. Returns it, or nullptr when the store refused the row.
TTreeNode* AddWatchNode(TDataModule& dm, const TTreeSettings& settings, TChannelTree& tree,
                        std::string_view title, std::string_view link, std::int64_t key);

// A new keyword watch: its watches row and its node. Returns the node (nullptr when the
// store refused); throws tw::Error naming the problem when CheckWatch finds one.
TTreeNode* AddKeywordWatch(TDataModule& dm, const TTreeSettings& settings, TChannelTree& tree,
                           std::string_view title, const std::vector<std::string>& keywords,
                           const TWatchOptions& options);

// Saves an edited keyword watch whose row held `loaded`. Changed keywords or options set
// mustref, and the node's DownTime becomes 0 so that its next run examines every stored
// item; a new title alone keeps the matches. Returns whether anything was written. Throws
// tw::Error for a problem CheckWatch finds.
bool SaveKeywordWatch(TDataModule& dm, TTreeNode* node, const TWatchRecord& loaded, std::string_view title,
                      const std::vector<std::string>& keywords, const TWatchOptions& options);

// Deletes a watch (kind 15): its watches row and Channel row through the sink, and the node.
// Nothing for another kind. News rows keep the key in their match lists.
void DeleteWatchNode(TDataModule& dm, TChannelTree& tree, TTreeNode* node);

// --- match lists: "" or ";k1;k2;...;" ---
// Whether the list holds `key` as a whole entry (";5;" is not in ";15;51;").
bool HasWatchKey(std::string_view list, std::int64_t key);
// The list with `key` appended, unless it already holds it.
std::string AddWatchKey(std::string_view list, std::int64_t key);
// The list without any entry equal to `key`; other entries keep their order. A list left
// without entries becomes "".
std::string RemoveWatchKey(std::string_view list, std::int64_t key);

// The SQL condition (bound values) that narrows a run's candidates before the keyword test:
// items holding the positive keywords (all of them with match all, any with match any) in
// a searched place, by LIKE with the keywords escaped. Only keywords LIKE can find with the
// same meaning take part (a keyword with letters of other scripts than ASCII and without
// case is tested in memory only); empty when none can narrow.
TNewsCondition WatchPrefilter(const TWatchRecord& watch);
// The text index's part of the same narrowing (local_search.h), empty when it cannot narrow.
TNewsCondition WatchIndexCondition(const TWatchRecord& watch);

// What a run reports as it goes; every hook may be empty. The hooks run on the thread that
// runs the watch.
struct TWatchRunHooks {
    // The number of steps the run will take.
    std::function<void(int maximum)> begin;
    std::function<void(int steps)> advance;
    // Polled every few rows; true ends the run, writing nothing.
    std::function<bool()> cancelled;
};

struct TWatchRunResult {
    // False when the watch has no watches row (nothing was done).
    bool ran = false;
    int examined = 0;
    int matched = 0; // items that newly hold the key
    int removed = 0; // items whose earlier match was removed (mustref)
    // The time the run started: the watch's new DownTime.
    TDateTime runTime = 0;
    // The watch's news and read news after the run.
    int total = 0;
    int readCount = 0;
};

// Runs keyword watch `key` over the news fetched at or after `since`: with mustref first
// removes its earlier matches, tests every candidate in memory, writes the new match lists,
// the watch's download time and mustref 0, all in one transaction on `db` (begun before
// reading, so the SQL worker's writes wait for it). A failure or a cancel rolls everything
// back and rethrows (SilentAbort for a cancel). Any thread, with its own connection.
TWatchRunResult RunKeywordWatch(TliteDB& db, std::int64_t key, TDateTime since,
                                const TWatchRunHooks& hooks = {});

// After a run of `node` that was not shown in the list: its counts from the result and the
// Watches folder's count (the unread news of its watches).
void ApplyWatchRunCounts(TChannelTree& tree, TTreeNode* node, const TWatchRunResult& result);

} // namespace tw
