// One account's sync run: push, tree, new items, states, marks.
#include "sync/account_sync.h"

#include "feeds/feed_parser.h"
#include "platform/debug_log.h"
#include "rules/rule_set.h"
#include "store/data_module.h"
#include "store/item_identity.h"
#include "store/lite_db.h"
#include "store/news_store.h"
#include "store/node_kind.h"
#include "store/quote_sql.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace tw {

namespace {

// The service's clock and ours may differ, and an item may become visible a little after the
// time it carries: the next sync asks for items from this long before this one started. The
// ids it gets again are already known here and cost nothing but their place in the list.
constexpr std::int64_t kCrawlMarkMargin = 3600;

// Matching on seq as well as account, id and flag means a row whose seq differs from the one read
// before the send stays queued and goes in a later run.
constexpr const char* kDeletePending = "delete from sync_pending where account_id=? and "
                                       "remote_id=? and flag=? and seq=?";
// Ties a stored item to its service id. It is used both for items inserted here and for items
// adopted from rows already in the channel.
constexpr const char* kInsertAccountItem =
    "insert or replace into account_item(New_id,account_id,remote_id) values(?,?,?)";
// "or ignore" keeps the starred_time of an item that is already starred rather than moving it to
// now.
constexpr const char* kInsertStar =
    "insert or ignore into starred(New_id,starred_time) values(?,?)";
constexpr const char* kDeleteStar = "delete from starred where New_id=?";
constexpr const char* kSetRead = "update News set ifread=? where New_id=?";
// Picks the lowest New_id in the channel whose title equals the arriving item's title key,
// ignoring case, among rows not yet tied to any service id. This lets a stored item be adopted
// instead of stored twice; once adopted it gets an account_item row, so it cannot be picked again.
constexpr const char* kAdoptable =
    "select New_id from News n where Channel_id=? and title=? collate nocase and not exists "
    "(select 1 from account_item a where a.New_id=n.New_id) order by New_id limit 1";

// Prefixes each message with the account's label, so the reports of several accounts stay apart.
std::string StepError(const TAccount& account, std::string_view what) {
    return AccountLabel(account) + ": " + std::string(what);
}

// Marks the transaction as the service's own writing, so the store's triggers queue none of
// it. The row is removed before the commit; a transaction that fails takes it along when it
// is rolled back.
class TApplyingScope {
public:
    // Must be made inside an open transaction. There is no destructor, so End has to run before
    // Commit; otherwise the marker row would be committed and stay.
    TApplyingScope(TliteDB& db, std::int64_t account) : db_(db), account_(account) {
        db_.SQLExec("insert into sync_applying(account_id) values(?)", {account_});
    }
    void End() { db_.SQLExec("delete from sync_applying where account_id=?", {account_}); }

private:
    TliteDB& db_;
    std::int64_t account_;
};

// Holds one run's references and the state its steps share. SyncTree fills channelOfSubscription_,
// which ReceiveItems reads, and the rule set and channel titles are loaded once and kept for the
// whole run.
class TSyncRun {
public:
    TSyncRun(TDataModule& dm, TliteDB& db, const TAccount& account, ISyncService& service,
             const TSyncControl& control, const TSyncLimits& limits, TSyncReport& report)
        : dm_(dm), db_(db), account_(account), service_(service), control_(control),
          limits_(limits), report_(report) {}

    // The order matters. Queued local changes reach the service before ApplyStates reads its marks
    // back, and the tree is synced before items are placed into channels. last_sync is written
    // only when every step returned without throwing.
    void Run() {
        service_.Login();
        PushPending();
        SyncTree();
        ReceiveItems();
        ApplyStates();
        db_.SQLExec("update account set last_sync=? where Group_id=?",
                    {SQLTime(Now()), account_.ID});
    }

private:
    // Called between requests and batches, so a stop lands at a batch boundary; batches already
    // committed stay.
    void CheckStop() {
        if (control_.stop && control_.stop())
            throw TSyncError(TSyncError::Kind::Stopped, "the sync was stopped");
    }
    void Progress(const std::string& step, int done, int total) {
        if (control_.progress)
            control_.progress(step, done, total);
    }
    // A service reporting 0 or a negative maximum still gets batches of 1, so the loops that add
    // the batch size always advance.
    int BatchSize() const { return std::max(1, service_.MaxItemsPerRequest()); }

