// Stories across channels: link keys, recording, filling and spreading read marks.
#include "store/news_story.h"

#include "app/text_helpers.h"
#include "store/lite_db.h"
#include "store/news_store.h"
#include "store/quote_sql.h"
#include "store/sql_param.h"

#include <algorithm>
#include <array>
#include <unordered_map>

namespace tw {

namespace {

// Tests the six ASCII blanks by value, so no locale applies and a char above 127 is never a blank.
bool Blank(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == '\f' || ch == '\v';
}

// Narrows the view from both ends without copying, so the result points into the caller's text and
// must not outlive it. An all-blank text gives an empty view.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && Blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && Blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Query parameters that only say where a reader came from; the same story carries different
// ones in each feed that passes it on.
constexpr std::array<std::string_view, 17> kTrackingParameters = {
    "fbclid", "gclid",  "dclid",   "gbraid",   "wbraid", "msclkid", "yclid",  "mc_cid", "mc_eid",
    "igshid", "_hsenc", "_hsmi",   "mkt_tok",  "twclid", "ttclid",  "srsltid", "oly_enc_id"};

// The name is the part before '=', or the whole parameter when there is none, folded to lower
// case, so "UTM_Source=x" and "FBCLID" both count. The rfind at position 0 is a prefix test.
bool TrackingParameter(std::string_view parameter) {
    const std::string name = LowerAscii(parameter.substr(0, parameter.find('=')));
    if (name.rfind("utm_", 0) == 0)
        return true;
    return std::find(kTrackingParameters.begin(), kTrackingParameters.end(), name) !=
           kTrackingParameters.end();
}

// The scheme grammar of URIs: a letter first, then letters, digits, '+', '-' or '.'.
bool SchemeChar(char ch, bool first) {
    const bool letter = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
    if (first)
        return letter;
    return letter || (ch >= '0' && ch <= '9') || ch == '+' || ch == '-' || ch == '.';
}

// An empty text is not counted as digits.
bool AllDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

// ?1 is the link key, ?2 the guid key and ?3 the item's own channel. The <>'' tests keep two empty
// keys from matching each other. Leaving out the own channel keeps two items of one feed with the
// same link apart. Link keys are compared only with link keys and guid keys only with guid keys.
constexpr const char* kLookupStory =
    "select story from news_story where link_key=?1 and link_key<>'' and Channel_id<>?3 union "
    "all select story from news_story where guid_key=?2 and guid_key<>'' and Channel_id<>?3 "
    "limit 1";
// "or replace" lets a second insert for an item that conflicts with a unique key of news_story
// replace the old row instead of failing.
constexpr const char* kInsertStory =
    "insert or replace into news_story(New_id,Channel_id,story,link_key,guid_key) "
    "values(?,?,?,?,?)";

} // namespace

std::string StoryLinkKey(std::string_view link) {
    link = Trimmed(link);
    const std::size_t colon = link.find(':');
    // "mailto:x", ":x" and a relative "/a/b" all fail here and get no key.
    if (colon == std::string_view::npos || colon == 0 || link.substr(colon + 1, 2) != "//")
        return {};
    for (std::size_t i = 0; i < colon; ++i)
        if (!SchemeChar(link[i], i == 0))
            return {};
    const std::string scheme = LowerAscii(link.substr(0, colon));
    std::string_view rest = link.substr(colon + 3);
    // The fragment is cut before the query is looked for, so a '?' inside "#frag?x" never starts a
    // query.
    rest = rest.substr(0, rest.find('#'));
    const std::size_t authorityEnd = rest.find_first_of("/?");
    std::string_view authority = rest.substr(0, authorityEnd);
    rest = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
    // A user name stays as it is; only the host is folded.
    std::string key = scheme + "://";
    // The last '@' is used. The user part before it is appended with its case kept, and only what
    // follows is treated as the host.
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        key.append(authority.substr(0, at + 1));
        authority.remove_prefix(at + 1);
    }
    std::string host = LowerAscii(authority);
    // Only the exact default port is dropped, so ":8080" stays. Because rfind finds the last
    // colon, an IPv6 host "[::1]:443" keeps its inner colons.
    if ((scheme == "http" && host.ends_with(":80")) || (scheme == "https" && host.ends_with(":443")))
        host.erase(host.rfind(':'));
    // The port is dropped before the dot, so "example.com.:80" also ends as "example.com".
    if (!host.empty() && host.back() == '.')
        host.pop_back(); // "example.com." names the same host
    if (host.empty())
        return {};
    key += host;
    const std::size_t question = rest.find('?');
    const std::string_view path = rest.substr(0, question);
    // The path keeps its case and its escapes as written.
    key.append(path.empty() ? std::string_view("/") : path);
    if (question == std::string_view::npos)
        return key;
    std::string_view query = rest.substr(question + 1);
    std::string kept;
    // The query is split on '&'. Empty pieces from "&&" or a trailing '&' are dropped, and the
    // kept parameters keep their order. When every parameter is dropped no '?' is written, so
    // "/a?utm_source=x" and "/a" give the same key.
    while (true) {
        const std::size_t amp = query.find('&');
        const std::string_view parameter = query.substr(0, amp);
        if (!parameter.empty() && !TrackingParameter(parameter)) {
            kept += kept.empty() ? "" : "&";
            kept += parameter;
        }
        if (amp == std::string_view::npos)
            break;
        query.remove_prefix(amp + 1);
    }
    if (!kept.empty())
        key += "?" + kept;
    return key;
}

