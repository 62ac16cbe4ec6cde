// tidewire-cli list and list --news, run as a user would run them on a store made in a
// temporary home.
#include "cli_runner.h"
#include "feeds/fetch_state.h"
#include "store/data_module.h"
#include "store/lite_db.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace tw {
namespace {

using RunResult = test::CliRun;

RunResult RunCli(const std::vector<std::string>& arguments, const char* zone = "UTC") {
    return test::RunProgram(TW_CLI_PROGRAM, arguments, zone);
}

class ListCommand : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "tw-list-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home_ = pattern + "/";
        TDataModule dm(home_);
        TliteDB& db = dm.DB();
        db.SQLExec("insert into ChannelGroup(Group_ID,Parent_id,title,link,kind,line_No) "
                   "values(101,0,'Folder 5#1$;','',0,1)");
        db.SQLExec("insert into Channel(Channel_id,Group_ID,title,link,kind,line_No) "
                   "values(1,101,?,'http://a/',14,1)",
                   {"Daily\x1b[2J news"});
        db.SQLExec("insert into Channel(Channel_id,Group_ID,title,link,kind,line_No) "
                   "values(2,0,'Top','http://b/',14,1)");
        const char* news = "insert into News(New_id,Channel_id,ifread,mark,title,link,pubtime) "
                           "values(?,1,?,?,?,'l',?)";
        db.SQLExec(news, {1, "Y", "N", "Old 10#1$;", 45000.5});
        db.SQLExec(news, {2, "N", "N", "New\nline", 45001.25});
        db.SQLExec(news, {3, "N", "H", "Hidden", 45002.0});
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }
    std::string home_;
};

TEST_F(ListCommand, PrintsTheTreeWithCaptions) {
    const RunResult run = RunCli({"--home", home_, "list"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Folder 5%(1)\n  Daily [2J news(1/2) [1]\nTop(0/0) [2]\n");
}

TEST_F(ListCommand, MarksFailingChannels) {
    {
        TDataModule dm(home_);
        dm.DB().SQLExec("update Channel set errornum=3 where Channel_id=2");
        TFetchStateStore state(FetchStateFileName(home_));
        state.RecordFailure(2, "http://b/", "HTTP 404 at http://b/", 45001.25);
        state.Flush();
    }
    const RunResult run = RunCli({"--home", home_, "list"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Folder 5%(1)\n  Daily [2J news(1/2) [1]\nTop(0/0) [2] FAILING (3 failed "
                       "updates, last 2023-03-16 06:00:00: HTTP 404 at http://b/)\n");
}

TEST_F(ListCommand, PrintsTheItemsOfAChannel) {
    RunResult run = RunCli({"--home", home_, "list", "--news", "1"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "N  2023-03-16 06:00:00  New line\n"
                       "Y  2023-03-15 12:00:00  Old 10%\n");
    run = RunCli({"--home", home_, "list", "--news", "1", "--unread"});
    EXPECT_EQ(run.out, "N  2023-03-16 06:00:00  New line\n");
}

TEST_F(ListCommand, RefusesWhatItCannotList) {
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    const std::string missing = home_ + "none/";
    const Case cases[] = {
        {{"--home", home_, "list", "--news", "9"}, "no channel with the number 9"},
        {{"--home", home_, "list", "--news", "x"}, "needs a channel number"},
        {{"--home", home_, "list", "--unread"}, "goes with --news"},
        {{"--home", missing, "list"}, "no news store at " + missing},
    };
    for (const Case& c : cases) {
        const RunResult run = RunCli(c.arguments);
        EXPECT_EQ(run.status, 1) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    EXPECT_FALSE(std::filesystem::exists(missing));
}

} // namespace
} // namespace tw
