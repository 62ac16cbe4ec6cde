// Local news search conditions, history and listing.
#include "browse/local_search.h"

#include "app/global.h"
#include "app/text_helpers.h"
#include "platform/debug_log.h"
#include "store/lite_db.h"
#include "store/quote_sql.h"

#include <algorithm>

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
        pieces.push_back(std::string(column) + (options.equal ? " = ?" : " like ? escape '\\'"));
        condition.values.emplace_back(value);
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
        pieces.push_back(std::string(column) + (options.equal
                                                    ? " = (" + literal + ")"
                                                    : " like (" + literal + ") escape '\\'"));
    return Combine(pieces, options.scope);
}

bool HasNewsTextIndex(TliteDB& db) {
    return db.SQLValueInt("select count(*) from sqlite_master where name='news_fts'", {}, 0) > 0;
}

bool EnsureNewsTextIndex(TliteDB& db) {
    if (HasNewsTextIndex(db))
        return true;
    // A savepoint works inside a watch run's transaction and on its own alike.
    try {
        db.SQLExec("savepoint news_fts_create");
    } catch (const std::exception&) {
        LogDroppedError("local search", "no savepoint for the text index");
        return false;
    }
    try {
        db.SQLExec("create virtual table news_fts using fts5(title, description, author, "
                   "content='news', content_rowid='New_id', tokenize='trigram')");
        db.SQLExec("create trigger news_fts_insert after insert on news begin "
                   "insert into news_fts(rowid,title,description,author) "
                   "values(new.New_id,new.title,new.description,new.author); end");
        db.SQLExec("create trigger news_fts_delete after delete on news begin "
                   "insert into news_fts(news_fts,rowid,title,description,author) "
                   "values('delete',old.New_id,old.title,old.description,old.author); end");
        db.SQLExec("create trigger news_fts_update after update of title,description,author on "
                   "news begin "
                   "insert into news_fts(news_fts,rowid,title,description,author) "
                   "values('delete',old.New_id,old.title,old.description,old.author); "
                   "insert into news_fts(rowid,title,description,author) "
                   "values(new.New_id,new.title,new.description,new.author); end");
        db.SQLExec("insert into news_fts(news_fts) values('rebuild')");
        db.SQLExec("release news_fts_create");
        return true;
    } catch (const std::exception&) {
        LogDroppedError("local search", "the text index was not made; searches read every row");
        try {
            db.SQLExec("rollback to news_fts_create");
            db.SQLExec("release news_fts_create");
        } catch (const std::exception&) {
            LogDroppedError("local search", "undoing the text index");
        }
        return false;
    }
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
                                      const TSearchOptions& options, bool makeIndex) {
    TNewsCondition condition = BuildSearchCondition(text, options);
    if (condition.Empty() || !(makeIndex ? EnsureNewsTextIndex(db) : HasNewsTextIndex(db)))
        return condition;
    std::vector<std::string> columns;
    for (const char* column : SearchedColumns(options))
        columns.emplace_back(column);
    TNewsCondition narrowed = NewsTextIndexCondition({QuoteSQL(text, false)}, true, columns);
    if (narrowed.Empty())
        return condition;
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