    // a. The queued changes, grouped by flag and value, in batches; each acknowledged row goes
    // only while it still holds the change that was sent.
    void PushPending() {
        struct TQueued {
            std::int64_t remoteId;
            std::int64_t seq;
        };
        // One SetFlag call carries one flag and one value, so rows are grouped by both. std::map
        // orders the groups 'r' before 's', and false before true within each.
        std::map<std::pair<char, bool>, std::vector<TQueued>> groups;
        int total = 0;
        db_.SQLForEachRow(
            "select remote_id,flag,value,seq from sync_pending where account_id=? order by seq",
            {account_.ID}, [&](const TRowView& row) {
                const std::string_view flag = row.Text(1);
                // Rows skipped here are not counted in total, so the progress figures cover only
                // what is sent.
                if (flag != "r" && flag != "s")
                    return; // a flag of a newer build: left for it
                groups[{flag[0], row.AsInteger(2) != 0}].push_back(
                    {row.AsInteger(0), row.AsInteger(3)});
                ++total;
            });
        int done = 0;
        for (const auto& [key, queued] : groups) {
            const auto [flag, on] = key;
            const int batch = BatchSize();
            // For example, 250 queued rows with a batch of 100 go in three calls of 100, 100 and
            // 50.
            for (std::size_t start = 0; start < queued.size(); start += batch) {
                CheckStop();
                Progress("Sending changes", done, total);
                const std::size_t end = std::min(queued.size(), start + batch);
                std::vector<std::int64_t> ids;
                ids.reserve(end - start);
                for (std::size_t i = start; i < end; ++i)
                    ids.push_back(queued[i].remoteId);
                // The service call comes before any write. If it throws, no row has been removed,
                // so the whole batch is sent again on the next run.
                service_.SetFlag(ids, flag == 'r' ? TItemFlag::Read : TItemFlag::Starred, on);
                // The acknowledged rows of one batch are removed together. A failure here leaves
                // them queued, and they are sent again later.
                TTransaction transaction(db_);
                const std::string flagText(1, flag);
                for (std::size_t i = start; i < end; ++i)
                    db_.SQLExec(kDeletePending,
                                {account_.ID, queued[i].remoteId, flagText, queued[i].seq});
                transaction.Commit();
                report_.sent += static_cast<int>(end - start);
                done += static_cast<int>(end - start);
            }
        }
    }

    // Returns one past the greatest line_no among both the child folders and the channels of
    // parent, with 0 as the default when the query gives no value. For example, folders up to 4
    // and channels up to 7 give 8.
    std::int64_t NextLineNo(std::int64_t parent) {
        return db_.SQLValueInt("select max(n) from (select max(line_no) n from ChannelGroup where "
                               "Parent_id=? union all select max(line_no) n from Channel where "
                               "Group_id=?)",
                               {parent, parent}, 0) +
               1;
    }

