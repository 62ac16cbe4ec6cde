// tidewire-cli list and list --news, plain and as JSON, run as a user would run them on a store
// made in a temporary home.
#include "cli_runner.h"
#include "feeds/fetch_state.h"
#include "store/data_module.h"
#include "store/lite_db.h"

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace tw {
namespace {

using RunResult = test::CliRun;

// Runs the built program with the given arguments, and passes zone on to RunProgram as the time
// zone. The tests give a TZ-style value such as JST-9, and every dated line they compare comes out
// in UTC unless a test names another zone.
RunResult RunCli(const std::vector<std::string>& arguments, const char* zone = "UTC") {
    return test::RunProgram(TW_CLI_PROGRAM, arguments, zone);
}

// Each test gets a fresh store in a temporary home. Folder 101 holds channel 1, and channel 2 sits
// at the top level. Channel 1 has three items, and the third is kept out of its counts and
// listings.
class ListCommand : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX suffix in place, so the pattern is kept in a mutable string
        // and its data() is handed over.
        std::string pattern = (std::filesystem::temp_directory_path() / "tw-list-XXXXXX").string();
        // Failing here ends the test before any store is made.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        // The trailing slash matters because other paths are built by plain appending, such as
        // home_ + "Data/NewsChannel.db" and home_ + "none/".
        home_ = pattern + "/";
        // dm lives only until the end of SetUp, so the tests' own runs of the program use the
        // store without it.
        TDataModule dm(home_);
        TliteDB& db = dm.DB();
        // The expectations show this stored title printed as "Folder 5%". Its caption's (1) is the
        // single unread item of channel 1.
        db.SQLExec("insert into ChannelGroup(Group_ID,Parent_id,title,link,kind,line_No) "
                   "values(101,0,'Folder 5#1$;','',0,1)");
        // The title is bound as a parameter because it holds an ESC control character. The plain
        // listing prints it as "Daily [2J news" with the ESC left out, while the JSON tree keeps
        // it.
        db.SQLExec("insert into Channel(Channel_id,Group_ID,title,link,kind,line_No) "
                   "values(1,101,?,'http://a/',14,1)",
                   {"Daily\x1b[2J news"});
        // Group_ID 0 puts channel 2 at the top level beside the folder. It has no items here, so
        // its caption is (0/0).
        db.SQLExec("insert into Channel(Channel_id,Group_ID,title,link,kind,line_No) "
                   "values(2,0,'Top','http://b/',14,1)");
        // The five parameters, in order, are item id, read flag, mark, title and pubtime. The
        // channel is always 1 and the link always 'l'.
        const char* news = "insert into News(New_id,Channel_id,ifread,mark,title,link,pubtime) "
                           "values(?,1,?,?,?,'l',?)";
        // This item is read. 45000.5 is listed as 2023-03-15 12:00:00, the fraction giving the
        // time of day, and its stored title is printed as "Old 10%".
        db.SQLExec(news, {1, "Y", "N", "Old 10#1$;", 45000.5});
        // This item is unread. Its newline prints as a space in plain lines ("New line") but stays
        // in JSON. 45001.25 is one day and six hours later: 2023-03-16 06:00:00.
        db.SQLExec(news, {2, "N", "N", "New\nline", 45001.25});
        // Mark H keeps this item out of channel 1's counts, which read (1/2) rather than (1/3),
        // and out of its listings below.
        db.SQLExec(news, {3, "N", "H", "Hidden", 45002.0});
    }
    void TearDown() override {
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }
    std::string home_;
};

