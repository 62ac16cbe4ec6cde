// tidewire-cli mark: read, unread, star and unstar on local and sync account items, and the
// refusals that change nothing.
#include "cli_runner.h"
#include "store/data_module.h"
#include "store/lite_db.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace tw {
namespace {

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

TEST_F(MarkCommand, MarksAndStarsLocalAndAccountItems) {
    struct Step {
        std::vector<std::string> arguments;
        std::string out;
        std::string state;
    };
    const Step steps[] = {
        {{"mark", "1", "3", "--read"}, "2 news items marked read\n", "YNY /  / r1"},
        {{"mark", "1", "3", "--read"}, "0 news items marked read\n", "YNY /  / r1"},
        {{"mark", "--star", "2", "3", "2"}, "2 news items starred\n", "YNY / 2,3 / r1,s1"},
        {{"mark", "3", "--unread"}, "1 news item marked unread\n", "YNN / 2,3 / s1,r0"},
        {{"mark", "1", "3", "--unstar"}, "1 news item unstarred\n", "YNN / 2 / r0,s0"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.arguments[1] + step.arguments.back());
        const test::CliRun run = RunCli(step.arguments, home_);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, step.out);
        EXPECT_EQ(State(), step.state);
    }
}

TEST_F(MarkCommand, RefusalsChangeNothing) {
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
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

} // namespace
} // namespace tw