std::string StoryGuidKey(std::string_view guid) {
    guid = Trimmed(guid);
    if (guid.empty() || AllDigits(guid))
        return {};
    std::string asLink = StoryLinkKey(guid);
    if (!asLink.empty())
        return asLink;
    return std::string(guid);
}

void RecordStory(TliteDB& db, std::int64_t newsId, std::int64_t channelId,
                 std::string_view storedLink, std::string_view guid) {
    // The stored link has "#1$;" where a "%" was. It is restored first so that an escaped address
    // gets the same key here as in any other channel.
    const std::string linkKey = StoryLinkKey(RestorePercent(storedLink));
    const std::string guidKey = StoryGuidKey(guid);
    // The item starts its own story unless another channel's item matches. Taking the matched
    // row's story, not its New_id, puts every later copy on the first item's number.
    std::int64_t story = newsId;
    if (!linkKey.empty() || !guidKey.empty())
        story = db.SQLValueInt(kLookupStory,
                               {SQLBorrowed(linkKey), SQLBorrowed(guidKey), channelId}, newsId);
    db.SQLExec(kInsertStory,
               {newsId, channelId, story, SQLBorrowed(linkKey), SQLBorrowed(guidKey)});
}

// row.link is passed as it is, so it must already be in the store's form.
void RecordStory(TliteDB& db, std::int64_t newsId, std::int64_t channelId, const TNewsRow& row) {
    RecordStory(db, newsId, channelId, row.link, row.guid);
}

// Rows come in New_id order, so the earliest item of a key starts its story. Worked case: items 10
// and 11 of channel A, then 12 of B and 13 of A, share one key. 10 starts story 10, 11 stays alone
// (no other channel yet), 12 joins 10, and 13 then joins 10 too. Only items selected in this pass
// are matched, never rows already in news_story.
void FillStories(TliteDB& db) {
    struct TItem {
        std::int64_t newsId;
        std::int64_t channelId;
        std::string linkKey;
    };
    std::vector<TItem> items;
    db.SQLForEachRow("select New_id,Channel_id,link from News where New_id not in (select New_id "
                     "from news_story) order by New_id",
                     {}, [&](const TRowView& row) {
                         items.push_back({row.AsInteger(0), row.AsInteger(1),
                                          StoryLinkKey(RestorePercent(row.Text(2)))});
                     });
    // The first item of a key starts its story; an item of another channel joins it. Items of
    // the first item's own channel join the story only once another channel has one.
    struct TFirst {
        std::int64_t channelId;
        std::int64_t story;
        bool otherChannel;
    };
    std::unordered_map<std::string, TFirst> firsts;
    firsts.reserve(items.size());
    for (const TItem& item : items) {
        std::int64_t story = item.newsId;
        if (!item.linkKey.empty()) {
            auto [found, added] =
                firsts.try_emplace(item.linkKey, TFirst{item.channelId, item.newsId, false});
            if (!added) {
                if (found->second.channelId != item.channelId) {
                    story = found->second.story;
                    found->second.otherChannel = true;
                } else if (found->second.otherChannel) {
                    story = found->second.story;
                }
            }
        }
        // Every selected item gets a row, even without a link key, so a second call selects
        // nothing.
        db.SQLExec(kInsertStory, {item.newsId, item.channelId, story, item.linkKey, ""});
    }
}