// A folder line carries its unread count. A channel line carries unread/total and its number in
// brackets, and children are indented two spaces.
TEST_F(ListCommand, PrintsTheTreeWithCaptions) {
    const RunResult run = RunCli({"--home", home_, "list"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Folder 5%(1)\n  Daily [2J news(1/2) [1]\nTop(0/0) [2]\n");
}

// A channel with a failure count and a recorded fetch failure gets a FAILING suffix naming the
// count, the time and the message.
TEST_F(ListCommand, MarksFailingChannels) {
    {
        // The block ends dm and state before the program runs, and Flush writes the failure record
        // out first.
        TDataModule dm(home_);
        // errornum supplies the "3 failed updates" of the caption. The failure record supplies the
        // time and the message.
        dm.DB().SQLExec("update Channel set errornum=3 where Channel_id=2");
        TFetchStateStore state(FetchStateFileName(home_));
        // 45001.25 appears in the caption as last 2023-03-16 06:00:00.
        state.RecordFailure(2, "http://b/", "HTTP 404 at http://b/", 45001.25);
        state.Flush();
    }
    const RunResult run = RunCli({"--home", home_, "list"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Folder 5%(1)\n  Daily [2J news(1/2) [1]\nTop(0/0) [2] FAILING (3 failed "
                       "updates, last 2023-03-16 06:00:00: HTTP 404 at http://b/)\n");
}

// Items come newest first, each as read flag, local time and title. The hidden item 3 is not
// listed.
TEST_F(ListCommand, PrintsTheItemsOfAChannel) {
    RunResult run = RunCli({"--home", home_, "list", "--news", "1"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "N  2023-03-16 06:00:00  New line\n"
                       "Y  2023-03-15 12:00:00  Old 10%\n");
    // --unread keeps only the item whose read flag is N.
    run = RunCli({"--home", home_, "list", "--news", "1", "--unread"});
    EXPECT_EQ(run.out, "N  2023-03-16 06:00:00  New line\n");
}

// Every refusal exits with status 1, writes its reason to stderr and writes nothing to stdout.
TEST_F(ListCommand, RefusesWhatItCannotList) {
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // This home does not exist. The check after the loop proves that trying to list it does not
    // create it.
    const std::string missing = home_ + "none/";
    const Case cases[] = {
        {{"--home", home_, "list", "--news", "9"}, "no channel or node with the number 9"},
        {{"--home", home_, "list", "--news", "x"}, "needs a node number"},
        {{"--home", home_, "list", "--unread"}, "goes with --news"},
        {{"--home", missing, "list"}, "no news store at " + missing},
    };
    for (const Case& c : cases) {
        const RunResult run = RunCli(c.arguments);
        // The expected message doubles as the failure text here, so a failing case is named.
        EXPECT_EQ(run.status, 1) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    // The missing-store case must leave no directory behind.
    EXPECT_FALSE(std::filesystem::exists(missing));
}

// The store of the fixture grown by what the JSON listings show: the Labels folder with the
// red label, a sync account (300) with a folder, a channel, its Starred node (301), and the
// local Starred node (302). Items: 1 read, 2 unread (channel 1); 3 hidden; 4 red and starred
// (channel 2); 5 of the account, starred; 6 of the account, unread.
void AddNodesOfEveryKind(const std::string& home) {
    TDataModule dm(home);
    TliteDB& db = dm.DB();
    // Group 1, the Labels folder, shares its id with channel 1. The --news 1 case below shows the
    // channel is the one chosen.
    db.SQLExec("insert into ChannelGroup(Group_ID,Parent_id,title,link,kind,line_No) values"
               "(1,0,'Label','',4,900),(4,1,'Red','',5,10),(300,0,'Remote','',16,5),"
               "(301,300,'Starred','',17,9),(302,0,'Starred','',17,890),(303,300,'Tech','',0,1)");
    // The account row ties node 300 to its address, which the JSON tree gives as that node's url.
    db.SQLExec("insert into account(Group_id,kind,url,user) values(300,'greader',"
               "'https://rss.example/api/greader.php','alice')");
    db.SQLExec("insert into Channel(Channel_id,Group_ID,title,link,kind,line_No) "
               "values(7,303,'Remote feed','http://c/',14,1)");
    const char* news = "insert into News(New_id,Channel_id,ifread,mark,title,link,pubtime,"
                       "downtime) values(?,?,?,?,?,?,?,?)";
    // Item 4 has pubtime 0, so its JSON date falls back to the download time 45003.5, or
    // 2023-03-18T12:00:00Z. Marked R, it is listed with the label red.
    db.SQLExec(news, {4, 2, "Y", "R", "Labelled", "http://b/4", 0, 45003.5});
    db.SQLExec(news, {5, 7, "Y", "N", "Remote starred", "http://c/5", 45004.0, 0});
    db.SQLExec(news, {6, 7, "N", "N", "Remote unread", "http://c/6", 45005.0, 0});
    // These rows make items 5 and 6 the account's, so --news 300 lists them.
    db.SQLExec("insert into account_item(New_id,account_id,remote_id) values(5,300,5),(6,300,6)");
    // Both Starred nodes draw on these rows. The local node 302 lists only item 4, and the
    // account's node 301 lists only item 5.
    db.SQLExec("insert into starred(New_id) values(4),(5)");
}

// Collects each array element's id in order. at() throws if an element has no id.
std::vector<std::int64_t> Ids(const nlohmann::json& array) {
    std::vector<std::int64_t> ids;
    for (const auto& item : array)
        ids.push_back(item.at("id").get<std::int64_t>());
    return ids;
}

// Folder 1 and channel 1 share an id, so nodes are matched on id and kind together.
TEST_F(ListCommand, JsonTreeGivesEveryNodeWithItsKindParentAddressAndCounts) {
    AddNodesOfEveryKind(home_);
    const RunResult run = RunCli({"--home", home_, "list", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto nodes = nlohmann::json::parse(run.out);
    ASSERT_TRUE(nodes.is_array());
    struct Expected {
        std::int64_t id;
        std::string kind, title;
        std::int64_t parent;
        std::string url;
        int unread, total;
    };
    // Channel 2's 0/1 is item 4 alone, which is read. Account 300 sums folder 303, giving 1/2, but
    // not its Starred node 301.
    const Expected expected[] = {
        {101, "group", "Folder 5%", 0, "", 1, 2},
        {1, "channel", "Daily\x1b[2J news", 101, "http://a/", 1, 2},
        {2, "channel", "Top", 0, "http://b/", 0, 1},
        {300, "account", "Remote", 0, "https://rss.example/api/greader.php", 1, 2},
        {303, "group", "Tech", 300, "", 1, 2},
        {7, "channel", "Remote feed", 303, "http://c/", 1, 2},
        {301, "starred", "Starred", 300, "", 0, 1}, // not counted in the account's sums
        {302, "starred", "Starred", 0, "", 0, 1},
        {1, "group", "Label", 0, "", 0, 1},
        {4, "label", "Red", 1, "", 0, 1},
    };
    // The loop only looks up each expected node, so this size check is what rules out extra nodes.
    ASSERT_EQ(nodes.size(), std::size(expected)) << run.out;
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.title);
        const auto found = std::find_if(nodes.begin(), nodes.end(), [&](const auto& node) {
            return node.at("id") == e.id && node.at("kind") == e.kind;
        });
        ASSERT_NE(found, nodes.end());
        // Comparing whole objects means a node with any extra, missing or differing key fails.
        EXPECT_EQ(*found, (nlohmann::json{{"id", e.id},
                                          {"kind", e.kind},
                                          {"title", e.title},
                                          {"parent", e.parent},
                                          {"url", e.url},
                                          {"unread", e.unread},
                                          {"total", e.total}}));
    }
    // The plain listing stays as it was, with the new nodes' captions.
    const RunResult plain = RunCli({"--home", home_, "list"});
    // The Starred node's caption has no bracketed number, unlike a channel's.
    EXPECT_NE(plain.out.find("Folder 5%(1)\n  Daily [2J news(1/2) [1]\n"), std::string::npos)
        << plain.out;
    EXPECT_NE(plain.out.find("\nStarred(0/1)\n"), std::string::npos) << plain.out;
}

TEST_F(ListCommand, JsonItemsOfEveryKindOfNode) {
    AddNodesOfEveryKind(home_);
    // Local time 06:00 of 2023-03-16 is 21:00 UTC the day before nine hours east.
    RunResult run = RunCli({"--home", home_, "list", "--news", "1", "--json"}, "JST-9");
    ASSERT_EQ(run.status, 0) << run.err;
    const auto items = nlohmann::json::parse(run.out);
    ASSERT_EQ(items.size(), 2u);
    // The title keeps its newline. guid equals the link, story equals the item's own id, and
    // alsoIn is empty, since this store has no copies of one story.
    EXPECT_EQ(items[0], nlohmann::json::parse(R"({"id":2,"title":"New\nline","link":"l",
        "guid":"l","read":false,"starred":false,"labels":[],"channel":1,"story":2,"alsoIn":[],
        "date":"2023-03-15T21:00:00Z"})"));
    EXPECT_EQ(items[1].at("title"), "Old 10%");
    EXPECT_EQ(items[1].at("read"), true);
    // Item 1's local 12:00 on 2023-03-15 is 03:00 UTC at nine hours east.
    EXPECT_EQ(items[1].at("date"), "2023-03-15T03:00:00Z");

    // An item without a publication time gives its download time; labels and star show.
    run = RunCli({"--home", home_, "list", "--news", "302", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(nlohmann::json::parse(run.out), nlohmann::json::parse(R"([{"id":4,
        "title":"Labelled","link":"http://b/4","guid":"http://b/4","read":true,"starred":true,
        "labels":["red"],"channel":2,"story":4,"alsoIn":[],"date":"2023-03-18T12:00:00Z"}])"));

    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::int64_t> ids;
    };
    // Each case lists a node of another kind, newest first, and checks the ids only.
    const Case cases[] = {
        {{"--news", "101"}, {2, 1}}, // a folder: its channels' items, no hidden one
        {{"--news", "300"}, {6, 5}}, // an account
        {{"--news", "300", "--unread"}, {6}},
        {{"--news", "301"}, {5}},  // the account's Starred node
        {{"--news", "4"}, {4}},    // the red label
        {{"--news", "1"}, {2, 1}}, // channel 1 wins over the Labels folder's key
    };
    for (const Case& c : cases) {
        // The node arguments come after --json here, while other tests put --json last, so both
        // orders are accepted.
        std::vector<std::string> arguments = {"--home", home_, "list", "--json"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        run = RunCli(arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        // The node number in the second argument names a failing case.
        EXPECT_EQ(Ids(nlohmann::json::parse(run.out)), c.ids) << c.arguments[1];
    }
    // Plain lines for the other kinds too.
    run = RunCli({"--home", home_, "list", "--news", "302"});
    // With no pubtime, the plain line also shows the download time.
    EXPECT_EQ(run.out, "Y  2023-03-18 12:00:00  Labelled\n");
}

// The fixture store's plain tree, shared by the two tests below that read a store they cannot
// write.
constexpr const char* kTree = "Folder 5%(1)\n  Daily [2J news(1/2) [1]\nTop(0/0) [2]\n";

TEST_F(ListCommand, ANewerStoreIsReadAndNeverWritten) {
    {
        TDataModule dm(home_);
        // Raising dataversion to 2.10 makes the store one written by a newer program.
        dm.DB().SQLExec("update system set value='2.10' where name='dataversion'");
    }
    // Taken once dm is gone and before any run, this is the baseline for the final time check.
    const auto stamp = std::filesystem::last_write_time(home_ + "Data/NewsChannel.db");
    const RunResult list = RunCli({"--home", home_, "list"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out, kTree);
    const std::string opml = home_ + "out.opml";
    // Exporting only reads the store, so it succeeds too.
    const RunResult exported = RunCli({"--home", home_, "export-opml", opml});
    EXPECT_EQ(exported.status, 0) << exported.err;
    EXPECT_TRUE(std::filesystem::exists(opml));
    // Commands that write refuse, saying why.
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"update"}, {"add", "http://127.0.0.1:1/f.xml"},
          {"cleanup", "--all"}}) {
        std::vector<std::string> arguments = {"--home", home_};
        arguments.insert(arguments.end(), command.begin(), command.end());
        const RunResult run = RunCli(arguments);
        EXPECT_EQ(run.status, 1) << command[0];
        // The refusal names the stored version, 2.10.
        EXPECT_NE(run.err.find("This news store was written by a newer Tidewire (2.10)"),
                  std::string::npos)
            << run.err;
    }
    // The unchanged modification time shows that no command touched the database file.
    EXPECT_EQ(std::filesystem::last_write_time(home_ + "Data/NewsChannel.db"), stamp);
    // The store is opened read-only so that this check cannot change the file it verifies.
    TliteDB raw;
    raw.SetDefaultDir(home_ + "Data/");
    raw.SetDatabase("NewsChannel.db");
    raw.SetReadOnly(true);
    EXPECT_EQ(raw.SQLValue("select value from system where name='dataversion'", {}, ""), "2.10");
    // Still two channels, so the refused add stored nothing.
    EXPECT_EQ(raw.SQLValueInt("select count(*) from Channel", {}, -1), 2);
}

// unshare -r maps the caller to root in a new user namespace and -m gives it its own mount
// namespace. The probe run of true tells whether that is allowed here.
TEST_F(ListCommand, AReadOnlyDataFolderIsReadAndNamedAsTheCause) {
    // A read-only mount stops root too: the data folder is bound read-only in a mount
    // namespace of the program's own (unprivileged, through a user namespace).
    if (test::RunProgram("/usr/bin/unshare", {"-rm", "true"}).status != 0)
        GTEST_SKIP() << "no user and mount namespaces here";
    const std::string data = home_ + "Data";
    const auto inReadOnlyFolder = [&](const std::vector<std::string>& arguments) {
        // In the namespace, sh bind-mounts the data folder onto itself and remounts it read-only.
        // It then shifts the folder path ($1) away and execs the program with the rest, so the
        // path is never spliced into the script text.
        std::vector<std::string> command = {
            "-rm", "sh", "-c",
            "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" && shift && exec \"$@\"",
            "sh", data, TW_CLI_PROGRAM, "--home", home_};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return test::RunProgram("/usr/bin/unshare", command);
    };
    const RunResult list = inReadOnlyFolder({"list"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out, kTree);
    const RunResult news = inReadOnlyFolder({"list", "--news", "1"});
    EXPECT_EQ(news.status, 0) << news.err;
    const std::string opml = home_ + "out.opml";
    const RunResult exported = inReadOnlyFolder({"export-opml", opml});
    EXPECT_EQ(exported.status, 0) << exported.err;
    EXPECT_TRUE(std::filesystem::exists(opml));
    // The update is what has to write, so it is refused.
    const RunResult update = inReadOnlyFolder({"update"});
    EXPECT_EQ(update.status, 1);
    // The message gives the folder with a trailing slash, data + "/".
    EXPECT_NE(update.err.find("The data folder " + data + "/ is read-only"), std::string::npos)
        << update.err;
}

} // namespace
} // namespace tw
