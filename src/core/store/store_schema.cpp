#include "store/store_schema.h"

#include "platform/debug_log.h"
#include "app/dotted_version.h"
#include "app/text_helpers.h"
#include "store/lite_db.h"
#include "store/news_enclosure.h"
#include "store/news_story.h"

#include <algorithm>
#include <cctype>

namespace tw {

namespace {

struct TSchemaObject {
    const char* name;
    const char* sql;
    // Run once right after `sql`, when the feature is added to a store that lacks it.
    void (*fill)(TliteDB&) = nullptr;
};

// The table statements, each with the name of the table it makes. The texts are exactly the
// ones earlier releases ran, so every store carries the same schema text.
constexpr TSchemaObject kTables[] = {
    {"channelGroup",
     "CREATE TABLE channelGroup (Group_id INTEGER NOT NULL PRIMARY KEY, parent_id INTEGER NOT "
     "NULL DEFAULT '0', title varchar(50) NOT NULL, line_no NUMERIC NOT NULL DEFAULT '0', kind "
     "NUMERIC NOT NULL DEFAULT '0', link VARCHAR(255) NOT NULL)"},
    {"channel",
     "CREATE TABLE channel (Channel_id INTEGER NOT NULL PRIMARY KEY, Group_id INTEGER DEFAULT "
     "'0', title VARCHAR(50) NOT NULL, link VARCHAR(250) NOT NULL, description varchar(250), "
     "downtime FLOAT DEFAULT '0', autoupdate INTEGER DEFAULT '1',Interval INTEGER DEFAULT '60', "
     "maxnews INTEGER DEFAULT '500', line_no INTEGER DEFAULT '0', errornum INTEGER DEFAULT '0', "
     "kind INTEGER NOT NULL, content INTEGER DEFAULT '0');"},
    {"news",
     "CREATE TABLE news (New_id INTEGER NOT NULL PRIMARY KEY, Channel_id INTEGER NOT NULL, "
     "ifread CHAR(1) NOT NULL DEFAULT 'N', mark CHAR(1) NOT NULL DEFAULT 'N', title "
     "varchar(255) NOT NULL, link varchar(255) NOT NULL, category VARCHAR(50), author "
     "VARCHAR(50), description BLOB, pubtime FLOAT DEFAULT '0', downtime FLOAT DEFAULT '0', "
     "enclosure VARCHAR(512), watches VARCHAR(250))"},
    {"watches",
     "CREATE TABLE watches (watch_Id intEGER NOT NULL PRIMARY KEY, title VARCHAR(100) NOT NULL, "
     "keywords BLOB NOT NULL, kltitle INTEGER NOT NULL DEFAULT '0', kldescription INTEGER NOT "
     "NULL DEFAULT '0', ocase INTEGER NOT NULL DEFAULT '0', owholeword INTEGER NOT NULL DEFAULT "
     "'0', omatchall INTEGER NOT NULL DEFAULT '0', mustref INTEGER NOT NULL DEFAULT '0')"},
    {"newsbin",
     "CREATE TABLE newsbin (bin_id INTEGER NOT NULL PRIMARY KEY,link VARCHAR(250) NOT NULL, "
     "parent_id INTEGER NOT NULL DEFAULT '0', title VARCHAR(250) NOT NULL, kind INTEGER NOT "
     "NULL, line_no INTEGER NOT NULL DEFAULT '0', downtime FLOAT NOT NULL DEFAULT '0', ifread "
     "CHAR(1) NOT NULL DEFAULT 'N', description VARCHAR(250) NOT NULL)"},
    {"system", "CREATE TABLE system (name VARCHAR(20) NOT NULL PRIMARY KEY, value VARCHAR(50) "
               "NOT NULL)"},
    {"Blog", "CREATE TABLE Blog (id INTEGER PRIMARY KEY DEFAULT '0', name VARCHAR(50), idefault "
             "INTEGER DEFAULT '0', command VARCHAR(500), siteid INTEGER DEFAULT '0')"},
};

// Every data version has these; a store missing one of them was never finished.
constexpr std::string_view kCoreTables[] = {"channelGroup", "channel", "news", "watches",
                                            "newsbin"};

constexpr TSchemaObject kIndexes[] = {
    {"mIndexGroup", "Create Index mIndexGroup On ChannelGroup(Group_id)"},
    {"indexParentID", "Create Index indexParentID On ChannelGroup(Parent_id)"},
    {"mIndexChannel", "Create Index mIndexChannel On Channel(Channel_id)"},
    {"indexGroup_id", "Create Index indexGroup_id On Channel(Group_id)"},
    {"mIndexNews", "CREATE INDEX mIndexNews On News(new_id)"},
    {"indexChannelid", "CREATE INDEX indexChannelid On News(Channel_id)"},
    {"Indexdowntime", "CREATE INDEX Indexdowntime ON News (downtime)"},
    {"IndexMark", "CREATE INDEX IndexMark ON News (mark)"},
    {"IndexChannelIDread", "CREATE INDEX IndexChannelIDread ON News (Channel_id, ifread)"},
    {"Indexwatches", "CREATE INDEX Indexwatches ON News (watches)"},
    {"mIndexWatches", "Create Index mIndexWatches On Watches(watch_Id)"},
    {"mIndexNewsBin", "Create Index mIndexNewsBin On NewsBin(bin_id)"},
};

// The features (see store_schema.h), oldest first. Each statement must leave a store that an
// older build reads and writes as before.
constexpr TSchemaObject kFeatures[] = {
    // Whether an arriving item is known is looked up by its title within its channel
    // (item_identity.h), inside the write transaction that stores it.
    {"IndexChannelTitle",
     "CREATE INDEX IF NOT EXISTS IndexChannelTitle ON News (Channel_id, title COLLATE NOCASE)"},
    // The star of an item: a flag of its own, apart from the labels and the favorites.
    {"StarredTable", "CREATE TABLE IF NOT EXISTS starred (New_id INTEGER NOT NULL PRIMARY KEY, "
                     "starred_time FLOAT NOT NULL DEFAULT '0')"},
    // A sync account: its node is the channelGroup row Group_id (kind Account).
    {"AccountTable",
     "CREATE TABLE IF NOT EXISTS account (Group_id INTEGER NOT NULL PRIMARY KEY, kind "
     "VARCHAR(20) NOT NULL, url VARCHAR(500) NOT NULL, user VARCHAR(200) NOT NULL, last_sync "
     "FLOAT NOT NULL DEFAULT '0', newest_item INTEGER NOT NULL DEFAULT '0', state BLOB)"},
    // The service's ids of an account's folders, channels and items.
    {"AccountFolderTable",
     "CREATE TABLE IF NOT EXISTS account_folder (Group_id INTEGER NOT NULL PRIMARY KEY, "
     "account_id INTEGER NOT NULL, remote_id VARCHAR(500) NOT NULL, UNIQUE (account_id, "
     "remote_id))"},
    {"AccountChannelTable",
     "CREATE TABLE IF NOT EXISTS account_channel (Channel_id INTEGER NOT NULL PRIMARY KEY, "
     "account_id INTEGER NOT NULL, remote_id VARCHAR(500) NOT NULL, UNIQUE (account_id, "
     "remote_id))"},
    {"AccountItemTable",
     "CREATE TABLE IF NOT EXISTS account_item (New_id INTEGER NOT NULL PRIMARY KEY, account_id "
     "INTEGER NOT NULL, remote_id INTEGER NOT NULL, UNIQUE (account_id, remote_id))"},
    // Changes of account items the service has not acknowledged yet: one row per item and
    // flag ('r' read, 's' starred) with the value to send; `seq` grows with every change, so
    // an acknowledgement removes a row only when no later change replaced it.
    {"SyncPendingTable",
     "CREATE TABLE IF NOT EXISTS sync_pending (account_id INTEGER NOT NULL, remote_id INTEGER "
     "NOT NULL, flag CHAR(1) NOT NULL, value INTEGER NOT NULL, seq INTEGER NOT NULL, New_id "
     "INTEGER NOT NULL DEFAULT '0', PRIMARY KEY (account_id, remote_id, flag))"},
    // While a sync writes the service's state it holds a row here inside its own transaction,
    // so the triggers below do not queue what came from the service.
    {"SyncApplyingTable", "CREATE TABLE IF NOT EXISTS sync_applying (account_id INTEGER NOT NULL)"},
    // Every change of an account item's read mark or star is queued, whichever program or
    // build makes it.
    {"SyncQueueRead",
     "CREATE TRIGGER IF NOT EXISTS sync_queue_read AFTER UPDATE OF ifread ON news FOR EACH ROW "
     "WHEN (NEW.ifread='Y') <> (OLD.ifread='Y') AND NOT EXISTS (SELECT 1 FROM sync_applying) "
     "BEGIN INSERT OR REPLACE INTO sync_pending (account_id, remote_id, flag, value, seq, "
     "New_id) SELECT account_id, remote_id, 'r', NEW.ifread='Y', (SELECT IFNULL(MAX(seq),0)+1 "
     "FROM sync_pending), NEW.New_id FROM account_item WHERE New_id=NEW.New_id; END"},
    {"SyncQueueStar",
     "CREATE TRIGGER IF NOT EXISTS sync_queue_star AFTER INSERT ON starred FOR EACH ROW WHEN "
     "NOT EXISTS (SELECT 1 FROM sync_applying) BEGIN INSERT OR REPLACE INTO sync_pending "
     "(account_id, remote_id, flag, value, seq, New_id) SELECT account_id, remote_id, 's', 1, "
     "(SELECT IFNULL(MAX(seq),0)+1 FROM sync_pending), NEW.New_id FROM account_item WHERE "
     "New_id=NEW.New_id; END"},
    {"SyncQueueUnstar",
     "CREATE TRIGGER IF NOT EXISTS sync_queue_unstar AFTER DELETE ON starred FOR EACH ROW WHEN "
     "NOT EXISTS (SELECT 1 FROM sync_applying) BEGIN INSERT OR REPLACE INTO sync_pending "
     "(account_id, remote_id, flag, value, seq, New_id) SELECT account_id, remote_id, 's', 0, "
     "(SELECT IFNULL(MAX(seq),0)+1 FROM sync_pending), OLD.New_id FROM account_item WHERE "
     "New_id=OLD.New_id; END"},
    // An item that leaves the store takes its service id and its star along (the id first,
    // so losing the star queues nothing); a queued change stays and is still sent.
    {"NewsDeleteCleanup",
     "CREATE TRIGGER IF NOT EXISTS news_delete_cleanup AFTER DELETE ON news FOR EACH ROW BEGIN "
     "DELETE FROM account_item WHERE New_id=OLD.New_id; DELETE FROM starred WHERE "
     "New_id=OLD.New_id; END"},
    {"IndexSyncPendingSeq", "CREATE INDEX IF NOT EXISTS IndexSyncPendingSeq ON sync_pending (seq)"},
    // A channel or folder row that goes (deleted in the tree, by this build or an older one that
    // shows an account as a folder) takes its service id along; an account's node takes the
    // account's row and its queue, so no row is left pointing at a node that is gone.
    {"AccountChannelCleanup",
     "CREATE TRIGGER IF NOT EXISTS account_channel_cleanup AFTER DELETE ON channel FOR EACH ROW "
     "BEGIN DELETE FROM account_channel WHERE Channel_id=OLD.Channel_id; END"},
    {"AccountGroupCleanup",
     "CREATE TRIGGER IF NOT EXISTS account_group_cleanup AFTER DELETE ON channelGroup FOR EACH "
     "ROW BEGIN DELETE FROM account_folder WHERE Group_id=OLD.Group_id; DELETE FROM sync_pending "
     "WHERE account_id=OLD.Group_id; DELETE FROM account WHERE Group_id=OLD.Group_id; END"},
    // Channels whose new items are not announced on the desktop (channel_notify.h): a row
    // per channel switched off, so every channel of an older store is announced.
    {"ChannelQuietTable",
     "CREATE TABLE IF NOT EXISTS channel_quiet (Channel_id INTEGER NOT NULL PRIMARY KEY)"},
    {"ChannelQuietCleanup",
     "CREATE TRIGGER IF NOT EXISTS channel_quiet_cleanup AFTER DELETE ON channel FOR EACH ROW "
     "BEGIN DELETE FROM channel_quiet WHERE Channel_id=OLD.Channel_id; END"},
    // The fuller text of an item (RSS content:encoded, Atom content) when it carries one beside
    // its description; the row goes with its item.
    {"NewsContentTable", "CREATE TABLE IF NOT EXISTS news_content (New_id INTEGER NOT NULL "
                         "PRIMARY KEY, content BLOB NOT NULL)"},
    {"NewsContentCleanup",
     "CREATE TRIGGER IF NOT EXISTS news_content_cleanup AFTER DELETE ON news FOR EACH ROW "
     "BEGIN DELETE FROM news_content WHERE New_id=OLD.New_id; END"},
    // A channel whose title is a stand-in (imported from an outline entry without one): its
    // first stored update names it after the feed. Any change of the title, the user's
    // renaming included, ends that, as does the channel's deletion.
    {"ChannelPendingTitleTable", "CREATE TABLE IF NOT EXISTS channel_pending_title (Channel_id "
                                 "INTEGER NOT NULL PRIMARY KEY)"},
    {"ChannelPendingTitleRenamed",
     "CREATE TRIGGER IF NOT EXISTS channel_pending_title_renamed AFTER UPDATE OF title ON channel "
     "FOR EACH ROW WHEN NEW.title IS NOT OLD.title BEGIN DELETE FROM channel_pending_title WHERE "
     "Channel_id=NEW.Channel_id; END"},
    {"ChannelPendingTitleCleanup",
     "CREATE TRIGGER IF NOT EXISTS channel_pending_title_cleanup AFTER DELETE ON channel FOR EACH "
     "ROW BEGIN DELETE FROM channel_pending_title WHERE Channel_id=OLD.Channel_id; END"},
    // A channel's own network settings and whether its feed is gone (channel_net.h): a row
    // only for a channel that has any, so every channel of an older store uses the program's.
    {"ChannelNetTable",
     "CREATE TABLE IF NOT EXISTS channel_net (Channel_id INTEGER NOT NULL PRIMARY KEY, "
     "user_name TEXT NOT NULL DEFAULT '', allow_http_auth INTEGER NOT NULL DEFAULT 0, user_agent "
     "TEXT NOT NULL DEFAULT '', cookie TEXT NOT NULL DEFAULT '', proxy_mode INTEGER NOT NULL "
     "DEFAULT 0, proxy_address TEXT NOT NULL DEFAULT '', interval INTEGER NOT NULL DEFAULT 0, "
     "ignore_cache INTEGER NOT NULL DEFAULT 0, gone INTEGER NOT NULL DEFAULT 0)"},
    {"ChannelNetCleanup",
     "CREATE TRIGGER IF NOT EXISTS channel_net_cleanup AFTER DELETE ON channel FOR EACH ROW "
     "BEGIN DELETE FROM channel_net WHERE Channel_id=OLD.Channel_id; END"},
    // The story of each item (news_story.h): its link and guid keys and the New_id of the
    // story's first item. Items already stored are filled in once, by their links, before
    // the indexes are made (faster than keeping them up to date row by row).
    {"NewsStoryTable",
     "CREATE TABLE IF NOT EXISTS news_story (New_id INTEGER NOT NULL PRIMARY KEY, Channel_id "
     "INTEGER NOT NULL, story INTEGER NOT NULL, link_key VARCHAR(500) NOT NULL DEFAULT '', "
     "guid_key VARCHAR(500) NOT NULL DEFAULT '')",
     &FillStories},
    // Only items with a key are looked up, so the indexes leave the others out.
    {"IndexStoryLink", "CREATE INDEX IF NOT EXISTS IndexStoryLink ON news_story (link_key) WHERE "
                       "link_key<>''"},
    {"IndexStoryGuid", "CREATE INDEX IF NOT EXISTS IndexStoryGuid ON news_story (guid_key) WHERE "
                       "guid_key<>''"},
    {"IndexStory", "CREATE INDEX IF NOT EXISTS IndexStory ON news_story (story)"},
    {"NewsStoryCleanup",
     "CREATE TRIGGER IF NOT EXISTS news_story_cleanup AFTER DELETE ON news FOR EACH ROW BEGIN "
     "DELETE FROM news_story WHERE New_id=OLD.New_id; END"},
    // Rules on arriving and stored news, in their order (line_no): where each applies (all
    // channels, or its rule_scope rows: 'C' a channel, 'G' a folder and everything below it),
    // its conditions and its actions, each in order (position).
    {"RuleTable",
     "CREATE TABLE IF NOT EXISTS rule (rule_id INTEGER NOT NULL PRIMARY KEY, line_no INTEGER NOT "
     "NULL DEFAULT '0', name VARCHAR(200) NOT NULL, enabled INTEGER NOT NULL DEFAULT '1', "
     "match_any INTEGER NOT NULL DEFAULT '0', match_case INTEGER NOT NULL DEFAULT '0', "
     "all_channels INTEGER NOT NULL DEFAULT '1')"},
    {"RuleScopeTable",
     "CREATE TABLE IF NOT EXISTS rule_scope (rule_id INTEGER NOT NULL, kind CHAR(1) NOT NULL, "
     "node_id INTEGER NOT NULL)"},
    {"RuleConditionTable",
     "CREATE TABLE IF NOT EXISTS rule_condition (rule_id INTEGER NOT NULL, position INTEGER NOT "
     "NULL, field VARCHAR(20) NOT NULL, op VARCHAR(20) NOT NULL, value BLOB NOT NULL)"},
    {"RuleActionTable",
     "CREATE TABLE IF NOT EXISTS rule_action (rule_id INTEGER NOT NULL, position INTEGER NOT "
     "NULL, action VARCHAR(20) NOT NULL)"},
    {"RuleCleanup",
     "CREATE TRIGGER IF NOT EXISTS rule_cleanup AFTER DELETE ON rule FOR EACH ROW BEGIN DELETE "
     "FROM rule_scope WHERE rule_id=OLD.rule_id; DELETE FROM rule_condition WHERE "
     "rule_id=OLD.rule_id; DELETE FROM rule_action WHERE rule_id=OLD.rule_id; END"},
    // The title keys of items a rule deleted as they arrived: the update counts them as known
    // (item_identity.h), so a deleted item does not come back. The newest thousand of a channel
    // are kept, far more than a feed lists at once; they go with their channel.
    {"RuleDeletedTable",
     "CREATE TABLE IF NOT EXISTS rule_deleted (Channel_id INTEGER NOT NULL, title VARCHAR(255) "
     "NOT NULL, deltime FLOAT NOT NULL DEFAULT '0')"},
    {"IndexRuleDeleted",
     "CREATE INDEX IF NOT EXISTS IndexRuleDeleted ON rule_deleted (Channel_id, title COLLATE "
     "NOCASE)"},
    {"RuleDeletedLimit",
     "CREATE TRIGGER IF NOT EXISTS rule_deleted_limit AFTER INSERT ON rule_deleted FOR EACH ROW "
     "BEGIN DELETE FROM rule_deleted WHERE Channel_id=NEW.Channel_id AND rowid <= (SELECT rowid "
     "FROM rule_deleted WHERE Channel_id=NEW.Channel_id ORDER BY rowid DESC LIMIT 1 OFFSET "
     "1000); END"},
    {"RuleDeletedCleanup",
     "CREATE TRIGGER IF NOT EXISTS rule_deleted_cleanup AFTER DELETE ON channel FOR EACH ROW "
     "BEGIN DELETE FROM rule_deleted WHERE Channel_id=OLD.Channel_id; END"},
    // An article extracted from an item's web page (tidewire-extract), kept beside the item;
    // the description stays as the feed sent it. The row goes with its item.
    {"NewsFullTextTable",
     "CREATE TABLE IF NOT EXISTS news_fulltext (New_id INTEGER NOT NULL PRIMARY KEY, title "
     "TEXT NOT NULL DEFAULT '', byline TEXT NOT NULL DEFAULT '', site TEXT NOT NULL DEFAULT '', "
     "html BLOB NOT NULL, text BLOB NOT NULL, fetched INTEGER NOT NULL DEFAULT 0)"},
    {"NewsFullTextCleanup",
     "CREATE TRIGGER IF NOT EXISTS news_fulltext_cleanup AFTER DELETE ON news FOR EACH ROW "
     "BEGIN DELETE FROM news_fulltext WHERE New_id=OLD.New_id; END"},
    // Channels whose new items get their article fetched after an update.
    {"ChannelFullTextTable",
     "CREATE TABLE IF NOT EXISTS channel_fulltext (Channel_id INTEGER NOT NULL PRIMARY KEY)"},
    {"ChannelFullTextCleanup",
     "CREATE TRIGGER IF NOT EXISTS channel_fulltext_cleanup AFTER DELETE ON channel FOR EACH ROW "
     "BEGIN DELETE FROM channel_fulltext WHERE Channel_id=OLD.Channel_id; END"},
    // Every enclosure of an item (news_enclosure.h), in its order; the item's own row keeps the
    // first as its enclosure tag. Ids are never reused, since downloads refer to them. Items
    // already stored get a row from their tag when the table is made. The rows go with their
    // item.
    {"NewsEnclosureTable",
     "CREATE TABLE IF NOT EXISTS news_enclosure (Enclosure_id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "News_id INTEGER NOT NULL, Channel_id INTEGER NOT NULL, ordinal INTEGER NOT NULL DEFAULT 0, "
     "url TEXT NOT NULL, type TEXT NOT NULL DEFAULT '', length INTEGER NOT NULL DEFAULT -1, "
     "duration INTEGER NOT NULL DEFAULT -1, thumbnail TEXT NOT NULL DEFAULT '')",
     &FillEnclosures},
    {"IndexEnclosureNews",
     "CREATE INDEX IF NOT EXISTS IndexEnclosureNews ON news_enclosure (News_id, ordinal)"},
    {"NewsEnclosureCleanup",
     "CREATE TRIGGER IF NOT EXISTS news_enclosure_cleanup AFTER DELETE ON news FOR EACH ROW "
     "BEGIN DELETE FROM news_enclosure WHERE News_id=OLD.New_id; END"},
    // The enclosure download queue (enclosures/download_store.h): one row per download, kept
    // until the user removes it, so a queue outlives a stop, a crash and a restart.
    {"EnclosureDownloadTable",
     "CREATE TABLE IF NOT EXISTS enclosure_download (id INTEGER NOT NULL PRIMARY KEY, url TEXT "
     "NOT NULL, enclosure_id INTEGER NOT NULL DEFAULT 0, item_id INTEGER NOT NULL DEFAULT 0, "
     "channel_id INTEGER NOT NULL DEFAULT 0, channel_title TEXT NOT NULL DEFAULT '', media_type "
     "TEXT NOT NULL DEFAULT '', name TEXT NOT NULL DEFAULT '', folder TEXT NOT NULL DEFAULT '', "
     "final_path TEXT NOT NULL DEFAULT '', temp_path TEXT NOT NULL DEFAULT '', state INTEGER NOT "
     "NULL DEFAULT 0, bytes_done INTEGER NOT NULL DEFAULT 0, total INTEGER NOT NULL DEFAULT -1, "
     "error TEXT NOT NULL DEFAULT '', added_time FLOAT NOT NULL DEFAULT 0, finished_time FLOAT "
     "NOT NULL DEFAULT 0)"},
    {"IndexEnclosureDownloadUrl",
     "CREATE INDEX IF NOT EXISTS IndexEnclosureDownloadUrl ON enclosure_download (url)"},
    // A channel whose new enclosures are downloaded by themselves: how many of the newest
    // items of an update, and which kinds (audio, video, other).
    {"ChannelEnclosureAutoTable",
     "CREATE TABLE IF NOT EXISTS channel_enclosure_auto (Channel_id INTEGER NOT NULL PRIMARY "
     "KEY, item_limit INTEGER NOT NULL DEFAULT 3, audio INTEGER NOT NULL DEFAULT 1, video "
     "INTEGER NOT NULL DEFAULT 0, other INTEGER NOT NULL DEFAULT 0)"},
    {"ChannelEnclosureAutoCleanup",
     "CREATE TRIGGER IF NOT EXISTS channel_enclosure_auto_cleanup AFTER DELETE ON channel FOR "
     "EACH ROW BEGIN DELETE FROM channel_enclosure_auto WHERE Channel_id=OLD.Channel_id; END"},
    // Where the player stopped in each enclosure (enclosure_position.h), by its address: the
    // same episode resumes at one place whichever item lists it. Times in milliseconds,
    // updated in seconds since 1970.
    {"EnclosurePositionTable",
     "CREATE TABLE IF NOT EXISTS enclosure_position (url TEXT NOT NULL PRIMARY KEY, position "
     "INTEGER NOT NULL DEFAULT 0, duration INTEGER NOT NULL DEFAULT 0, updated INTEGER NOT NULL "
     "DEFAULT 0)"},
    // Two indexes of News that no query needs and every stored item paid for: News(new_id)
    // repeats the row key, News(Channel_id) is the first column of IndexChannelIDread and
    // IndexChannelTitle, which serve every lookup by channel. An older build reads and writes
    // the store without them (it never creates indexes in a finished store).
    {"DropIndexNewsId", "DROP INDEX IF EXISTS mIndexNews"},
    {"DropIndexChannelid", "DROP INDEX IF EXISTS indexChannelid"},
    // A channel's newest items, in the list's date order, without reading all of them: the
    // first screenful of a big channel or folder is read through it while the whole list is
    // read on a worker.
    {"IndexChannelPubtime",
     "CREATE INDEX IF NOT EXISTS IndexChannelPubtime ON News (Channel_id, pubtime)"},
};

// The upgrade steps' own table statements (the Blog text differs from the schema script's
// by a blank, as older versions wrote it).
constexpr const char* kUpgradeCreateSystem =
    "CREATE TABLE system (name VARCHAR(20) NOT NULL PRIMARY KEY, value VARCHAR(50) NOT NULL)";
constexpr const char* kUpgradeCreateBlog =
    "CREATE TABLE Blog ( id INTEGER PRIMARY KEY DEFAULT '0', name VARCHAR(50), idefault INTEGER "
    "DEFAULT '0', command VARCHAR(500), siteid INTEGER DEFAULT '0')";

// Names of the tables or indexes in the store, in lower case (the engine ignores the case
// of names).
std::vector<std::string> ObjectNames(TliteDB& db, std::string_view type) {
    std::vector<std::string> names;
    const auto rows = db.SQLQuery("select name from sqlite_master where type=?", {type});
    for (const TRowData& row : *rows)
        names.push_back(LowerAscii(row.Text(0)));
    return names;
}

bool HasName(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), LowerAscii(name)) != names.end();
}

