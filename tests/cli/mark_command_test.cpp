// tidewire-cli mark: read, unread, star and unstar on local and sync account items, and the
// refusals that change nothing; the same story in three channels, marked and listed through
// mark and list --news.
#include "cli_runner.h"
#include "store/data_module.h"
#include "store/lite_db.h"
#include "store/news_store.h"

#include <fstream>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace tw {
namespace {

// Takes the arguments by value so --home and the home can be put in front of the caller's list.
test::CliRun RunCli(std::vector<std::string> arguments, const std::string& home) {
    arguments.insert(arguments.begin(), {"--home", home});
    return test::RunProgram(TW_CLI_PROGRAM, arguments);
}

class MarkCommand : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "tw-mark-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home_ = pattern + "/";
        TDataModule dm(home_);
        TliteDB& db = dm.DB();
        db.SQLExec("insert into Channel(Channel_id,Group_ID,title,link,kind,line_No) "
                   "values(1,0,'Feed','http://a/',14,1)");
        // 1 and 2 local, 3 of an account (node 300); all unread.
        for (int id = 1; id <= 3; ++id)
            db.SQLExec("insert into News(New_id,Channel_id,ifread,mark,title,link) "
                       "values(?,1,'N','N','t','l')",
                       {id});
        // Item 3 also belongs to account 300 with remote id 33, so its changes are queued in
        // sync_pending and those of items 1 and 2 are not.
        db.SQLExec("insert into account_item(New_id,account_id,remote_id) values(3,300,33)");
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }
    // "read flags of 1-3 / starred ids / queued changes"
    std::string State() {
        TDataModule dm(home_);
        TliteDB& db = dm.DB();
        // There are three parts joined by " / ": the read flags of items 1-3 in id order, the
        // starred ids, and the queued changes as flag then value in queue order. For example, r1
        // is queued for marking item 3 read.
        return db.SQLValue("select group_concat(ifread,'') from (select ifread from News order "
                           "by New_id)",
                           {}, "") +
               " / " +
               db.SQLValue("select group_concat(New_id,',') from (select New_id from starred "
                           "order by New_id)",
                           {}, "") +
               " / " +
               db.SQLValue("select group_concat(flag||value,',') from (select flag,value from "
                           "sync_pending order by seq)",
                           {}, "");
    }
    std::string home_;
};

// Each step runs against the state the previous step left.
TEST_F(MarkCommand, MarksAndStarsLocalAndAccountItems) {
    struct Step {
        std::vector<std::string> arguments;
        std::string out;
        std::string state;
    };
    // Marking 1 and 3 read queues r1 for item 3 only, and the repeat changes nothing and queues
    // nothing. The repeated 2 in --star counts once. A later change of the same flag drops the
    // older entry and joins the end: r1 gives way to r0 after s1, and s1 gives way to s0.
    const Step steps[] = {
        {{"mark", "1", "3", "--read"}, "2 news items marked read\n", "YNY /  / r1"},
        {{"mark", "1", "3", "--read"}, "0 news items marked read\n", "YNY /  / r1"},
        {{"mark", "--star", "2", "3", "2"}, "2 news items starred\n", "YNY / 2,3 / r1,s1"},
        {{"mark", "3", "--unread"}, "1 news item marked unread\n", "YNN / 2,3 / s1,r0"},
        {{"mark", "1", "3", "--unstar"}, "1 news item unstarred\n", "YNN / 2 / r0,s0"},
    };
    for (const Step& step : steps) {
        // Labels each step by the argument after mark and the last argument.
        SCOPED_TRACE(step.arguments[1] + step.arguments.back());
        const test::CliRun run = RunCli(step.arguments, home_);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, step.out);
        EXPECT_EQ(State(), step.state);
    }
}