    // b. Folders and subscriptions: the service's list is the truth for the account's branch.
    void SyncTree() {
        CheckStop();
        Progress("Receiving subscriptions", 0, 0);
        // Both lists are fetched before the transaction opens, so no network wait happens while
        // the write lock is held.
        const std::vector<TRemoteFolder> folders = service_.Folders();
        const std::vector<TRemoteSubscription> subscriptions = service_.Subscriptions();
        CheckStop();

        // The whole tree change commits or rolls back as one, so the branch never shows half of a
        // sync.
        TTransaction transaction(db_);
        // Rows of nodes that went while no trigger took them along.
        db_.SQLExec("delete from account_channel where account_id=? and Channel_id not in "
                    "(select Channel_id from Channel)",
                    {account_.ID});
        db_.SQLExec("delete from account_folder where account_id=? and Group_id not in (select "
                    "Group_id from ChannelGroup)",
                    {account_.ID});

        // Titles and links are kept quoted as stored, so they can be compared directly with the
        // service's values after the same QuoteSQL call.
        struct TLocalNode {
            std::int64_t id;
            std::string title; // stored form
            std::string link;  // stored form
            std::int64_t parent;
        };
        std::unordered_map<std::string, TLocalNode> localFolders;
        db_.SQLForEachRow("select f.remote_id,f.Group_id,g.title from account_folder f join "
                          "ChannelGroup g on g.Group_id=f.Group_id where f.account_id=?",
                          {account_.ID}, [&](const TRowView& row) {
                              localFolders[std::string(row.Text(0))] = {
                                  row.AsInteger(1), std::string(row.Text(2)), {}, account_.ID};
                          });
        // Maps each remote folder id the service listed to its local Group_id. It is used to place
        // channels and to find local folders the service no longer lists.
        std::unordered_map<std::string, std::int64_t> folderOfRemote;
        for (const TRemoteFolder& folder : folders) {
            // A folder without a title is shown under its remote id.
            const std::string title = QuoteSQL(folder.title.empty() ? folder.id : folder.title, false);
            if (auto it = localFolders.find(folder.id); it != localFolders.end()) {
                if (it->second.title != title) {
                    db_.SQLExec("update ChannelGroup set title=? where Group_id=?",
                                {title, it->second.id});
                    report_.treeChanged = true;
                }
                folderOfRemote[folder.id] = it->second.id;
                continue;
            }
            // Only reached for folders with no local row. A second listing of a folder created
            // earlier in this loop is skipped rather than made twice.
            if (folderOfRemote.count(folder.id))
                continue; // listed twice
            // Asks for an id above the greater of the highest folder id and the highest bin id,
            // with 100 taken when a query gives no value, so the new folder's id is above both.
            const std::int64_t id = dm_.NextGroupIdAbove(
                std::max(db_.SQLValueInt("select max(Group_id) from ChannelGroup", {}, 100),
                         db_.SQLValueInt("select max(bin_id) from NewsBin", {}, 100)));
            // New folders always go directly under the account's node; the service's folders are
            // placed flat.
            db_.SQLExec("Insert into ChannelGroup(Group_ID,Parent_id,Title,Link,Line_No,Kind) "
                        "values(?,?,?,'',?,?)",
                        {id, account_.ID, title, NextLineNo(account_.ID),
                         StoredNumber(TNodeKind::Group)});
            db_.SQLExec("insert into account_folder(Group_id,account_id,remote_id) values(?,?,?)",
                        {id, account_.ID, folder.id});
            folderOfRemote[folder.id] = id;
            report_.treeChanged = true;
        }

        std::unordered_map<std::string, TLocalNode> localChannels;
        db_.SQLForEachRow(
            "select a.remote_id,c.Channel_id,c.title,c.link,c.Group_id from account_channel a "
            "join Channel c on c.Channel_id=a.Channel_id where a.account_id=?",
            {account_.ID}, [&](const TRowView& row) {
                localChannels[std::string(row.Text(0))] = {row.AsInteger(1), std::string(row.Text(2)),
                                                           std::string(row.Text(3)),
                                                           row.AsInteger(4)};
            });
        // Cleared first so only subscriptions the service lists now have a channel for
        // ReceiveItems.
        channelOfSubscription_.clear();
        for (const TRemoteSubscription& subscription : subscriptions) {
            // A subscription id listed twice keeps its first placement.
            if (channelOfSubscription_.count(subscription.id))
                continue;
            std::int64_t parent = account_.ID;
            // The subscription goes into the first of its folders that is known here, or to the
            // account's top when none is. For example, folderIds {"x","y"} with only "y" known
            // place it in y.
            for (const std::string& folderId : subscription.folderIds) {
                if (auto it = folderOfRemote.find(folderId); it != folderOfRemote.end()) {
                    parent = it->second;
                    break;
                }
            }
            const std::string title =
                QuoteSQL(subscription.title.empty() ? subscription.url : subscription.title, false);
            const std::string link = QuoteSQL(subscription.url, false);
            if (auto it = localChannels.find(subscription.id); it != localChannels.end()) {
                TLocalNode& local = it->second;
                if (local.title != title || local.link != link) {
                    db_.SQLExec("update Channel set title=?,link=? where Channel_id=?",
                                {title, link, local.id});
                    report_.treeChanged = true;
                }
                // A channel moved to another parent is placed after the last node already there.
                if (local.parent != parent) {
                    db_.SQLExec("update Channel set Group_id=?,line_no=? where Channel_id=?",
                                {parent, NextLineNo(parent), local.id});
                    report_.treeChanged = true;
                }
                channelOfSubscription_[subscription.id] = local.id;
                continue;
            }
            // The new id is asked for above the highest Channel_id, or above 1 when the query
            // gives no value.
            const std::int64_t id = dm_.NextChannelIdAbove(
                db_.SQLValueInt("select max(Channel_id) from Channel", {}, 1));
            // autoupdate 0: the update engine (and older builds' timers) leave the channel to
            // the sync, which brings its items.
            db_.SQLExec("Insert into Channel(Channel_id,Group_ID,title,link,autoupdate,maxNews,"
                        "Interval,downtime,description,kind,line_No) values(?,?,?,?,0,500,60,0,?,?,?)",
                        {id, parent, title, link, QuoteSQL(subscription.htmlUrl, false),
                         StoredNumber(TNodeKind::Channel), NextLineNo(parent)});
            db_.SQLExec("insert into account_channel(Channel_id,account_id,remote_id) values(?,?,?)",
                        {id, account_.ID, subscription.id});
            channelOfSubscription_[subscription.id] = id;
            report_.treeChanged = true;
        }
        // Subscriptions the service no longer has go with their items.
        for (const auto& [remoteId, local] : localChannels) {
            // Each channel kept here whose subscription was not listed this time is removed below,
            // items first.
            if (channelOfSubscription_.count(remoteId))
                continue;
            db_.SQLExec("delete from News where Channel_id=?", {local.id});
            db_.SQLExec("delete from Channel where Channel_id=?", {local.id});
            db_.SQLExec("delete from account_channel where Channel_id=?", {local.id});
            report_.treeChanged = true;
        }
        // Folders the service no longer has; anything left in one moves to the account's top.
        for (const auto& [remoteId, local] : localFolders) {
            // Channels and subfolders are moved to the account's top before the folder row goes,
            // so none is left under a deleted parent.
            if (folderOfRemote.count(remoteId))
                continue;
            db_.SQLExec("update Channel set Group_id=? where Group_id=?", {account_.ID, local.id});
            db_.SQLExec("update ChannelGroup set Parent_id=? where Parent_id=?",
                        {account_.ID, local.id});
            db_.SQLExec("delete from ChannelGroup where Group_id=?", {local.id});
            db_.SQLExec("delete from account_folder where Group_id=?", {local.id});
            report_.treeChanged = true;
        }
        transaction.Commit();
    }

