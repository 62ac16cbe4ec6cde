// Edits of an account's branch: the service first, then the store.
#include "sync/account_edits.h"

#include "app/text_helpers.h"
#include "store/data_module.h"
#include "store/lite_db.h"
#include "store/node_kind.h"
#include "store/quote_sql.h"

#include <algorithm>

namespace tw {

namespace {

// Carries out edits of an account's channels and folders by asking the sync service first and
// writing the store only once the service call has returned, so a call that throws leaves the
// store unchanged. The account_channel and account_folder tables link local channels and groups to
// the service's ids; ChannelOf and FolderOf look those links up and throw when one is missing. The
// account's own node stands for its top folder, whose service id is "". New groups and channels
// get their ids from the data module and are placed after the last child of their parent.
struct TAccountChannel {
    std::int64_t account = 0;
    std::string remoteId;
    std::int64_t group = 0;
};

// Joins the link with Channel so the result also holds the channel's current group; only the first
// row is used, and a channel without a link throws.
TAccountChannel ChannelOf(TliteDB& db, std::int64_t channel) {
    const auto rows = db.SQLQuery("select a.account_id,a.remote_id,c.Group_id from account_channel "
                                  "a join Channel c on c.Channel_id=a.Channel_id where "
                                  "a.Channel_id=?",
                                  {channel});
    if (rows->RecordCount() == 0)
        throw Error("channel " + std::to_string(channel) + " is not a channel of an account");
    const TRowData& row = *rows->Row(0);
    return {row.AsInteger(0), std::string(row.Text(1)), row.AsInteger(2)};
}

struct TAccountFolder {
    std::int64_t account = 0;
    std::string remoteId;
};

// Empty when the group has no account_folder row; FolderOf turns that case into an error.
std::optional<TAccountFolder> FolderRow(TliteDB& db, std::int64_t folder) {
    const auto rows =
        db.SQLQuery("select account_id,remote_id from account_folder where Group_id=?", {folder});
    if (rows->RecordCount() == 0)
        return std::nullopt;
    return TAccountFolder{rows->Row(0)->AsInteger(0), std::string(rows->Row(0)->Text(1))};
}

TAccountFolder FolderOf(TliteDB& db, std::int64_t folder) {
    auto row = FolderRow(db, folder);
    if (!row)
        throw Error("folder " + std::to_string(folder) + " is not a folder of an account");
    return *row;
}

// The service's id of a group of the account: "" for the account's node (its top).
std::string RemoteFolderOf(TliteDB& db, std::int64_t account, std::int64_t group) {
    // Group 0 counts as the top as well, so a request that names no folder lands at the account's
    // node.
    if (group == account || group == 0)
        return {};
    const TAccountFolder folder = FolderOf(db, group);
    // Refuses a folder of another account before any service call is made.
    if (folder.account != account)
        throw Error("folder " + std::to_string(group) + " belongs to another account");
    return folder.remoteId;
}

// One past the largest line_no among both the child groups and the child channels of `parent`; for
// example, groups up to 3 and channels up to 5 give 6.
std::int64_t NextLineNo(TliteDB& db, std::int64_t parent) {
    return db.SQLValueInt("select max(n) from (select max(line_no) n from ChannelGroup where "
                          "Parent_id=? union all select max(line_no) n from Channel where "
                          "Group_id=?)",
                          {parent, parent}, 0) +
           1;
}

// Removes the channel's news, the channel and its link; callers run this inside a transaction so
// the three deletions succeed or fail together.
void DeleteChannelRows(TliteDB& db, std::int64_t channel) {
    db.SQLExec("delete from News where Channel_id=?", {channel});
    db.SQLExec("delete from Channel where Channel_id=?", {channel});
    db.SQLExec("delete from account_channel where Channel_id=?", {channel});
}

} // namespace

TAccountSubscribeResult SubscribeInAccount(TDataModule& dm, TliteDB& db, ISyncService& service,
                                           const TAccount& account,
                                           const TAccountSubscribeRequest& request) {
    const std::string url(TrimBlanks(request.url));
    if (url.empty())
        throw Error("subscribing needs the address of a feed");
    const std::string newFolder(TrimBlanks(request.newFolder));
    std::string remoteFolder;
    std::int64_t folder = account.ID;
    // A named new folder is found by the service's id for that name: an existing link is reused,
    // otherwise folder stays 0 and the group is made only after Subscribe succeeds, so a refused
    // subscription leaves no empty folder behind.
    if (!newFolder.empty()) {
        remoteFolder = service.FolderIdFor(newFolder);
        if (const std::int64_t known = db.SQLValueInt(
                "select Group_id from account_folder where account_id=? and remote_id=?",
                {account.ID, remoteFolder}, 0))
            folder = known;
        else
            folder = 0; // made below, once the service has the subscription
    } else {
        // Throws for a group that is not the account's, before the service is contacted.
        remoteFolder = RemoteFolderOf(db, account.ID, request.folder);
        if (request.folder != 0)
            folder = request.folder;
    }

    const std::string remoteId = service.Subscribe(url, request.title, remoteFolder);

    TTransaction transaction(db);
    // When the service returns an id the store already links, the existing channel and its group
    // are returned and nothing is written; the transaction is left uncommitted.
    if (const std::int64_t existing = db.SQLValueInt(
            "select Channel_id from account_channel where account_id=? and remote_id=?",
            {account.ID, remoteId}, 0)) {
        const std::int64_t group =
            db.SQLValueInt("select Group_id from Channel where Channel_id=?", {existing}, 0);
        return {existing, group};
    }
    if (folder == 0) {
        // The new group id lies above both the highest group id and the highest bin id, so it
        // matches neither.
        folder = dm.NextGroupIdAbove(
            std::max(db.SQLValueInt("select max(Group_id) from ChannelGroup", {}, 100),
                     db.SQLValueInt("select max(bin_id) from NewsBin", {}, 100)));
        db.SQLExec("Insert into ChannelGroup(Group_ID,Parent_id,Title,Link,Line_No,Kind) "
                   "values(?,?,?,'',?,?)",
                   {folder, account.ID, QuoteSQL(newFolder, false), NextLineNo(db, account.ID),
                    StoredNumber(TNodeKind::Group)});
        db.SQLExec("insert into account_folder(Group_id,account_id,remote_id) values(?,?,?)",
                   {folder, account.ID, remoteFolder});
    }
    const std::int64_t channel =
        dm.NextChannelIdAbove(db.SQLValueInt("select max(Channel_id) from Channel", {}, 1));
    const std::string title(TrimBlanks(request.title));
    // The title falls back to the feed's address when the request's title is blank; the channel
    // goes after the last child of its folder.
    db.SQLExec("Insert into Channel(Channel_id,Group_ID,title,link,autoupdate,maxNews,Interval,"
               "downtime,description,kind,line_No) values(?,?,?,?,0,500,60,0,'',?,?)",
               {channel, folder, QuoteSQL(title.empty() ? url : title, false),
                QuoteSQL(url, false), StoredNumber(TNodeKind::Channel), NextLineNo(db, folder)});
    db.SQLExec("insert into account_channel(Channel_id,account_id,remote_id) values(?,?,?)",
               {channel, account.ID, remoteId});
    transaction.Commit();
    return {channel, folder};
}

void RenameAccountChannel(TliteDB& db, ISyncService& service, std::int64_t channel,
                          const std::string& title) {
    const std::string text(TrimBlanks(title));
    if (text.empty())
        throw Error("a channel needs a title");
    // Throws for a channel without an account link before the service is called.
    const TAccountChannel row = ChannelOf(db, channel);
    service.RenameSubscription(row.remoteId, text);
    db.SQLExec("update Channel set title=? where Channel_id=?", {QuoteSQL(text, false), channel});
}

void MoveAccountChannel(TliteDB& db, ISyncService& service, std::int64_t channel,
                        std::int64_t toGroup) {
    const TAccountChannel row = ChannelOf(db, channel);
    const std::string from = RemoteFolderOf(db, row.account, row.group);
    // A target of 0 means the account's top; resolving `to` first makes a folder of another
    // account throw even when no move follows.
    const std::string to = RemoteFolderOf(db, row.account, toGroup == 0 ? row.account : toGroup);
    const std::int64_t target = toGroup == 0 ? row.account : toGroup;
    // A move into the current group returns without contacting the service.
    if (target == row.group)
        return;
    service.MoveSubscription(row.remoteId, from, to);
    // The moved channel goes after the last child of its new group.
    db.SQLExec("update Channel set Group_id=?,line_no=? where Channel_id=?",
               {target, NextLineNo(db, target), channel});
}

void DeleteAccountChannel(TliteDB& db, ISyncService& service, std::int64_t channel) {
    const TAccountChannel row = ChannelOf(db, channel);
    // The store rows are removed only after the service has let the subscription go.
    service.Unsubscribe(row.remoteId);
    TTransaction transaction(db);
    DeleteChannelRows(db, channel);
    transaction.Commit();
}

void RenameAccountFolder(TliteDB& db, ISyncService& service, std::int64_t folder,
                         const std::string& title) {
    const std::string text(TrimBlanks(title));
    if (text.empty())
        throw Error("a folder needs a title");
    const TAccountFolder row = FolderOf(db, folder);
    service.RenameFolder(row.remoteId, text);
    // A service that names folders by their title gives the folder a new id.
    const std::string newId = service.FolderIdFor(text);
    TTransaction transaction(db);
    db.SQLExec("update ChannelGroup set title=? where Group_id=?", {QuoteSQL(text, false), folder});
    db.SQLExec("update account_folder set remote_id=? where Group_id=?", {newId, folder});
    transaction.Commit();
}

void DeleteAccountFolder(TliteDB& db, ISyncService& service, std::int64_t folder) {
    const TAccountFolder row = FolderOf(db, folder);
    // The folder's linked channels are collected before any change, so the service calls and
    // deletions run outside the query.
    std::vector<std::pair<std::int64_t, std::string>> channels;
    db.SQLForEachRow("select a.Channel_id,a.remote_id from account_channel a join Channel c on "
                     "c.Channel_id=a.Channel_id where c.Group_id=?",
                     {folder}, [&](const TRowView& r) {
                         channels.emplace_back(r.AsInteger(0), std::string(r.Text(1)));
                     });
    // One channel at a time, each gone here once the service let it go, so a failure half-way
    // leaves both sides alike.
    for (const auto& [channel, remoteId] : channels) {
        service.Unsubscribe(remoteId);
        TTransaction transaction(db);
        DeleteChannelRows(db, channel);
        transaction.Commit();
    }
    // The folder is deleted on the service only after all of its channels; if one Unsubscribe
    // throws, the folder remains on both sides.
    service.DeleteFolder(row.remoteId);
    TTransaction transaction(db);
    // Anything else left in it (a local channel moved in by hand) goes to the account's top.
    db.SQLExec("update Channel set Group_id=? where Group_id=?", {row.account, folder});
    // The group and its link go in the same transaction that rehomes the remaining channels, so no
    // channel is left pointing at a missing group.
    db.SQLExec("delete from ChannelGroup where Group_id=?", {folder});
    db.SQLExec("delete from account_folder where Group_id=?", {folder});
    transaction.Commit();
}

} // namespace tw
