// Opening the news store: creation on first start, completing a half-made store, the
// upgrades from older data versions, and the identifier sequences.
#include "store/data_module.h"
#include "store/store_schema.h"
#include "store_test_support.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <thread>
#include <utility>

namespace tw {
namespace {

// The schema as a new store must hold it, in the engine's stored form (first two keywords
// in capitals, no closing semicolon).
const std::vector<std::pair<std::string, std::string>> kExpectedSchema = {
    {"channelGroup",
     "CREATE TABLE channelGroup (Group_id INTEGER NOT NULL PRIMARY KEY, parent_id INTEGER NOT "
     "NULL DEFAULT '0', title varchar(50) NOT NULL, line_no NUMERIC NOT NULL DEFAULT '0', kind "
     "NUMERIC NOT NULL DEFAULT '0', link VARCHAR(255) NOT NULL)"},
    {"channel",
     "CREATE TABLE channel (Channel_id INTEGER NOT NULL PRIMARY KEY, Group_id INTEGER DEFAULT "
     "'0', title VARCHAR(50) NOT NULL, link VARCHAR(250) NOT NULL, description varchar(250), "
     "downtime FLOAT DEFAULT '0', autoupdate INTEGER DEFAULT '1',Interval INTEGER DEFAULT '60', "
     "maxnews INTEGER DEFAULT '500', line_no INTEGER DEFAULT '0', errornum INTEGER DEFAULT '0', "
     "kind INTEGER NOT NULL, content INTEGER DEFAULT '0')"},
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
    {"system",
     "CREATE TABLE system (name VARCHAR(20) NOT NULL PRIMARY KEY, value VARCHAR(50) NOT NULL)"},
    {"Blog", "CREATE TABLE Blog (id INTEGER PRIMARY KEY DEFAULT '0', name VARCHAR(50), idefault "
             "INTEGER DEFAULT '0', command VARCHAR(500), siteid INTEGER DEFAULT '0')"},
    {"mIndexGroup", "CREATE INDEX mIndexGroup On ChannelGroup(Group_id)"},
    {"indexParentID", "CREATE INDEX indexParentID On ChannelGroup(Parent_id)"},
    {"mIndexChannel", "CREATE INDEX mIndexChannel On Channel(Channel_id)"},
    {"indexGroup_id", "CREATE INDEX indexGroup_id On Channel(Group_id)"},
    {"Indexdowntime", "CREATE INDEX Indexdowntime ON News (downtime)"},
    {"IndexMark", "CREATE INDEX IndexMark ON News (mark)"},
    {"IndexChannelIDread", "CREATE INDEX IndexChannelIDread ON News (Channel_id, ifread)"},
    {"Indexwatches", "CREATE INDEX Indexwatches ON News (watches)"},
    {"mIndexWatches", "CREATE INDEX mIndexWatches On Watches(watch_Id)"},
    {"mIndexNewsBin", "CREATE INDEX mIndexNewsBin On NewsBin(bin_id)"},
    {"IndexChannelTitle",
     "CREATE INDEX IndexChannelTitle ON News (Channel_id, title COLLATE NOCASE)"},
    {"IndexChannelPubtime", "CREATE INDEX IndexChannelPubtime ON News (Channel_id, pubtime)"},
    {"starred",
     "CREATE TABLE starred (New_id INTEGER NOT NULL PRIMARY KEY, starred_time FLOAT NOT NULL D"
     "EFAULT '0')"},
    {"account",
     "CREATE TABLE account (Group_id INTEGER NOT NULL PRIMARY KEY, kind VARCHAR(20) NOT NULL, "
     "url VARCHAR(500) NOT NULL, user VARCHAR(200) NOT NULL, last_sync FLOAT NOT NULL DEFAULT "
     "'0', newest_item INTEGER NOT NULL DEFAULT '0', state BLOB)"},
    {"account_folder",
     "CREATE TABLE account_folder (Group_id INTEGER NOT NULL PRIMARY KEY, account_id INTEGER N"
     "OT NULL, remote_id VARCHAR(500) NOT NULL, UNIQUE (account_id, remote_id))"},
    {"account_channel",
     "CREATE TABLE account_channel (Channel_id INTEGER NOT NULL PRIMARY KEY, account_id INTEGE"
     "R NOT NULL, remote_id VARCHAR(500) NOT NULL, UNIQUE (account_id, remote_id))"},
    {"account_item",
     "CREATE TABLE account_item (New_id INTEGER NOT NULL PRIMARY KEY, account_id INTEGER NOT N"
     "ULL, remote_id INTEGER NOT NULL, UNIQUE (account_id, remote_id))"},
    {"sync_pending",
     "CREATE TABLE sync_pending (account_id INTEGER NOT NULL, remote_id INTEGER NOT NULL, flag"
     " CHAR(1) NOT NULL, value INTEGER NOT NULL, seq INTEGER NOT NULL, New_id INTEGER NOT NULL"
     " DEFAULT '0', PRIMARY KEY (account_id, remote_id, flag))"},
    {"sync_applying",
     "CREATE TABLE sync_applying (account_id INTEGER NOT NULL)"},
    {"sync_queue_read",
     "CREATE TRIGGER sync_queue_read AFTER UPDATE OF ifread ON news FOR EACH ROW WHEN (NEW.ifr"
     "ead='Y') <> (OLD.ifread='Y') AND NOT EXISTS (SELECT 1 FROM sync_applying) BEGIN INSERT O"
     "R REPLACE INTO sync_pending (account_id, remote_id, flag, value, seq, New_id) SELECT acc"
     "ount_id, remote_id, 'r', NEW.ifread='Y', (SELECT IFNULL(MAX(seq),0)+1 FROM sync_pending)"
     ", NEW.New_id FROM account_item WHERE New_id=NEW.New_id; END"},
    {"sync_queue_star",
     "CREATE TRIGGER sync_queue_star AFTER INSERT ON starred FOR EACH ROW WHEN NOT EXISTS (SEL"
     "ECT 1 FROM sync_applying) BEGIN INSERT OR REPLACE INTO sync_pending (account_id, remote_"
     "id, flag, value, seq, New_id) SELECT account_id, remote_id, 's', 1, (SELECT IFNULL(MAX(s"
     "eq),0)+1 FROM sync_pending), NEW.New_id FROM account_item WHERE New_id=NEW.New_id; END"},
    {"sync_queue_unstar",
     "CREATE TRIGGER sync_queue_unstar AFTER DELETE ON starred FOR EACH ROW WHEN NOT EXISTS (S"
     "ELECT 1 FROM sync_applying) BEGIN INSERT OR REPLACE INTO sync_pending (account_id, remot"
     "e_id, flag, value, seq, New_id) SELECT account_id, remote_id, 's', 0, (SELECT IFNULL(MAX"
     "(seq),0)+1 FROM sync_pending), OLD.New_id FROM account_item WHERE New_id=OLD.New_id; END"},
    {"news_delete_cleanup",
     "CREATE TRIGGER news_delete_cleanup AFTER DELETE ON news FOR EACH ROW BEGIN DELETE FROM a"
     "ccount_item WHERE New_id=OLD.New_id; DELETE FROM starred WHERE New_id=OLD.New_id; END"},
    {"IndexSyncPendingSeq",
     "CREATE INDEX IndexSyncPendingSeq ON sync_pending (seq)"},
    {"account_channel_cleanup",
     "CREATE TRIGGER account_channel_cleanup AFTER DELETE ON channel FOR EACH ROW BEGIN DELETE "
     "FROM account_channel WHERE Channel_id=OLD.Channel_id; END"},
    {"account_group_cleanup",
     "CREATE TRIGGER account_group_cleanup AFTER DELETE ON channelGroup FOR EACH ROW BEGIN DELE"
     "TE FROM account_folder WHERE Group_id=OLD.Group_id; DELETE FROM sync_pending WHERE accou"
     "nt_id=OLD.Group_id; DELETE FROM account WHERE Group_id=OLD.Group_id; END"},
    {"channel_quiet", "CREATE TABLE channel_quiet (Channel_id INTEGER NOT NULL PRIMARY KEY)"},
    {"channel_quiet_cleanup",
     "CREATE TRIGGER channel_quiet_cleanup AFTER DELETE ON channel FOR EACH ROW BEGIN DELETE FROM "
     "channel_quiet WHERE Channel_id=OLD.Channel_id; END"},
    {"news_content",
     "CREATE TABLE news_content (New_id INTEGER NOT NULL PRIMARY KEY, content BLOB NOT NULL)"},
    {"news_content_cleanup",
     "CREATE TRIGGER news_content_cleanup AFTER DELETE ON news FOR EACH ROW BEGIN DELETE FROM n"
     "ews_content WHERE New_id=OLD.New_id; END"},
    {"channel_pending_title",
     "CREATE TABLE channel_pending_title (Channel_id INTEGER NOT NULL PRIMARY KEY)"},
    {"channel_pending_title_renamed",
     "CREATE TRIGGER channel_pending_title_renamed AFTER UPDATE OF title ON channel FOR EACH RO"
     "W WHEN NEW.title IS NOT OLD.title BEGIN DELETE FROM channel_pending_title WHERE Channel_i"
     "d=NEW.Channel_id; END"},
    {"channel_pending_title_cleanup",
     "CREATE TRIGGER channel_pending_title_cleanup AFTER DELETE ON channel FOR EACH ROW BEGIN D"
     "ELETE FROM channel_pending_title WHERE Channel_id=OLD.Channel_id; END"},
    {"channel_net",
     "CREATE TABLE channel_net (Channel_id INTEGER NOT NULL PRIMARY KEY, user_name TEXT NOT NULL "
     "DEFAULT '', allow_http_auth INTEGER NOT NULL DEFAULT 0, user_agent TEXT NOT NULL DEFAULT "
     "'', cookie TEXT NOT NULL DEFAULT '', proxy_mode INTEGER NOT NULL DEFAULT 0, proxy_address "
     "TEXT NOT NULL DEFAULT '', interval INTEGER NOT NULL DEFAULT 0, ignore_cache INTEGER NOT "
     "NULL DEFAULT 0, gone INTEGER NOT NULL DEFAULT 0)"},
    {"channel_net_cleanup",
     "CREATE TRIGGER channel_net_cleanup AFTER DELETE ON channel FOR EACH ROW BEGIN DELETE FROM "
     "channel_net WHERE Channel_id=OLD.Channel_id; END"},
    {"news_story",
     "CREATE TABLE news_story (New_id INTEGER NOT NULL PRIMARY KEY, Channel_id INTEGER NOT NULL, "
     "story INTEGER NOT NULL, link_key VARCHAR(500) NOT NULL DEFAULT '', guid_key VARCHAR(500) "
     "NOT NULL DEFAULT '')"},
    {"IndexStoryLink", "CREATE INDEX IndexStoryLink ON news_story (link_key) WHERE link_key<>''"},
    {"IndexStoryGuid", "CREATE INDEX IndexStoryGuid ON news_story (guid_key) WHERE guid_key<>''"},
    {"IndexStory", "CREATE INDEX IndexStory ON news_story (story)"},
    {"news_story_cleanup",
     "CREATE TRIGGER news_story_cleanup AFTER DELETE ON news FOR EACH ROW BEGIN DELETE FROM "
     "news_story WHERE New_id=OLD.New_id; END"},
    {"rule",
     "CREATE TABLE rule (rule_id INTEGER NOT NULL PRIMARY KEY, line_no INTEGER NOT NULL DEFAUL"
     "T '0', name VARCHAR(200) NOT NULL, enabled INTEGER NOT NULL DEFAULT '1', match_any INTEG"
     "ER NOT NULL DEFAULT '0', match_case INTEGER NOT NULL DEFAULT '0', all_channels INTEGER N"
     "OT NULL DEFAULT '1')"},
    {"rule_scope",
     "CREATE TABLE rule_scope (rule_id INTEGER NOT NULL, kind CHAR(1) NOT NULL, node_id INTEGE"
     "R NOT NULL)"},
    {"rule_condition",
     "CREATE TABLE rule_condition (rule_id INTEGER NOT NULL, position INTEGER NOT NULL, field "
     "VARCHAR(20) NOT NULL, op VARCHAR(20) NOT NULL, value BLOB NOT NULL)"},
    {"rule_action",
     "CREATE TABLE rule_action (rule_id INTEGER NOT NULL, position INTEGER NOT NULL, action VA"
     "RCHAR(20) NOT NULL)"},
    {"rule_cleanup",
     "CREATE TRIGGER rule_cleanup AFTER DELETE ON rule FOR EACH ROW BEGIN DELETE FROM rule_sco"
     "pe WHERE rule_id=OLD.rule_id; DELETE FROM rule_condition WHERE rule_id=OLD.rule_id; DELE"
     "TE FROM rule_action WHERE rule_id=OLD.rule_id; END"},
    {"rule_deleted",
     "CREATE TABLE rule_deleted (Channel_id INTEGER NOT NULL, title VARCHAR(255) NOT NULL, del"
     "time FLOAT NOT NULL DEFAULT '0')"},
    {"IndexRuleDeleted",
     "CREATE INDEX IndexRuleDeleted ON rule_deleted (Channel_id, title COLLATE NOCASE)"},
    {"rule_deleted_limit",
     "CREATE TRIGGER rule_deleted_limit AFTER INSERT ON rule_deleted FOR EACH ROW BEGIN DELETE"
     " FROM rule_deleted WHERE Channel_id=NEW.Channel_id AND rowid <= (SELECT rowid FROM rule_"
     "deleted WHERE Channel_id=NEW.Channel_id ORDER BY rowid DESC LIMIT 1 OFFSET 1000); END"},
    {"rule_deleted_cleanup",
     "CREATE TRIGGER rule_deleted_cleanup AFTER DELETE ON channel FOR EACH ROW BEGIN DELETE FR"
     "OM rule_deleted WHERE Channel_id=OLD.Channel_id; END"},
    {"news_fulltext",
     "CREATE TABLE news_fulltext (New_id INTEGER NOT NULL PRIMARY KEY, title TEXT NOT NULL DEFAULT "
     "'', byline TEXT NOT NULL DEFAULT '', site TEXT NOT NULL DEFAULT '', html BLOB NOT NULL, "
     "text BLOB NOT NULL, fetched INTEGER NOT NULL DEFAULT 0)"},
    {"news_fulltext_cleanup",
     "CREATE TRIGGER news_fulltext_cleanup AFTER DELETE ON news FOR EACH ROW BEGIN DELETE FROM "
     "news_fulltext WHERE New_id=OLD.New_id; END"},
    {"channel_fulltext", "CREATE TABLE channel_fulltext (Channel_id INTEGER NOT NULL PRIMARY KEY)"},
    {"channel_fulltext_cleanup",
     "CREATE TRIGGER channel_fulltext_cleanup AFTER DELETE ON channel FOR EACH ROW BEGIN DELETE "
     "FROM channel_fulltext WHERE Channel_id=OLD.Channel_id; END"},
    {"news_enclosure",
     "CREATE TABLE news_enclosure (Enclosure_id INTEGER PRIMARY KEY AUTOINCREMENT, News_id "
     "INTEGER NOT NULL, Channel_id INTEGER NOT NULL, ordinal INTEGER NOT NULL DEFAULT 0, url "
     "TEXT NOT NULL, type TEXT NOT NULL DEFAULT '', length INTEGER NOT NULL DEFAULT -1, duration "
     "INTEGER NOT NULL DEFAULT -1, thumbnail TEXT NOT NULL DEFAULT '')"},
    // The engine's own table of AUTOINCREMENT counters, which news_enclosure makes.
    {"sqlite_sequence", "CREATE TABLE sqlite_sequence(name,seq)"},
    {"IndexEnclosureNews", "CREATE INDEX IndexEnclosureNews ON news_enclosure (News_id, ordinal)"},
    {"news_enclosure_cleanup",
     "CREATE TRIGGER news_enclosure_cleanup AFTER DELETE ON news FOR EACH ROW BEGIN DELETE FROM "
     "news_enclosure WHERE News_id=OLD.New_id; END"},
    {"enclosure_download",
     "CREATE TABLE enclosure_download (id INTEGER NOT NULL PRIMARY KEY, url TEXT NOT NULL, "
     "enclosure_id INTEGER NOT NULL DEFAULT 0, item_id INTEGER NOT NULL DEFAULT 0, channel_id "
     "INTEGER NOT NULL DEFAULT 0, channel_title TEXT NOT NULL DEFAULT '', media_type TEXT NOT "
     "NULL DEFAULT '', name TEXT NOT NULL DEFAULT '', folder TEXT NOT NULL DEFAULT '', "
     "final_path TEXT NOT NULL DEFAULT '', temp_path TEXT NOT NULL DEFAULT '', state INTEGER NOT "
     "NULL DEFAULT 0, bytes_done INTEGER NOT NULL DEFAULT 0, total INTEGER NOT NULL DEFAULT -1, "
     "error TEXT NOT NULL DEFAULT '', added_time FLOAT NOT NULL DEFAULT 0, finished_time FLOAT "
     "NOT NULL DEFAULT 0)"},
    {"IndexEnclosureDownloadUrl",
     "CREATE INDEX IndexEnclosureDownloadUrl ON enclosure_download (url)"},
    {"channel_enclosure_auto",
     "CREATE TABLE channel_enclosure_auto (Channel_id INTEGER NOT NULL PRIMARY KEY, item_limit "
     "INTEGER NOT NULL DEFAULT 3, audio INTEGER NOT NULL DEFAULT 1, video INTEGER NOT NULL "
     "DEFAULT 0, other INTEGER NOT NULL DEFAULT 0)"},
    {"channel_enclosure_auto_cleanup",
     "CREATE TRIGGER channel_enclosure_auto_cleanup AFTER DELETE ON channel FOR EACH ROW BEGIN "
     "DELETE FROM channel_enclosure_auto WHERE Channel_id=OLD.Channel_id; END"},
    {"enclosure_position",
     "CREATE TABLE enclosure_position (url TEXT NOT NULL PRIMARY KEY, position INTEGER NOT NULL "
     "DEFAULT 0, duration INTEGER NOT NULL DEFAULT 0, updated INTEGER NOT NULL DEFAULT 0)"},
};

// The five tables of the oldest data version, as an old store holds them.
const char* const kOldCoreTables =
    "CREATE TABLE channelGroup (Group_id INTEGER NOT NULL PRIMARY KEY, parent_id INTEGER NOT "
    "NULL DEFAULT '0', title varchar(50) NOT NULL, line_no NUMERIC NOT NULL DEFAULT '0', kind "
    "NUMERIC NOT NULL DEFAULT '0', link VARCHAR(255) NOT NULL);"
    "CREATE TABLE channel (Channel_id INTEGER NOT NULL PRIMARY KEY, Group_id INTEGER DEFAULT "
    "'0', title VARCHAR(50) NOT NULL, link VARCHAR(250) NOT NULL, description varchar(250), "
    "downtime FLOAT DEFAULT '0', autoupdate INTEGER DEFAULT '1',Interval INTEGER DEFAULT '60', "
    "maxnews INTEGER DEFAULT '500', line_no INTEGER DEFAULT '0', errornum INTEGER DEFAULT '0', "
    "kind INTEGER NOT NULL, content INTEGER DEFAULT '0');"
    "CREATE TABLE news (New_id INTEGER NOT NULL PRIMARY KEY, Channel_id INTEGER NOT NULL, "
    "ifread CHAR(1) NOT NULL DEFAULT 'N', mark CHAR(1) NOT NULL DEFAULT 'N', title "
    "varchar(255) NOT NULL, link varchar(255) NOT NULL, category VARCHAR(50), author "
    "VARCHAR(50), description BLOB, pubtime FLOAT DEFAULT '0', downtime FLOAT DEFAULT '0', "
    "enclosure VARCHAR(512), watches VARCHAR(250));"
    "CREATE TABLE watches (watch_Id intEGER NOT NULL PRIMARY KEY, title VARCHAR(100) NOT NULL, "
    "keywords BLOB NOT NULL, kltitle INTEGER NOT NULL DEFAULT '0', kldescription INTEGER NOT "
    "NULL DEFAULT '0', ocase INTEGER NOT NULL DEFAULT '0', owholeword INTEGER NOT NULL DEFAULT "
    "'0', omatchall INTEGER NOT NULL DEFAULT '0', mustref INTEGER NOT NULL DEFAULT '0');"
    "CREATE TABLE newsbin (bin_id INTEGER NOT NULL PRIMARY KEY,link VARCHAR(250) NOT NULL, "
    "parent_id INTEGER NOT NULL DEFAULT '0', title VARCHAR(250) NOT NULL, kind INTEGER NOT "
    "NULL, line_no INTEGER NOT NULL DEFAULT '0', downtime FLOAT NOT NULL DEFAULT '0', ifread "
    "CHAR(1) NOT NULL DEFAULT 'N', description VARCHAR(250) NOT NULL);";

class DataModuleTest : public testing::TempFolderTest {
protected:
    std::string StorePath() const { return Folder() + "Data/NewsChannel.db"; }