// News is joined on the other items of the same story, leaving the item itself out. An item with
// no news_story row matches nothing. ifread counts as read only when it is exactly "Y", and an
// empty mark is read as 'N'.
std::vector<TStoryCopy> StoryCopies(TliteDB& db, std::int64_t newsId) {
    std::vector<TStoryCopy> copies;
    db.SQLForEachRow("select n.New_id,n.Channel_id,n.ifread,n.mark from news_story a join "
                     "news_story b on b.story=a.story join News n on n.New_id=b.New_id where "
                     "a.New_id=? and b.New_id<>a.New_id order by n.New_id",
                     {newsId}, [&](const TRowView& row) {
                         const std::string_view mark = row.Text(3);
                         copies.push_back({row.AsInteger(0), row.AsInteger(1),
                                           row.Text(2) == "Y", mark.empty() ? 'N' : mark[0]});
                     });
    return copies;
}

// The flag is bound twice. ifread<>? skips copies that already hold it, so the count of changed
// rows, and any trigger, sees only real changes.
std::string_view SpreadItemReadSQL() {
    return "update News set ifread=? where ifread<>? and New_id in (select b.New_id from "
           "news_story a join news_story b on b.story=a.story where a.New_id=? and "
           "b.New_id<>a.New_id)";
}

// b.Channel_id<>n.Channel_id limits the update to copies in other channels, so the channel's own
// items are left to the caller.
std::string_view SpreadChannelReadSQL() {
    return "update News set ifread=? where ifread<>? and New_id in (select b.New_id from News n "
           "join news_story a on a.New_id=n.New_id join news_story b on b.story=a.story where "
           "n.Channel_id=? and b.Channel_id<>n.Channel_id)";
}

// Takes the same copies as SpreadChannelReadSQL and counts, per channel, those whose ifread
// differs from the target flag and whose mark is not 'H'.
std::vector<TStoryChannelChange> ChannelSpreadChanges(TliteDB& db, std::int64_t channelId,
                                                      bool read) {
    std::vector<TStoryChannelChange> changes;
    db.SQLForEachRow(
        "select c.Channel_id,count(*) from News c where c.ifread<>? and c.mark<>'H' and c.New_id "
        "in (select b.New_id from News n join news_story a on a.New_id=n.New_id join news_story b "
        "on b.story=a.story where n.Channel_id=? and b.Channel_id<>n.Channel_id) group by "
        "c.Channel_id",
        {SQLChar(read ? 'Y' : 'N'), channelId}, [&](const TRowView& row) {
            // The count is narrowed to int.
            changes.push_back({row.AsInteger(0), static_cast<int>(row.AsInteger(1))});
        });
    return changes;
}

// One statement runs per id. Because of ifread<>?, a copy reached from two ids of the list changes
// on the first one only and is counted once.
int SpreadItemsRead(TliteDB& db, std::span<const std::int64_t> newsIds, bool read) {
    const SQLParam flag = SQLChar(read ? 'Y' : 'N');
    int changed = 0;
    for (const std::int64_t id : newsIds)
        changed += db.SQLExec(SpreadItemReadSQL(), {flag, flag, id});
    return changed;
}

// The subquery counts hidden items too, so the join that drops mark 'H' can leave a story with one
// row. For example, a story with visible item 40 and hidden item 41 keeps only 40 and is erased
// below. Rows come in New_id order, so each vector is oldest first.
std::unordered_map<std::int64_t, std::vector<TStoryCopy>> SharedStories(TliteDB& db) {
    std::unordered_map<std::int64_t, std::vector<TStoryCopy>> stories;
    db.SQLForEachRow(
        "select s.story,n.New_id,n.Channel_id,n.ifread,n.mark from news_story s join News n on "
        "n.New_id=s.New_id where n.mark<>'H' and s.story in (select story from news_story group "
        "by story having count(*)>1) order by s.story,n.New_id",
        {}, [&](const TRowView& row) {
            const std::string_view mark = row.Text(4);
            stories[row.AsInteger(0)].push_back({row.AsInteger(1), row.AsInteger(2),
                                                 row.Text(3) == "Y", mark.empty() ? 'N' : mark[0]});
        });
    std::erase_if(stories, [](const auto& story) { return story.second.size() < 2; });
    return stories;
}

std::vector<std::int64_t> StoriesOf(TliteDB& db, std::span<const std::int64_t> newsIds) {
    std::vector<std::int64_t> stories;
    stories.reserve(newsIds.size());
    for (const std::int64_t id : newsIds)
        stories.push_back(db.SQLValueInt("select story from news_story where New_id=?", {id}, id));
    return stories;
}

} // namespace tw
