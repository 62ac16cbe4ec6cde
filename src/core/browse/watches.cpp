// News watches: rows, nodes, match lists and the run.
#include "browse/watches.h"

#include "app/lang_text.h"
#include "app/text_helpers.h"
#include "browse/local_search.h"
#include "browse/node_info.h"
#include "platform/debug_log.h"
#include "platform/errors.h"
#include "store/data_module.h"
#include "store/lite_db.h"
#include "store/quote_sql.h"

#include <algorithm>
#include <tuple>
#include <unicode/unistr.h>
#include <unordered_map>

namespace tw {

namespace {

// A new watch first examines the news fetched in the last 720 days.
constexpr double kNewWatchDays = 720.0;
// The Watches folder's line number: after the user's folders.
constexpr int kWatchGroupLine = 800;

bool Flag(const TRowData& row, int column) {
    // Only the value 1 counts as set; 0, any other number or a non-numeric value reads as false.
    return row.AsInteger(column) == 1;
}

TWatchRecord RecordOf(const TRowData& row, std::int64_t key) {
    TWatchRecord watch;
    watch.key = key;
    // Column positions follow kWatchColumns. Stored text goes through RestorePercent before it is
    // split into keywords.
    watch.keywords = SplitKeywords(RestorePercent(row.Text(0)));
    watch.options = {.inTitle = Flag(row, 1),
                     .inDescription = Flag(row, 2),
                     .caseSensitive = Flag(row, 3),
                     .wholeWords = Flag(row, 4),
                     .matchAll = Flag(row, 5)};
    watch.mustRefresh = Flag(row, 6);
    watch.title = RestorePercent(row.Text(7));
    return watch;
}

// RecordOf reads columns 0 to 7 by position, and ReadWatches takes the key from column 8.
// Reordering this list breaks both.
constexpr const char* kWatchColumns =
    "select keywords,kltitle,kldescription,ocase,owholeword,omatchall,mustref,title,watch_id "
    "from watches";

// LIKE finds the keyword with the meaning the in-memory test gives it: it ignores the case
// of ASCII letters only, so a keyword tested without case takes part only when it has no
// letters of other scripts that have case (Chinese has none).
bool LikeCanFind(std::string_view keyword, bool caseSensitive) {
    // With case, LIKE ignoring ASCII case only widens the candidates, and each candidate is still
    // tested in memory.
    if (caseSensitive || std::all_of(keyword.begin(), keyword.end(),
                                     [](char ch) { return static_cast<unsigned char>(ch) < 0x80; }))
        return true;
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(keyword.data(), static_cast<int32_t>(keyword.size())));
    icu::UnicodeString upper = text;
    upper.toUpper();
    icu::UnicodeString folded = text;
    folded.foldCase();
    // A keyword is accepted only when neither upper-casing nor folding changes it. "Äpfel"
    // upper-cases to "ÄPFEL" and is refused; a Chinese keyword is unchanged and accepted.
    return upper == text && folded == text;
}

// One keyword in the searched places, as a LIKE condition with its values.
void AppendKeywordLike(const TWatchRecord& watch, const std::string& keyword,
                       TNewsCondition& condition) {
    // The keyword is quoted with QuoteSQL, its LIKE wildcards are escaped for the backslash
    // escape, and it is wrapped in % so it may occur anywhere.
    const std::string pattern = "%" + EscapeLike(QuoteSQL(keyword, false)) + "%";
    std::string piece;
    if (watch.options.inTitle) {
        piece = "title like ? escape '\\'";
        // One value is bound per place, pushed in the same order as its placeholder.
        // NarrowingKeywords returns nothing when neither place is searched, so `piece` is never
        // empty here.
        condition.values.emplace_back(pattern);
    }
    if (watch.options.inDescription) {
        piece += piece.empty() ? "" : " or ";
        piece += "description like ? escape '\\'";
        condition.values.emplace_back(pattern);
    }
    // The parentheses keep each keyword's title-or-description test whole when WatchPrefilter
    // joins keywords with "and".
    condition.sql += "(" + piece + ")";
}

// The watch's news and read news, in one pass over the match lists.
std::pair<int, int> CountWatchNews(TliteDB& db, std::int64_t key) {
    const TWatchCondition watch = WatchCondition(key, {});
    // Hidden items are in no list, so no caption counts them.
    const auto rows = db.SQLQuery("select count(*),sum(case when ifRead='Y' then 1 else 0 end) "
                                  "from News where mark<>'H' and " +
                                      watch.sql,
                                  watch.values);
    if (rows->RecordCount() == 0)
        return {0, 0};
    // Column 0 is every listed item; column 1 is those with ifRead 'Y'.
    return {static_cast<int>(rows->Row(0)->AsInteger(0)),
            static_cast<int>(rows->Row(0)->AsInteger(1))};
}

TTreeNode* FindWatchGroup(TChannelTree& tree) {
    // Only top-level items are checked, and the first Watches folder found is used.
    for (int i = 0; i < tree.Count(); ++i) {
        TTreeNode* node = tree.TopItem(i);
        if (node->Data() && node->Data()->NodeKind == TNodeKind::WatchGroup)
            return node;
    }
    return nullptr;
}

} // namespace