    // Every id of a stream, page by page. False when the list did not end within the bound.
    bool ReadIds(TItemStream stream, std::int64_t newerThan,
                 const std::function<void(std::int64_t)>& take) {
        std::string continuation;
        // Reads at most maxIdPages pages. It stops early on an empty continuation, on an empty
        // page, or on a continuation equal to the one just sent, which would fetch the same page
        // again. For example, maxIdPages 3 with continuations "a", "b", "c" returns false after
        // the third page.
        for (int page = 0; page < limits_.maxIdPages; ++page) {
            CheckStop();
            const TItemIdPage ids =
                service_.ItemIds(stream, newerThan, limits_.idsPerPage, continuation);
            for (const std::int64_t id : ids.ids)
                take(id);
            if (ids.continuation.empty() || ids.continuation == continuation || ids.ids.empty())
                return true;
            continuation = ids.continuation;
        }
        return false;
    }

    // The row of an item as the update path stores one: the title made plain and given one
    // when missing, every text in the store's form.
    static std::optional<TNewsRow> RowOf(const TRemoteItem& item) {
        TItemFields fields;
        fields.title = PlainTitle(item.title);
        fields.link = item.link;
        fields.author = item.author;
        // The summary is the list's text and the full text the page's, as for a feed's items.
        SetItemTexts(fields, item.summary, item.content);
        // The service gives the first enclosure's address only.
        if (const std::optional<std::string> address = EnclosureAddress({}, item.enclosure)) {
            TEnclosureRow enclosure;
            enclosure.url = *address;
            fields.enclosures.push_back(std::move(enclosure));
        }
        SetFirstEnclosureTag(fields);
        for (const std::string& category : item.categories) {
            // The service's own states and labels ("user/-/state/…") are not the item's.
            if (category.rfind("user/", 0) != 0 && category.rfind("tag:", 0) != 0) {
                fields.category = category;
                break;
            }
        }
        FillMissingTitle(fields);
        if (fields.title.empty())
            return std::nullopt; // neither title, text nor address: nothing to list
        // The row's title is the identity's title key, which is what kAdoptable compares against.
        TItemIdentity identity = TItemIdentity::Of(fields.title, fields.link);
        TNewsRow row = MakeNewsRow(
            std::move(identity.titleKey), fields.link, fields.category, fields.author,
            fields.description, fields.enclosure, fields.content,
            item.published > 0 ? FromUnixTimeLocal(static_cast<std::time_t>(item.published))
                               : Now());
        row.enclosures = std::move(fields.enclosures);
        return row;
    }

