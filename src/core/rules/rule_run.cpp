// Rules on stored news.
#include "rules/rule_run.h"

#include "rules/rule_set.h"
#include "store/lite_db.h"
#include "store/quote_sql.h"
#include "store/sql_param.h"

#include <algorithm>
#include <map>

namespace tw {

namespace {

// Every column a rule may look at, with the item's state, of a channel's listed items; the
// article fetched from an item's web page counts as part of its description.
constexpr const char* kChannelItems =
    "select n.New_id,n.title,n.description,ifnull(c.content,''),n.author,n.link,n.category,"
    "n.pubtime,n.ifread,n.mark,ifnull(f.text,'') from News n left join news_content c on "
    "c.New_id=n.New_id left join news_fulltext f on f.New_id=n.New_id where n.Channel_id=? and "
    "n.mark<>'H'";

// The title stays in the store's form: the subject restores it when a condition reads the Channel
// field, and TestRule restores it for display.
struct TChannelRow {
    std::int64_t id = 0;
    std::string title;
};

// Ordered by id, so TestRule and RunRules visit the channels, and RunRules reports its progress,
// in the same order on every run.
std::vector<TChannelRow> ReadChannels(TliteDB& db) {
    std::vector<TChannelRow> channels;
    db.SQLForEachRow("select Channel_id,title from channel order by Channel_id", {},
                     [&](const TRowView& row) {
                         channels.push_back({row.AsInteger(0), std::string(row.Text(1))});
                     });
    return channels;
}

// Calls `onItem(row, subject)` for every listed item of the channel.
template <typename F>
void ForEachItem(TliteDB& db, const TChannelRow& channel, F&& onItem) {
    // The subject views the current row's texts, so it is valid only inside `onItem`.
    db.SQLForEachRow(kChannelItems, {channel.id}, [&](const TRowView& row) {
        // Positions follow kChannelItems: 7 is the publication time and 10 the fetched article;
        // the read flag (8) and mark (9) are left to `onItem`.
        TRuleSubject subject({.title = row.Text(1),
                              .description = row.Text(2),
                              .content = row.Text(3),
                              .fetchedText = row.Text(10),
                              .author = row.Text(4),
                              .link = row.Text(5),
                              .category = row.Text(6),
                              .channel = channel.title,
                              .pubTime = row.AsFloat(7)});
        onItem(row, subject);
    });
}

} // namespace

std::vector<TRuleMatchItem> TestRule(TliteDB& db, const TRule& rule, std::size_t limit) {
    // A copy forced on, with Stop as its only action, so a disabled rule can be tested and the
    // outcome carries nothing but whether it matched.
    TRule enabled = rule;
    enabled.Enabled = true;
    enabled.Actions = {TRuleAction::Stop};
    // A rule on all channels never looks at folders, so the channel and folder tables are not read
    // for it.
    const TRuleSet set({enabled}, rule.AllChannels ? TChannelFolders() : TChannelFolders::Read(db));
    if (set.Empty())
        throw Error("the rule cannot run"); // TRuleMatcher refused it: CheckRule says why
    const TDateTime now = Now();
    std::vector<TRuleMatchItem> items;
    for (const TChannelRow& channel : ReadChannels(db)) {
        if (!set.Covers(0, channel.id))
            continue;
        ForEachItem(db, channel, [&](const TRowView& row, TRuleSubject& subject) {
            // An item on which the rule hits a search limit counts as not matched here; the skip
            // goes only to the debug log.
            if (set.Evaluate(channel.id, subject, now).matched)
                items.push_back({row.AsInteger(0), channel.id, subject.Text(TRuleField::Title),
                                 RestorePercent(channel.title), row.AsFloat(7),
                                 row.Text(8) == "Y"});
        });
    }
    // Newest first, equal times by the higher id; the limit is cut after sorting, so a limit of 10
    // keeps the ten newest matches.
    std::sort(items.begin(), items.end(), [](const TRuleMatchItem& a, const TRuleMatchItem& b) {
        return a.pubTime != b.pubTime ? a.pubTime > b.pubTime : a.newsId > b.newsId;
    });
    if (limit > 0 && items.size() > limit)
        items.resize(limit);
    return items;
}

TRuleRunResult RunRules(TliteDB& db, const std::vector<TRule>& rules,
                        const TRuleRunProgress& progress) {
    std::vector<TRule> enabled = rules;
    std::erase_if(enabled, [](const TRule& rule) { return !rule.Enabled; });
    TRuleRunResult result;
    if (enabled.empty())
        return result;
    // Compiled once for all channels; a pattern that does not compile drops its rule from the set
    // instead of throwing.
    const TRuleSet set(enabled, TChannelFolders::Read(db));
    std::vector<TChannelRow> channels = ReadChannels(db);
    // Uncovered channels are dropped before counting, so `total` and the progress count only
    // channels that are read.
    std::erase_if(channels, [&](const TChannelRow& channel) { return !set.CoversAny(channel.id); });
    const int total = static_cast<int>(channels.size());
    const TDateTime now = Now();
    // One time for every row written in this run, deletions and new stars alike.
    const SQLParam stamp = SQLTime(now);

    struct TChange {
        std::int64_t newsId;
        std::string titleKey;
        TRuleOutcome outcome;
        bool read;
        char mark;
        bool starred;
        bool accountItem;
    };
    for (const TChannelRow& channel : channels) {
        // The matching is done while reading, the writing afterwards: a statement is not
        // run on the table a query still steps through.
        std::vector<TChange> changes;
        // The reads and writes of one channel share a transaction committed before progress is
        // told, so stopping keeps every channel finished so far.
        TTransaction transaction(db);
        ForEachItem(db, channel, [&](const TRowView& row, TRuleSubject& subject) {
            ++result.examined;
            TRuleOutcome outcome = set.Evaluate(channel.id, subject, now);
            result.skipped += outcome.skipped;
            if (!outcome.matched)
                return;
            ++result.matched;
            // An empty stored mark is taken as 'N'; with no label or hide the computed mark equals
            // it and nothing is written.
            const std::string_view mark = row.Text(9);
            changes.push_back({row.AsInteger(0), std::string(row.Text(1)), std::move(outcome),
                               row.Text(8) == "Y", mark.empty() ? 'N' : mark[0], false, false});
        });
        // The star and the account of the few matched items only, not of every item read.
        for (TChange& change : changes) {
            change.starred =
                db.SQLValueInt("select count(*) from starred where New_id=?", {change.newsId}, 0) != 0;
            change.accountItem = db.SQLValueInt("select count(*) from account_item where New_id=?",
                                                {change.newsId}, 0) != 0;
        }
        for (const TChange& change : changes) {
            const TRuleOutcome& outcome = change.outcome;
            bool changed = false;
            // Account items are never deleted: they fall through to be hidden and marked read
            // below, and a title key goes to rule_deleted only for local items.
            if (outcome.deleted && !change.accountItem) {
                db.SQLExec("insert into rule_deleted(Channel_id,title,deltime) values(?,?,?)",
                           {channel.id, change.titleKey, stamp});
                db.SQLExec("delete from News where New_id=?", {change.newsId});
                ++result.deleted;
                ++result.changed;
                continue;
            }
            const bool hide = outcome.hide || outcome.deleted;
            // The flag read with the item saves a statement for items already read; the
            // `ifread<>'Y'` guard makes the row count report a real change.
            if ((outcome.read || outcome.deleted) && !change.read)
                changed |= db.SQLExec("update News set ifread='Y' where New_id=? and ifread<>'Y'",
                                      {change.newsId}) > 0;
            if (outcome.star && !change.starred)
                changed |= db.SQLExec("insert or ignore into starred(New_id,starred_time) "
                                      "values(?,?)",
                                      {change.newsId, stamp}) > 0;
            // Hiding beats a label, which beats the stored mark: a rule that labels red and hides
            // gives 'H'.
            const char mark = hide ? 'H' : outcome.label ? outcome.label : change.mark;
            if (mark != change.mark)
                changed |= db.SQLExec("update News set mark=? where New_id=?",
                                      {SQLChar(mark), change.newsId}) > 0;
            if (outcome.deleted)
                ++result.deleted;
            if (changed)
                ++result.changed;
        }
        transaction.Commit();
        ++result.channels;
        if (progress && !progress(result.channels, total)) {
            // A stop after the last channel is not reported as stopped, since nothing was left
            // undone.
            result.stopped = result.channels < total;
            break;
        }
    }
    return result;
}

} // namespace tw