// The state check after the loop must still equal the fixture's, so no refused command changed
// anything.
TEST_F(MarkCommand, RefusalsChangeNothing) {
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // One unknown number refuses the whole command, so item 1 is not marked read either.
    const Case cases[] = {
        {{"mark", "1", "7", "9", "--read"},
         "no news items with the numbers 7, 9; nothing was changed"},
        {{"mark", "8", "--star"}, "no news item with the number 8"},
        {{"mark", "1", "--read", "--star"}, "exactly one of --read, --unread, --star, --unstar"},
        {{"mark", "1"}, "exactly one of"},
        {{"mark", "--read"}, "at least one item number"},
        {{"mark", "x1", "--read"}, "item numbers, not \"x1\""},
    };
    for (const Case& c : cases) {
        const test::CliRun run = RunCli(c.arguments, home_);
        EXPECT_EQ(run.status, 1) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(State(), "NNN /  / ");
}

// Three channels of one folder carry the same story (links differing only in letter case,
// tracking parameters and fragment); each also has an item of its own.
class StoryCommands : public MarkCommand {
protected:
    // Items go through TNewsStore::StoreItems, as an update would store them, and each channel's
    // two rows must both be stored.
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "tw-story-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home_ = pattern + "/";
        TDataModule dm(home_);
        TliteDB& db = dm.DB();
        db.SQLExec("insert into ChannelGroup(Group_ID,Parent_id,title,link,kind,line_No) "
                   "values(101,0,'News','',0,1)");
        const char* links[] = {"https://News.Example.com/s?id=7&utm_source=rss",
                               "https://news.example.com/s?id=7#comments",
                               "https://news.example.com/s?id=7&fbclid=x"};
        TNewsStore store(db);
        for (int channel = 1; channel <= 3; ++channel) {
            // Channels 1, 2 and 3 are named A, B and C.
            const std::string name(1, static_cast<char>('A' + channel - 1));
            db.SQLExec("insert into Channel(Channel_id,Group_ID,title,link,kind,line_No) "
                       "values(?,101,?,'http://feeds/',14,?)",
                       {channel, "Channel " + name, channel});
            // The shared item's pubtime grows with the channel number, so C's copy (item 5) is the
            // newest.
            const std::vector<TNewsRow> rows = {
                MakeNewsRow("Shared " + name, links[channel - 1], "", "", "", "", "", 45000 + channel),
                MakeNewsRow("Own " + name, "https://own.example/" + name, "", "", "", "", "",
                            45000 + channel)};
            ASSERT_EQ(store.StoreItems(channel, rows, 45000, 0, 0, {}).stored, 2);
        }
        // Ids: A 1 shared, 2 own; B 3, 4; C 5, 6.
    }
    nlohmann::json List(const std::string& node, bool unread = false) {
        std::vector<std::string> arguments = {"list", "--news", node, "--json"};
        if (unread)
            arguments.push_back("--unread");
        const test::CliRun run = RunCli(arguments, home_);
        EXPECT_EQ(run.status, 0) << run.err;
        // With exceptions off, bad output parses to a discarded value instead of throwing, and the
        // run's failure shows in the status check above.
        return nlohmann::json::parse(run.out, nullptr, false);
    }
    // The read flags of items 1-6.
    std::string Flags() {
        TDataModule dm(home_);
        return dm.DB().SQLValue(
            "select group_concat(ifread,'') from (select ifread from News order by New_id)", {}, "");
    }
    // "id:alsoIn" of each listed item, in the listing's order.
    static std::string Summary(const nlohmann::json& items) {
        std::string text;
        for (const auto& item : items) {
            // For example, item 5 listed with channels A and B gives "5:AB".
            text += (text.empty() ? "" : " ") + std::to_string(item["id"].get<int>()) + ":";
            for (const auto& channel : item["alsoIn"])
                text += channel.get<std::string>().substr(8); // "Channel B" -> "B"
        }
        return text;
    }
};

TEST_F(StoryCommands, MarkingOneCopyMarksTheOthersAndFoldersListTheStoryOnce) {
    // The folder lists the story once (the newest copy, C's), naming the other channels; a
    // channel lists its own copy and names the others too.
    EXPECT_EQ(Summary(List("101")), "6: 5:AB 4: 2:");
    // Channel 2 lists its own copy, item 3, naming A and C.
    EXPECT_EQ(Summary(List("2")), "4: 3:AC");

    const test::CliRun read = RunCli({"mark", "3", "--read"}, home_);
    EXPECT_EQ(read.status, 0) << read.err;
    // Marking B's copy read also marks A's copy (item 1) and C's copy (item 5), giving YNYNYN.
    EXPECT_EQ(read.out, "1 news item marked read, and 2 copies in other channels\n");
    EXPECT_EQ(Flags(), "YNYNYN");
    // All copies are read, so the unread folder listing leaves the story out.
    EXPECT_EQ(Summary(List("101", true)), "6: 4: 2:");

    // Marking A's copy unread reverts all three copies.
    const test::CliRun unread = RunCli({"mark", "1", "--unread"}, home_);
    EXPECT_EQ(unread.out, "1 news item marked unread, and 2 copies in other channels\n");
    EXPECT_EQ(Flags(), "NNNNNN");
}

TEST_F(StoryCommands, TheSettingOffListsAndMarksEachCopyAlone) {
    {
        // The block closes the stream, so the setting is written to disk before the next run.
        std::ofstream settings(home_ + "Tidewire.ini");
        settings << "[Channel]\nMergeStories=0\n";
    }
    // With merging off, all six items are listed separately with empty alsoIn.
    EXPECT_EQ(Summary(List("101")), "6: 5: 4: 3: 2: 1:");
    const test::CliRun read = RunCli({"mark", "3", "--read"}, home_);
    EXPECT_EQ(read.out, "1 news item marked read\n");
    // Only item 3 changes.
    EXPECT_EQ(Flags(), "NNYNNN");
}

} // namespace
} // namespace tw