    // What the user's rules decided for an item that arrived.
    struct TRuleMarks {
        std::int64_t newsId;
        bool read;    // as the service has it
        bool starred; // as the service has it
        TRuleOutcome outcome;
    };

    // Rules are loaded on the first item that reaches here. If loading throws, the failure is
    // logged and an empty set is kept, so items still arrive and later items do not try the load
    // again. Channel titles are looked up once per channel and cached for the run.
    TRuleOutcome ApplyRules(std::int64_t channelId, const TNewsRow& row) {
        if (!rules_) {
            try {
                rules_ = TRuleSet::LoadEnabled(db_);
            } catch (const std::exception&) {
                LogDroppedError("sync", "the rules on arriving news");
                rules_ = std::make_shared<TRuleSet>(std::vector<TRule>(), TChannelFolders());
            }
        }
        if (rules_->Empty() || !rules_->CoversAny(channelId))
            return {};
        auto title = channelTitles_.find(channelId);
        if (title == channelTitles_.end())
            title = channelTitles_
                        .emplace(channelId, db_.SQLValue("select title from channel where "
                                                         "Channel_id=?",
                                                         {channelId}, ""))
                        .first;
        TRuleSubject subject(TRuleSet::SourceOf(row, title->second));
        return rules_->Evaluate(channelId, subject, Now());
    }

    // The service keeps an account's items, so "delete" hides the item here and marks it read
    // there. A desktop notice is not shown for a synced item.
    void WriteRuleMarks(const std::vector<TRuleMarks>& ruled, TDateTime now) {
        // A mark is written only when it differs from the service's state. For example, a read
        // outcome on an item the service already has read writes nothing, so no queue row is made
        // for it. Hiding or deleting wins over a label.
        for (const TRuleMarks& marks : ruled) {
            const TRuleOutcome& outcome = marks.outcome;
            if ((outcome.read || outcome.deleted) && !marks.read)
                db_.SQLExec(kSetRead, {SQLChar('Y'), marks.newsId});
            if (outcome.star && !marks.starred)
                db_.SQLExec(kInsertStar, {marks.newsId, SQLTime(now)});
            if (outcome.hide || outcome.deleted)
                db_.SQLExec("update News set mark='H' where New_id=?", {marks.newsId});
            else if (outcome.label)
                db_.SQLExec("update News set mark=? where New_id=?",
                            {SQLChar(outcome.label), marks.newsId});
        }
    }

