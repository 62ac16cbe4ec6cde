// The account rows, their nodes and their passwords.
#include "sync/accounts.h"

#include "app/text_helpers.h"
#include "platform/debug_log.h"
#include "platform/secret_file.h"
#include "platform/paths.h"
#include "store/data_module.h"
#include "store/lite_db.h"
#include "store/node_kind.h"
#include "store/quote_sql.h"

#include <unordered_set>

namespace tw {

namespace {

// AccountOf reads these columns by position (0 Group_id through 6 newest_item), so a column added
// or moved here must be matched there. Because of the inner join, an account row whose
// ChannelGroup node is missing is neither listed nor found.
constexpr const char* kAccountColumns =
    "select a.Group_id,a.kind,a.url,a.user,g.title,a.last_sync,a.newest_item from account a "
    "join ChannelGroup g on g.Group_id=a.Group_id";

// Builds a TAccount from one row of kAccountColumns, taking each field by its index. Only the
// title goes through RestorePercent; the other text columns are taken as stored.
TAccount AccountOf(const TRowData& row) {
    TAccount account;
    account.ID = row.AsInteger(0);
    account.Kind = row.Text(1);
    account.Url = row.Text(2);
    account.User = row.Text(3);
    account.Title = RestorePercent(row.Text(4));
    account.LastSync = row.AsFloat(5);
    account.NewestItem = row.AsInteger(6);
    return account;
}

// "https://rss.example.org/api/greader.php" → "rss.example.org".
std::string HostOf(std::string_view url) {
    if (const auto scheme = url.find("://"); scheme != std::string_view::npos)
        url.remove_prefix(scheme + 3);
    const auto end = url.find_first_of("/?#");
    if (end != std::string_view::npos)
        url = url.substr(0, end);
    if (const auto at = url.rfind('@'); at != std::string_view::npos)
        url.remove_prefix(at + 1); // never a user or password written into the address
    return std::string(url);
}

// The groups of an account: its node and every folder below it, at any depth (a loop in
// damaged rows is walked once).
std::vector<std::int64_t> AccountGroups(TliteDB& db, std::int64_t id) {
    // A breadth-first walk in which `groups` is also the queue: index i moves along while children
    // are appended. The account node therefore comes first and every folder comes after its
    // parent. `seen` keeps a node reached twice from being queued again, so a loop of Parent_ids
    // still ends.
    std::vector<std::int64_t> groups{id};
    std::unordered_set<std::int64_t> seen{id};
    for (std::size_t i = 0; i < groups.size(); ++i) {
        db.SQLForEachRow("select Group_id from ChannelGroup where Parent_id=?", {groups[i]},
                         [&](const TRowView& row) {
                             const std::int64_t child = row.AsInteger(0);
                             if (seen.insert(child).second)
                                 groups.push_back(child);
                         });
    }
    return groups;
}

} // namespace

// Built once on the first call; this order is the order AccountKinds promises a list will offer.
const std::vector<std::string>& AccountKinds() {
    static const std::vector<std::string> kinds = {
        std::string(kGReaderKind), std::string(kTtrssKind), std::string(kNextcloudKind)};
    return kinds;
}

bool KnownAccountKind(std::string_view kind) {
    for (const std::string& known : AccountKinds())
        if (known == kind)
            return true;
    return false;
}

// A kind this build does not know comes back unchanged, so a message can still name it.
std::string AccountKindWords(std::string_view kind) {
    if (kind == kGReaderKind)
        return "Google Reader API (FreshRSS, Miniflux, TheOldReader, BazQux, …)";
    if (kind == kTtrssKind)
        return "Tiny Tiny RSS";
    if (kind == kNextcloudKind)
        return "Nextcloud News";
    return std::string(kind);
}

std::vector<TAccount> ListAccounts(TliteDB& db) {
    std::vector<TAccount> accounts;
    // Group_id breaks ties between equal line_no values, so the order is the same on every call.
    const auto rows = db.SQLQuery(std::string(kAccountColumns) + " order by g.line_no, g.Group_id");
    for (const TRowData& row : *rows)
        accounts.push_back(AccountOf(row));
    return accounts;
}

std::optional<TAccount> FindAccount(TliteDB& db, std::int64_t id) {
    // Zero rows gives nullopt; otherwise only the first row is used.
    const auto rows = db.SQLQuery(std::string(kAccountColumns) + " where a.Group_id=?", {id});
    if (rows->RecordCount() == 0)
        return std::nullopt;
    return AccountOf(*rows->Row(0));
}

// Starts at the channel's group (or at the folder itself) and climbs through Parent_id until a
// group has an account row. A missing row or a top node's Parent_id of 0 yields 0, and so does a
// loop, which `seen` ends. Example: a channel in folder 205 whose parent is account 200 checks
// 205, moves to 200 and returns 200.
std::int64_t AccountOfNode(TliteDB& db, std::int64_t id, bool isChannel) {
    std::int64_t group =
        isChannel ? db.SQLValueInt("select Group_id from Channel where Channel_id=?", {id}, 0) : id;
    std::unordered_set<std::int64_t> seen;
    while (group != 0 && seen.insert(group).second) {
        if (db.SQLValueInt("select 1 from account where Group_id=?", {group}, 0) != 0)
            return group;
        group = db.SQLValueInt("select Parent_id from ChannelGroup where Group_id=?", {group}, 0);
    }
    return 0;
}

// Example: id 200 gives "account:200", one name per account node.
std::string AccountSecretName(std::int64_t id) {
    return "account:" + std::to_string(id);
}

std::string AccountSecretFile(const std::string& homeFolder) {
    return EnsureTrailingSlash(homeFolder) + "Data/" + std::string(kSecretFileName);
}

std::optional<std::string> AccountPassword(const std::string& homeFolder, std::int64_t id) {
    return FindSecret(AccountSecretName(id), homeFolder, AccountSecretFile(homeFolder));
}

std::string AccountLabel(const TAccount& account) {
    // Example: title "FreshRSS — alice" and ID 200 give "FreshRSS — alice" in quotes followed by
    // [200].
    return "\"" + account.Title + "\" [" + std::to_string(account.ID) + "]";
}

TAddAccountResult AddAccount(TDataModule& dm, TliteDB& db, const TNewAccount& request,
                             const TSyncServiceMaker& maker) {
    // These checks run before any network call or write, so a bad request throws without reaching
    // the service or the store.
    if (!KnownAccountKind(request.kind))
        throw Error("unknown kind of account: " + request.kind);
    const std::string url(TrimBlanks(request.url));
    const std::string user(TrimBlanks(request.user));
    if (url.empty())
        throw Error("an account needs the service's address");
    if (user.empty())
        throw Error("an account needs a user name");

    TAccount account;
    account.Kind = request.kind;
    account.Url = url;
    account.User = user;
    std::string title(TrimBlanks(request.title));
    account.Title = title.empty() ? HostOf(url) + " — " + user : title;

    // The credentials first: a refusal writes nothing.
    const std::unique_ptr<ISyncService> service =
        maker ? maker(account, request.password) : NewSyncService(account, request.password);
    // Login throws when the service refuses or cannot be reached. Nothing has been written at that
    // point, so there is nothing to undo.
    service->Login();

    {
        TTransaction transaction(db);
        // Keys read under the write lock, so another process adding rows meanwhile is seen.
        account.ID = dm.NextGroupIdAbove(std::max(
            db.SQLValueInt("select max(Group_id) from ChannelGroup", {}, 100),
            db.SQLValueInt("select max(bin_id) from NewsBin", {}, 100)));
        // The new top node goes after the last one. Example: the highest top-level line_no is 4,
        // so the account gets 5; with no top nodes the default 0 gives 1. The id is taken above
        // the larger of the two table maxima, with 100 used when a query yields no value.
        const std::int64_t lineNo =
            db.SQLValueInt("select max(line_no) from ChannelGroup where Parent_id=0", {}, 0) + 1;
        db.SQLExec("Insert into ChannelGroup(Group_ID,Parent_id,Title,Link,Line_No,Kind) "
                   "values(?,0,?,?,?,?)",
                   {account.ID, QuoteSQL(account.Title, false), QuoteSQL(url, false), lineNo,
                    StoredNumber(TNodeKind::Account)});
        db.SQLExec("Insert into account(Group_id,kind,url,user,last_sync,newest_item) "
                   "values(?,?,?,?,0,0)",
                   {account.ID, account.Kind, url, user});
        const std::int64_t starredId = dm.NextGroupIdAbove(account.ID);
        db.SQLExec("Insert into ChannelGroup(Group_ID,Parent_id,Title,Link,Line_No,Kind) "
                   "values(?,?,'Starred','',0,?)",
                   {starredId, account.ID, StoredNumber(TNodeKind::Starred)});
        // The commit comes before the password is kept, because the secret is named by account.ID
        // and the account must exist for RemoveAccount to undo it.
        transaction.Commit();
    }

    TAddAccountResult result;
    const std::string secretFile = AccountSecretFile(dm.HomeFolder());
    // A TSecretPlace::File result means no keyring took the password, and the result carries the
    // warning naming that file. If KeepSecret throws, the committed rows are removed again before
    // the error is rethrown.
    try {
        if (KeepSecret(AccountSecretName(account.ID), dm.HomeFolder(), request.password,
                       secretFile) == TSecretPlace::File)
            result.warning = SecretFileWarning(secretFile);
    } catch (const Error&) {
        // An account whose password is lost cannot sync: it does not stay.
        RemoveAccount(db, dm.HomeFolder(), account.ID);
        throw;
    }
    result.account = std::move(account);
    return result;
}

bool RemoveAccount(TliteDB& db, const std::string& homeFolder, std::int64_t id) {
    // With no account row joined to a node, this returns false and writes nothing, not even the
    // secret.
    if (!FindAccount(db, id))
        return false;
    {
        TTransaction transaction(db);
        // `groups` starts with the account node and lists each folder after its parent. Items and
        // channels are deleted for every group before any ChannelGroup row goes.
        const std::vector<std::int64_t> groups = AccountGroups(db, id);
        for (const std::int64_t group : groups) {
            // Items first (their service ids and stars go with them, see the store's
            // triggers), then the channels, then the folder itself.
            db.SQLExec("delete from News where Channel_id in (select Channel_id from Channel "
                       "where Group_id=?)",
                       {group});
            db.SQLExec("delete from Channel where Group_id=?", {group});
        }
        // Items of the account that sit in a channel elsewhere (moved out by hand) keep
        // their rows but no longer belong to the service.
        db.SQLExec("delete from account_item where account_id=?", {id});
        // The account's channel, folder and queued-change rows go too, so no change of this
        // account is left to be sent.
        db.SQLExec("delete from account_channel where account_id=?", {id});
        db.SQLExec("delete from account_folder where account_id=?", {id});
        db.SQLExec("delete from sync_pending where account_id=?", {id});
        // Walks `groups` backwards, so each folder is deleted before its parent and the account
        // node last.
        for (auto it = groups.rbegin(); it != groups.rend(); ++it)
            db.SQLExec("delete from ChannelGroup where Group_id=?", {*it});
        db.SQLExec("delete from account where Group_id=?", {id});
        transaction.Commit();
    }
    // The password is forgotten only after the commit, so a transaction that throws leaves the
    // password in place.
    ForgetSecret(AccountSecretName(id), homeFolder, AccountSecretFile(homeFolder));
    return true;
}

} // namespace tw
