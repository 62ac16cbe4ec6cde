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

constexpr const char* kTree = "Folder 5%(1)\n  Daily [2J news(1/2) [1]\nTop(0/0) [2]\n";

TEST_F(ListCommand, ANewerStoreIsReadAndNeverWritten) {
    {
        TDataModule dm(home_);
        dm.DB().SQLExec("update system set value='2.10' where name='dataversion'");
    }
    const auto stamp = std::filesystem::last_write_time(home_ + "Data/NewsChannel.db");
    const RunResult list = RunCli({"--home", home_, "list"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out, kTree);
    const std::string opml = home_ + "out.opml";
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
        EXPECT_NE(run.err.find("This news store was written by a newer Tidewire (2.10)"),
                  std::string::npos)
            << run.err;
    }
    EXPECT_EQ(std::filesystem::last_write_time(home_ + "Data/NewsChannel.db"), stamp);
    TliteDB raw;
    raw.SetDefaultDir(home_ + "Data/");
    raw.SetDatabase("NewsChannel.db");
    raw.SetReadOnly(true);
    EXPECT_EQ(raw.SQLValue("select value from system where name='dataversion'", {}, ""), "2.10");
    EXPECT_EQ(raw.SQLValueInt("select count(*) from Channel", {}, -1), 2);
}

TEST_F(ListCommand, AReadOnlyDataFolderIsReadAndNamedAsTheCause) {
    // A read-only mount stops root too: the data folder is bound read-only in a mount
    // namespace of the program's own (unprivileged, through a user namespace).
    if (test::RunProgram("/usr/bin/unshare", {"-rm", "true"}).status != 0)
        GTEST_SKIP() << "no user and mount namespaces here";
    const std::string data = home_ + "Data";
    const auto inReadOnlyFolder = [&](const std::vector<std::string>& arguments) {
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
    const RunResult update = inReadOnlyFolder({"update"});
    EXPECT_EQ(update.status, 1);
    EXPECT_NE(update.err.find("The data folder " + data + "/ is read-only"), std::string::npos)
        << update.err;
}

} // namespace
} // namespace tw
