// Single-channel lookups over the store.
#include "browse/channel_queries.h"

#include "browse/node_info.h"
#include "store/lite_db.h"
#include "store/quote_sql.h"

namespace tw {

std::optional<std::vector<TNewsLine>> ListChannelNews(TliteDB& db, std::int64_t key,
                                                      bool unreadOnly) {
    const auto channel = db.SQLQuery("select kind,link from Channel where Channel_id=?", {key});
    if (channel->RecordCount() == 0)
        return std::nullopt;
    const TRowData& row = *channel->Row(0);
    const TNodeKind kind = NodeKindFromStored(row.AsInteger(0));

    // A watch lists the items it matches, by the same rules that count them in the tree.
    std::string sql = "select ifread,pubtime,downtime,title from News where ";
    std::vector<SQLParam> values;
    if (kind == TNodeKind::Watch) {
        TWatchCondition watch = WatchCondition(key, RestorePercent(row.Text(1)));
        sql += watch.sql;
        values = std::move(watch.values);
    } else {
        sql += "Channel_id=? and mark<>'H'";
        values.emplace_back(key);
    }
    if (unreadOnly)
        sql += " and ifread<>'Y'";
    sql += " order by pubtime desc, New_id desc";
    std::vector<TNewsLine> lines;
    const auto news = db.SQLQuery(sql, values);
    for (const TRowData& item : *news) {
        TNewsLine line;
        line.read = item.Text(0) == "Y";
        line.when = item.AsFloat(1) != 0 ? item.AsFloat(1) : item.AsFloat(2);
        line.title = RestorePercent(item.Text(3));
        lines.push_back(std::move(line));
    }
    return lines;
}

std::optional<std::int64_t> ChannelOfNews(TliteDB& db, std::int64_t newsId) {
    const auto rows = db.SQLQuery("select Channel_id from News where New_id=?", {newsId});
    if (rows->RecordCount() == 0)
        return std::nullopt;
    return rows->Row(0)->AsInteger(0);
}

} // namespace tw