    // A connection to the store file, for preparing and inspecting it outside the module.
    std::unique_ptr<TliteDB> OpenRaw() {
        std::filesystem::create_directories(Folder() + "Data");
        auto db = std::make_unique<TliteDB>();
        db->SetDefaultDir(Folder() + "Data/");
        db->SetDatabase("NewsChannel.db");
        db->Connect();
        return db;
    }

    static std::vector<std::pair<std::string, std::string>> Schema(TliteDB& db) {
        std::vector<std::pair<std::string, std::string>> schema;
        const auto rows = db.SQLQuery("select name, sql from sqlite_master where sql is not null "
                                      "order by type desc, rowid");
        for (const TRowData& row : *rows)
            schema.emplace_back(row.Value(0), row.Value(1));
        return schema;
    }

    static std::string Version(TliteDB& db) {
        return db.SQLValue("select value from system where name='dataversion'", {}, "<none>");
    }

    static bool HasTable(TliteDB& db, const std::string& name) {
        return db.SQLValue("select count(*) from sqlite_master where type='table' and name=?",
                           {name}, "0") == "1";
    }
};

TEST_F(DataModuleTest, FirstStartCreatesTheWholeStore) {
    TDataModule dm(Folder().substr(0, Folder().size() - 1)); // the trailing '/' is added
    EXPECT_EQ(dm.HomeFolder(), Folder());
    EXPECT_TRUE(std::filesystem::is_directory(Folder() + "Data/lib"));
    EXPECT_TRUE(std::filesystem::exists(StorePath()));

    auto schema = Schema(dm.DB());
    auto expected = kExpectedSchema;
    std::sort(schema.begin(), schema.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(schema, expected);
    EXPECT_EQ(Version(dm.DB()), "1.00");
    std::vector<std::string> features = RecordedStoreFeatures(dm.DB());
    std::sort(features.begin(), features.end());
    std::vector<std::string> known = KnownStoreFeatures();
    std::sort(known.begin(), known.end());
    EXPECT_EQ(features, known);
    EXPECT_EQ(dm.DB().SQLValue("PRAGMA journal_mode", {}, ""), "wal");

    EXPECT_EQ(dm.NextChannelId(), 2);
    EXPECT_EQ(dm.NextGroupId(), 101);
}

TEST_F(DataModuleTest, EmptyHomeFolderMeansTheStandardOne) {
    const char* previous = std::getenv("TIDEWIRE_HOME");
    const std::string saved = previous ? previous : "";
    setenv("TIDEWIRE_HOME", Folder().c_str(), 1);
    {
        TDataModule dm("");
        EXPECT_EQ(dm.HomeFolder(), Folder());
        EXPECT_TRUE(std::filesystem::exists(StorePath()));
    }
    if (previous)
        setenv("TIDEWIRE_HOME", saved.c_str(), 1);
    else
        unsetenv("TIDEWIRE_HOME");
}

TEST_F(DataModuleTest, SchemaScriptSplitsIntoTheSevenTables) {
    const std::vector<std::string> statements = SplitSchemaScript(IniSQL());
    ASSERT_EQ(statements.size(), 7u);
    EXPECT_EQ(statements[1].back(), ';'); // kept as written; the engine drops it
    EXPECT_EQ(SplitSchemaScript("a\r\n|\r\n\r\n|\r\n b \r\n|"),
              (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(IndexStatements().size(), 12u);
}

TEST_F(DataModuleTest, HalfMadeStoresAreCompleted) {
    struct Case {
        const char* name;
        const char* prepare; // statements run on the file before the start
    };
    const Case cases[] = {
        {"empty file", ""},
        {"first tables only",
         "CREATE TABLE channelGroup (Group_id INTEGER NOT NULL PRIMARY KEY, parent_id INTEGER NOT "
         "NULL DEFAULT '0', title varchar(50) NOT NULL, line_no NUMERIC NOT NULL DEFAULT '0', "
         "kind NUMERIC NOT NULL DEFAULT '0', link VARCHAR(255) NOT NULL);"
         "Create Index mIndexGroup On ChannelGroup(Group_id)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(Folder() + "Data");
        OpenRaw()->SQLExec(c.prepare);
        TDataModule dm(Folder());
        auto schema = Schema(dm.DB());
        auto expected = kExpectedSchema;
        std::sort(schema.begin(), schema.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(schema, expected);
        EXPECT_EQ(Version(dm.DB()), "1.00");
    }
}

TEST_F(DataModuleTest, FailedCreationLeavesNoHalfMadeSchema) {
    // An object in the way of the fourth table makes creation fail half-way.
    OpenRaw()->SQLExec("create view watches as select 1 as x");
    EXPECT_THROW(TDataModule dm(Folder()), DatabaseError);
    {
        const auto db = OpenRaw();
        EXPECT_EQ(Schema(*db), (std::vector<std::pair<std::string, std::string>>{
                                   {"watches", "CREATE VIEW watches as select 1 as x"}}));
        db->SQLExec("drop view watches");
    }
    // Once the obstacle is gone, the next start creates the store.
    TDataModule dm(Folder());
    EXPECT_EQ(Schema(dm.DB()).size(), kExpectedSchema.size());
    EXPECT_EQ(Version(dm.DB()), "1.00");
}

TEST_F(DataModuleTest, OlderStoresAreUpgraded) {
    struct Case {
        const char* name;
        const char* prepare; // run after the five old tables
        bool blogExpected;
        const char* version; // after opening
    };
    const Case cases[] = {
        {"0.90: no system table", "", true, "1.00"},
        {"system table without the version row",
         "CREATE TABLE system (name VARCHAR(20) NOT NULL PRIMARY KEY, value VARCHAR(50) NOT NULL)",
         true, "1.00"},
        {"0.95",
         "CREATE TABLE system (name VARCHAR(20) NOT NULL PRIMARY KEY, value VARCHAR(50) NOT NULL);"
         "insert into system values ('dataversion', '0.95')",
         true, "1.00"},
        {"unknown version below 1.00 counts as 0.90",
         "CREATE TABLE system (name VARCHAR(20) NOT NULL PRIMARY KEY, value VARCHAR(50) NOT NULL);"
         "insert into system values ('dataversion', '0.5')",
         true, "1.00"},
        {"1.00 gets only the features it lacks",
         "CREATE TABLE system (name VARCHAR(20) NOT NULL PRIMARY KEY, value VARCHAR(50) NOT NULL);"
         "insert into system values ('dataversion', '1.00')",
         false, "1.00"},
        {"1.0 is 1.00 (dotted numbers)",
         "CREATE TABLE system (name VARCHAR(20) NOT NULL PRIMARY KEY, value VARCHAR(50) NOT NULL);"
         "insert into system values ('dataversion', '1.0')",
         false, "1.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(Folder() + "Data");
        {
            const auto db = OpenRaw();
            db->SQLExec(kOldCoreTables);
            db->SQLExec(c.prepare);
            db->SQLExec("insert into news (New_id, Channel_id, title, link) values "
                        "(41, 3, 'kept', 'http://example.org/41')");
        }
        TDataModule dm(Folder());
        EXPECT_EQ(Version(dm.DB()), c.version);
        EXPECT_EQ(HasTable(dm.DB(), "Blog"), c.blogExpected);
        EXPECT_TRUE(HasTable(dm.DB(), "system"));
        EXPECT_EQ(dm.DB().SQLValue("select title from news where New_id=41", {}, ""), "kept");
        // The version row and one row for each feature.
        EXPECT_EQ(dm.DB().SQLValue("select count(*) from system", {}, ""),
                  std::to_string(1 + KnownStoreFeatures().size()));
        EXPECT_EQ(dm.DB().SQLValue("select count(*) from sqlite_master where "
                                   "name='IndexChannelTitle'",
                                   {}, ""),
                  "1");
    }
}

TEST_F(DataModuleTest, RedundantNewsIndexesAreDroppedAndChannelLookupsStayIndexed) {
    {
        const auto db = OpenRaw();
        db->SQLExec(kOldCoreTables);
        db->SQLExec("CREATE TABLE system (name VARCHAR(20) NOT NULL PRIMARY KEY, value "
                    "VARCHAR(50) NOT NULL); insert into system values ('dataversion', '1.00');"
                    "CREATE INDEX mIndexNews On News(new_id); CREATE INDEX indexChannelid On "
                    "News(Channel_id); CREATE INDEX IndexChannelIDread ON News (Channel_id, "
                    "ifread)");
        db->SQLExec("insert into news (New_id, Channel_id, title, link) values (41, 3, 'kept', "
                    "'l')");
    }
    TDataModule dm(Folder());
    EXPECT_EQ(dm.DB().SQLValue("select count(*) from sqlite_master where name in "
                               "('mIndexNews','indexChannelid')",
                               {}, ""),
              "0");
    // What looked a channel's items up through News(Channel_id) finds them through an index
    // that starts with the channel.
    for (const char* query :
         {"select count(*) from News where Channel_id=?",
          "select New_id from News where Channel_id=? order by New_id desc limit 5",
          "delete from News where New_id<41 and Channel_id=?"}) {
        SCOPED_TRACE(query);
        std::string plan;
        dm.DB().SQLForEachRow("explain query plan " + std::string(query), {3},
                              [&](const TRowView& row) { plan += std::string(row.Text(3)) + ";"; });
        EXPECT_TRUE(plan.find("INDEX IndexChannel") != std::string::npos ||
                    plan.find("USING INTEGER PRIMARY KEY") != std::string::npos)
            << plan;
        EXPECT_EQ(plan.find("SCAN News;"), std::string::npos) << plan;
    }
    EXPECT_EQ(dm.DB().SQLValue("select title from news where New_id=41", {}, ""), "kept");
}

TEST_F(DataModuleTest, FeaturesOfOtherBuildsNeverMakeAStoreNewer) {
    {
        TDataModule creator(Folder());
        // A later build added a table of its own and recorded it as a feature.
        creator.DB().SQLExec("create table Later (x)");
        creator.DB().SQLExec("insert into system values ('feature:Later', '1.70')");
        // An older build knew nothing of the title index: it is made again on opening.
        creator.DB().SQLExec("drop index IndexChannelTitle");
        creator.DB().SQLExec("delete from system where name='feature:IndexChannelTitle'");
    }
    TDataModule dm(Folder());
    EXPECT_FALSE(dm.ReadOnly());
    std::vector<std::string> features = RecordedStoreFeatures(dm.DB());
    std::vector<std::string> expected = KnownStoreFeatures();
    expected.push_back("Later");
    std::sort(features.begin(), features.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(features, expected);
    EXPECT_EQ(KnownStoreFeatures().front(), "IndexChannelTitle");
    EXPECT_EQ(dm.DB().SQLValue("select count(*) from sqlite_master where name in "
                               "('IndexChannelTitle','Later')",
                               {}, ""),
              "2");
}

TEST_F(DataModuleTest, NewerStoresAreOnlyRead) {
    struct Case {
        const char* name;
        const char* prepare; // run on a store of this build
        const char* shown;   // the version the message names
    };
    const Case cases[] = {
        {"a later data version", "update system set value='2.00' where name='dataversion'",
         "2.00"},
        {"a later minor version, compared as numbers",
         "update system set value='1.100' where name='dataversion'", "1.100"},
        {"a schema number this build never sets", "PRAGMA user_version=999", "schema 999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(Folder() + "Data");
        {
            TDataModule creator(Folder());
            creator.DB().SQLExec("insert into news (New_id, Channel_id, title, link) values "
                                 "(41, 3, 'kept', 'http://example.org/41')");
            creator.DB().SQLExec("delete from system where name like 'feature:%'");
            creator.DB().SQLExec("drop index IndexChannelTitle");
            creator.DB().SQLExec(c.prepare);
        }
        const std::string cause =
            std::string("This news store was written by a newer Tidewire (") + c.shown + ")";
        try {
            TDataModule writer(Folder());
            ADD_FAILURE() << "a newer store was opened for writing";
        } catch (const StoreReadOnlyError& error) {
            EXPECT_EQ(std::string(error.what()).rfind(cause, 0), 0u) << error.what();
        }
        TDataModule dm(Folder(), TStoreAccess::ReadIfNeeded);
        EXPECT_TRUE(dm.ReadOnly());
        EXPECT_EQ(dm.ReadOnlyReason(), cause + "; it is opened read-only");
        EXPECT_EQ(dm.DB().SQLValue("select title from news where New_id=41", {}, ""), "kept");
        EXPECT_THROW(dm.DB().SQLExec("delete from news"), DatabaseError);
        EXPECT_THROW(dm.DB().Clone()->SQLExec("delete from news"), DatabaseError);
        // Nothing was added to it either: no feature, no index.
        EXPECT_EQ(dm.DB().SQLValue("select count(*) from sqlite_master where "
                                   "name='IndexChannelTitle'",
                                   {}, ""),
                  "0");
    }
}

TEST_F(DataModuleTest, UpgradeFromOldestCreatesTheTablesAsOlderReleasesDid) {
    OpenRaw()->SQLExec(kOldCoreTables);
    TDataModule dm(Folder());
    EXPECT_EQ(dm.DB().SQLValue("select sql from sqlite_master where name='Blog'", {}, ""),
              "CREATE TABLE Blog ( id INTEGER PRIMARY KEY DEFAULT '0', name VARCHAR(50), "
              "idefault INTEGER DEFAULT '0', command VARCHAR(500), siteid INTEGER DEFAULT '0')");
}

TEST_F(DataModuleTest, SequencesContinueFromStoredRows) {
    struct Case {
        const char* name;
        const char* rows;
        std::int64_t channel, group;
    };
    const Case cases[] = {
        {"folders above favorites",
         "insert into channel (Channel_id, title, link, kind) values (7, 'c', 'l', 14);"
         "insert into channelGroup (Group_id, title, link) values (150, 'g', '');"
         "insert into newsbin (bin_id, link, title, kind, description) values (120, '', 'b', 8, "
         "'');"
         "insert into news (New_id, Channel_id, title, link) values (42, 7, 't', 'l')",
         8, 151},
        {"favorites above folders",
         "insert into channelGroup (Group_id, title, link) values (1, 'labels', '');"
         "insert into newsbin (bin_id, link, title, kind, description) values (300, '', 'b', 8, "
         "'')",
         2, 301},
        {"reserved rows only",
         "insert into channelGroup (Group_id, title, link) values (10, 'watches', '');"
         "insert into newsbin (bin_id, link, title, kind, description) values (1, '', 'root', 6, "
         "'')",
         2, 101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(Folder() + "Data");
        {
            TDataModule creator(Folder());
            creator.DB().SQLExec(c.rows);
        }
        TDataModule dm(Folder());
        EXPECT_EQ(dm.NextChannelId(), c.channel);
        EXPECT_EQ(dm.NextGroupId(), c.group);
    }
}

TEST_F(DataModuleTest, ConcurrentIdentifiersNeverRepeat) {
    TDataModule dm(Folder());
    constexpr int kThreads = 6;
    constexpr int kPerThread = 5000;
    std::vector<std::vector<std::int64_t>> groupIds(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i)
                groupIds[t].push_back(dm.NextGroupId());
        });
    }
    for (auto& thread : threads)
        thread.join();
    std::set<std::int64_t> all;
    for (const auto& list : groupIds)
        all.insert(list.begin(), list.end());
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kPerThread));
    EXPECT_EQ(dm.NextGroupId(), 100 + kThreads * kPerThread + 1);
}

TEST_F(DataModuleTest, WorkerCloneWritesWhileTheSharedConnectionReads) {
    TDataModule dm(Folder());
    const auto worker = dm.DB().Clone();
    EXPECT_EQ(worker->FilePath(), StorePath());
    std::thread writer([&] {
        for (int batch = 0; batch < 20; ++batch) {
            TTransaction transaction(*worker);
            for (int i = 0; i < 50; ++i)
                worker->SQLExec("insert into news (Channel_id, title, link) values (2, ?, '')",
                                {"title"});
            transaction.Commit();
        }
    });
    // Every read sees a whole number of batches.
    for (int read = 0; read < 200; ++read) {
        const std::int64_t count = dm.DB().SQLValueInt("select count(*) from news", {}, -1);
        ASSERT_EQ(count % 50, 0) << count;
    }
    writer.join();
    EXPECT_EQ(dm.DB().SQLValue("select count(*) from news", {}, ""), "1000");
}

TEST(SQLiteEngineTest, LinkedEngineIsUsable) {
    EXPECT_TRUE(SQLiteEngineUsable());
}

} // namespace
} // namespace tw