std::optional<TWatchRecord> ReadWatch(TliteDB& db, std::int64_t key) {
    const auto rows = db.SQLQuery(std::string(kWatchColumns) + " where watch_id=?", {key});
    if (rows->RecordCount() == 0)
        return std::nullopt;
    return RecordOf(*rows->Row(0), key);
}

std::vector<TWatchRecord> ReadWatches(TliteDB& db) {
    std::vector<TWatchRecord> watches;
    const auto rows = db.SQLQuery(std::string(kWatchColumns) + " order by watch_id");
    for (const TRowData& row : *rows)
        watches.push_back(RecordOf(row, row.AsInteger(8)));
    return watches;
}

TWatchProblem CheckWatch(std::string_view title, const std::vector<std::string>& keywords,
                         const TWatchOptions& options) {
    // Problems are checked in order, and the first one found is returned. A title of blanks alone
    // counts as no title.
    if (TrimBlanks(title).empty())
        return TWatchProblem::NoTitle;
    if (std::none_of(keywords.begin(), keywords.end(),
                     [](const std::string& keyword) { return !keyword.empty(); }))
        return TWatchProblem::NoKeywords;
    if (!options.inTitle && !options.inDescription)
        return TWatchProblem::NoLocation;
    return TWatchProblem::None;
}

std::string WatchProblemText(TWatchProblem problem) {
    switch (problem) {
    case TWatchProblem::NoTitle:
        return LangText("fNewsWatch", "T1000", "Please enter a title for the watch.");
    case TWatchProblem::NoKeywords:
        return LangText("fNewsWatch", "T1001", "Please enter the keywords to watch for.");
    case TWatchProblem::NoLocation:
        return LangText("fNewsWatch", "T1002", "Please choose where to look for the keywords.");
    case TWatchProblem::None:
        break;
    }
    // TWatchProblem::None has no message, so it gives an empty string.
    return {};
}

TTreeNode* AddWatchNode(TDataModule& dm, const TTreeSettings& settings, TChannelTree& tree,
                        std::string_view title, std::string_view link, std::int64_t key) {
    TTreeNode* group = FindWatchGroup(tree);
    TTreeNode* result = nullptr;
    // A freshly made folder has no children, so the search for a reusable child is skipped.
    if (!group) {
        group = AddTreeNode(dm, settings, tree,
                            {.kind = TNodeKind::WatchGroup,
                             .title = LangText("fNewsSearch", "2000", "Watches"),
                             .lineNo = kWatchGroupLine,
                             .key = kWatchGroupKey});
        if (!group)
            return nullptr;
    } else if (key == -1) {
        const std::string folded = FoldCase(title);
        for (int i = 0; i < group->Count() && !result; ++i) {
            TTreeNode* child = group->Item(i);
            // Titles are compared in FoldCase form, and the first matching child wins. Its new
            // link is saved at once.
            if (child->Data() && FoldCase(child->Data()->Title) == folded) {
                child->Data()->Link = std::string(link);
                SaveNodeProperties(dm, child);
                result = child;
            }
        }
    }
    if (!result)
        result = AddTreeNode(dm, settings, tree,
                             {.kind = TNodeKind::Watch,
                              .parent = group,
                              .title = title,
                              .link = link,
                              .key = key,
                              .updateTime = Now() - kNewWatchDays});
    if (result)
        tree.Select(result);
    return result;
}