    // c. Items newer than the account's mark that are not kept here yet.
    void ReceiveItems() {
        // The next run's mark is the later of the stored mark and an hour before now. For example,
        // NewestItem 1000 with the clock at 10000 gives 6400. The list below is still read from
        // the stored NewestItem.
        const std::int64_t mark =
            std::max<std::int64_t>(account_.NewestItem,
                                   static_cast<std::int64_t>(std::time(nullptr)) - kCrawlMarkMargin);
        // Every service id already stored for the account. newestKnown is its greatest value,
        // passed to the service before the list is read.
        std::unordered_set<std::int64_t> known;
        std::int64_t newestKnown = 0;
        db_.SQLForEachRow("select remote_id from account_item where account_id=?", {account_.ID},
                          [&](const TRowView& row) {
                              known.insert(row.AsInteger(0));
                              newestKnown = std::max(newestKnown, row.AsInteger(0));
                          });
        service_.SetNewestKnownItem(newestKnown);
        Progress("Receiving item list", 0, 0);
        std::vector<std::int64_t> wanted;
        std::unordered_set<std::int64_t> listed;
        // An id is wanted once only: one stored already is skipped, and one listed twice is kept
        // at its first place.
        const bool complete = ReadIds(TItemStream::All, account_.NewestItem, [&](std::int64_t id) {
            if (!known.count(id) && listed.insert(id).second)
                wanted.push_back(id);
        });

        // Channels holding items without a service id: only there can an arriving item be
        // one kept here already (stored before the channel was the account's, or by an
        // older build's update of it).
        std::unordered_set<std::int64_t> adoptingChannels;
        // Queried only when something is wanted, since adoption is looked for only while items
        // arrive.
        if (!wanted.empty())
            db_.SQLForEachRow(
                "select distinct n.Channel_id from News n join account_channel c on "
                "c.Channel_id=n.Channel_id where c.account_id=? and not exists (select 1 from "
                "account_item a where a.New_id=n.New_id)",
                {account_.ID}, [&](const TRowView& row) { adoptingChannels.insert(row.AsInteger(0)); });

        TNewsStore store(db_);
        const int batch = BatchSize();
        const int total = static_cast<int>(wanted.size());
        std::set<std::int64_t> touched;
        // Each batch is its own transaction. A stop or failure loses only the batch being written;
        // earlier batches stay committed.
        for (int start = 0; start < total; start += batch) {
            CheckStop();
            Progress("Receiving items", start, total);
            const int end = std::min(total, start + batch);
            const std::vector<TRemoteItem> items =
                service_.Items(std::span<const std::int64_t>(wanted.data() + start, end - start));
            const TDateTime now = Now();
            TTransaction transaction(db_);
            // Opened inside the transaction, so a failed batch rolls back the marker row with its
            // items.
            TApplyingScope applying(db_, account_.ID);
            std::set<std::int64_t> touchedNow;
            std::vector<TRuleMarks> ruled;
            for (const TRemoteItem& item : items) {
                // Skips an item returned twice, or one stored earlier in this run; those are added
                // to known below.
                if (known.count(item.id))
                    continue;
                const auto channel = channelOfSubscription_.find(item.subscriptionId);
                if (channel == channelOfSubscription_.end())
                    continue; // a subscription the service did not list: nowhere to keep it
                std::optional<TNewsRow> row = RowOf(item);
                if (!row)
                    continue;
                std::int64_t newsId = 0;
                // An adopted row takes the service's read state and loses its star when the
                // service has none. Rules run only on rows inserted here.
                if (adoptingChannels.count(channel->second))
                    newsId = db_.SQLValueInt(kAdoptable, {channel->second, row->title}, 0);
                if (newsId != 0) {
                    db_.SQLExec(kSetRead, {SQLChar(item.read ? 'Y' : 'N'), newsId});
                    if (!item.starred)
                        db_.SQLExec(kDeleteStar, {newsId});
                } else {
                    newsId = store.InsertItem(channel->second, *row, now, item.read);
                    if (TRuleOutcome outcome = ApplyRules(channel->second, *row); outcome.matched)
                        ruled.push_back({newsId, item.read, item.starred, std::move(outcome)});
                }
                // "or ignore" leaves an adopted item's existing star time unchanged.
                if (item.starred)
                    db_.SQLExec(kInsertStar, {newsId, SQLTime(now)});
                // Recording the id in known too keeps a later batch from storing the same item
                // again.
                db_.SQLExec(kInsertAccountItem, {newsId, account_.ID, item.id});
                known.insert(item.id);
                touchedNow.insert(channel->second);
                ++report_.received;
            }
            // Each channel that got items in this batch has its downtime set to now.
            for (const std::int64_t channelId : touchedNow)
                db_.SQLExec("update Channel set downtime=? where Channel_id=?",
                            {SQLTime(now), channelId});
            applying.End();
            // After the service's own writing has ended, so that the store's triggers queue a
            // rule's read mark and star for the service as they queue the user's.
            WriteRuleMarks(ruled, now);
            transaction.Commit();
            touched.insert(touchedNow.begin(), touchedNow.end());
        }
        // The std::set gives a sorted list with each channel once.
        report_.channelsWithNewItems.assign(touched.begin(), touched.end());
        // The mark moves only past a list read to its end whose items are all here.
        if (complete)
            db_.SQLExec("update account set newest_item=? where Group_id=?", {mark, account_.ID});
        else
            throw TSyncError(TSyncError::Kind::Server,
                             "the service's list of new items did not end");
    }

