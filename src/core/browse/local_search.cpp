// Local news search conditions, history and listing.
#include "browse/local_search.h"

#include "app/global.h"
#include "app/text_helpers.h"
#include "platform/debug_log.h"
#include "store/lite_db.h"
#include "store/quote_sql.h"

#include <algorithm>
#include <chrono>

namespace tw {

namespace {

constexpr const char* kColumns[] = {"title", "description", "author"};

std::vector<const char*> SearchedColumns(const TSearchOptions& options) {
    std::vector<const char*> columns;
    if (options.inTitle)
        columns.push_back(kColumns[0]);
    if (options.inDescription)
        columns.push_back(kColumns[1]);
    if (options.inAuthor)
        columns.push_back(kColumns[2]);
    return columns;
}

// The value the searched column must hold (Equal) or match (Like), in the store's own form
// ("%" kept as "#1$;").
std::string SearchValue(std::string_view text, bool equal) {
    const std::string stored = QuoteSQL(text, false);
    return equal ? stored : "%" + EscapeLike(stored) + "%";
}

const char* ScopeCondition(int scope) {
    switch (scope) {
    case kSearchScopeRead:
        return "ifread='Y'";
    case kSearchScopeUnread:
        return "ifread='N'";
    case kSearchScopeLabelled:
        return "(mark<>'N' and mark<>'H')";
    default:
        return nullptr;
    }
}

// A text as an SQL string literal that survives being kept in a link: quotes doubled, and
// every "#1$;" (the store's "%") split by a concatenation, so the store's percent form of the
// whole condition can be turned back without touching the searched text.
std::string KeptLiteral(std::string_view value) {
    const std::string quoted = DoubleChar(value, '\'');
    std::string literal = "'";
    std::size_t start = 0;
    while (true) {
        const std::size_t found = quoted.find(kStoredPercent, start);
        if (found == std::string::npos) {
            literal.append(quoted, start, std::string::npos);
            break;
        }
        // "#1$" ends one literal and ";" starts the next.
        literal.append(quoted, start, found - start + 3).append("' || '");
        start = found + 3;
    }
    literal += "'";
    return literal;
}

// The piece that tests one column against `operand` (a "?" or a kept literal). An item's
// description stands for its full text too, kept beside it in news_content, and for the
// article fetched from its web page (news_fulltext).
std::string ColumnPiece(const char* column, bool equal, const std::string& operand) {
    const std::string test = equal ? " = " + operand : " like " + operand + " escape '\\'";
    if (std::string_view(column) != kColumns[1])
        return column + test;
    return "(description" + test + " or New_ID in (select New_id from news_content where content" +
           test + ") or New_ID in (select New_id from news_fulltext where text" + test + "))";
}

// The condition around the pieces: "(piece or piece) and scope".
std::string Combine(const std::vector<std::string>& pieces, int scope) {
    std::string sql;
    for (const std::string& piece : pieces)
        sql += (sql.empty() ? "" : " or ") + piece;
    sql = "(" + sql + ")";
    if (const char* scopeSql = ScopeCondition(scope))
        sql += std::string(" and ") + scopeSql;
    return sql;
}

} // namespace

TSearchOptions SearchOptionsOf(const TGlobal& global) {
    return {.scope = global.SearchScope,
            .equal = global.SearchOptions != 0,
            .inTitle = global.SelectTitle,
            .inDescription = global.SelectDescription,
            .inAuthor = global.SelectAuthor};
}

TNewsCondition BuildSearchCondition(std::string_view text, const TSearchOptions& options) {
    TNewsCondition condition;
    const auto columns = SearchedColumns(options);
    if (text.empty() || columns.empty())
        return condition;
    std::vector<std::string> pieces;
    const std::string value = SearchValue(text, options.equal);
    for (const char* column : columns) {
        pieces.push_back(ColumnPiece(column, options.equal, "?"));
        condition.values.emplace_back(value);
        if (std::string_view(column) == kColumns[1]) {
            condition.values.emplace_back(value); // the full text's operand
            condition.values.emplace_back(value); // the fetched article's
        }
    }
    condition.sql = Combine(pieces, options.scope);
    return condition;
}

std::string BuildSavedSearchCondition(std::string_view text, const TSearchOptions& options) {
    const auto columns = SearchedColumns(options);
    if (text.empty() || columns.empty())
        return {};
    std::vector<std::string> pieces;
    const std::string literal = KeptLiteral(SearchValue(text, options.equal));
    for (const char* column : columns)
        pieces.push_back(ColumnPiece(column, options.equal, "(" + literal + ")"));
    return Combine(pieces, options.scope);
}

namespace {

bool TableExists(TliteDB& db, const char* name) {
    return db.SQLValueInt("select count(*) from sqlite_master where name=?", {std::string(name)},
                          0) > 0;
}

// The triggers that keep the index beside the news table. While older items are still being
// added, an item whose id lies in the range still to be filled is left to the filling (it is
// not in the index yet, so neither added nor deleted here); once complete, every change goes
// to the index.
void MakeIndexTriggers(TliteDB& db, bool filling) {
    // Each statement of a trigger body carries its own test, so a change can remove the old
    // texts and add the new ones in that order within one trigger.
    const auto outside = [filling](const char* row) -> std::string {
        if (!filling)
            return "";
        return std::string(" where not exists(select 1 from news_fts_fill where ") + row +
               ".New_id>filled and " + row + ".New_id<=last)";
    };
    const std::string add = "insert into news_fts(rowid,title,description,author) "
                            "select new.New_id,new.title,new.description,new.author" +
                            outside("new") + "; ";
    // The 'delete' gets the old values, which are the texts that were added.
    const std::string remove = "insert into news_fts(news_fts,rowid,title,description,author) "
                               "select 'delete',old.New_id,old.title,old.description,old.author" +
                               outside("old") + "; ";
    db.SQLExec("drop trigger if exists news_fts_insert");
    db.SQLExec("drop trigger if exists news_fts_delete");
    db.SQLExec("drop trigger if exists news_fts_update");
    db.SQLExec("create trigger news_fts_insert after insert on news begin " + add + "end");
    db.SQLExec("create trigger news_fts_delete after delete on news begin " + remove + "end");
    db.SQLExec("create trigger news_fts_update after update of New_id,title,description,author "
               "on news begin " +
               remove + add + "end");
}

} // namespace

TTextIndexState NewsTextIndexState(TliteDB& db) {
    if (!TableExists(db, "news_fts"))
        return TTextIndexState::Missing;
    return TableExists(db, "news_fts_fill") ? TTextIndexState::Filling : TTextIndexState::Ready;
}

bool HasNewsTextIndex(TliteDB& db) {
    return NewsTextIndexState(db) == TTextIndexState::Ready;
}

bool StartNewsTextIndex(TliteDB& db) {
    try {
        TTransaction transaction(db);
        if (TableExists(db, "news_fts"))
            return true;
        db.SQLExec("create virtual table news_fts using fts5(title, description, author, "
                   "content='news', content_rowid='New_id', tokenize='trigram')");
        // The items up to the largest id of this moment are added by the filling, from the
        // smallest up; later ones by the triggers.
        db.SQLExec("create table news_fts_fill(filled integer not null, last integer not null, "
                   "total integer not null, done integer not null)");
        db.SQLExec("insert into news_fts_fill(filled,last,total,done) select "
                   "coalesce(min(New_id),0)-1, coalesce(max(New_id),0), count(*), 0 from news");
        MakeIndexTriggers(db, true);
        transaction.Commit();
        return true;
    } catch (const std::exception&) {
        LogDroppedError("local search", "the text index was not made; searches read every row");
        return false;
    }
}

TTextIndexProgress FillNewsTextIndexStep(TliteDB& db, int rows) {
    TTextIndexProgress progress;
    TTransaction transaction(db);
    if (!TableExists(db, "news_fts_fill")) {
        progress.ready = TableExists(db, "news_fts");
        return progress;
    }
    const auto state = db.SQLQuery("select filled,last,total,done from news_fts_fill");
    if (state->RecordCount() == 0)
        return progress;
    const TRowData& kept = *state->begin();
    std::int64_t filled = kept.AsInteger(0);
    const std::int64_t last = kept.AsInteger(1);
    progress.total = kept.AsInteger(2);
    progress.done = kept.AsInteger(3);
    const auto next =
        db.SQLQuery("select count(*),max(New_id) from (select New_id from news where New_id>? and "
                    "New_id<=? order by New_id limit ?)",
                    {filled, last, static_cast<std::int64_t>(std::max(rows, 1))});
    const TRowData& range = *next->begin();
    const std::int64_t added = range.AsInteger(0);
    const std::int64_t upto = added > 0 ? range.AsInteger(1) : last;
    db.SQLExec("insert into news_fts(rowid,title,description,author) select New_id,title,"
               "description,author from news where New_id>? and New_id<=?",
               {filled, upto});
    filled = upto;
    progress.done += added;
    if (filled >= last) {
        db.SQLExec("drop table news_fts_fill");
        MakeIndexTriggers(db, false);
        progress.ready = true;
        progress.done = std::max(progress.done, progress.total);
    } else {
        db.SQLExec("update news_fts_fill set filled=?, done=?", {filled, progress.done});
    }
    transaction.Commit();
    return progress;
}

bool BuildNewsTextIndex(TliteDB& db, const std::function<bool(const TTextIndexProgress&)>& progress,
                        double budgetMs) {
    if (!StartNewsTextIndex(db))
        return false;
    // The batch size follows the time the last batch took (its commit, where the index writes
    // most of its work, included), aiming at `budgetMs` for each.
    int rows = 50;
    while (true) {
        const auto start = std::chrono::steady_clock::now();
        const TTextIndexProgress step = FillNewsTextIndexStep(db, rows);
        const double took =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        if (progress && !progress(step) && !step.ready)
            return false;
        if (step.ready || !TableExists(db, "news_fts"))
            return step.ready;
        const double wanted = rows * budgetMs / std::max(took, 0.1);
        rows = static_cast<int>(std::clamp(wanted, rows / 2.0, rows * 2.0));
        rows = std::clamp(rows, 10, 2000);
    }
}

void DropNewsTextIndex(TliteDB& db) {
    TTransaction transaction(db);
    db.SQLExec("drop trigger if exists news_fts_insert");
    db.SQLExec("drop trigger if exists news_fts_delete");
    db.SQLExec("drop trigger if exists news_fts_update");
    db.SQLExec("drop table if exists news_fts_fill");
    db.SQLExec("drop table if exists news_fts");
    transaction.Commit();
}

TNewsCondition NewsTextIndexCondition(const std::vector<std::string>& texts, bool matchAll,
                                      const std::vector<std::string>& columns) {
    TNewsCondition condition;
    if (texts.empty() || columns.empty())
        return condition;
    std::string query = "{";
    for (std::size_t i = 0; i < columns.size(); ++i)
        query += (i ? " " : "") + columns[i];
    query += "} : (";
    bool first = true;
    for (const std::string& text : texts) {
        // The trigram index finds only texts of three characters or more.
        const auto characters = std::count_if(text.begin(), text.end(), [](char ch) {
            return (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
        });
        if (characters < 3) {
            if (matchAll)
                continue;
            return {};
        }
        // A phrase in double quotes (its own quotes doubled) is plain text to the index.
        query += (first ? "" : matchAll ? " AND " : " OR ") + ("\"" + DoubleChar(text, '"') + "\"");
        first = false;
    }
    if (first)
        return condition;
    query += ")";
    condition.sql = "New_ID in (select rowid from news_fts where news_fts match ?)";
    condition.values.emplace_back(query);
    return condition;
}

TNewsCondition IndexedSearchCondition(TliteDB& db, std::string_view text,
                                      const TSearchOptions& options) {
    TNewsCondition condition = BuildSearchCondition(text, options);
    if (condition.Empty() || !HasNewsTextIndex(db))
        return condition;
    std::vector<std::string> columns;
    for (const char* column : SearchedColumns(options))
        columns.emplace_back(column);
    TNewsCondition narrowed = NewsTextIndexCondition({QuoteSQL(text, false)}, true, columns);
    if (narrowed.Empty())
        return condition;
    if (options.inDescription) {
        // Full texts are not in the index: an item found only there is let through, and the
        // condition below decides.
        narrowed.sql = "(" + narrowed.sql +
                       " or New_ID in (select New_id from news_content where content like ? "
                       "escape '\\') or New_ID in (select New_id from news_fulltext where text "
                       "like ? escape '\\'))";
        narrowed.values.emplace_back("%" + EscapeLike(QuoteSQL(text, false)) + "%");
        narrowed.values.emplace_back("%" + EscapeLike(QuoteSQL(text, false)) + "%");
    }
    narrowed.sql += " and " + condition.sql;
    narrowed.values.insert(narrowed.values.end(), condition.values.begin(), condition.values.end());
    return narrowed;
}

void PushSearchHistory(std::vector<std::string>& history, const std::string& text) {
    if (text.empty())
        return;
    const std::string folded = FoldCase(text);
    history.erase(
        std::remove_if(history.begin(), history.end(),
                       [&](const std::string& entry) { return FoldCase(entry) == folded; }),
        history.end());
    history.insert(history.begin(), text);
    if (history.size() > static_cast<std::size_t>(kHistoryLimit))
        history.resize(kHistoryLimit);
}

std::vector<TSearchHit> SearchNews(TliteDB& db, const TNewsCondition& condition) {
    std::vector<TSearchHit> hits;
    if (condition.Empty())
        return hits;
    const auto rows = db.SQLQuery(
        "select New_ID,(select title from Channel where Channel.Channel_id=News.Channel_id),"
        "pubtime,downtime,title from News where " +
            condition.sql +
            " order by case when pubtime<>0 then pubtime else downtime end desc, "
            "New_ID desc",
        condition.values);
    for (const TRowData& row : *rows) {
        TSearchHit hit;
        hit.id = row.AsInteger(0);
        hit.channel = RestorePercent(row.Text(1));
        hit.when = row.AsFloat(2) != 0 ? row.AsFloat(2) : row.AsFloat(3);
        hit.title = RestorePercent(row.Text(4));
        hits.push_back(std::move(hit));
    }
    return hits;
}

} // namespace tw