TTreeNode* AddKeywordWatch(TDataModule& dm, const TTreeSettings& settings, TChannelTree& tree,
                           std::string_view title, const std::vector<std::string>& keywords,
                           const TWatchOptions& options) {
    // The check runs before the key is taken or any row is queued, so a refused watch writes
    // nothing.
    const TWatchProblem problem = CheckWatch(title, keywords, options);
    if (problem != TWatchProblem::None)
        throw Error(WatchProblemText(problem));
    // The same key is used for the watches row and the node's Channel row.
    const std::int64_t key = dm.NextChannelId();
    dm.Statements().QueueSQL(
        "Insert into watches(watch_id,title,keywords,kltitle,kldescription,ocase,owholeword,"
        "omatchall,mustref) values(?,?,?,?,?,?,?,?,0)",
        {key, QuoteSQL(title, false), QuoteSQL(JoinKeywords(keywords), false),
         BoolToInt(options.inTitle), BoolToInt(options.inDescription),
         BoolToInt(options.caseSensitive), BoolToInt(options.wholeWords),
         BoolToInt(options.matchAll)},
        false);
    return AddWatchNode(dm, settings, tree, title, {}, key);
}

bool SaveKeywordWatch(TDataModule& dm, TTreeNode* node, const TWatchRecord& loaded, std::string_view title,
                      const std::vector<std::string>& keywords, const TWatchOptions& options) {
    if (!node || !node->Data())
        return false;
    const TWatchProblem problem = CheckWatch(title, keywords, options);
    if (problem != TWatchProblem::None)
        throw Error(WatchProblemText(problem));
    TNodeInfo& info = *node->Data();
    const bool changed =
        JoinKeywords(keywords) != JoinKeywords(loaded.keywords) || !(options == loaded.options);
    const bool retitled = title != info.Title;
    if (!changed && !retitled)
        return false;
    TStatementSink& sink = dm.Statements();
    if (retitled) {
        sink.QueueSQL("update Channel set title=? where Channel_ID=?",
                      {QuoteSQL(title, false), info.ID}, false);
        info.Title = std::string(title);
        node->Tree().RefreshCaption(node);
    }
    // A rename alone keeps a refresh still owed by an earlier edit that has not run yet.
    const bool mustRefresh = changed || loaded.mustRefresh;
    sink.QueueSQL("update watches set title=?,keywords=?,kltitle=?,kldescription=?,ocase=?,"
                  "owholeword=?,omatchall=?,mustref=? where watch_ID=?",
                  {QuoteSQL(title, false), QuoteSQL(JoinKeywords(keywords), false),
                   BoolToInt(options.inTitle), BoolToInt(options.inDescription),
                   BoolToInt(options.caseSensitive), BoolToInt(options.wholeWords),
                   BoolToInt(options.matchAll), BoolToInt(mustRefresh), info.ID},
                  true);
    // The next run examines every stored item; the stored time stays until that run.
    if (changed)
        info.DownTime = 0;
    return true;
}

void DeleteWatchNode(TDataModule& dm, TChannelTree& tree, TTreeNode* node) {
    if (!node || !node->Data() || node->Data()->NodeKind != TNodeKind::Watch)
        return;
    // The key is read before the node is deleted from the tree.
    const std::int64_t key = node->Data()->ID;
    TStatementSink& sink = dm.Statements();
    sink.QueueSQL("Delete from watches where watch_id=?", {key}, false);
    sink.QueueSQL("Delete from Channel where Channel_id=?", {key}, true);
    tree.Delete(node);
}

bool HasWatchKey(std::string_view list, std::int64_t key) {
    // The key is wrapped in semicolons so that 5 is not found inside 15. This relies on the list
    // starting and ending with ";".
    const std::string entry = ";" + std::to_string(key) + ";";
    return list.find(entry) != std::string_view::npos;
}

std::string AddWatchKey(std::string_view list, std::int64_t key) {
    if (HasWatchKey(list, key))
        return std::string(list);
    std::string result(list);
    // "" with key 5 becomes ";5;". ";3" gets its missing semicolon first and becomes ";3;5;".
    if (result.empty())
        result = ";";
    else if (result.back() != ';')
        result += ';';
    return result + std::to_string(key) + ";";
}