    // d. The service's read and starred marks on the items kept here, except where a change
    // made here waits to be sent.
    void ApplyStates() {
        std::unordered_set<std::int64_t> unread;
        std::unordered_set<std::int64_t> starred;
        Progress("Receiving read marks", 0, 0);
        const bool unreadComplete =
            ReadIds(TItemStream::Unread, 0, [&](std::int64_t id) { unread.insert(id); });
        // The starred list is read only when the unread list ended, because either failure throws
        // below anyway.
        const bool starredComplete =
            unreadComplete &&
            ReadIds(TItemStream::Starred, 0, [&](std::int64_t id) { starred.insert(id); });
        if (!unreadComplete || !starredComplete)
            throw TSyncError(TSyncError::Kind::Server,
                             "the service's list of unread or starred items did not end");
        CheckStop();

        // Read under the write lock: a change made here meanwhile has its queue row by now.
        TTransaction transaction(db_);
        std::unordered_set<std::int64_t> pendingRead;
        std::unordered_set<std::int64_t> pendingStar;
        // Items with a queued change keep their local state; the queued change is sent on the next
        // run's push.
        db_.SQLForEachRow("select remote_id,flag from sync_pending where account_id=?",
                          {account_.ID}, [&](const TRowView& row) {
                              (row.Text(1) == "s" ? pendingStar : pendingRead)
                                  .insert(row.AsInteger(0));
                          });
        std::vector<std::pair<std::int64_t, bool>> readChanges;
        std::vector<std::pair<std::int64_t, bool>> starChanges;
        // For each of the account's items, returns the local read flag and whether a starred row
        // exists.
        db_.SQLForEachRow(
            "select a.New_id,a.remote_id,n.ifread='Y',exists(select 1 from starred s where "
            "s.New_id=a.New_id) from account_item a join News n on n.New_id=a.New_id where "
            "a.account_id=?",
            {account_.ID}, [&](const TRowView& row) {
                const std::int64_t newsId = row.AsInteger(0);
                const std::int64_t remoteId = row.AsInteger(1);
                const bool read = row.AsInteger(2) != 0;
                const bool isStarred = row.AsInteger(3) != 0;
                // An item absent from the unread list counts as read on the service.
                const bool serverRead = !unread.count(remoteId);
                const bool serverStarred = starred.count(remoteId) > 0;
                if (read != serverRead && !pendingRead.count(remoteId))
                    readChanges.emplace_back(newsId, serverRead);
                if (isStarred != serverStarred && !pendingStar.count(remoteId))
                    starChanges.emplace_back(newsId, serverStarred);
            });
        if (readChanges.empty() && starChanges.empty())
            return; // the transaction ends without a write
        // Opened only when there is something to write, so these changes are not queued back to
        // the service.
        TApplyingScope applying(db_, account_.ID);
        const SQLParam now = SQLTime(Now());
        for (const auto& [newsId, read] : readChanges)
            db_.SQLExec(kSetRead, {SQLChar(read ? 'Y' : 'N'), newsId});
        for (const auto& [newsId, on] : starChanges) {
            if (on)
                db_.SQLExec(kInsertStar, {newsId, now});
            else
                db_.SQLExec(kDeleteStar, {newsId});
        }
        applying.End();
        transaction.Commit();
        // Counts read and star changes together; an item whose read and star states both changed
        // counts twice.
        report_.statesChanged = static_cast<int>(readChanges.size() + starChanges.size());
    }