std::string BuildIniSQL() {
    std::string script;
    for (const TSchemaObject& table : kTables) {
        if (!script.empty())
            script += "\r\n|\r\n";
        script += table.sql;
    }
    return script;
}

std::string_view Trim(std::string_view text) {
    const auto blank = [](char ch) { return std::isspace(static_cast<unsigned char>(ch)) != 0; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace

const std::vector<std::string>& KnownDataVersions() {
    static const std::vector<std::string> versions = {"0.90", "0.95", "1.00"};
    return versions;
}

const std::string& IniSQL() {
    static const std::string script = BuildIniSQL();
    return script;
}

const std::vector<std::string>& IndexStatements() {
    static const std::vector<std::string> statements = [] {
        std::vector<std::string> result;
        for (const TSchemaObject& index : kIndexes)
            result.emplace_back(index.sql);
        return result;
    }();
    return statements;
}

std::vector<std::string> SplitSchemaScript(std::string_view script) {
    std::string joined;
    joined.reserve(script.size());
    for (std::size_t i = 0; i < script.size(); ++i) {
        if (script[i] == '\r' && i + 1 < script.size() && script[i + 1] == '\n') {
            ++i;
            continue;
        }
        joined += script[i];
    }
    std::vector<std::string> statements;
    std::string_view rest = joined;
    while (true) {
        const std::size_t bar = rest.find('|');
        const std::string_view piece = Trim(rest.substr(0, bar));
        if (!piece.empty())
            statements.emplace_back(piece);
        if (bar == std::string_view::npos)
            break;
        rest.remove_prefix(bar + 1);
    }
    return statements;
}

bool StoreNeedsCreation(TliteDB& db) {
    const std::vector<std::string> tables = ObjectNames(db, "table");
    return std::any_of(std::begin(kCoreTables), std::end(kCoreTables),
                       [&](std::string_view name) { return !HasName(tables, name); });
}

void CreateStore(TliteDB& db) {
    TTransaction transaction(db);
    // A store left half-made keeps what it has; only the missing objects are created.
    const std::vector<std::string> tables = ObjectNames(db, "table");
    const std::vector<std::string> statements = SplitSchemaScript(IniSQL());
    for (std::size_t i = 0; i < statements.size(); ++i) {
        if (i >= std::size(kTables) || !HasName(tables, kTables[i].name))
            db.SQLExec(statements[i]);
    }
    const std::vector<std::string> indexes = ObjectNames(db, "index");
    for (const TSchemaObject& index : kIndexes) {
        if (!HasName(indexes, index.name))
            db.SQLExec(index.sql);
    }
    db.SQLExec("Insert or ignore into system(name,value) values('dataversion',?)",
               {kCurrentDataVersion});
    transaction.Commit();
    AddStoreFeatures(db);
}

std::vector<std::string> KnownStoreFeatures() {
    std::vector<std::string> names;
    for (const TSchemaObject& feature : kFeatures)
        names.emplace_back(feature.name);
    return names;
}

std::vector<std::string> RecordedStoreFeatures(TliteDB& db) {
    std::vector<std::string> names;
    const auto rows = db.SQLQuery("select name from system where substr(name,1,?)=?",
                                  {static_cast<std::int64_t>(kFeaturePrefix.size()),
                                   kFeaturePrefix});
    for (const TRowData& row : *rows)
        names.emplace_back(row.Text(0).substr(kFeaturePrefix.size()));
    return names;
}

void AddStoreFeatures(TliteDB& db) {
    const std::vector<std::string> recorded = RecordedStoreFeatures(db);
    const auto missing = [&](const TSchemaObject& feature) {
        return std::find(recorded.begin(), recorded.end(), feature.name) == recorded.end();
    };
    if (std::none_of(std::begin(kFeatures), std::end(kFeatures), missing))
        return;
    TTransaction transaction(db);
    for (const TSchemaObject& feature : kFeatures) {
        if (!missing(feature))
            continue;
        db.SQLExec(feature.sql);
        if (feature.fill)
            feature.fill(db);
        db.SQLExec("Insert or replace into system(name,value) values(?,?)",
                   {std::string(kFeaturePrefix) + feature.name, kCurrentDataVersion});
    }
    transaction.Commit();
}

bool StoreIsNewer(TliteDB& db, std::string& version) {
    const std::int64_t schema = db.SQLValueInt("PRAGMA user_version", {}, 0);
    if (schema != 0) {
        version = "schema " + std::to_string(schema);
        return true;
    }
    version = ReadDataVersion(db);
    return CompareVersions(version, kCurrentDataVersion) > 0;
}

std::string ReadDataVersion(TliteDB& db) {
    try {
        return db.SQLValue("select value from system where name='dataversion'", {}, "0.90");
    } catch (const DatabaseError&) {
        LogDroppedError("store", "no data version row, taken as 0.90");
        // A store from before the system table.
        return "0.90";
    }
}

void UpgradeStore(TliteDB& db, std::string_view version) {
    const std::vector<std::string>& versions = KnownDataVersions();
    auto position = std::find(versions.begin(), versions.end(), version);
    if (position == versions.end())
        position = versions.begin();
    if (*position == versions.back())
        return;
    TTransaction transaction(db);
    for (; position + 1 != versions.end(); ++position) {
        if (*position == "0.90") {
            try {
                db.SQLExec(kUpgradeCreateSystem);
            } catch (const DatabaseError&) {
                LogDroppedError("store", "system table not created (it may exist already)");
                // The table may exist already.
            }
            // The row may exist with a version that is not in the list; it is replaced, so
            // such a store upgrades instead of failing to open.
            db.SQLExec("Insert or replace into system(name,value) values('dataversion','0.95')");
        } else if (*position == "0.95") {
            try {
                db.SQLExec(kUpgradeCreateBlog);
            } catch (const DatabaseError&) {
                LogDroppedError("store", "blog table not created (it may exist already)");
                // The table may exist already.
            }
            db.SQLExec("Update system set value='1.00' where name='dataversion'");
        }
    }
    transaction.Commit();
}

} // namespace tw
