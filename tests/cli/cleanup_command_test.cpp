// tidewire-cli cleanup on a store made in a temporary home: the dry run counts, the run
// deletes what the dry run counted, `list` shows the new counts, bad ages are refused.
#include "cli_runner.h"
#include "platform/date_time.h"
#include "store/data_module.h"
#include "store/lite_db.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace tw {
namespace {

test::CliRun RunCli(const std::vector<std::string>& arguments) {
    return test::RunProgram(TW_CLI_PROGRAM, arguments);
}

class CleanupCommand : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "tw-clean-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        // The trailing slash is kept because callers append file names straight onto home_.
        home_ = pattern + "/";
        TDataModule dm(home_);
        TliteDB& db = dm.DB();
        db.SQLExec("insert into Channel(Channel_id,Group_ID,title,link,kind,line_No) "
                   "values(1,0,'Feed','http://a/',14,1)");
        // Read and unread items of 2 and 40 days, one labelled of 40 days.
        const char* news = "insert into News(Channel_id,ifread,mark,title,link,downtime) "
                           "values(1,?,?,'t','l',?)";
        // Ages are subtracted in days from today. Each pass adds one read and one unread item
        // dated 2 or 40 days back, and with the labelled one below the store holds five items.
        const TDateTime today = Today();
        for (double age : {2.0, 40.0}) {
            db.SQLExec(news, {"Y", "N", today - age});
            db.SQLExec(news, {"N", "N", today - age});
        }
        db.SQLExec(news, {"Y", "R", today - 40});
    }
    void TearDown() override {
        std::error_code ignored;
        // The error-code overload keeps a failed removal from throwing during teardown.
        std::filesystem::remove_all(home_, ignored);
    }
    test::CliRun Cleanup(std::vector<std::string> options) {
        // The home and the command word are put in front, so each case lists only its own options.
        options.insert(options.begin(), {"--home", home_, "cleanup"});
        return RunCli(options);
    }
    std::string home_;
};

TEST_F(CleanupCommand, DryRunCountsAndTheRunDeletesAsCounted) {
    const struct {
        std::vector<std::string> options;
        int count;
    } cases[] = {
        {{}, 1},                                          // read, unlabelled, over a week
        {{"--older-than", "30", "--include-unread"}, 2},  // plus the unread one
        {{"--older-than", "1", "--include-labelled"}, 3}, // the read ones of every age
        {{"--all", "--include-unread", "--include-labelled"}, 5},
    };
    // Every case is a dry run over the same five items. The last case still counts all 5, which
    // shows that the earlier dry runs deleted nothing.
    for (const auto& c : cases) {
        auto dry = c.options;
        dry.push_back("--dry-run");
        const test::CliRun counted = Cleanup(dry);
        EXPECT_EQ(counted.status, 0) << counted.err;
        EXPECT_EQ(counted.out, std::to_string(c.count) + " news items would be cleaned up\n");
    }
    // Over 30 days and unread included: the 40-day read and unread items go. That leaves the two
    // 2-day items and the labelled one, so 2 are cleaned and 3 are left.
    const test::CliRun run = Cleanup({"--older-than", "30", "--include-unread", "--compress"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("2 news items cleaned up, 3 news items left\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("data file compressed, "), std::string::npos) << run.out;
    const test::CliRun list = RunCli({"--home", home_, "list"});
    // Of the three items left, only the 2-day unread one is unread, which gives 1/3.
    EXPECT_EQ(list.out, "Feed(1/3) [1]\n");
}

TEST_F(CleanupCommand, RefusesBadAges) {
    // Each case must end with status 1 and a message naming the command: an age of zero, an age
    // that is not a number, and an age given together with --all.
    for (const auto& options : std::vector<std::vector<std::string>>{
             {"--older-than", "0"}, {"--older-than", "x"}, {"--older-than", "7", "--all"}}) {
        const test::CliRun run = Cleanup(options);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("cleanup"), std::string::npos) << run.err;
    }
    // With --all but no include flags, only read, unlabelled items count, at every age. Those are
    // the 2-day and the 40-day read ones, so 2.
    EXPECT_EQ(Cleanup({"--all", "--dry-run"}).out, "2 news items would be cleaned up\n");
}

} // namespace
} // namespace tw