std::string RemoveWatchKey(std::string_view list, std::int64_t key) {
    const std::string keyText = std::to_string(key);
    // The list is rebuilt entry by entry, so every copy of the key and any empty entry are
    // dropped. Removing 5 from ";5;15;5;" gives ";15;"; removing 15 from ";15;" leaves ";", which
    // becomes "".
    std::string result = ";";
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t end = list.find(';', start);
        if (end == std::string_view::npos)
            end = list.size();
        const std::string_view entry = list.substr(start, end - start);
        if (!entry.empty() && entry != keyText)
            result.append(entry).append(";");
        start = end + 1;
    }
    return result == ";" ? std::string() : result;
}

namespace {

// The positive keywords that can narrow the candidates in SQL; empty when none can (with
// match any, one keyword the store cannot find is enough to leave every item a candidate).
std::vector<std::string> NarrowingKeywords(const TWatchRecord& watch) {
    std::vector<std::string> usable;
    if (!watch.options.inTitle && !watch.options.inDescription)
        return usable;
    for (const std::string& keyword : watch.keywords) {
        if (keyword.empty() || IsExclusionKeyword(keyword))
            continue;
        if (LikeCanFind(keyword, watch.options.caseSensitive))
            usable.push_back(keyword);
        else if (!watch.options.matchAll)
            return {};
    }
    return usable;
}

} // namespace

TNewsCondition WatchPrefilter(const TWatchRecord& watch) {
    TNewsCondition condition;
    for (const std::string& keyword : NarrowingKeywords(watch)) {
        // Keywords are joined by "and" for match all and by "or" for match any, matching the
        // in-memory test.
        if (!condition.sql.empty())
            condition.sql += watch.options.matchAll ? " and " : " or ";
        AppendKeywordLike(watch, keyword, condition);
    }
    return condition;
}

TNewsCondition WatchIndexCondition(const TWatchRecord& watch) {
    std::vector<std::string> stored;
    for (const std::string& keyword : NarrowingKeywords(watch))
        stored.push_back(QuoteSQL(keyword, false));
    std::vector<std::string> columns;
    if (watch.options.inTitle)
        columns.emplace_back("title");
    if (watch.options.inDescription)
        columns.emplace_back("description");
    return NewsTextIndexCondition(stored, watch.options.matchAll, columns);
}

