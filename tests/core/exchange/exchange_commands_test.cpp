// tidewire-cli import, export-opml and export-news, run as a user would run them on
// temporary homes.
#include "cli_runner.h"
#include "exchange_test_support.h"
#include "platform/paths.h"
#include "store/data_module.h"
#include "store/lite_db.h"

#include <filesystem>
#include <gmock/gmock.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace tw {
namespace {

using ::testing::HasSubstr;
using testing::OpmlFixture;

using RunResult = test::CliRun;

// Runs the command-line program in the given time zone. UTC by default keeps the pubDate written
// by export-news fixed.
RunResult RunCli(const std::vector<std::string>& arguments, const char* zone = "UTC") {
    return test::RunProgram(TW_CLI_PROGRAM, arguments, zone);
}

class ExchangeCommands : public testing::ExchangeFolderTest {
protected:
    // Each name gives its own home folder below the test folder, ending in a slash as the other
    // paths expect.
    std::string Home(const std::string& name) const { return Folder() + name + "/"; }
};

TEST_F(ExchangeCommands, ImportExportAndImportAgain) {
    const std::string home = Home("a");
    RunResult run = RunCli({"--home", home, "import", OpmlFixture("nested_2_0.opml")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "groups added 3, skipped 0\nchannels added 5, skipped 0\n");

    // --group tech puts the flat fixture's two channels under a new group named tech, which is the
    // one group added.
    run = RunCli({"--home", home, "import", OpmlFixture("flat_1_0_bom.opml"), "--group", "tech"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "groups added 1, skipped 0\nchannels added 2, skipped 0\n");

    // Repeating the first import adds nothing: all 3 groups and 5 channels are found as existing.
    run = RunCli({"--home", home, "import", OpmlFixture("nested_2_0.opml")});
    EXPECT_EQ(run.out, "groups added 0, skipped 3\nchannels added 0, skipped 5\n");

    const std::string whole = Folder() + "whole.opml";
    run = RunCli({"--home", home, "export-opml", whole});
    ASSERT_EQ(run.status, 0) << run.err;
    // value() throws when the file cannot be read, which fails the test at this point.
    const std::string first = ReadWholeFile(whole).value();
    // The document title is the export file's base name, "whole" for whole.opml.
    EXPECT_THAT(first, HasSubstr("<title>whole</title>"));
    EXPECT_THAT(first, HasSubstr("Planet Example"));

    // Into an empty home and out again: the same document.
    run = RunCli({"--home", Home("b"), "import", whole});
    ASSERT_EQ(run.status, 0) << run.err;
    // Home b receives the 3 fixture groups plus tech, and the 5 plus 2 channels.
    EXPECT_EQ(run.out, "groups added 4, skipped 0\nchannels added 7, skipped 0\n");
    run = RunCli({"--home", Home("b"), "export-opml", whole});
    // Exporting home b over the same file must give text identical to home a's export.
    EXPECT_EQ(ReadWholeFile(whole).value(), first);

    // One branch, by the folder's key.
    TDataModule dm(home);
    // The Science group's key is read straight from the store, and --node takes it.
    const std::int64_t science =
        dm.DB().SQLValueInt("select Group_ID from ChannelGroup where title='Science'", {}, -1);
    const std::string branch = Folder() + "branch.opml";
    run = RunCli({"--home", home, "export-opml", branch, "--node", std::to_string(science)});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string text = ReadWholeFile(branch).value();
    EXPECT_THAT(text, HasSubstr("Web feed"));
    // Only Science's subtree is written, so nothing from outside the branch appears.
    EXPECT_THAT(text, ::testing::Not(HasSubstr("Tech")));
}

TEST_F(ExchangeCommands, MalformedFileChangesNothing) {
    const std::string home = Home("a");
    // A first good import gives a non-empty store to compare against.
    ASSERT_EQ(RunCli({"--home", home, "import", OpmlFixture("five_levels.opml")}).status, 0);
    const std::string store = home + "Data/NewsChannel.db";
    TDataModule dm(home);
    // Packs both row counts into one number, channels times 1000 plus groups. For example, 2
    // channels and 5 groups give 2005. One comparison then checks both counts while groups stay
    // below 1000.
    const auto count = [&] {
        return dm.DB().SQLValueInt("select (select count(*) from Channel) * 1000 + "
                                   "(select count(*) from ChannelGroup)",
                                   {}, -1);
    };
    const std::int64_t before = count();
    for (const char* fixture : {"malformed.opml", "bad_ttl.opml"}) {
        const RunResult run = RunCli({"--home", home, "import", OpmlFixture(fixture)});
        EXPECT_EQ(run.status, 1);
        // The error names the fixture file followed by a line position.
        EXPECT_THAT(run.err, HasSubstr(std::string(fixture) + ": line "));
        // A failed import leaves both counts as they were, so no part of the file is written.
        EXPECT_EQ(count(), before);
    }
    // Nothing is created for a file that cannot be read.
    const RunResult run = RunCli({"--home", Home("none"), "import", OpmlFixture("malformed.opml")});
    EXPECT_EQ(run.status, 1);
    // The file fails to read before the home folder would be made, so no folder appears.
    EXPECT_FALSE(std::filesystem::exists(Home("none")));
}

TEST_F(ExchangeCommands, ExportsTheNewsOfAChannel) {
    const std::string home = Home("a");
    {
        TDataModule dm(home);
        // A kind-14 channel whose title holds the stored sequence #1$;. The expected export shows
        // that sequence written as %.
        dm.DB().SQLExec("insert into Channel(Channel_id,Group_ID,title,link,kind) "
                        "values(2,0,'Daily 5#1$;','http://daily.example.com/rss',14)");
        // A kind-15 entry in group 10 with no link. Under key 3 it is refused by export-news
        // below.
        dm.DB().SQLExec("insert into Channel(Channel_id,Group_ID,title,link,kind) "
                        "values(3,10,'A watch','',15)");
        const char* news = "insert into News(New_id,Channel_id,mark,title,link,description,"
                           "pubtime) values(?,2,?,?,?,?,?)";
        // pubtime is a day number with a fraction: 45000.5 must come out as noon on 15 Mar 2023 in
        // UTC.
        dm.DB().SQLExec(news,
                        {1, "N", "First", "http://daily.example.com/1", "<p>one</p>", 45000.5});
        // Mark H hides the item, so the export leaves it out and counts only 1 item.
        dm.DB().SQLExec(news, {2, "H", "Hidden", "http://daily.example.com/2", "", 45001.5});
    }
    const std::string file = Folder() + "news.xml";
    RunResult run = RunCli({"--home", home, "export-news", "2", file});
    ASSERT_EQ(run.status, 0) << run.err;
    // The message has two spaces before the path and ends with " !".
    EXPECT_EQ(run.out, "1 news items exported to file  " + file + " !\n");
    const std::string text = ReadWholeFile(file).value();
    EXPECT_THAT(text, HasSubstr("<title><![CDATA[Daily 5%]]></title>"));
    EXPECT_THAT(text, HasSubstr("<title>First</title>"));
    EXPECT_THAT(text, HasSubstr("<pubDate>Wed, 15 Mar 2023 12:00:00 +0000</pubDate>"));
    EXPECT_THAT(text, ::testing::Not(HasSubstr("Hidden")));

    // Key 3 is the kind-15 entry, 9 matches no row, and x is not a number. Each must exit with 1
    // and an error mentioning the channel.
    for (const char* key : {"3", "9", "x"}) {
        run = RunCli({"--home", home, "export-news", key, file});
        EXPECT_EQ(run.status, 1) << key;
        EXPECT_THAT(run.err, HasSubstr("channel")) << key;
    }
}

} // namespace
} // namespace tw
