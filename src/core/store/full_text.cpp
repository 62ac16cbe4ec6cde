// The news_fulltext and channel_fulltext tables.
#include "store/full_text.h"

#include "store/lite_db.h"
#include "store/quote_sql.h"
#include "store/result_data.h"

namespace tw {

namespace {

// Stored puts a text into the store's percent form (quote_sql.h) and Restored turns it back, so
// texts keep the same form as descriptions.
std::string Stored(const std::string& text) {
    return QuoteSQL(text, false);
}

std::string Restored(std::string_view text) {
    return RestorePercent(text);
}

bool IsWebAddress(std::string_view link) {
    return link.rfind("http://", 0) == 0 || link.rfind("https://", 0) == 0;
}

// Strips spaces, tabs, CR and LF from both ends; a text made only of these becomes empty.
std::string Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' ||
                             text.front() == '\n'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n'))
        text.remove_suffix(1);
    return std::string(text);
}

} // namespace

bool ChannelFetchesFullText(TliteDB& db, std::int64_t channelId) {
    bool on = false;
    // Any matching row is enough to set the flag.
    db.SQLForEachRow("select 1 from channel_fulltext where Channel_id=?", {channelId},
                     [&on](const TRowView&) { on = true; });
    return on;
}

std::unordered_set<std::int64_t> FullTextChannels(TliteDB& db) {
    std::unordered_set<std::int64_t> channels;
    db.SQLForEachRow("select Channel_id from channel_fulltext", {},
                     [&channels](const TRowView& row) { channels.insert(row.AsInteger(0)); });
    return channels;
}

TFullTextStatement ChannelFullTextStatement(std::int64_t channelId, bool on) {
    // The id is selected from channel, so an id with no channel row inserts nothing, and "or
    // ignore" makes switching on twice change nothing.
    if (on)
        return {"insert or ignore into channel_fulltext (Channel_id) select Channel_id from "
                "channel where Channel_id=?",
                {channelId}};
    return {"delete from channel_fulltext where Channel_id=?", {channelId}};
}

TFullTextStatement StoreFullTextStatement(std::int64_t newsId, const TFullText& article) {
    // When the item has left news the select yields no row and nothing is written, which is how
    // StoreFullText can report false.
    return {"insert or replace into news_fulltext (New_id, title, byline, site, html, text, "
            "fetched) select New_id, ?, ?, ?, ?, ?, strftime('%s','now') from news where New_id=?",
            {Stored(article.title), Stored(article.byline), Stored(article.site),
             Stored(article.html), Stored(article.text), newsId}};
}

bool StoreFullText(TliteDB& db, std::int64_t newsId, const TFullText& article) {
    const TFullTextStatement statement = StoreFullTextStatement(newsId, article);
    // A change count of 0 means the select from news found no item.
    return db.SQLExec(statement.sql, statement.values) > 0;
}

std::optional<TFullText> LoadFullText(TliteDB& db, std::int64_t newsId) {
    std::optional<TFullText> article;
    db.SQLForEachRow("select title, byline, site, html, text from news_fulltext where New_id=?",
                     {newsId}, [&article](const TRowView& row) {
                         article = TFullText{Restored(row.Text(0)), Restored(row.Text(1)),
                                             Restored(row.Text(2)), Restored(row.Text(3)),
                                             Restored(row.Text(4))};
                     });
    return article;
}

std::vector<TFullTextCandidate> FullTextCandidates(TliteDB& db, std::int64_t afterNewsId) {
    std::vector<TFullTextCandidate> candidates;
    db.SQLForEachRow(
        "select New_id, link from news where New_id>? and Channel_id in (select Channel_id from "
        "channel_fulltext) and New_id not in (select New_id from news_fulltext) order by New_id",
        {afterNewsId}, [&candidates](const TRowView& row) {
            // The link is restored and trimmed before the prefix test, so stored surrounding
            // blanks do not hide a web address; links that fail the test are left out.
            std::string link = Trimmed(Restored(row.Text(1)));
            if (IsWebAddress(link))
                candidates.push_back({row.AsInteger(0), std::move(link)});
        });
    return candidates;
}

std::int64_t HighestNewsId(TliteDB& db) {
    std::int64_t highest = 0;
    // If no row is read, highest keeps its start value of 0.
    db.SQLForEachRow("select max(New_id) from news", {},
                     [&highest](const TRowView& row) { highest = row.AsInteger(0); });
    return highest;
}

std::string NewsLink(TliteDB& db, std::int64_t newsId) {
    std::string link;
    // The link stays empty when no item has this id.
    db.SQLForEachRow("select link from news where New_id=?", {newsId},
                     [&link](const TRowView& row) { link = Trimmed(Restored(row.Text(0))); });
    return link;
}

} // namespace tw
