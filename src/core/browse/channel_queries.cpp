// Lookups of a node's news straight from the store.
#include "browse/channel_queries.h"

#include "browse/node_info.h"
#include "store/lite_db.h"
#include "store/news_story.h"
#include "store/quote_sql.h"
#include "store/starred_items.h"

#include <unordered_map>
#include <unordered_set>

namespace tw {

namespace {

// The listed rows of a condition on News, newest first; hidden rows only for a watch, which
// lists what it counts.
std::vector<TNewsLine> ReadNewsLines(TliteDB& db, std::string condition,
                                     std::vector<SQLParam> values, bool unreadOnly,
                                     bool withHidden = false) {
    // The lambda below reads these columns by position (0 New_id through 9 the story column), so a
    // column added here must keep that order. The exists() subquery yields 1 or 0 per row for the
    // starred flag. The condition is wrapped in parentheses so an "or" inside it cannot absorb the
    // "and" clauses appended next.
    std::string sql = "select New_id,ifread,mark,pubtime,downtime,title,link,exists(select 1 "
                      "from starred where starred.New_id=News.New_id),Channel_id," +
                      std::string(kStoryColumn) + " from News where (" + condition + ")";
    // Rows marked 'H' are dropped unless withHidden is set; only the watch paths pass true.
    if (!withHidden)
        sql += " and mark<>'H'";
    if (unreadOnly)
        sql += " and ifread<>'Y'";
    // New_id breaks ties between items with the same pubtime, so equal times still list in a fixed
    // order.
    sql += " order by pubtime desc, New_id desc";
    std::vector<TNewsLine> lines;
    db.SQLForEachRow(sql, values, [&lines](const TRowView& item) {
        TNewsLine line;
        line.id = item.AsInteger(0);
        line.read = item.Text(1) == "Y";
        // An empty mark reads as 'N'; otherwise only the first letter of the stored text is kept.
        line.mark = item.Text(2).empty() ? 'N' : item.Text(2).front();
        // A pubtime of 0 falls back to the download time: pubtime 0 and downtime 45000.5 give when
        // 45000.5.
        line.when = item.AsFloat(3) != 0 ? item.AsFloat(3) : item.AsFloat(4);
        line.title = RestorePercent(item.Text(5));
        line.link = RestorePercent(item.Text(6));
        line.starred = item.AsInteger(7) != 0;
        line.channelId = item.AsInteger(8);
        line.story = item.AsInteger(9);
        lines.push_back(std::move(line));
    });
    return lines;
}

// Any key other than the green or blue key falls through to the red condition. The literals are
// static, so the returned view stays valid.
std::string_view LabelCondition(std::int64_t key) {
    return key == kGreenLabelKey ? "mark='G'" : key == kBlueLabelKey ? "mark='B'" : "mark='R'";
}

} // namespace

std::optional<std::vector<TNewsLine>> ListChannelNews(TliteDB& db, std::int64_t key,
                                                      bool unreadOnly) {
    // Only the Channel table is searched here; nullopt tells ListNodeNews to go on to the
    // ChannelGroup table.
    const auto channel = db.SQLQuery("select kind,link from Channel where Channel_id=?", {key});
    if (channel->RecordCount() == 0)
        return std::nullopt;
    const TRowData& row = *channel->Row(0);
    const TNodeKind kind = NodeKindFromStored(row.AsInteger(0));

    // A watch lists the items it matches, by the same rules that count them in the tree.
    if (kind == TNodeKind::Watch) {
        // The watch's stored link is restored and turned into a condition with its own bound
        // values.
        TWatchCondition watch = WatchCondition(key, RestorePercent(row.Text(1)));
        return ReadNewsLines(db, std::move(watch.sql), std::move(watch.values), unreadOnly, true);
    }
    // Any Channel row that is not a watch lists its own rows, hidden ones left out.
    return ReadNewsLines(db, "Channel_id=?", {key}, unreadOnly);
}

std::optional<std::vector<TNewsLine>> ListNodeNews(TliteDB& db, std::int64_t key, bool unreadOnly) {
    // The Channel table is tried first, so a channel or watch key shadows a folder row with the
    // same number.
    if (auto lines = ListChannelNews(db, key, unreadOnly))
        return lines;
    const auto group = db.SQLQuery("select kind from ChannelGroup where Group_ID=?", {key});
    if (group->RecordCount() == 0)
        return std::nullopt;
    switch (NodeKindFromStored(group->Row(0)->AsInteger(0))) {
    case TNodeKind::LabelGroup:
        // The Labels folder takes every labelled row, whatever its colour.
        return ReadNewsLines(db, "mark in ('R','G','B')", {}, unreadOnly);
    case TNodeKind::Label:
        return ReadNewsLines(db, std::string(LabelCondition(key)), {}, unreadOnly);
    case TNodeKind::Starred: {
        TStarredCondition starred = StarredCondition(StarredScopeOf(db, key));
        return ReadNewsLines(db, std::move(starred.sql), std::move(starred.values), unreadOnly);
    }
    case TNodeKind::WatchGroup: {
        // Any of its watches' conditions.
        std::string condition;
        std::vector<SQLParam> values;
        const auto watches =
            db.SQLQuery("select Channel_id,link from Channel where Group_ID=? and kind=?",
                        {key, StoredNumber(TNodeKind::Watch)});
        for (const TRowData& watch : *watches) {
            TWatchCondition one = WatchCondition(watch.AsInteger(0), RestorePercent(watch.Text(1)));
            // The conditions are joined with " or ", and each watch's values are appended in the
            // same order so the placeholders still line up. ReadNewsLines wraps the joined string
            // as a whole.
            condition += condition.empty() ? "" : " or ";
            condition += one.sql;
            values.insert(values.end(), one.values.begin(), one.values.end());
        }
        // A Watches folder with no watches lists nothing instead of running an empty "()"
        // condition.
        if (condition.empty())
            return std::vector<TNewsLine>();
        return ReadNewsLines(db, std::move(condition), std::move(values), unreadOnly, true);
    }
    default:
        // A folder of any sort or an account: the feed channels at any depth below it.
        return ReadNewsLines(db,
                             "Channel_id in (with recursive below(id) as (select ? union select "
                             "Group_ID from ChannelGroup join below on Parent_id=below.id) select "
                             "Channel_id from Channel where kind=14 and Group_ID in below)",
                             {key}, unreadOnly);
    }
}

void ApplyStories(TliteDB& db, std::vector<TNewsLine>& lines, bool fold) {
    const auto shared = SharedStories(db);
    // With no shared stories, the lines are left untouched and alsoIn stays empty.
    if (shared.empty())
        return;
    std::unordered_map<std::int64_t, std::string> titles;
    // Every channel title is read once and then looked up by key for each copy.
    db.SQLForEachRow("select Channel_id,title from Channel", {}, [&](const TRowView& row) {
        titles.emplace(row.AsInteger(0), RestorePercent(row.Text(1)));
    });
    std::unordered_set<std::int64_t> listed;
    std::vector<TNewsLine> kept;
    kept.reserve(lines.size());
    for (TNewsLine& line : lines) {
        const auto story = shared.find(line.story);
        if (story == shared.end()) {
            kept.push_back(std::move(line));
            continue;
        }
        // With fold, insert fails for a story already seen, so only its first line in the list's
        // order is kept.
        if (fold && !listed.insert(line.story).second)
            continue;
        // The line's own channel is seeded here, so it is never named in alsoIn, and a channel
        // holding two copies is named only once. Copies in channels 3, 5, 5 and 7 for a line of
        // channel 3 give the titles of 5 and 7.
        std::unordered_set<std::int64_t> named{line.channelId};
        for (const TStoryCopy& copy : story->second) {
            const auto title = titles.find(copy.channelId);
            // A copy whose channel has no title row is skipped.
            if (title != titles.end() && named.insert(copy.channelId).second)
                line.alsoIn.push_back(title->second);
        }
        kept.push_back(std::move(line));
    }
    lines = std::move(kept);
}

bool IsFeedChannel(TliteDB& db, std::int64_t key) {
    const auto rows = db.SQLQuery("select kind from Channel where Channel_id=?", {key});
    // The row is read only when the query found one.
    return rows->RecordCount() > 0 &&
           NodeKindFromStored(rows->Row(0)->AsInteger(0)) == TNodeKind::Channel;
}

std::string AccountAddress(TliteDB& db, std::int64_t accountNode) {
    // The third argument is returned when no account row matches.
    return db.SQLValue("select url from account where Group_id=?", {accountNode}, "");
}

std::optional<std::int64_t> ChannelOfNews(TliteDB& db, std::int64_t newsId) {
    const auto rows = db.SQLQuery("select Channel_id from News where New_id=?", {newsId});
    if (rows->RecordCount() == 0)
        return std::nullopt;
    return rows->Row(0)->AsInteger(0);
}

} // namespace tw