TWatchRunResult RunKeywordWatch(TliteDB& db, std::int64_t key, TDateTime since,
                                const TWatchRunHooks& hooks) {
    TWatchRunResult result;
    // The write lock is taken before anything is read, so the matches written fit the rows
    // read, and a failure anywhere leaves the store as it was.
    TTransaction transaction(db);
    // A missing row returns with ran false before anything is read or written.
    const std::optional<TWatchRecord> watch = ReadWatch(db, key);
    if (!watch)
        return result;
    result.ran = true;
    result.runTime = Now();
    const auto cancelled = [&hooks] { return hooks.cancelled && hooks.cancelled(); };
    const auto advance = [&hooks](int steps) {
        // Empty hooks are skipped, and a count of zero or less is never reported.
        if (hooks.advance && steps > 0)
            hooks.advance(steps);
    };

    // Match lists as they will be written, and as they were read.
    std::unordered_map<std::int64_t, std::string> lists;
    // The lists as read let the final loop skip rows whose list did not change.
    std::unordered_map<std::int64_t, std::string> original;

    std::unique_ptr<TResultData> earlier;
    // With mustref, every item the watch matched before is collected, whatever its download time,
    // so its key can be removed.
    if (watch->mustRefresh) {
        const TWatchCondition matched = WatchCondition(key, {});
        earlier =
            db.SQLQuery("select New_ID,watches from news where " + matched.sql, matched.values);
    }
    const TWatchMatcher matcher(watch->keywords, watch->options);
    std::unique_ptr<TResultData> candidates;
    // Without positive keywords or a searched place, no candidates are read. Earlier matches are
    // still removed when mustref is set.
    if (!matcher.Positives().empty() && (watch->options.inTitle || watch->options.inDescription)) {
        const TNewsCondition prefilter = WatchPrefilter(*watch);
        // The description is read only when it is searched. The empty literal keeps it in column 3
        // either way.
        std::string sql = watch->options.inDescription
                              ? "select New_ID,title,watches,description from news"
                              : "select New_ID,title,watches,'' from news";
        sql += " where downtime>=?";
        std::vector<SQLParam> values{SQLTime(since)};
        if (!prefilter.Empty()) {
            // The text index finds the few items that can hold the keywords without reading
            // every description; the LIKE test beside it keeps the store's meaning.
            if (HasNewsTextIndex(db)) {
                const TNewsCondition indexed = WatchIndexCondition(*watch);
                if (!indexed.Empty()) {
                    sql += " and " + indexed.sql;
                    values.insert(values.end(), indexed.values.begin(), indexed.values.end());
                }
            }
            sql += " and (" + prefilter.sql + ")";
            values.insert(values.end(), prefilter.values.begin(), prefilter.values.end());
        }
        candidates = db.SQLQuery(sql, values);
    }
    const int earlierCount = earlier ? earlier->RecordCount() : 0;
    const int candidateCount = candidates ? candidates->RecordCount() : 0;
    if (hooks.begin)
        hooks.begin(earlierCount + candidateCount + 100);
    advance(20);

    // For example, 150 candidates report every 20 rows, 1500 every 100 and 5000 every 200.
    // Cancellation is polled only at those reports.
    const int interval = candidateCount < 200 ? 20 : candidateCount < 2000 ? 100 : 200;
    int sinceReport = 0;
    const auto step = [&] {
        if (++sinceReport >= interval) {
            advance(sinceReport);
            sinceReport = 0;
            // Cancelling throws before any write, since every write comes after both loops.
            if (cancelled())
                throw SilentAbort();
        }
    };
    if (earlier) {
        for (const TRowData& row : *earlier) {
            const std::int64_t id = row.AsInteger(0);
            original.emplace(id, row.Text(1));
            // The key is removed first. A row that matches again below gets it back.
            lists[id] = RemoveWatchKey(row.Text(1), key);
            step();
        }
    }
    if (candidates) {
        for (const TRowData& row : *candidates) {
            ++result.examined;
            const std::int64_t id = row.AsInteger(0);
            // A row matched earlier that still matches gets the key back on its cleaned list. For
            // example ";5;" becomes "" and then ";5;" again, equals the original and is neither
            // written nor counted. A candidate that does not match is left out of `lists` and
            // keeps its list.
            if (matcher.Matches(RestorePercent(row.Text(1)), RestorePercent(row.Text(3)))) {
                auto found = lists.find(id);
                if (found == lists.end()) {
                    original.emplace(id, row.Text(2));
                    found = lists.emplace(id, row.Text(2)).first;
                }
                found->second = AddWatchKey(found->second, key);
            }
            step();
        }
    }
    advance(sinceReport);
    // The remaining steps are reported and cancellation is checked once more before any row is
    // written.
    if (cancelled())
        throw SilentAbort();

    for (const auto& [id, list] : lists) {
        // Both loops record the original list whenever they add an id, so the lookup always finds
        // it.
        const std::string& before = original[id];
        if (list == before)
            continue;
        // A written row that holds the key counts as a new match; a written row that lost it
        // counts as removed.
        if (HasWatchKey(list, key))
            ++result.matched;
        else
            ++result.removed;
        db.SQLExec("update news set watches=? where new_ID=?", {list, id});
    }
    // The time taken before the scan becomes the new download time.
    db.SQLExec("update channel set downtime=? where Channel_ID=?", {SQLTime(result.runTime), key});
    db.SQLExec("update watches set mustref=0 where watch_id=?", {key});
    // The counts are read inside the transaction, so they include the lists just written.
    std::tie(result.total, result.readCount) = CountWatchNews(db, key);
    transaction.Commit();
    // The final 80 steps are reported only after a successful commit.
    advance(80);
    return result;
}

void ApplyWatchRunCounts(TChannelTree& tree, TTreeNode* node, const TWatchRunResult& result) {
    if (!node || !node->Data())
        return;
    node->Data()->DownTime = result.runTime;
    tree.SetCounts(node, result.total, result.readCount);
    TTreeNode* group = node->Parent();
    if (!group || !group->Data() || group->Data()->NodeKind != TNodeKind::WatchGroup)
        return;
    // The folder shows the sum of its watches' unread counts as its total, with no read count.
    int unread = 0;
    for (int i = 0; i < group->Count(); ++i)
        if (const TNodeInfo* child = group->Item(i)->Data())
            unread += child->Unread();
    tree.SetCounts(group, unread, 0);
}

} // namespace tw