    TDataModule& dm_;
    TliteDB& db_;
    const TAccount& account_;
    ISyncService& service_;
    const TSyncControl& control_;
    const TSyncLimits& limits_;
    TSyncReport& report_;
    // The enabled rules, read when the first new item arrives; channel titles for them.
    std::shared_ptr<TRuleSet> rules_;
    std::unordered_map<std::int64_t, std::string> channelTitles_;
    // Subscription id to local Channel_id. It is filled by SyncTree, and any item whose
    // subscription has no entry is dropped in ReceiveItems.
    std::unordered_map<std::string, std::int64_t> channelOfSubscription_;
};

} // namespace

// Every failure becomes report.error, prefixed with the account's label, and is logged; ok is set
// only when the whole run returned. The request count is taken as a difference, so it also covers
// runs that fail partway.
TSyncReport SyncAccount(TDataModule& dm, TliteDB& db, const TAccount& account,
                        ISyncService& service, const TSyncControl& control,
                        const TSyncLimits& limits) {
    TSyncReport report;
    report.account = account.ID;
    const int requestsBefore = service.RequestCount();
    if (control.stop)
        service.SetStopCheck(control.stop);
    try {
        // A temporary run object, so the rule set and caches last for this one call only.
        TSyncRun(dm, db, account, service, control, limits, report).Run();
        report.ok = true;
    } catch (const TSyncError& error) {
        report.error = StepError(account, error.what());
    } catch (const DatabaseError& error) {
        report.error = StepError(account, StoreFailureText(error));
    } catch (const std::exception& error) {
        report.error = StepError(account, error.what());
    }
    report.requests = service.RequestCount() - requestsBefore;
    if (!report.ok)
        LogDroppedError("sync", report.error);
    return report;
}

// Any failure before the run ends up in the returned report; the run itself reports through
// SyncAccount. A missing password returns early without making a service.
TSyncReport SyncAccountWithPassword(TDataModule& dm, const TAccount& account,
                                    const TSyncControl& control, const TSyncServiceMaker& maker) {
    TSyncReport report;
    report.account = account.ID;
    try {
        const std::optional<std::string> password = AccountPassword(dm.HomeFolder(), account.ID);
        if (!password) {
            report.error = StepError(account, "no password is kept for this account; give it again "
                                              "in the account's properties");
            return report;
        }
        std::unique_ptr<ISyncService> service =
            maker ? maker(account, *password)
                  : NewSyncService(account, *password, {.stop = control.stop});
        // The run gets its own connection. The clone outlives the call to SyncAccount, and is
        // released when this function returns.
        const std::unique_ptr<TliteDB> db = dm.DB().Clone();
        return SyncAccount(dm, *db, account, *service, control);
    } catch (const std::exception& error) {
        report.error = StepError(account, error.what());
    }
    return report;
}

} // namespace tw
